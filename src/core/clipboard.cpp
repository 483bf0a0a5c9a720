#include "core/clipboard.h"

#include "core/log.h"
#include "core/windows.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/threads.h"
#include "platform/windows.h"

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <thread>

namespace tessal::core {

using namespace std::chrono;
using platform::Bytes;

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr auto kLeasePoll = milliseconds(20);
constexpr auto kCommitPoll = milliseconds(20);
constexpr int kLookTries = 8;

// A literal at each call, never a file-scope QString: a parked reader thread
// may log while static destruction runs.
void note(const QString& message) {
    log(QStringLiteral("clipboard"), message);
}

QString seconds_text(double seconds, int decimals) {
    return QString::number(seconds, 'f', decimals);
}

double seconds_since(steady_clock::time_point start) {
    return duration<double>(steady_clock::now() - start).count();
}

QString hresult_text(std::uint32_t code) {
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, u'0');
}

// The text of a Unicode-text block: up to its first NUL, and never past the
// block's end (an owner may hand over a block with no terminator at all).
QString text_of_block(const Bytes& bytes) {
    const std::size_t units = bytes.size() / 2;
    QString out;
    out.reserve(static_cast<qsizetype>(units));
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0) {
            break;
        }
        out.append(QChar(unit));
    }
    return out;
}

Bytes text_block(const QString& text) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(text.size() + 1) * 2);
    for (QChar c : text) {
        out.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// ASCII bytes of the RTF document plus one NUL; every character outside ASCII
// (a surrogate pair counts as one) becomes a question mark.
Bytes rtf_block(const QString& rtf) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(rtf.size()) + 1);
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char16_t unit = rtf[i].unicode();
        if (unit < 0x80) {
            out.push_back(static_cast<std::uint8_t>(unit));
            continue;
        }
        out.push_back('?');
        if (QChar::isHighSurrogate(unit) && i + 1 < rtf.size() && rtf[i + 1].isLowSurrogate()) {
            ++i;
        }
    }
    out.push_back(0);
    return out;
}

// Closes the clipboard on every way out of an operation.
class OpenedClipboard {
public:
    using Changed = std::function<void(std::uint32_t from, std::uint32_t to)>;
    // `changed`: told what this program's own change did to the sequence
    // while it held the clipboard open (nobody else could change it then).
    explicit OpenedClipboard(platform::Clipboard& clipboard, Changed changed = {})
        : clipboard_(clipboard), changed_(std::move(changed)) {}
    ~OpenedClipboard() {
        if (open_) {
            if (changed_) {
                const std::uint32_t now = clipboard_.sequence_number();
                if (now != opened_at_) {
                    changed_(opened_at_, now);
                }
            }
            clipboard_.close();
        }
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;

    // Up to OPEN_RETRIES tries, `sleep` between them (none after the last).
    bool open(const std::function<void(nanoseconds)>& sleep) {
        const auto pause = duration_cast<nanoseconds>(duration<double>(OPEN_RETRY_SLEEP_S));
        for (int attempt = 0; attempt < OPEN_RETRIES; ++attempt) {
            if (clipboard_.open(0)) {
                open_ = true;
                opened_at_ = clipboard_.sequence_number();
                return true;
            }
            if (attempt + 1 < OPEN_RETRIES) {
                sleep(pause);
            }
        }
        return false;
    }

private:
    platform::Clipboard& clipboard_;
    Changed changed_;
    bool open_ = false;
    std::uint32_t opened_at_ = 0;
};

void real_sleep(nanoseconds d) {
    std::this_thread::sleep_for(d);
}

// Callers' own threads pace their retries on the Os clock (virtual in tests).
std::function<void(nanoseconds)> clock_sleep(platform::Os& os) {
    return [&os](nanoseconds d) { os.clock().sleep_for(d); };
}

// The classic read. Runs on caller threads and on reader threads, so it touches
// nothing but the platform clipboard it is given.
std::optional<QString> classic_text(platform::Clipboard& clipboard, const std::function<void(nanoseconds)>& sleep) {
    OpenedClipboard guard(clipboard);
    if (!guard.open(sleep)) {
        return std::nullopt;
    }
    const platform::ClipboardData data = clipboard.get_data(platform::FORMAT_UNICODE_TEXT);
    if (!data.error.empty()) {
        note(QStringLiteral("read failed: ") + QString::fromStdU16String(data.error));
        return std::nullopt;
    }
    if (!data.bytes) {
        return std::nullopt;
    }
    return text_of_block(*data.bytes);
}

std::optional<QString> ole_text(platform::Clipboard& clipboard) {
    using Step = platform::OleTextRead::Step;
    const platform::OleTextRead read = clipboard.ole_unicode_text();
    switch (read.failed_at) {
    case Step::none:
        break;
    case Step::initialize:
        note(QStringLiteral("ole read unavailable: OleInitialize hr=") + hresult_text(read.code));
        return std::nullopt;
    case Step::get_clipboard:
        note(QStringLiteral("ole read unavailable: OleGetClipboard hr=") + hresult_text(read.code));
        return std::nullopt;
    case Step::get_data:
        note(QStringLiteral("ole read: GetData hr=") + hresult_text(read.code));
        return std::nullopt;
    case Step::unexpected_medium:
        note(QStringLiteral("ole read: unexpected tymed %1").arg(read.code));
        return std::nullopt;
    case Step::other:
        note(QStringLiteral("ole read failed: ") + QString::fromStdU16String(read.error));
        return std::nullopt;
    }
    if (!read.bytes) {
        return std::nullopt;
    }
    return text_of_block(*read.bytes);
}

std::uint32_t read_u32(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t read_u16(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

void put_u32(QByteArray& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

}  // namespace

// One reader thread's state, shared by the thread and the caller so that a
// parked reader never touches a caller or service that has gone.
struct Clipboard::ReadTask {
    std::mutex mutex;
    std::condition_variable cv;
    bool running = false;  // the thread has named itself
    bool done = false;
    bool parked = false;
    std::atomic<bool> finished{false};  // read without the mutex by reader_stuck
    std::uint32_t owner_process = 0;    // the clipboard owner's process the read waits on
    std::optional<QString> text;
    steady_clock::time_point started = steady_clock::now();

    // Waits until the reader is done or the deadline passes; true when done.
    bool wait_until(steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, deadline, [&] { return done; });
    }
    // Parks the task unless it finished meanwhile; true when parked.
    bool park() {
        std::lock_guard lock(mutex);
        if (done) {
            return false;
        }
        parked = true;
        return true;
    }
    // Stores the result. `report` (told whether the caller had already given up)
    // runs before anyone can see the read as done, so its log line comes first.
    void finish(std::optional<QString> result, const std::function<void(bool parked)>& report) {
        std::lock_guard lock(mutex);
        report(parked);
        text = std::move(result);
        done = true;
        finished = true;
        cv.notify_all();
    }
};

namespace {

enum class ReaderKind { ole, classic };

// Starts one background reader thread. The thread owns a share of the task and
// of the platform clipboard, so it may safely outlive every caller; it touches
// the caller's thread facet only to name itself, before the caller goes on.
void start_reader(ReaderKind kind, const std::shared_ptr<Clipboard::ReadTask>& task,
                  std::shared_ptr<platform::Clipboard> clipboard, platform::Threads& threads) {
    std::thread([kind, task, clipboard = std::move(clipboard), &threads] {
        threads.set_current_name(kind == ReaderKind::ole ? u"clipboard-ole-reader" : u"clipboard-reader");
        {
            std::lock_guard lock(task->mutex);
            task->running = true;
            task->cv.notify_all();
        }
        std::optional<QString> text;
        if (kind == ReaderKind::ole) {
            text = ole_text(*clipboard);
        } else {
            text = classic_text(*clipboard, real_sleep);
        }
        const qsizetype chars = text ? text->size() : 0;
        const QString took = seconds_text(seconds_since(task->started), 2);
        task->finish(std::move(text), [&](bool parked) {
            if (kind == ReaderKind::classic) {
                note(QStringLiteral("read finished in %1s, %2 chars via win32").arg(took).arg(chars));
            } else if (parked) {
                note(QStringLiteral("read late: ole finished in %1s, %2 chars").arg(took).arg(chars));
            }
        });
    }).detach();
    std::unique_lock lock(task->mutex);
    task->cv.wait(lock, [&] { return task->running; });
}

}  // namespace

Lease::Lease(Clipboard& clipboard, QString owner_name, double hold_after, double wait)
    : owner(std::move(owner_name)), hold_after_s(hold_after), wait_s(wait), clipboard_(clipboard) {
    clipboard_.acquire(owner, wait_s);
}

Lease::~Lease() {
    clipboard_.release(owner, hold_after_s);
}

Clipboard::Clipboard(platform::Os& os, Windows* windows) : os_(os), windows_(windows), clipboard_(os.clipboard()) {
    png_format_ = clipboard_->register_format(u"PNG");
}

Clipboard::~Clipboard() = default;

std::uint32_t Clipboard::sequence() {
    return clipboard_->sequence_number();
}

std::optional<QString> Clipboard::get_text() {
    return classic_text(*clipboard_, clock_sleep(os_));
}

std::optional<QByteArray> Clipboard::get_bytes(std::uint32_t format) {
    OpenedClipboard guard(*clipboard_);
    if (!guard.open(clock_sleep(os_))) {
        return std::nullopt;
    }
    const platform::ClipboardData data = clipboard_->get_data(format);
    if (!data.error.empty()) {
        note(QStringLiteral("read failed: ") + QString::fromStdU16String(data.error));
        return std::nullopt;
    }
    if (!data.bytes || data.bytes->empty()) {
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(data.bytes->data()), static_cast<qsizetype>(data.bytes->size()));
}

bool Clipboard::lease_allows(const char* operation, const std::optional<QString>& owner, bool name_requester) {
    if (const auto holder = leased_by(); holder && (!owner || *owner != *holder)) {
        QString line = QString::fromLatin1(operation) + QStringLiteral(" refused: clipboard leased by ") + *holder;
        if (name_requester && owner) {
            line += QStringLiteral(" (requested by ") + *owner + u')';
        }
        note(line);
        return false;
    }
    return true;
}

bool Clipboard::write_allowed(const char* operation, const std::optional<QString>& owner, bool name_requester) {
    if (!lease_allows(operation, owner, name_requester)) {
        return false;
    }
    if (reader_stuck()) {
        note(QString::fromLatin1(operation) + QStringLiteral(" refused: previous reader still stuck"));
        return false;
    }
    return true;
}

void Clipboard::add_privacy_formats() {
    static const Bytes zero(4, 0);
    for (std::u16string_view name : PRIVACY_FORMAT_NAMES) {
        const auto format = clipboard_->register_format(name);
        if (format != 0) {
            clipboard_->set_data(format, zero);  // a refusal skips only this format
        }
    }
}

bool Clipboard::set_text(const QString& text, const std::optional<QString>& owner) {
    return write_text(text, owner).has_value();
}

bool Clipboard::set_rich(const QString& text, const QString& rtf, const std::optional<QString>& owner) {
    return write_rich(text, rtf, owner).has_value();
}

std::optional<ClipboardMark> Clipboard::write_text(const QString& text, const std::optional<QString>& owner) {
    if (!write_allowed("set_text", owner, true)) {
        return std::nullopt;
    }
    const Bytes block = text_block(text);
    OpenedClipboard guard(*clipboard_, own_change_recorder());
    if (!guard.open(clock_sleep(os_))) {
        return std::nullopt;
    }
    // A lease may have begun while another program held the clipboard open.
    if (!lease_allows("set_text", owner, true)) {
        return std::nullopt;
    }
    if (!clipboard_->empty()) {
        note(QStringLiteral("set_text failed: EmptyClipboard refused"));
        return std::nullopt;
    }
    if (!clipboard_->set_data(platform::FORMAT_UNICODE_TEXT, block)) {
        return std::nullopt;
    }
    if (privacy_formats_enabled()) {
        add_privacy_formats();
    }
    return ClipboardMark::written(clipboard_->sequence_number());
}

std::optional<ClipboardMark> Clipboard::write_rich(const QString& text, const QString& rtf,
                                                   const std::optional<QString>& owner) {
    if (!write_allowed("set_rich", owner, true)) {
        return std::nullopt;
    }
    const auto rich_format = clipboard_->register_format(u"Rich Text Format");
    if (rich_format == 0) {
        return std::nullopt;
    }
    const Bytes text_bytes = text_block(text);
    const Bytes rtf_bytes = rtf_block(rtf);
    OpenedClipboard guard(*clipboard_, own_change_recorder());
    if (!guard.open(clock_sleep(os_))) {
        return std::nullopt;
    }
    if (!lease_allows("set_rich", owner, true)) {
        return std::nullopt;
    }
    if (!clipboard_->empty()) {
        note(QStringLiteral("set_rich failed: EmptyClipboard refused"));
        return std::nullopt;
    }
    if (!clipboard_->set_data(platform::FORMAT_UNICODE_TEXT, text_bytes) || !clipboard_->set_data(rich_format, rtf_bytes)) {
        return std::nullopt;
    }
    if (privacy_formats_enabled()) {
        add_privacy_formats();
    }
    return ClipboardMark::written(clipboard_->sequence_number());
}

bool Clipboard::clear(const std::optional<QString>& owner) {
    return clear_opened("clear", owner, std::nullopt) == GuardedClear::cleared;
}

Clipboard::GuardedClear Clipboard::clear_if_unchanged(std::uint32_t sequence, const std::optional<QString>& owner) {
    return clear_opened("clear_if_unchanged", owner, sequence);
}

Clipboard::GuardedClear Clipboard::clear_opened(const char* operation, const std::optional<QString>& owner,
                                                std::optional<std::uint32_t> unless_changed_from) {
    if (!write_allowed(operation, owner, false)) {
        return GuardedClear::refused;
    }
    OpenedClipboard guard(*clipboard_, own_change_recorder());
    if (!guard.open(clock_sleep(os_))) {
        return GuardedClear::refused;
    }
    if (!lease_allows(operation, owner, false)) {
        return GuardedClear::refused;
    }
    // While we hold it open nobody else can place anything, so this compare holds until the empty.
    if (unless_changed_from && clipboard_->sequence_number() != *unless_changed_from) {
        return GuardedClear::changed;
    }
    return clipboard_->empty() ? GuardedClear::cleared : GuardedClear::refused;
}

std::function<void(std::uint32_t, std::uint32_t)> Clipboard::own_change_recorder() {
    return [this](std::uint32_t from, std::uint32_t to) {
        std::lock_guard lock(own_mutex_);
        own_changes_.emplace_back(from, to);
        while (own_changes_.size() > OWN_CHANGES_KEPT) {
            own_changes_.pop_front();
        }
    };
}

bool Clipboard::only_own_changes_since(std::uint32_t sequence) {
    const std::uint32_t now = clipboard_->sequence_number();
    std::lock_guard lock(own_mutex_);
    std::uint32_t at = sequence;
    // Each change of ours starts where the last one (or `sequence`) ended: no
    // other program's change came in between.
    for (const auto& [from, to] : own_changes_) {
        if (at == now) {
            break;
        }
        if (from == at) {
            at = to;
        }
    }
    return at == now;
}

ClipboardLook Clipboard::look() {
    for (int attempt = 0; attempt < kLookTries; ++attempt) {
        const std::uint32_t sequence = clipboard_->sequence_number();
        const platform::ProcessId owner = owner_process_id();
        if (clipboard_->sequence_number() == sequence) {
            return {sequence, owner};
        }
    }
    // Still changing under every look: an owner no sequence vouches for never counts.
    return {clipboard_->sequence_number(), 0};
}

std::optional<ClipboardMark> Clipboard::wait_for(const ClipboardMark& awaited, double timeout_s) {
    std::optional<ClipboardMark> held;
    (void)poll_until(timeout_s, [&] {
        held = awaited.holds(look());
        return held.has_value();
    });
    return held;
}

bool Clipboard::keeps(const ClipboardMark& mark, double seconds) {
    return !poll_until(seconds, [&] { return !mark.holds(look()); });
}

bool Clipboard::wait_lease_left_by(const QString& owner, double timeout_s) {
    return poll_until(timeout_s, [&] { return leased_by() != owner; });
}

bool Clipboard::poll_until(double timeout_s, const std::function<bool()>& done) {
    auto& clock = os_.clock();
    const auto deadline = clock.monotonic() + duration_cast<nanoseconds>(duration<double>(std::max(0.0, timeout_s)));
    while (true) {
        if (done()) {
            return true;
        }
        const auto now = clock.monotonic();
        if (now >= deadline) {
            return false;
        }
        clock.sleep_for(std::min<nanoseconds>(kCommitPoll, deadline - now));
    }
}

BudgetedRead Clipboard::read_with_budget(double budget_s) {
    const auto budget = duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, budget_s)));
    const QString budget_text = seconds_text(std::max(0.0, budget_s), 1);
    const auto call_start = steady_clock::now();

    // Another read is running: it may itself wait out its budget, but ours holds.
    std::unique_lock reader(reader_mutex_, std::defer_lock);
    if (!reader.try_lock_until(call_start + budget)) {
        note(QStringLiteral("read budget expired after %1s (another read still running)").arg(budget_text));
        return {std::nullopt, true};
    }

    if (auto stuck = stuck_.load(); stuck && !stuck->finished) {
        if (!stuck->wait_until(call_start + budget)) {
            note(QStringLiteral("previous reader still stuck"));
            return {std::nullopt, true};
        }
    }

    const auto t0 = steady_clock::now();
    const auto deadline = t0 + budget;

    if (fast_read_enabled()) {
        note(QStringLiteral("read: ") + owner_and_formats());
        auto task = std::make_shared<ReadTask>();
        task->owner_process = owner_process_id();
        start_reader(ReaderKind::ole, task, clipboard_, os_.threads());
        if (!task->wait_until(deadline) && task->park()) {
            stuck_.store(task);
            note(QStringLiteral("read budget expired after %1s (ole parked)").arg(budget_text));
            return {std::nullopt, true};
        }
        stuck_.store(nullptr);
        const double took = seconds_since(t0);
        if (task->text && !task->text->isEmpty()) {
            note(QStringLiteral("read finished in %1s, %2 chars via ole").arg(seconds_text(took, 2)).arg(task->text->size()));
            return {task->text, false};
        }
        note(QStringLiteral("ole miss after %1s (%2) - classic reader takes over")
                 .arg(seconds_text(took, 2), task->text ? QStringLiteral("empty") : QStringLiteral("unavailable")));
    }

    auto task = std::make_shared<ReadTask>();
    task->owner_process = owner_process_id();
    start_reader(ReaderKind::classic, task, clipboard_, os_.threads());
    if (!task->wait_until(deadline) && task->park()) {
        stuck_.store(task);
        note(QStringLiteral("read budget expired after %1s (win32 parked)").arg(budget_text));
        return {std::nullopt, true};
    }
    stuck_.store(nullptr);
    return {task->text, false};
}

bool Clipboard::reader_stuck() const {
    const auto stuck = stuck_.load();
    return stuck && !stuck->finished;
}

std::uint32_t Clipboard::stuck_owner_process() const {
    const auto stuck = stuck_.load();
    return stuck && !stuck->finished ? stuck->owner_process : 0;
}

QString Clipboard::format_label(std::uint32_t format) {
    switch (format) {
    case platform::FORMAT_TEXT: return QStringLiteral("CF_TEXT");
    case platform::FORMAT_BITMAP: return QStringLiteral("CF_BITMAP");
    case platform::FORMAT_METAFILEPICT: return QStringLiteral("CF_METAFILEPICT");
    case platform::FORMAT_OEMTEXT: return QStringLiteral("CF_OEMTEXT");
    case platform::FORMAT_DIB: return QStringLiteral("CF_DIB");
    case platform::FORMAT_UNICODE_TEXT: return QStringLiteral("CF_UNICODETEXT");
    case platform::FORMAT_ENHMETAFILE: return QStringLiteral("CF_ENHMETAFILE");
    case platform::FORMAT_HDROP: return QStringLiteral("CF_HDROP");
    case platform::FORMAT_LOCALE: return QStringLiteral("CF_LOCALE");
    case platform::FORMAT_DIBV5: return QStringLiteral("CF_DIBV5");
    default: break;
    }
    if (format >= platform::FIRST_REGISTERED_FORMAT) {
        if (auto name = clipboard_->format_name(format); name && !name->empty()) {
            return QString::fromStdU16String(*name).left(127);
        }
    }
    return QStringLiteral("0x") + QString::number(format, 16).toUpper();
}

QString Clipboard::owner_process(std::uint64_t window) {
    const QString name = windows_ && window ? windows_->window_process_name(window) : QString();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString Clipboard::owner_and_formats() {
    const auto owner = clipboard_->owner();
    QStringList names;
    if (const auto formats = clipboard_->available_formats()) {
        for (std::size_t i = 0; i < formats->size() && i < 64; ++i) {
            names << format_label((*formats)[i]);
        }
    }
    return QStringLiteral("owner=0x%1 %2 formats=[%3]")
        .arg(QString::number(owner, 16).toUpper(), owner_process(owner), names.join(u','));
}

std::uint32_t Clipboard::owner_process_id() {
    const auto owner = clipboard_->owner();
    return owner ? os_.windows().process_id(owner) : 0;
}

bool Clipboard::has_image() {
    return (png_format_ != 0 && clipboard_->is_format_available(png_format_)) ||
           clipboard_->is_format_available(platform::FORMAT_DIB);
}

PngRead Clipboard::read_png() {
    if (png_format_ != 0 && clipboard_->is_format_available(png_format_)) {
        const auto bytes = get_bytes(png_format_);
        if (bytes && bytes->size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, reinterpret_cast<const std::uint8_t*>(bytes->constData()))) {
            return {bytes, QStringLiteral("registered PNG format, used without conversion")};
        }
        note(QStringLiteral("capture: PNG format present but unreadable, falling back"));
    }
    if (clipboard_->is_format_available(platform::FORMAT_DIB)) {
        if (const auto dib = get_bytes(platform::FORMAT_DIB)) {
            if (auto png = dib_to_png(*dib)) {
                return {std::move(png), QStringLiteral("CF_DIB converted to PNG")};
            }
        }
    }
    return {std::nullopt, QString()};
}

std::optional<DibInfo> Clipboard::dib_header_info(const QByteArray& dib) {
    // Every size below is worked out in 64 bits and checked against the payload,
    // so a hostile header can neither overflow nor point past the data.
    const auto length = static_cast<std::uint64_t>(dib.size());
    if (length < 36) {
        return std::nullopt;
    }
    const std::uint64_t header_size = read_u32(dib, 0);
    const auto width = static_cast<std::int32_t>(read_u32(dib, 4));
    const auto height = static_cast<std::int32_t>(read_u32(dib, 8));
    const std::uint16_t bit_count = read_u16(dib, 14);
    const std::uint32_t compression = read_u32(dib, 16);
    const std::uint64_t colours_used = read_u32(dib, 32);
    if (header_size < 40 || header_size > length || width <= 0 || height == 0 ||
        height == std::numeric_limits<std::int32_t>::min() || bit_count == 0 || bit_count > 32) {
        return std::nullopt;
    }
    std::uint64_t palette = 0;
    if (bit_count <= 8) {
        const std::uint64_t entries = colours_used != 0 ? colours_used : (std::uint64_t{1} << bit_count);
        if (entries > 256) {
            return std::nullopt;
        }
        palette = 4 * entries;
    }
    const std::uint64_t masks = (compression == 3 && header_size == 40) ? 12 : 0;
    const std::uint64_t offset = header_size + masks + palette;
    if (offset > length) {
        return std::nullopt;
    }
    // Uncompressed rows must all be present: each row is padded to 4 bytes.
    if (compression == 0 || compression == 3) {
        const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bit_count + 31) / 32) * 4;
        const std::uint64_t rows = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                              : static_cast<std::uint64_t>(height);
        if (stride * rows > length - offset) {
            return std::nullopt;
        }
    }
    return DibInfo{width, height, static_cast<std::uint32_t>(offset)};
}

std::optional<QByteArray> Clipboard::dib_to_png(const QByteArray& dib) {
    const auto info = dib_header_info(dib);
    if (!info || static_cast<std::uint64_t>(dib.size()) + 14 > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    QByteArray file;
    file.reserve(dib.size() + 14);
    file.append("BM", 2);
    put_u32(file, static_cast<std::uint32_t>(dib.size() + 14));
    put_u32(file, 0);  // two reserved u16 zeros
    put_u32(file, info->pixel_offset + 14);
    file.append(dib);
    QImage image;
    if (!image.loadFromData(file, "BMP")) {
        note(QStringLiteral("capture: CF_DIB conversion failed: the bitmap could not be decoded"));
        return std::nullopt;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (rgb.isNull() || !rgb.save(&buffer, "PNG")) {
        note(QStringLiteral("capture: CF_DIB conversion failed: PNG encoding failed"));
        return std::nullopt;
    }
    return png;
}

Lease Clipboard::lease(const QString& owner, double hold_after_s) {
    return Lease(*this, owner, hold_after_s, DEFAULT_LEASE_WAIT_S);
}

std::optional<QString> Clipboard::holder_locked() {
    if (lease_owner_ && lease_held_ == 0 && os_.clock().monotonic().count() >= lease_until_ns_) {
        lease_owner_.reset();
        lease_until_ns_ = 0;
    }
    return lease_owner_;
}

void Clipboard::acquire(const QString& owner, double wait_s) {
    auto& clock = os_.clock();
    const double wait = std::max(0.0, wait_s);
    const auto deadline = clock.monotonic() + duration_cast<nanoseconds>(duration<double>(wait));
    while (true) {
        {
            std::lock_guard lock(lease_mutex_);
            const auto holder = holder_locked();
            // A lingering lease keeps the clipboard for a reader that has yet
            // to read (an editor's lazy paste, the page's import), from the
            // owner's own next transfer too: only a nested scope joins at once.
            if (holder && *holder == owner && lease_held_ > 0) {
                ++lease_held_;
                return;
            }
            if (!holder) {
                lease_owner_ = owner;
                lease_held_ = 1;
                lease_until_ns_ = 0;
                return;
            }
            if (clock.monotonic() >= deadline) {
                note(QStringLiteral("lease: %1 taking over from %2 after %3s").arg(owner, *holder, seconds_text(wait, 1)));
                lease_owner_ = owner;
                lease_held_ = 1;
                lease_until_ns_ = 0;
                return;
            }
        }
        clock.sleep_for(kLeasePoll);
    }
}

void Clipboard::release(const QString& owner, double hold_after_s) {
    std::lock_guard lock(lease_mutex_);
    if (!lease_owner_ || *lease_owner_ != owner) {
        return;
    }
    if (lease_held_ > 1) {
        --lease_held_;
        return;
    }
    lease_held_ = 0;
    if (hold_after_s > 0) {
        lease_until_ns_ = (os_.clock().monotonic() + duration_cast<nanoseconds>(duration<double>(hold_after_s))).count();
    } else {
        lease_owner_.reset();
        lease_until_ns_ = 0;
    }
}

std::optional<QString> Clipboard::leased_by() {
    std::lock_guard lock(lease_mutex_);
    return holder_locked();
}

void Clipboard::set_fast_read(bool on) {
    fast_read_ = on;
}

bool Clipboard::fast_read_enabled() const {
    return fast_read_;
}

void Clipboard::set_privacy_formats(bool on) {
    privacy_formats_ = on;
}

bool Clipboard::privacy_formats_enabled() const {
    return privacy_formats_;
}

}  // namespace tessal::core

#include "core/log.h"

#include "core/edition.h"
#include "core/log_file.h"
#include "core/regex_replace.h"
#include "platform/thread_name.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessal::core {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum MaskRx { LABELLED, LABELLED_STRETCH, LETTER_LED, PREFIXED, DIGIT_RUN, MASK_COUNT };

// QRegularExpression objects are not promised to be safe for matching from
// several threads at once, so each logging thread compiles its own.
const QRegularExpression& mask_rx(MaskRx which) {
    thread_local const std::array<QRegularExpression, MASK_COUNT> rx = [] {
        const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
        return std::array<QRegularExpression, MASK_COUNT>{
            QRegularExpression(QStringLiteral("accessions?[ \\t]*[:=][ \\t]*([\\p{L}\\d,\\-]+)"),
                               unicode | QRegularExpression::CaseInsensitiveOption),
            QRegularExpression(QStringLiteral("[\\p{L}\\d]{5,}"), unicode),
            QRegularExpression(QStringLiteral("\\b\\p{L}\\d{5,}[\\p{L}\\d]{4}\\b"), unicode),
            QRegularExpression(QStringLiteral("\\b\\p{L}{2,3}\\d{6,}\\b"), unicode),
            QRegularExpression(QStringLiteral("(?<![\\w#])\\d{7,}(?![\\w#])"), unicode),
        };
    }();
    return rx[which];
}

// Literals rather than static objects: a log call late at exit must not meet
// a destroyed string.
QString seven_hashes() { return QStringLiteral("#######"); }
QString four_hashes() { return QStringLiteral("####"); }

bool all_digits(QStringView s) {
    for (const QChar c : s) {
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

QString mask_stretch(QStringView s) {
    if (all_digits(s)) {
        return seven_hashes();
    }
    if (s.size() == 5) {
        return s.first(1).toString() + four_hashes();
    }
    return s.first(1).toString() + four_hashes() + s.last(4).toString();
}

QString first_hashes_last_four(QStringView word) {
    return word.first(1).toString() + four_hashes() + word.last(4).toString();
}

// Whether the text holds the label word, in any case (the long s folds to s,
// as the case-insensitive pattern has it).
bool has_label(const QString& text) {
    static constexpr char16_t kWord[] = u"accession";
    constexpr qsizetype kLength = 9;
    const auto fold = [](char16_t c) -> char16_t {
        if (c == 0x017F) {
            return u's';
        }
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    for (qsizetype i = 0; i + kLength <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < kLength && fold(text[i + k].unicode()) == kWord[k]) {
            ++k;
        }
        if (k == kLength) {
            return true;
        }
    }
    return false;
}

char32_t code_point_at(const QString& text, qsizetype i, qsizetype& width) {
    const QChar c = text[i];
    width = 1;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    return c.unicode();
}

// The character classes of the patterns (Unicode letters, digits, word
// characters), with the common ASCII answers taken without a table look-up.
bool is_digit(char32_t c) {
    return c < 0x80 ? (c >= U'0' && c <= U'9') : QChar::isDigit(c);
}

bool is_letter(char32_t c) {
    return c < 0x80 ? ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') : QChar::isLetter(c);
}

bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return c == U'_' || is_digit(c) || is_letter(c);
    }
    return QChar::isLetterOrNumber(c);
}

// Which of masks 2 to 4 a word could match, from how it starts: one letter
// then a digit, two or three letters then a digit, or a digit. The pattern
// alone decides whether it does.
std::optional<MaskRx> candidate_mask(const QString& text, qsizetype start, qsizetype end) {
    qsizetype letters = 0;
    qsizetype i = start;
    qsizetype width = 1;
    while (i < end && letters <= 3) {
        const char32_t c = code_point_at(text, i, width);
        if (is_digit(c)) {
            switch (letters) {
            case 0: return DIGIT_RUN;
            case 1: return LETTER_LED;
            case 2:
            case 3: return PREFIXED;
            default: return std::nullopt;
            }
        }
        if (!is_letter(c)) {
            return std::nullopt;
        }
        ++letters;
        i += width;
    }
    return std::nullopt;
}

// Masks 2 to 4 each match a whole word (a letter-led accession, a prefixed
// number, a bare digit run), no word fits two of them, and what one leaves
// behind never makes another match; so trying them word by word gives what
// running each over the whole text in turn gives. Only a word with 5 or more
// digits in a row can match; its pattern runs anchored at the word's start, on
// the whole text so its boundary and look-behind tests see the neighbours.
QString mask_words(const QString& text) {
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype width = 1;
        if (!is_word_char(code_point_at(text, i, width))) {
            i += width;
            continue;
        }
        const qsizetype start = i;
        qsizetype run = 0;
        qsizetype longest = 0;
        while (i < text.size()) {
            const char32_t c = code_point_at(text, i, width);
            if (!is_word_char(c)) {
                break;
            }
            run = is_digit(c) ? run + 1 : 0;
            longest = std::max(longest, run);
            i += width;
        }
        if (longest < 5) {
            continue;
        }
        const std::optional<MaskRx> which = candidate_mask(text, start, i);
        if (!which) {
            continue;
        }
        const QRegularExpressionMatch m = mask_rx(*which).match(
            text, start, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            continue;
        }
        out += QStringView(text).sliced(copied, start - copied);
        out += *which == DIGIT_RUN ? seven_hashes() : first_hashes_last_four(m.capturedView(0));
        copied = m.capturedEnd();
    }
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

const QString& time_stamp() {
    // Formatting local time is the dearest part of a line; do it once a second.
    thread_local std::int64_t cached_second = -1;
    thread_local QString cached_text;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (now != cached_second) {
        cached_text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        cached_second = now;
    }
    return cached_text;
}

QString format_line(const QString& component, const QString& message) {
    QString safe = mask_accessions(message);
    safe.replace(u'\r', u' ');
    safe.replace(u'\n', QStringLiteral(" | "));
    safe = scrub_text(safe);
    const QString& stamp = time_stamp();
    QString line;
    line.reserve(stamp.size() + component.size() + safe.size() + 3);
    line.append(stamp).append(u' ').append(component).append(QLatin1StringView(": ")).append(safe);
    return line;
}

struct FlushSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void signal() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        cv.notify_all();
    }
    bool wait_until(SteadyClock::time_point deadline) {
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, deadline, [this] { return done; });
    }
};

struct Item {
    enum Kind { Line, Flush, Stop } kind = Line;
    QString line;
    SteadyClock::time_point queued;
    std::shared_ptr<FlushSignal> flush;
};

// First-in first-out queue; lines leave it in the order they came. While the
// writer is stuck it holds at most `cap` lines, dropping the oldest beyond it.
class ItemQueue {
public:
    explicit ItemQueue(std::size_t cap) : cap_(std::max<std::size_t>(1, cap)) {}

    void put(Item item) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (item.kind == Item::Line) {
                ++lines_;
            }
            items_.push_back(std::move(item));
            if (lines_ > cap_) {
                const auto oldest = std::find_if(items_.begin(), items_.end(),
                                                 [](const Item& i) { return i.kind == Item::Line; });
                items_.erase(oldest);
                --lines_;
            }
            wake = waiting_;
        }
        if (wake) {
            cv_.notify_one();
        }
    }
    // Waits (without limit when wait is nothing) for the queue to hold
    // something, then takes either the flush marker or stop item at its front,
    // or up to room lines in a row. Empty when the wait ends with nothing.
    std::vector<Item> take(std::optional<std::chrono::milliseconds> wait, std::size_t room) {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        if (wait) {
            cv_.wait_for(lock, *wait, [this] { return !items_.empty(); });
        } else {
            cv_.wait(lock, [this] { return !items_.empty(); });
        }
        waiting_ = false;
        std::vector<Item> out;
        if (!items_.empty() && items_.front().kind != Item::Line) {
            out.push_back(pop_locked());
            return out;
        }
        while (out.size() < room && !items_.empty() && items_.front().kind == Item::Line) {
            out.push_back(pop_locked());
        }
        return out;
    }
    // Everything queued, at once.
    std::deque<Item> take_all() {
        std::lock_guard lock(mutex_);
        lines_ = 0;
        return std::exchange(items_, {});
    }
private:
    Item pop_locked() {
        Item item = std::move(items_.front());
        items_.pop_front();
        if (item.kind == Item::Line) {
            --lines_;
        }
        return item;
    }

    const std::size_t cap_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    std::size_t lines_ = 0;
    bool waiting_ = false;
};

// What one writer thread shares with the log; the thread co-owns it, so a
// writer that outlives stop_writer's deadline touches nothing freed.
struct Writer {
    explicit Writer(std::size_t cap) : queue(cap) {}

    ItemQueue queue;
    std::atomic<bool> alive{true};
    std::thread::id thread_id;
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;

    void finish() {
        alive = false;
        {
            std::lock_guard lock(done_mutex);
            done = true;
        }
        done_cv.notify_all();
    }
    void wait_until(SteadyClock::time_point deadline) {
        std::unique_lock lock(done_mutex);
        done_cv.wait_until(lock, deadline, [this] { return done; });
    }
};

struct Listener {
    ListenerId id;
    const void* key;
    SequencedLogListener fn;
};
using Listeners = std::vector<Listener>;

// Process-wide state. Never destroyed, so a late log call or a writer thread
// at exit never meets a destroyed object.
struct LogState {
    std::mutex lock;  // the log lock: ring, listeners, writer fields
    std::deque<QString> ring;
    std::uint64_t last_seq = 0;  // the number of the newest line in the ring
    std::shared_ptr<const Listeners> listeners = std::make_shared<Listeners>();
    ListenerId next_id = 1;
    std::shared_ptr<Writer> writer;
    bool started = false;        // start_writer ran and stop_writer did not
    bool async_allowed = false;  // cleared when the writer hands over
    bool fallback_noted = false;
    LogTimings timings;

    const std::shared_ptr<LogFile> file = std::make_shared<LogFile>();
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

QString fallback_note() {
    return time_stamp() + u' ' + QStringLiteral("log: writer unavailable; writing the log synchronously from here on");
}

void trim_to_cap(QStringList& pending, std::size_t cap) {
    const auto excess = pending.size() - static_cast<qsizetype>(cap);
    if (excess > 0) {
        pending.remove(0, excess);
    }
}

// What the file had to say about itself (a cut that failed), as a line of the
// log like any other; never under the file lock.
void log_file_notice(LogFile& file) {
    if (const std::optional<QString> notice = file.take_notice()) {
        log(QStringLiteral("log"), *notice);
    }
}

void run_writer(const std::shared_ptr<Writer>& w, const std::shared_ptr<LogFile>& file, const LogTimings& t) {
    QStringList pending;
    bool failing = false;
    SteadyClock::time_point failing_since{};
    const auto write = [&](const QStringList& lines) {
        const bool ok = file->write_batch_with(lines, [&t] {
            if (t.before_writer_append) {
                t.before_writer_append();
            }
        });
        log_file_notice(*file);
        return ok;
    };

    for (;;) {
        const std::size_t room =
            std::max<std::size_t>(1, LOG_BATCH_LINES - std::min<std::size_t>(LOG_BATCH_LINES, pending.size()));
        std::vector<Item> items = w->queue.take(
            pending.isEmpty() ? std::nullopt : std::optional<std::chrono::milliseconds>(t.retry_wait), room);
        if (!items.empty() && items.front().kind == Item::Stop) {
            write(pending);
            return;
        }
        if (!items.empty() && items.front().kind == Item::Flush) {
            if (write(pending)) {
                pending.clear();
                failing = false;
            }
            items.front().flush->signal();
            continue;
        }
        for (Item& item : items) {
            pending.push_back(std::move(item.line));
        }
        if (pending.isEmpty()) {
            continue;
        }
        if (write(pending)) {
            pending.clear();
            failing = false;
            continue;
        }
        const auto now = SteadyClock::now();
        if (!failing) {
            failing = true;
            failing_since = now;
        }
        trim_to_cap(pending, t.pending_cap);
        if (now - failing_since <= t.stall_timeout) {
            std::this_thread::sleep_for(t.retry_sleep);
            continue;
        }
        // Hand over: from now on callers write their own lines. Every line
        // queued before the switch is still taken, so none is lost here.
        {
            LogState& s = state();
            std::lock_guard lock(s.lock);
            s.async_allowed = false;
        }
        for (Item& rest : w->queue.take_all()) {
            if (rest.kind == Item::Stop) {
                break;
            }
            if (rest.kind == Item::Flush) {
                rest.flush->signal();
                continue;
            }
            pending.push_back(std::move(rest.line));
        }
        trim_to_cap(pending, t.pending_cap);
        write(pending);
        return;
    }
}

bool writer_live(const LogState& s) {
    return s.writer && s.writer->alive && s.async_allowed;
}

std::chrono::milliseconds to_ms(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1000.0));
}

bool flush_until(SteadyClock::time_point deadline) {
    LogState& s = state();
    auto marker = std::make_shared<FlushSignal>();
    {
        std::lock_guard lock(s.lock);
        if (!writer_live(s)) {
            return true;
        }
        s.writer->queue.put(Item{Item::Flush, {}, SteadyClock::now(), marker});
    }
    return marker->wait_until(deadline);
}

void stop_writer_until(SteadyClock::time_point deadline) {
    flush_until(deadline);
    LogState& s = state();
    std::shared_ptr<Writer> writer;
    {
        std::lock_guard lock(s.lock);
        writer = std::move(s.writer);
        s.writer.reset();
        s.started = false;
        s.async_allowed = false;
    }
    if (!writer) {
        return;
    }
    writer->queue.put(Item{Item::Stop, {}, SteadyClock::now(), nullptr});
    if (writer->thread_id != std::this_thread::get_id()) {
        writer->wait_until(deadline);
    }
}

QStringList split_lines(const QString& text) {
    thread_local const QRegularExpression line_end(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = text.split(line_end);
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.pop_back();
    }
    return lines;
}

QStringList file_tail(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - LOG_KEEP_BYTES);
    // Read one byte more to know whether the tail starts on a line.
    const qint64 probe = from > 0 ? from - 1 : 0;
    if (!file.seek(probe)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {};
    }
    bool partial_first = false;
    if (from > 0) {
        partial_first = !bytes.startsWith('\n') && !bytes.startsWith('\r');
        bytes.remove(0, 1);
    }
    QStringList lines = split_lines(QString::fromUtf8(bytes));
    if (partial_first && !lines.isEmpty()) {
        lines.pop_front();
    }
    return lines;
}

}  // namespace

QString mask_accessions(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString out = text;
    if (has_label(out)) {
        out = replace_matches(out, mask_rx(LABELLED), [](const QRegularExpressionMatch& m) {
            const qsizetype run_at = m.capturedStart(1) - m.capturedStart(0);
            const QString masked = replace_matches(m.captured(1), mask_rx(LABELLED_STRETCH),
                                                   [](const QRegularExpressionMatch& s) {
                                                       return mask_stretch(s.capturedView(0));
                                                   });
            return m.capturedView(0).first(run_at).toString() + masked;
        });
    }
    return mask_words(out);
}

void log(const QString& component, const QString& message) {
    try {
        LogState& s = state();
        const QString line = format_line(component, message);
        std::shared_ptr<const Listeners> listeners;
        std::uint64_t seq = 0;
        bool queued = false;
        bool note = false;
        std::chrono::milliseconds lock_wait{};
        {
            std::lock_guard lock(s.lock);
            s.ring.push_back(line);
            seq = ++s.last_seq;
            if (s.ring.size() > RECENT_MAX) {
                s.ring.pop_front();
            }
            listeners = s.listeners;
            if (writer_live(s)) {
                // While a writer runs, a caller never waits on the file, not
                // even for a writer stuck in a write: the keyboard hook logs
                // from here, and Windows removes a hook that stalls. Queued
                // under the lock, so stop_writer cannot detach the queue
                // between the check and the put.
                s.writer->queue.put(Item{Item::Line, line, SteadyClock::now(), nullptr});
                queued = true;
            }
            if (!queued) {
                if (s.started && !s.fallback_noted) {
                    s.fallback_noted = true;
                    note = true;
                }
                lock_wait = s.timings.write_lock_wait;
            }
        }
        if (!queued) {
            s.file->write_sync(note ? QStringList{fallback_note(), line} : QStringList{line}, lock_wait);
            log_file_notice(*s.file);
        }
        const LogLine numbered{seq, line};
        for (const Listener& l : *listeners) {
            try {
                l.fn(numbered);
            } catch (...) {
                // A failing listener neither stops the others nor the caller.
            }
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

QString current_log_path() {
    return state().file->path();
}

void set_log_path(const QString& path) {
    state().file->set_path(path);
}

void start_writer() {
    try {
        LogState& s = state();
        std::lock_guard lock(s.lock);
        if (s.writer && s.writer->alive) {
            return;
        }
        auto writer = std::make_shared<Writer>(s.timings.pending_cap);
        std::thread thread([writer, file = s.file, timings = s.timings] {
            platform::set_current_thread_name("tessalhub-log-writer");
            try {
                run_writer(writer, file, timings);
            } catch (...) {
                // A dead writer is noticed by the next log call.
            }
            writer->finish();
        });
        writer->thread_id = thread.get_id();
        thread.detach();
        s.writer = std::move(writer);
        s.started = true;
        s.async_allowed = true;
        s.fallback_noted = false;
    } catch (...) {
        // No thread: lines go on being written by their callers.
    }
}

bool flush(double timeout_s) {
    try {
        return flush_until(SteadyClock::now() + to_ms(timeout_s));
    } catch (...) {
        return false;
    }
}

void stop_writer(double timeout_s) {
    try {
        stop_writer_until(SteadyClock::now() + to_ms(timeout_s));
    } catch (...) {
    }
}

bool writer_running() {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    return s.writer && s.writer->alive;
}

QStringList recent_lines(int n) { return recent_lines_through(n).lines; }

RecentLines recent_lines_through(int n) {
    LogState& s = state();
    std::chrono::milliseconds flush_wait{};
    RecentLines out;
    {
        std::lock_guard lock(s.lock);
        out.through = s.last_seq;
        if (n <= 0) {
            return out;
        }
        if (!s.ring.empty()) {
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.ring.size());
            out.lines.reserve(static_cast<qsizetype>(count));
            for (auto it = s.ring.end() - static_cast<std::ptrdiff_t>(count); it != s.ring.end(); ++it) {
                out.lines << *it;
            }
            return out;
        }
        flush_wait = s.timings.recent_flush_wait;
    }
    flush_until(SteadyClock::now() + flush_wait);
    out.lines = file_tail(s.file->path());
    if (out.lines.size() > n) {
        out.lines.remove(0, out.lines.size() - n);
    }
    return out;
}

ListenerId add_listener(LogListener listener) {
    return add_listener(nullptr, std::move(listener));
}

ListenerId add_listener(const void* key, LogListener listener) {
    return add_sequenced_listener(key, [listener = std::move(listener)](const LogLine& line) { listener(line.text); });
}

ListenerId add_sequenced_listener(const void* key, SequencedLogListener listener) {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    if (key != nullptr) {
        for (const Listener& l : *s.listeners) {
            if (l.key == key) {
                return l.id;
            }
        }
    }
    auto next = std::make_shared<Listeners>(*s.listeners);
    const ListenerId id = s.next_id++;
    next->push_back(Listener{id, key, std::move(listener)});
    s.listeners = std::move(next);
    return id;
}

void remove_listener(ListenerId id) {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    auto next = std::make_shared<Listeners>();
    for (const Listener& l : *s.listeners) {
        if (l.id != id) {
            next->push_back(l);
        }
    }
    s.listeners = std::move(next);
}

void set_log_timings(const LogTimings& timings) {
    LogState& s = state();
    std::lock_guard lock(s.lock);
    s.timings = timings;
}

void reset_log(double timeout_s) {
    stop_writer(timeout_s);
    LogState& s = state();
    {
        std::lock_guard lock(s.lock);
        s.ring.clear();
        s.last_seq = 0;
        s.listeners = std::make_shared<Listeners>();
        s.timings = LogTimings{};
        s.started = false;
        s.async_allowed = false;
        s.fallback_noted = false;
    }
    s.file->set_path({});
}

}  // namespace tessal::core

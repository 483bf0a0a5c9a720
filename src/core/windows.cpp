/*
 * Finds, activates, inspects and captures windows, and lists and ends processes, by way of the
 * platform interfaces behind `os_`. Most window calls take a handle that may be null or already
 * gone, and answer with an empty, zero or false value instead of throwing. Activation is the
 * longest path: it tries the plain request, then a Ctrl tap through `input_`, and at last ends a
 * known process that holds the foreground, which ties the window half to the process half. Process
 * questions go either through a shared snapshot cache guarded by `cache_mutex_` or through a fresh
 * list when current process ids matter.
 */
#include "core/windows.h"

#include "core/input.h"
#include "core/log.h"
#include "core/numbers.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/monitors.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/windows.h"

#include <QRegularExpression>

#include <algorithm>

namespace tessal::core {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

const QString kComponent = QStringLiteral("win32");
constexpr auto kPollActivation = 20ms;
constexpr auto kPollInputReady = 10ms;
// The longest wait for one sent message, so a hung window holds the calling thread for about this
// long and not forever.
constexpr auto kMessageTimeout = 2000ms;
constexpr int kMinCaptureSide = 100;

nanoseconds seconds(double s) {
    return saturating_ns(s);
}

QString qs(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QString error_text(const platform::OsError& error) {
    return qs(error.text());
}

QString hex_handle(WindowId hwnd) {
    return QStringLiteral("0x") + QString::number(hwnd, 16);
}

// Without a separator both searches give -1, so `mid(0)` keeps the whole text. `C:\Apps\Foo.EXE`
// becomes `foo.exe`, the lower-case form that the name comparisons below rely on.
QString base_name_lower(const QString& path) {
    const auto cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1).toLower();
}

}  // namespace

// Judges a 4-byte-per-pixel image by a sample of about 2000 pixels, reading the first three bytes
// of each and leaving out the fourth. An empty buffer counts as blank.
bool is_mostly_blank(const std::vector<std::uint8_t>& pixels) {
    if (pixels.empty()) {
        return true;
    }
    // The step is a multiple of 4, so each sample starts on a pixel boundary. A 1920x1080 image
    // has 8294400 bytes: 8294400 / 4 / 2000 = 1036, which gives a step of 4144 bytes.
    const std::size_t step = std::max<std::size_t>(4, 4 * (pixels.size() / 4 / 2000));
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += step) {
        if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0) {
            ++lit;
        }
    }
    // `lit * step` estimates how many bytes belong to lit pixels, and under half a percent of the
    // buffer counts as blank. At 1920x1080 the limit is 41472, so 10 lit samples (41440) are still
    // blank and 11 (45584) are not. A few bright pixels, such as a cursor, therefore do not make
    // an image count as drawn.
    return lit * step < pixels.size() / 200;
}

Windows::Windows(platform::Os& os, Input& input) : os_(os), input_(input) {}

void Windows::set_dpi_awareness() {
    std::lock_guard lock(dpi_mutex_);
    if (dpi_attempted_) {
        return;
    }
    dpi_attempted_ = true;  // set first: a refusal is not retried
    (void)os_.monitors().make_per_monitor_dpi_aware();
}

QString Windows::window_title(WindowId hwnd) {
    return hwnd ? qs(os_.windows().title(hwnd)) : QString();
}

QString Windows::window_class(WindowId hwnd) {
    return hwnd ? qs(os_.windows().class_name(hwnd)).left(255) : QString();
}

// Keeps only visible windows with a title. A failed enumeration is reported in `error`, so a
// caller can tell it from a desktop without such windows.
WindowList Windows::list_windows() {
    WindowList out;
    auto& w = os_.windows();
    const auto status = w.enumerate([&](WindowId id) {
        if (w.is_visible(id)) {
            QString title = qs(w.title(id));
            if (!title.isEmpty()) {
                out.windows.push_back({id, std::move(title)});
            }
        }
        // True keeps the enumeration going; skipped windows must return it too.
        return true;
    });
    if (!status) {
        out.error = status.error();
    }
    return out;
}

// The logging form of `list_windows` for callers that need no error: whatever was collected before
// a failure is still returned.
std::vector<WindowEntry> Windows::enum_windows() {
    WindowList list = list_windows();
    if (list.error) {
        log(kComponent, QStringLiteral("EnumWindows failed: ") + error_text(*list.error));
    }
    return std::move(list.windows);
}

ProcessId Windows::window_pid(WindowId hwnd) {
    return hwnd ? os_.windows().process_id(hwnd) : 0;
}

ThreadId Windows::window_thread_id(WindowId hwnd) {
    return hwnd ? os_.windows().thread_id(hwnd) : 0;
}

// Process id 0 means the owner is unknown, for a null handle for instance, and must not pass as
// this program.
bool Windows::is_own_window(WindowId hwnd) {
    const ProcessId pid = window_pid(hwnd);
    return pid != 0 && pid == os_.processes().current_process_id();
}

// Tells whether the window belongs to a process of higher integrity, which Windows shields from
// input sent by lower ones. An unknown process id gives false, while a known process with an
// unreadable level gives true.
bool Windows::above_own_integrity(WindowId hwnd) {
    const ProcessId pid = window_pid(hwnd);
    if (pid == 0) {
        return false;
    }
    auto& processes = os_.processes();
    const auto target = processes.integrity_level(pid);
    // A token this program may not read is one it may not type into either
    // (a process of an administrator or of the system): refused, never tried.
    if (!target) {
        return true;
    }
    const auto own = processes.integrity_level(processes.current_process_id());
    // If this program's own level cannot be read, medium is assumed, so a high target is still
    // refused. Equal levels are allowed.
    return *target > own.value_or(platform::kIntegrityMedium);
}

// The lower-case file name of the process image, or empty when the id is 0 or the path cannot be
// read. Callers must treat empty as unknown, as `activate_window` does before it ends anything.
QString Windows::process_name_of_pid(ProcessId pid) {
    if (pid == 0) {
        return {};
    }
    const auto path = os_.processes().image_path(pid);
    return path ? base_name_lower(qs(*path)) : QString();
}

QString Windows::window_process_name(WindowId hwnd) {
    return process_name_of_pid(window_pid(hwnd));
}

Rect Windows::window_rect(WindowId hwnd) {
    return hwnd ? os_.windows().window_rect(hwnd).value_or(Rect{}) : Rect{};
}

// The client area in screen coordinates. The size comes from the client rectangle and the position
// from mapping its corner (0, 0): an 800x600 client whose corner maps to (100, 50) gives 100, 50,
// 900, 650. If either call fails the result is an empty rectangle.
Rect Windows::client_rect(WindowId hwnd) {
    if (!hwnd) {
        return {};
    }
    auto& w = os_.windows();
    const auto client = w.client_rect(hwnd);
    const auto origin = w.client_to_screen(hwnd, {0, 0});
    if (!client || !origin) {
        return {};
    }
    return Rect{origin->x, origin->y, origin->x + client->width(), origin->y + client->height()};
}

bool Windows::is_window(WindowId hwnd) {
    return hwnd && os_.windows().exists(hwnd);
}

bool Windows::is_window_visible(WindowId hwnd) {
    return hwnd && os_.windows().is_visible(hwnd);
}

bool Windows::is_iconic(WindowId hwnd) {
    return hwnd && os_.windows().is_minimized(hwnd);
}

WindowId Windows::foreground() {
    return os_.windows().foreground();
}

WindowId Windows::root_window(WindowId hwnd) {
    return hwnd ? os_.windows().root(hwnd) : 0;
}

WindowId Windows::root_window_at(int x, int y) {
    const WindowId hit = os_.windows().window_at({x, y});
    if (!hit) {
        return 0;
    }
    const WindowId root = os_.windows().root(hit);
    // When no root is found, the window that was hit stands in for it, so 0 means that nothing
    // lies at the point.
    return root ? root : hit;
}

// 0 means no owner, a null handle or a failed query alike; only the failure is logged.
WindowId Windows::window_owner(WindowId hwnd) {
    if (!hwnd) {
        return 0;
    }
    const auto owner = os_.windows().owner(hwnd);
    if (!owner) {
        log(kComponent, QStringLiteral("window_owner failed: ") + error_text(owner.error()));
        return 0;
    }
    return owner.value();
}

// Title criteria beat process names. The first window whose title meets one of them is returned at
// once, while a process match is only remembered and used when the whole list holds no title
// match. So a process match listed first still loses to a title match listed third. Windows
// without a title never take part, because `list_windows` drops them.
std::optional<WindowId> Windows::find_window(const FindWindowQuery& query) {
    // A blank criterion is no criterion: an empty fragment would match every caption.
    const QString fragment = query.title_fragment.trimmed().isEmpty() ? QString() : query.title_fragment;
    // Trimming serves only the blank test. The text itself is compared with its spaces kept, and
    // the exact title is case-sensitive, unlike the fragment and the pattern.
    const QString exact = query.exact_title.trimmed().isEmpty() ? QString() : query.exact_title;
    std::optional<QRegularExpression> regex;
    if (!query.title_regex.trimmed().isEmpty()) {
        QRegularExpression re(query.title_regex, QRegularExpression::CaseInsensitiveOption);
        if (re.isValid()) {
            regex = std::move(re);
        } else {
            // A bad pattern is dropped and the other criteria still apply. If none are left, the
            // search finds nothing.
            log(kComponent, QStringLiteral("find_window: bad regex '%1': %2").arg(query.title_regex, re.errorString()));
        }
    }
    std::set<QString> processes;
    for (const QString& p : query.processes) {
        const QString name = p.trimmed().toLower();
        if (!name.isEmpty()) {
            processes.insert(name);
        }
    }

    std::optional<WindowId> by_process;
    for (const auto& [hwnd, title] : enum_windows()) {
        // A window whose owner query fails reads as unowned here and stays a candidate.
        if (query.unowned_only && window_owner(hwnd) != 0) {
            continue;
        }
        if ((!exact.isEmpty() && title == exact) ||
            (!fragment.isEmpty() && title.contains(fragment, Qt::CaseInsensitive)) ||
            (regex && regex->match(title).hasMatch())) {
            return hwnd;
        }
        // The process name is looked up only until the first match, since each lookup asks the
        // system about another process.
        if (!by_process && !processes.empty() && processes.count(window_process_name(hwnd))) {
            by_process = hwnd;
        }
    }
    return by_process;
}

bool Windows::is_topmost(WindowId hwnd) {
    return hwnd && (os_.windows().ex_style(hwnd) & platform::kWsExTopmost) != 0;
}

// Returns the work area, which leaves out the taskbar, and not the full monitor bounds.
std::optional<Rect> Windows::monitor_rect_for_window(WindowId hwnd) {
    if (!hwnd) {
        return std::nullopt;
    }
    auto& m = os_.monitors();
    const auto monitor = m.from_window(hwnd);
    if (!monitor) {
        return std::nullopt;
    }
    const auto info = m.info(monitor);
    if (!info) {
        return std::nullopt;
    }
    return info->work;
}

// Falls back step by step: the monitor at the point, then the primary monitor, then the plain
// screen size, so the caller gets a rectangle even when the monitor queries fail.
Rect Windows::monitor_work_area(std::optional<platform::Point> point) {
    auto& m = os_.monitors();
    if (point) {
        if (const auto monitor = m.from_point(*point)) {
            if (const auto info = m.info(monitor)) {
                return info->work;
            }
        }
    }
    if (const auto primary = m.primary()) {
        if (const auto info = m.info(primary)) {
            return info->work;
        }
    }
    const auto size = m.screen_size();
    return Rect{0, 0, size.x, size.y};
}

// One request for the foreground, then polling until the window has it. Success is judged by the
// actual foreground window and not by the return value of the request, since the switch may arrive
// late or not at all.
bool Windows::attempt(WindowId hwnd, double timeout_s) {
    auto& w = os_.windows();
    auto& clock = os_.clock();
    const WindowId fg = w.foreground();
    const ThreadId fg_thread = fg ? w.thread_id(fg) : 0;
    const ThreadId me = w.current_thread_id();
    // Joining the input queue of the foreground thread lets the request count as coming from
    // there. It is skipped when there is no such thread or it is this one, and `attached` makes
    // sure only a join that worked is undone.
    const bool attached = fg_thread != 0 && fg_thread != me && w.attach_thread_input(me, fg_thread, true);

    w.bring_to_top(hwnd);
    const bool refused = !w.set_foreground(hwnd);
    if (attached) {
        w.attach_thread_input(me, fg_thread, false);  // detached before any waiting
    }

    const auto requested = clock.monotonic();
    const auto deadline = requested + seconds(timeout_s);
    const auto grace_end = requested + seconds(REFUSED_GRACE_S);
    while (true) {
        if (w.foreground() == hwnd) {
            return true;
        }
        const auto now = clock.monotonic();
        // A refused request gets only the short grace period, in case the switch comes through
        // after all; an accepted one gets the full timeout. The foreground is tested before the
        // clock, so even a zero timeout gets one look.
        if (now >= deadline || (refused && now >= grace_end)) {
            break;
        }
        clock.sleep_for(kPollActivation);
    }
    // A last look catches a switch that happened between the test above and the deadline.
    return w.foreground() == hwnd;
}

// Blocks the caller through up to three attempts. With a timeout of 1.0 the first may wait 1.0 s
// and the later ones 0.5 s each, plus pauses of 50 ms and 200 ms; a timeout of 0.4 still gives the
// later ones 0.3 s. A refusal shortens each wait.
bool Windows::activate_window(WindowId hwnd, double timeout_s) {
    if (!hwnd || !is_window(hwnd)) {
        return false;
    }
    auto& w = os_.windows();
    if (w.foreground() == hwnd) {
        return true;
    }
    // A minimized window can become the foreground window and still show nothing, so it is
    // restored first.
    if (w.is_minimized(hwnd)) {
        w.restore(hwnd);
    }
    if (attempt(hwnd, timeout_s)) {
        return true;
    }

    // Give this process the last input event so the lock lets it through.
    const double retry_s = std::max(0.3, timeout_s / 2);
    if (!input_.send_key(VK_CONTROL)) {
        log(kComponent, QStringLiteral("activate_window: Ctrl tap not sent for ") + hex_handle(hwnd));
    }
    os_.clock().sleep_for(50ms);
    w.switch_to(hwnd);
    bool ok = attempt(hwnd, retry_s);
    if (ok) {
        log(kComponent, QStringLiteral("activate_window: fallback succeeded for ") + hex_handle(hwnd));
        return true;
    }

    // Read only after the retry failed, so it names whoever holds the foreground now. Without a
    // foreground window the name is empty and nothing is ended.
    const QString holder = window_process_name(w.foreground());
    if (!holder.isEmpty() && FOREGROUND_SQUATTERS.contains(holder)) {
        // Ends every process of that name except this one, not just the owner of the foreground
        // window. Adding a name to `FOREGROUND_SQUATTERS` therefore permits ending all its
        // instances.
        const int ended = kill_process(holder);
        os_.clock().sleep_for(200ms);
        ok = attempt(hwnd, retry_s);
        log(kComponent, QStringLiteral("activate_window: %1 held the foreground - ended %2 process(es), retry %3")
                            .arg(holder)
                            .arg(ended)
                            .arg(ok ? QStringLiteral("succeeded") : QStringLiteral("FAILED")));
        return ok;
    }
    log(kComponent, QStringLiteral("activate_window: fallback FAILED for ") + hex_handle(hwnd));
    return false;
}

// Works in two stages under one deadline: the window must first become the foreground window, then
// answer an empty message, which shows that its thread is handling messages.
bool Windows::wait_input_ready(WindowId hwnd, double timeout_s) {
    if (!hwnd) {
        return false;
    }
    auto& clock = os_.clock();
    const auto deadline = clock.monotonic() + seconds(timeout_s);
    if (timeout_s <= 0) {
        return false;
    }
    while (os_.windows().foreground() != hwnd) {
        if (clock.monotonic() >= deadline) {
            return false;
        }
        clock.sleep_for(kPollInputReady);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.monotonic());
    // The message gets only the time that is left: after 120 ms of polling, a timeout of 0.5 s
    // leaves about 380 ms. The floor of 1 ms covers a deadline that has just passed, where the
    // rest would be zero or negative.
    const auto answer = os_.windows().send_message(hwnd, platform::kWmNull, 0, 0, std::max(left, 1ms));
    if (!answer) {
        if (answer.error().code != platform::kErrorTimeout) {
            log(kComponent, QStringLiteral("wait_input_ready failed: ") + error_text(answer.error()));
        }
        return false;
    }
    return true;
}

// 0 can be the window's real answer, but also a null handle, a timeout or a failure, so it must
// not be read as proof of delivery. Timeouts are not logged.
std::intptr_t Windows::send_message(WindowId hwnd, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
    if (!hwnd) {
        return 0;
    }
    const auto answer = os_.windows().send_message(hwnd, msg, wparam, lparam, kMessageTimeout);
    if (!answer) {
        if (answer.error().code != platform::kErrorTimeout) {
            log(kComponent, QStringLiteral("send_message failed: ") + error_text(answer.error()));
        }
        return 0;
    }
    return answer.value();
}

void Windows::set_topmost(WindowId hwnd, bool on) {
    if (!hwnd) {
        return;
    }
    const auto status = os_.windows().set_topmost(hwnd, on);
    if (!status) {
        log(kComponent, QStringLiteral("set_topmost failed: ") + error_text(status.error()));
    }
}

// A value makes the window layered with that opacity, clamped so that 300 becomes 255 and -5
// becomes 0. No value removes the layered style altogether, whoever set it, and does nothing to a
// window without it.
void Windows::set_window_alpha(WindowId hwnd, std::optional<int> alpha) {
    if (!hwnd) {
        return;
    }
    auto& w = os_.windows();
    const std::uint32_t style = w.ex_style(hwnd);
    platform::Status status = platform::ok_status();
    if (alpha) {
        if ((style & platform::kWsExLayered) == 0) {
            // The style has to be there before the opacity: Windows rejects layered attributes on
            // a window that is not layered.
            status = w.set_ex_style(hwnd, style | platform::kWsExLayered);
        }
        if (status) {
            status = w.set_layered_alpha(hwnd, static_cast<std::uint8_t>(std::clamp(*alpha, 0, 255)));
        }
    } else if (style & platform::kWsExLayered) {
        status = w.set_ex_style(hwnd, style & ~platform::kWsExLayered);
        if (status) {
            // Windows needs a repaint after the layered style is gone, or the old look may remain.
            status = w.redraw(hwnd);
        }
    }
    if (!status) {
        log(kComponent, QStringLiteral("set_window_alpha failed: ") + error_text(status.error()));
    }
}

// Sends to the shell's desktop window when there is one and otherwise broadcasts. The second
// command goes out even if the first failed or timed out.
void Windows::monitors_off() {
    auto& w = os_.windows();
    WindowId target = w.find_by_class(u"Progman");
    if (!target) {
        target = platform::kBroadcast;
    }
    auto command = [&](std::uintptr_t what, std::intptr_t value) {
        const auto answer = w.send_message(target, platform::kWmSysCommand, what, value, kMessageTimeout);
        if (!answer && answer.error().code != platform::kErrorTimeout) {
            log(kComponent, QStringLiteral("monitors_off failed: ") + error_text(answer.error()));
        }
    };
    command(platform::kScScreenSave, 0);
    os_.clock().sleep_for(50ms);
    command(platform::kScMonitorPower, 2);
}

// Lets the window print itself first, which also works when it is covered, and falls back to
// copying the screen. The result is empty for a client area under 100 pixels on either side or
// when no image could be taken.
std::optional<ClientCapture> Windows::capture_client_area(WindowId hwnd) {
    if (!hwnd) {
        return std::nullopt;
    }
    const auto client = os_.windows().client_rect(hwnd);
    if (!client || client->width() < kMinCaptureSide || client->height() < kMinCaptureSide) {
        return std::nullopt;
    }
    const int width = client->width();
    const int height = client->height();
    auto surface = os_.capture().client_surface(hwnd, width, height);
    if (!surface) {
        return std::nullopt;
    }
    QString source = QStringLiteral("PrintWindow");
    std::vector<std::uint8_t> pixels;
    if (surface->print_window()) {
        pixels = surface->pixels();
    }
    // A window that really is almost black also ends up here; the screen copy then shows the same
    // black.
    if (pixels.empty() || is_mostly_blank(pixels)) {
        // A GPU-rendered surface prints blank; the screen shows it.
        const auto origin = os_.windows().client_to_screen(hwnd, {0, 0});
        if (!origin) {
            return std::nullopt;
        }
        // The copy takes what is visible at that place, so windows lying on top appear in the
        // image.
        const auto status = surface->copy_from_screen(*origin);
        if (!status) {
            log(kComponent, QStringLiteral("capture_client_area failed: ") + error_text(status.error()));
            return std::nullopt;
        }
        pixels = surface->pixels();
        source = QStringLiteral("screen BitBlt");
    }
    log(kComponent, QStringLiteral("grab: %1x%2 via %3").arg(width).arg(height).arg(source));
    return ClientCapture{std::move(pixels), width, height};
}

// Takes a new snapshot at each call, past the cache, because ids are acted on and Windows reuses
// them. If the snapshot fails the list is empty, so `process_ids` finds nothing and `kill_process`
// ends nothing.
std::vector<std::pair<QString, ProcessId>> Windows::process_entries() {
    std::vector<std::pair<QString, ProcessId>> out;
    const auto snapshot = os_.processes().snapshot();
    if (!snapshot) {
        return out;
    }
    for (const auto& entry : snapshot.value()) {
        out.emplace_back(qs(entry.exe_file).toLower(), entry.pid);
    }
    return out;
}

// Returns the cached snapshot when it is at most `max_age_s` old; zero or less forces a new one.
// Snapshots are not changed once stored, so callers may go on reading theirs while another thread
// replaces the cache.
std::shared_ptr<const Windows::ProcessSnapshot> Windows::process_snapshot(double max_age_s) {
    const auto now = os_.clock().monotonic();
    if (max_age_s > 0) {
        std::shared_ptr<const ProcessSnapshot> cached;
        {
            // The lock covers only the pointer copy. The slow system call below runs without it,
            // so two threads may both take a snapshot, and the later store wins.
            std::lock_guard lock(cache_mutex_);
            cached = cache_;
        }
        if (cached->fresh_once && now - cached->taken <= seconds(max_age_s)) {
            return cached;
        }
    }
    auto fresh = std::make_shared<ProcessSnapshot>();
    if (auto snapshot = os_.processes().snapshot()) {
        fresh->entries = std::move(snapshot.value());
    }
    for (const auto& entry : fresh->entries) {
        fresh->names.insert(qs(entry.exe_file).toLower());
    }
    fresh->taken = os_.clock().monotonic();
    fresh->fresh_once = true;
    {
        std::lock_guard lock(cache_mutex_);
        cache_ = fresh;
    }
    return fresh;
}

std::set<QString> Windows::running_process_names(double max_age_s) {
    return process_snapshot(max_age_s)->names;
}

std::vector<platform::ProcessEntry> Windows::session_processes(double max_age_s) {
    return this_session(process_snapshot(max_age_s)->entries, os_.processes().current_process_id());
}

// Keeps the entries of the session that `self` runs in, which leaves out services and other
// signed-in users. If `self` is not in the list its session is unknown, and all entries come back
// unfiltered.
std::vector<platform::ProcessEntry> this_session(const std::vector<platform::ProcessEntry>& entries, ProcessId self) {
    std::optional<std::uint32_t> own;
    for (const auto& entry : entries) {
        if (entry.pid == self) {
            own = entry.session_id;
            break;
        }
    }
    if (!own) {
        return entries;
    }
    std::vector<platform::ProcessEntry> out;
    for (const auto& entry : entries) {
        if (entry.session_id == own) {
            out.push_back(entry);
        }
    }
    return out;
}

bool Windows::is_process_running(QStringView exe_name) {
    // An age of 0.0 skips the cache, so a process that has just started or ended is seen
    // correctly.
    return running_process_names(0.0).count(exe_name.trimmed().toString().toLower()) != 0;
}

// The entries are already lower case and the comparison is case-sensitive, so `exe_names` must be
// given in lower case.
std::vector<ProcessId> Windows::process_ids(const QStringList& exe_names) {
    std::vector<ProcessId> out;
    if (exe_names.isEmpty()) {
        return out;
    }
    for (const auto& [name, pid] : process_entries()) {
        if (exe_names.contains(name)) {
            out.push_back(pid);
        }
    }
    return out;
}

// Returns how many processes were ended, across all sessions. The name is trimmed and lower-cased
// here, and this program's own process is passed over even when its name matches.
int Windows::kill_process(QStringView exe_name) {
    const QString name = exe_name.trimmed().toString().toLower();
    const ProcessId self = os_.processes().current_process_id();
    int ended = 0;
    for (const auto& [entry_name, pid] : process_entries()) {
        if (entry_name != name || pid == self) {
            continue;
        }
        switch (os_.processes().terminate(pid, 1)) {
            case platform::TerminateResult::terminated:
                ++ended;
                break;
            case platform::TerminateResult::cannot_open:
                log(kComponent, QStringLiteral("kill_process: cannot open %1 pid %2").arg(name).arg(pid));
                break;
            case platform::TerminateResult::failed:
                break;
        }
    }
    if (ended > 0) {
        log(kComponent, QStringLiteral("kill_process: terminated %1 x %2").arg(ended).arg(name));
    }
    return ended;
}

}  // namespace tessal::core

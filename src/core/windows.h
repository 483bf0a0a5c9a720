#pragma once

#include "platform/processes.h"
#include "platform/result.h"
#include "platform/types.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

class Input;

using platform::ProcessId;
using platform::Rect;
using platform::ThreadId;
using platform::WindowId;

// Executables that may be ended when they hold the foreground and block an
// activation.
inline const QStringList FOREGROUND_SQUATTERS{QStringLiteral("textinputhost.exe")};
// How long an activation attempt keeps watching after a refused request.
inline constexpr double REFUSED_GRACE_S = 0.2;

struct WindowEntry {
    WindowId hwnd = 0;
    QString title;
    friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// The visible, captioned top-level windows and the error that ended the walk
// early, if one did.
struct WindowList {
    std::vector<WindowEntry> windows;
    std::optional<platform::OsError> error;
};

struct FindWindowQuery {
    QString title_fragment{};  // case-insensitive substring; blank: no such criterion
    QStringList processes{};   // process names, any case; blanks dropped
    QString title_regex{};     // case-insensitive, anywhere in the caption; blank: none
    QString exact_title{};     // blank: none
    bool unowned_only = false;
};

// A grabbed client area: top-down rows of blue, green, red, unused bytes.
struct ClientCapture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// Fewer than about 0.5 % of about 2000 evenly spaced pixels lit.
bool is_mostly_blank(const std::vector<std::uint8_t>& pixels);

// The window and process half of the Windows layer: lookups, activation,
// input-ready waits, the shared process-name cache, monitors, capture. Never
// throws; failures give the neutral value and, where noted, one log line
// under "win32". One object serves the whole program.
// The entries that run in the Windows session of the process `self`: another
// user's programs on the same machine (fast user switching, a terminal
// server) are not this user's. When self's session cannot be told, all of
// them; an entry whose session cannot be told is not counted.
std::vector<platform::ProcessEntry> this_session(const std::vector<platform::ProcessEntry>& entries, ProcessId self);

class Windows {
public:
    Windows(platform::Os& os, Input& input);

    // Per-monitor DPI awareness, attempted once (a refusal is not retried).
    void set_dpi_awareness();

    QString window_title(WindowId hwnd);
    QString window_class(WindowId hwnd);
    std::vector<WindowEntry> enum_windows();
    WindowList list_windows();
    ProcessId window_pid(WindowId hwnd);
    // A window of this process; false when its process cannot be told.
    bool is_own_window(WindowId hwnd);
    // True when Windows would drop this program's synthetic keys and clicks
    // into the window while reporting them sent: its process runs at a higher
    // integrity level than this one (an editor started as administrator).
    // True as well when the target's level cannot be read; this program's own
    // level, unread, is taken as an ordinary user's.
    bool above_own_integrity(WindowId hwnd);
    ThreadId window_thread_id(WindowId hwnd);
    QString process_name_of_pid(ProcessId pid);
    QString window_process_name(WindowId hwnd);
    Rect window_rect(WindowId hwnd);
    Rect client_rect(WindowId hwnd);  // screen coordinates
    bool is_window(WindowId hwnd);
    bool is_window_visible(WindowId hwnd);
    bool is_iconic(WindowId hwnd);
    WindowId foreground();
    WindowId root_window(WindowId hwnd);
    WindowId root_window_at(int x, int y);
    WindowId window_owner(WindowId hwnd);
    std::optional<WindowId> find_window(const FindWindowQuery& query);
    bool is_topmost(WindowId hwnd);
    std::optional<Rect> monitor_rect_for_window(WindowId hwnd);
    Rect monitor_work_area(std::optional<platform::Point> point = std::nullopt);

    bool activate_window(WindowId hwnd, double timeout_s = 1.5);
    bool wait_input_ready(WindowId hwnd, double timeout_s = 0.6);
    std::intptr_t send_message(WindowId hwnd, std::uint32_t msg, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
    void set_topmost(WindowId hwnd, bool on);
    // Alpha is clamped into 0..255; nothing removes the layered style again.
    void set_window_alpha(WindowId hwnd, std::optional<int> alpha);
    void monitors_off();
    std::optional<ClientCapture> capture_client_area(WindowId hwnd);

    std::set<QString> running_process_names(double max_age_s = 0.0);
    // The processes of this program's Windows session (see this_session), from
    // the same snapshot as the names.
    std::vector<platform::ProcessEntry> session_processes(double max_age_s = 0.0);
    std::set<QString> running_process_names_cached(double max_age_s = 2.0) { return running_process_names(max_age_s); }
    bool is_process_running(QStringView exe_name);
    // The running processes whose executable is one of `exe_names` (lower case).
    std::vector<ProcessId> process_ids(const QStringList& exe_names);
    int kill_process(QStringView exe_name);

private:
    struct ProcessSnapshot {
        std::chrono::nanoseconds taken{0};
        std::set<QString> names;
        std::vector<platform::ProcessEntry> entries;
        bool fresh_once = false;  // false until the first snapshot: the cache starts stale
    };

    bool attempt(WindowId hwnd, double timeout_s);
    std::shared_ptr<const ProcessSnapshot> process_snapshot(double max_age_s);
    std::vector<std::pair<QString, ProcessId>> process_entries();

    platform::Os& os_;
    Input& input_;
    std::mutex dpi_mutex_;
    bool dpi_attempted_ = false;
    std::mutex cache_mutex_;
    std::shared_ptr<const ProcessSnapshot> cache_ = std::make_shared<ProcessSnapshot>();
};

}  // namespace tessal::core

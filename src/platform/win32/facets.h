#pragma once

// The Win32 implementations of the boundary's facets. No Windows header here:
// handles cross as the boundary's integer ids.

#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/locks.h"
#include "platform/monitors.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/windows.h"

#include <atomic>

namespace tessal::platform::win32 {

class Clock final : public platform::Clock {
public:
    Clock() = default;
    ~Clock() override;  // ends a raised timer period
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    std::chrono::nanoseconds monotonic() const override;
    std::chrono::system_clock::time_point wall() const override;
    // Precise to about a millisecond.
    void sleep_for(std::chrono::nanoseconds duration) override;
    std::uint32_t tick_count() const override;

private:
    std::atomic<bool> period_tried_{false};
    std::atomic<bool> period_raised_{false};
};

class Environment final : public platform::Environment {
public:
    std::optional<std::u16string> variable(std::u16string_view name) const override;
    std::u16string executable_path() const override;
    std::u16string home_dir() const override;
    std::u16string local_appdata_dir() const override;
    std::u16string downloads_dir() const override;
};

class Windows final : public platform::Windows {
public:
    Status enumerate(const std::function<bool(WindowId)>& visit) override;
    bool exists(WindowId id) override;
    bool is_visible(WindowId id) override;
    bool is_minimized(WindowId id) override;
    std::u16string title(WindowId id) override;
    std::u16string class_name(WindowId id) override;
    ProcessId process_id(WindowId id) override;
    ThreadId thread_id(WindowId id) override;
    Result<WindowId> owner(WindowId id) override;
    WindowId root(WindowId id) override;
    WindowId window_at(Point point) override;
    WindowId find_by_class(std::u16string_view class_name) override;
    std::optional<Rect> window_rect(WindowId id) override;
    std::optional<Rect> client_rect(WindowId id) override;
    std::optional<Point> client_to_screen(WindowId id, Point client_point) override;
    std::uint32_t ex_style(WindowId id) override;
    Status set_ex_style(WindowId id, std::uint32_t ex_style) override;
    Status set_layered_alpha(WindowId id, std::uint8_t alpha) override;
    Status redraw(WindowId id) override;
    Status set_topmost(WindowId id, bool on) override;
    WindowId foreground() override;
    bool set_foreground(WindowId id) override;
    bool bring_to_top(WindowId id) override;
    bool restore(WindowId id) override;
    bool switch_to(WindowId id) override;
    ThreadId current_thread_id() override;
    bool attach_thread_input(ThreadId from, ThreadId to, bool attach) override;
    Result<std::intptr_t> send_message(WindowId id, std::uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam, std::chrono::milliseconds timeout) override;
};

class Input final : public platform::Input {
public:
    Status send(std::span<const InputEvent> events) override;
    std::uint16_t scan_code(std::uint16_t vk) override;
    std::int16_t async_key_state(int vk) override;
    std::int16_t key_state(int vk) override;
    std::optional<std::uint32_t> last_input_tick() override;
    std::optional<Point> cursor_pos() override;
    bool set_cursor_pos(Point point) override;
};

class Processes final : public platform::Processes {
public:
    Result<std::vector<ProcessEntry>> snapshot() override;
    std::optional<std::u16string> image_path(ProcessId pid) override;
    ProcessId current_process_id() override;
    std::optional<bool> elevated(ProcessId pid) override;
    std::optional<std::uint32_t> integrity_level(ProcessId pid) override;
    TerminateResult terminate(ProcessId pid, std::uint32_t exit_code) override;
    Result<ProcessId> start_detached(const StartRequest& request) override;
};

class Monitors final : public platform::Monitors {
public:
    MonitorId from_window(WindowId id) override;
    MonitorId from_point(Point point) override;
    MonitorId primary() override;
    std::optional<MonitorInfo> info(MonitorId monitor) override;
    std::vector<MonitorId> all() override;
    Point screen_size() override;
    DpiAwareness make_per_monitor_dpi_aware() override;
    std::uint32_t dpi_for_window(WindowId id) override;
};

class Capture final : public platform::Capture {
public:
    std::unique_ptr<CaptureSurface> client_surface(WindowId id, std::int32_t width, std::int32_t height) override;
};

class Shell final : public platform::Shell {
public:
    Status open(std::u16string_view target) override;
};

class Registry final : public platform::Registry {
public:
    std::optional<RegistryValue> read(RegistryHive hive, RegistryView view, std::u16string_view key,
                                      std::u16string_view name) override;
    Status write(RegistryHive hive, RegistryView view, std::u16string_view key, std::u16string_view name,
                 const RegistryValue& value) override;
    Status remove(RegistryHive hive, RegistryView view, std::u16string_view key, std::u16string_view name) override;
};

class Files final : public platform::Files {
public:
    Result<std::string> read_all(std::u16string_view path) override;
    Status write_all(std::u16string_view path, std::string_view bytes) override;
    Status append(std::u16string_view path, std::string_view bytes) override;
    Status move(std::u16string_view from, std::u16string_view to, bool replace) override;
    Status remove(std::u16string_view path) override;
    Result<std::vector<FileEntry>> list(std::u16string_view folder) override;
    Result<FileEntry> stat(std::u16string_view path) override;
    Status set_times(std::u16string_view path, FileTime accessed, FileTime modified) override;
    Status create_folders(std::u16string_view path) override;
};

class Locks final : public platform::Locks {
public:
    Result<std::unique_ptr<ByteRangeLock>> open(std::u16string_view path) override;
};

// The class of the hidden window that hears the session's end and close
// requests (one per watch, top-level so that the session messages reach it).
inline constexpr char16_t kSessionWindowClass[] = u"TessalHub.Session";

class System final : public platform::System {
public:
    int message_box(WindowId owner, std::u16string_view text, std::u16string_view caption,
                    std::uint32_t style) override;
    bool beep(Beep sound) override;
    Result<std::unique_ptr<NamedMutex>> create_mutex(std::u16string_view name) override;
    Status set_app_user_model_id(std::u16string_view id) override;
    Result<std::unique_ptr<SessionWatch>> watch_session(SessionHandlers handlers) override;
    std::u16string ansi_to_utf16(std::string_view bytes) override;
};

}  // namespace tessal::platform::win32

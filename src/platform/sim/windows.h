#pragma once

#include "platform/sim/fake_app.h"
#include "platform/windows.h"

#include <map>
#include <set>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

// A message some code sent to a window (or kBroadcast).
struct SentMessage {
    WindowId target = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    friend bool operator==(const SentMessage&, const SentMessage&) = default;
};

// The simulated desktop's top-level windows: z-order (topmost band first),
// the foreground window and the foreground-lock rule, hung and slow windows.
//
// The lock rule, as Windows applies it: a foreground request is granted when
// there is no foreground window, the caller's process owns the foreground
// window, the calling thread is attached to the foreground thread's input, or
// the caller's process sent the desktop's last input event. Otherwise it is
// refused (false) and nothing changes.
class Windows final : public platform::Windows {
public:
    explicit Windows(Desktop& desktop);

    // platform::Windows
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

    // Arrange. add() puts the window on top of its band; it does not take the
    // foreground (activate() does, as the user's click would: no lock rule,
    // and the user's input becomes the desktop's last input).
    WindowId add(WindowSpec spec);
    void remove(WindowId id);
    void activate(WindowId id);
    void set_title(WindowId id, std::u16string title);
    void set_visible(WindowId id, bool visible);
    void set_minimized(WindowId id, bool minimized);
    void set_rect(WindowId id, Rect rect);
    void set_fill(WindowId id, std::uint32_t fill);
    // The lock rule (on by default, as on Windows).
    void set_foreground_lock(bool on);

    // Faults.
    // A hung window's thread answers no message and refuses input attachment;
    // keys sent to it queue up and reach its application on unhang().
    void hang(WindowId id);
    void unhang(WindowId id);
    // The window takes this long to answer each message.
    void set_response_delay(WindowId id, std::chrono::milliseconds delay);
    // The next `count` foreground requests are refused whatever the rule says.
    void refuse_foreground(int count);
    // While `id` is in front, foreground requests report success but it keeps
    // the foreground (0 ends it). Ends when its process does.
    void squat_foreground(WindowId id);
    // Input attachment fails for the next `count` calls.
    void refuse_attach(int count);
    void fail_enumeration(int count);

    // Inspect.
    std::vector<WindowId> z_order() const;  // every window, topmost first
    const WindowSpec* spec(WindowId id) const;
    std::uint8_t alpha(WindowId id) const;  // 255 unless layered
    int redraw_count(WindowId id) const;
    std::vector<SentMessage> messages() const;
    // Calls that can change the foreground or the z-order (foreground requests,
    // bring to top, restore, switch, input attachment).
    int focus_calls() const;
    bool attached(ThreadId from, ThreadId to) const;
    bool is_hung(WindowId id) const;
    // The window that receives keys: the foreground window (0 when none).
    WindowId focus() const;

    // Used by the other sim facets (desktop lock held by the caller or not).
    void remove_windows_of(ProcessId pid);
    std::vector<WindowId> windows_of(ProcessId pid) const;

private:
    struct Record {
        WindowSpec spec;
        std::uint8_t alpha = 255;
        int redraws = 0;
        std::chrono::milliseconds delay{0};
    };

    Record* find(WindowId id);
    const Record* find(WindowId id) const;
    void raise(WindowId id);
    void take_foreground(WindowId id);
    bool thread_hung(ThreadId thread) const;
    bool foreground_allowed(ThreadId caller) const;
    void handle_default(WindowId target, std::uint32_t message, std::uintptr_t wparam);

    Desktop& desktop_;
    std::map<WindowId, Record> windows_;
    std::vector<WindowId> z_;  // topmost first
    WindowId next_id_ = 0x10010;
    WindowId foreground_ = 0;
    WindowId squatter_ = 0;
    bool lock_rule_ = true;
    int refuse_foreground_ = 0;
    int refuse_attach_ = 0;
    int fail_enumeration_ = 0;
    int focus_calls_ = 0;
    std::set<std::pair<ThreadId, ThreadId>> attached_;
    std::set<ThreadId> hung_threads_;
    std::vector<SentMessage> messages_;
};

}  // namespace tessal::platform::sim

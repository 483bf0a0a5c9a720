/*
 * Simulates the Windows message machinery in memory: a queue per thread, window classes and
 * windows, hotkeys and low-level keyboard hooks, all under one mutex and one condition variable.
 * Posting puts a message on the queue of the window's thread, where get_message or peek_message
 * picks it up and dispatch_message hands it to the class's procedure. A key runs through
 * run_keyboard_hooks, which passes it to each hook's own thread and waits for the answer, and
 * match_hotkey turns a matching combination into a posted message. Hooks of other threads run only
 * while those threads fetch messages. Window and hook procedures are called with the mutex
 * released, since they may call back into this class.
 */
#include "platform/sim/message_loop.h"

#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/input.h"
#include "platform/sim/processes.h"
#include "platform/windows.h"

#include <algorithm>

namespace tessal::platform::sim {

namespace {

constexpr std::uint32_t kErrorAccess = 5;
constexpr std::uint32_t kErrorInvalidHookHandle = 1404;
constexpr std::uint32_t kErrorCannotFindClass = 1407;
constexpr std::uint32_t kErrorWindowOfOtherThread = 1408;
constexpr std::uint32_t kErrorClassExists = 1410;
constexpr std::uint32_t kErrorClassDoesNotExist = 1411;
constexpr std::uint32_t kErrorClassHasWindows = 1412;
constexpr std::uint32_t kErrorHotkeyNotRegistered = 1419;
constexpr std::uint32_t kErrorInvalidThreadId = 1444;
constexpr std::uint32_t kErrorNotEnoughQuota = 1816;
// Keeps the four modifier bits (Alt, Control, Shift, Win) and drops behaviour flags such as
// no-repeat, so the same combination compares equal with or without them.
constexpr std::uint32_t kModMask = 0x000F;
constexpr std::uint32_t kVkPacket = 0xE7;
constexpr int kVkMenu = 18;

// Folds only A to Z, so "MyClass" and "MYCLASS" are one class while letters outside ASCII must
// match exactly.
std::u16string lower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

OsError error(std::uint32_t code, std::u16string message) {
    return OsError{code, std::move(message)};
}

}  // namespace

MessageLoop::MessageLoop(Desktop& desktop) : desktop_(desktop) {}

MessageLoop::~MessageLoop() {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    cv_.notify_all();
}

ThreadId MessageLoop::caller() const {
    return desktop_.processes().caller_thread();
}

ThreadId MessageLoop::current_thread_id() {
    return caller();
}

bool MessageLoop::raise_thread_priority() {
    return true;
}

Status MessageLoop::register_window_class(std::u16string_view class_name, WindowProc proc) {
    std::lock_guard lock(mutex_);
    const auto key = lower(class_name);
    // An empty name could not be told from a missing one, and an empty procedure would throw when
    // called.
    if (key.empty() || !proc) {
        return error(87, u"The parameter is incorrect.");
    }
    if (classes_.count(key)) {
        return error(kErrorClassExists, u"Class already exists.");
    }
    classes_.emplace(key, std::move(proc));
    return ok_status();
}

Status MessageLoop::unregister_window_class(std::u16string_view class_name) {
    std::lock_guard lock(mutex_);
    const auto key = lower(class_name);
    auto it = classes_.find(key);
    if (it == classes_.end()) {
        return error(kErrorClassDoesNotExist, u"Class does not exist.");
    }
    // Windows look their procedure up by class with at(), which throws if the class is gone, so a
    // class must outlive its windows.
    for (const auto& [id, w] : windows_) {
        if (w.class_key == key) {
            return error(kErrorClassHasWindows, u"Class still has open windows.");
        }
    }
    classes_.erase(it);
    return ok_status();
}

Result<WindowId> MessageLoop::create_message_window(std::u16string_view class_name, std::u16string_view title) {
    const ThreadId me = caller();
    std::lock_guard lock(mutex_);
    const auto key = lower(class_name);
    if (!classes_.count(key)) {
        return error(kErrorCannotFindClass, u"Cannot find window class.");
    }
    // Handles only count up, so a destroyed window's handle is not given to a later one and stale
    // messages can't reach the wrong window.
    const WindowId id = next_window_;
    next_window_ += 0x10;
    windows_.emplace(id, WindowRecord{key, std::u16string(class_name), std::u16string(title), me});
    // Indexing creates the thread's state, which is what lets post_thread_message find it.
    threads_[me];
    return id;
}

Status MessageLoop::destroy_window(WindowId window) {
    const ThreadId me = caller();
    WindowProc proc;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        if (it == windows_.end()) {
            return error(kErrorInvalidWindowHandle, u"Invalid window handle.");
        }
        if (it->second.thread != me) {
            return error(kErrorAccess, u"Access is denied.");
        }
        // Copied so that it can run after the mutex is released.
        proc = classes_.at(it->second.class_key);
    }
    // The window is still listed during this call, so the procedure can look it up or post to it.
    // It is removed only afterwards.
    proc(window, kWmDestroy, 0, 0);
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    // The window's hotkeys go with it. Messages already queued for it stay, and dispatch_message
    // drops them when it no longer finds the window.
    std::erase_if(hotkeys_, [&](const HotkeyRecord& h) { return h.window == window; });
    return ok_status();
}

// The caller must hold mutex_. The time is stamped here, so callers pass 0. Everyone is woken
// because the shared condition variable can't single out the target thread.
void MessageLoop::post_locked(ThreadId thread, Message message) {
    message.time = desktop_.clock().tick_count();
    threads_[thread].queue.push_back(message);
    cv_.notify_all();
}

Status MessageLoop::post_message(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    if (fail_posts_) {
        return error(kErrorNotEnoughQuota, u"Not enough quota is available to process this command.");
    }
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return error(kErrorInvalidWindowHandle, u"Invalid window handle.");
    }
    post_locked(it->second.thread, Message{window, message, wparam, lparam, 0});
    return ok_status();
}

Status MessageLoop::post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    if (fail_posts_) {
        return error(kErrorNotEnoughQuota, u"Not enough quota is available to process this command.");
    }
    // A thread is known once it has created a window, registered a hotkey, installed a hook,
    // fetched messages or asked to quit. Until then it has no queue, as on Windows.
    if (!threads_.count(thread)) {
        return error(kErrorInvalidThreadId, u"Invalid thread identifier.");
    }
    // Window 0 marks a thread message. dispatch_message ignores it, so the receiving loop must
    // handle it itself.
    post_locked(thread, Message{0, message, wparam, lparam, 0});
    return ok_status();
}

void MessageLoop::post_quit_message(int) {
    const ThreadId me = caller();
    std::lock_guard lock(mutex_);
    // A flag rather than a queue entry, so messages already waiting are delivered before the quit.
    // The exit code is not kept.
    threads_[me].quit = true;
    cv_.notify_all();
}

// Enter with the lock held; it is held again on return. It is released around each hook, so queues
// may have changed by then and callers must look at them afterwards.
void MessageLoop::run_hook_calls_locked(std::unique_lock<std::mutex>& lock, ThreadState& state) {
    while (!state.hook_calls.empty()) {
        // Takes a shared copy: the key's sender may time out and drop its own while the hook is
        // still running.
        auto call = state.hook_calls.front();
        state.hook_calls.pop_front();
        lock.unlock();
        const bool swallowed = call->proc(kHcAction, call->message, call->key);
        lock.lock();
        // Both fields are set under the lock, so a sender that sees `done` also sees the answer.
        call->swallowed = swallowed;
        call->done = true;
        cv_.notify_all();
    }
}

// Blocks until there is something to return. Each round runs hook calls first, since a sender is
// waiting on them, then takes queued messages in order, then a pending quit, then the shutdown
// error. Any notification wakes all waiting threads, so a round may find nothing and wait again.
Result<Message> MessageLoop::get_message() {
    const ThreadId me = caller();
    std::unique_lock lock(mutex_);
    ThreadState& state = threads_[me];
    while (true) {
        run_hook_calls_locked(lock, state);
        if (!state.queue.empty()) {
            Message m = state.queue.front();
            state.queue.pop_front();
            return m;
        }
        if (state.quit) {
            // Cleared so that one request ends one loop; the thread can run another afterwards.
            state.quit = false;
            return Message{0, kWmQuit, 0, 0, desktop_.clock().tick_count()};
        }
        if (shut_down_) {
            return error(kErrorInvalidThreadId, u"The desktop is gone.");
        }
        cv_.wait(lock);
    }
}

// Never waits, and removes what it finds. Messages outside the inclusive range keep their place in
// the queue. Pending hook calls run whatever the range, but a pending quit is not reported: only
// get_message does that.
std::optional<Message> MessageLoop::peek_message(std::uint32_t first, std::uint32_t last) {
    const ThreadId me = caller();
    std::unique_lock lock(mutex_);
    ThreadState& state = threads_[me];
    run_hook_calls_locked(lock, state);
    auto it = std::find_if(state.queue.begin(), state.queue.end(),
                           [&](const Message& m) { return m.message >= first && m.message <= last; });
    if (it == state.queue.end()) {
        return std::nullopt;
    }
    Message m = *it;
    state.queue.erase(it);
    return m;
}

void MessageLoop::dispatch_message(const Message& message) {
    if (message.window == 0) {
        return;
    }
    WindowProc proc;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(message.window);
        if (it == windows_.end()) {
            return;
        }
        proc = classes_.at(it->second.class_key);
    }
    const auto result = proc(message.window, message.message, message.wparam, message.lparam);
    // Default handling of a close: unless the procedure gives a true result, the window is
    // destroyed. That works only on the thread that owns the window; from another one it is
    // refused and the window stays.
    if (!result && message.message == kWmClose) {
        (void)destroy_window(message.window);
    }
}

Status MessageLoop::register_hotkey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t vk) {
    const ThreadId me = caller();
    std::lock_guard lock(mutex_);
    if (window != 0) {
        auto it = windows_.find(window);
        if (it == windows_.end()) {
            return error(kErrorInvalidWindowHandle, u"Invalid window handle.");
        }
        if (it->second.thread != me) {
            return error(kErrorWindowOfOtherThread, u"Invalid window; it belongs to other thread.");
        }
    }
    // Compared without flags but stored with them, because match_hotkey needs the no-repeat flag.
    const std::uint32_t mods = modifiers & kModMask;
    const bool taken = foreign_hotkeys_.count({mods, vk}) ||
                       std::any_of(hotkeys_.begin(), hotkeys_.end(), [&](const HotkeyRecord& h) {
                           return (h.modifiers & kModMask) == mods && h.vk == vk;
                       }) ||
                       std::any_of(hotkeys_.begin(), hotkeys_.end(), [&](const HotkeyRecord& h) {
                           // An id is unique within its window, or within its thread when there is
                           // no window: two threads may both use id 1 with window 0, but one
                           // thread may not use it twice.
                           return h.window == window && h.id == id && (window != 0 || h.thread == me);
                       });
    if (taken) {
        return error(kErrorHotkeyAlreadyRegistered, u"Hot key is already registered.");
    }
    hotkeys_.push_back(HotkeyRecord{window, id, modifiers, vk, me});
    threads_[me];
    return ok_status();
}

Status MessageLoop::unregister_hotkey(WindowId window, int id) {
    const ThreadId me = caller();
    std::lock_guard lock(mutex_);
    const auto before = hotkeys_.size();
    std::erase_if(hotkeys_, [&](const HotkeyRecord& h) {
        // The same identity rule as in register_hotkey, so a thread can't remove another's
        // windowless hotkey by its id.
        return h.window == window && h.id == id && (window != 0 || h.thread == me);
    });
    if (hotkeys_.size() == before) {
        return error(kErrorHotkeyNotRegistered, u"Hot key is not registered.");
    }
    return ok_status();
}

Result<HookId> MessageLoop::install_keyboard_hook(KeyboardHookProc proc) {
    const ThreadId me = caller();
    std::lock_guard lock(mutex_);
    if (refuse_hooks_) {
        return error(refuse_hooks_code_, u"The hook could not be installed.");
    }
    const HookId id = next_hook_++;
    // Added at the front, so the newest hook sees a key first.
    hooks_.insert(hooks_.begin(), Hook{id, me, std::move(proc)});
    threads_[me];
    return id;
}

Status MessageLoop::remove_keyboard_hook(HookId hook) {
    std::lock_guard lock(mutex_);
    const auto before = hooks_.size();
    // A key already on its way works on a copy of the list, so the removed hook may still be
    // called for that key.
    std::erase_if(hooks_, [&](const Hook& h) { return h.id == hook; });
    if (hooks_.size() == before) {
        return error(kErrorInvalidHookHandle, u"Invalid hook handle.");
    }
    return ok_status();
}

// True means the key was taken and must go no further.
bool MessageLoop::run_keyboard_hooks(const KeyInput& key, bool injected) {
    const ThreadId me = caller();
    // Asked before mutex_ is taken, so Input is not called under this lock.
    const bool alt_down = (desktop_.input().async_key_state(kVkMenu) & 0x8000) != 0;
    const bool up = (key.flags & kKeyUp) != 0;
    LowLevelKey event;
    // As on Windows, a key that carries a character arrives with this one code, and the character
    // is in the scan field.
    event.vk = (key.flags & kKeyUnicode) ? kVkPacket : key.vk;
    event.scan = key.scan;
    event.flags = (injected ? kLlkhfInjected : 0) | (up ? kLlkhfUp : 0) | ((key.flags & kKeyExtended) ? kLlkhfExtended : 0) |
                  (alt_down ? kLlkhfAltDown : 0);
    event.time = desktop_.clock().tick_count();
    // The marker is passed on only for injected keys, which lets a hook recognize its own
    // program's input; the user's keys show 0.
    event.extra_info = injected ? key.extra_info : 0;
    // The Alt key is tested as well, since its own press may not show in the key state yet. F with
    // Alt held gives kWmSysKeyDown and then kWmSysKeyUp; F alone gives kWmKeyDown and kWmKeyUp.
    const bool sys = alt_down || key.vk == kVkMenu;
    const std::uint32_t message = up ? (sys ? kWmSysKeyUp : kWmKeyUp) : (sys ? kWmSysKeyDown : kWmKeyDown);

    std::vector<Hook> chain;
    {
        std::lock_guard lock(mutex_);
        // While the keyboard is grabbed no hook sees the key, yet the caller is told it was taken.
        if (grabbed_) {
            return true;
        }
        // A copy, so hooks may be installed or removed while the chain runs.
        chain = hooks_;
    }
    for (const Hook& hook : chain) {
        // Called directly: this thread is busy here and not fetching messages, so a queued call
        // would only run into the timeout.
        if (hook.thread == me) {
            if (hook.proc(kHcAction, message, event)) {
                return true;
            }
            continue;
        }
        auto call = std::make_shared<HookCall>(HookCall{hook.proc, message, event});
        std::unique_lock lock(mutex_);
        threads_[hook.thread].hook_calls.push_back(call);
        cv_.notify_all();
        // The timeout applies to each hook, not to the chain: at 300 ms, two hooks on stuck
        // threads delay a key by 600 ms.
        const bool answered = cv_.wait_for(lock, hook_timeout_, [&] { return call->done || shut_down_; });
        if (!answered || !call->done) {
            // The hook thread is not pumping: the system passes the key on.
            auto& pending = threads_[hook.thread].hook_calls;
            // Taken back so the thread doesn't run a stale call when it fetches messages again. If
            // the hook has already started, nothing is found here and its late answer is ignored.
            std::erase(pending, call);
            continue;
        }
        if (call->swallowed) {
            return true;
        }
    }
    return false;
}

// `modifiers` must hold only the four modifier bits, since it is compared with masked values. True
// means the key belongs to a hotkey, even where no message is posted.
bool MessageLoop::match_hotkey(std::uint32_t modifiers, std::uint32_t vk, bool repeat) {
    std::lock_guard lock(mutex_);
    // Checked first: another program's hotkey takes the key and this one gets no message.
    if (foreign_hotkeys_.count({modifiers, vk})) {
        return true;
    }
    auto it = std::find_if(hotkeys_.begin(), hotkeys_.end(), [&](const HotkeyRecord& h) {
        return (h.modifiers & kModMask) == modifiers && h.vk == vk;
    });
    if (it == hotkeys_.end()) {
        return false;
    }
    // A held key is still kept from the window, but the hotkey fires only on the first press.
    if (repeat && (it->modifiers & kModNoRepeat)) {
        return true;
    }
    // The layout of Windows' hotkey message: key in the high word, modifiers in the low one.
    // Control (2) with key 0x41 gives 0x00410002.
    const auto lparam = static_cast<std::intptr_t>((static_cast<std::uint32_t>(vk) << 16) | modifiers);
    post_locked(it->thread, Message{it->window, kWmHotkey, static_cast<std::uintptr_t>(it->id), lparam, 0});
    // Counts posted messages only, not suppressed repeats or hotkeys held elsewhere.
    ++hotkey_messages_;
    return true;
}

// Doesn't look at this program's own hotkeys: one with the same combination stays registered but
// gets no messages until the release.
void MessageLoop::take_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    foreign_hotkeys_.insert({modifiers & kModMask, vk});
}

void MessageLoop::release_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    foreign_hotkeys_.erase({modifiers & kModMask, vk});
}

void MessageLoop::refuse_hooks(bool refuse, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    // Affects new installations only; hooks already in place keep running.
    refuse_hooks_ = refuse;
    refuse_hooks_code_ = code;
}

void MessageLoop::set_keyboard_grabbed(bool grabbed) {
    std::lock_guard lock(mutex_);
    grabbed_ = grabbed;
}

void MessageLoop::set_hook_timeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    hook_timeout_ = timeout;
}

void MessageLoop::fail_posts(bool fail) {
    std::lock_guard lock(mutex_);
    // Only post_message and post_thread_message look at this; hotkey messages still arrive.
    fail_posts_ = fail;
}

std::vector<MessageLoop::HotkeyRecord> MessageLoop::hotkeys() const {
    std::lock_guard lock(mutex_);
    return hotkeys_;
}

// Looks at this program's hotkeys only, not those taken elsewhere, and ignores flags on both
// sides.
bool MessageLoop::hotkey_registered(std::uint32_t modifiers, std::uint32_t vk) const {
    std::lock_guard lock(mutex_);
    return std::any_of(hotkeys_.begin(), hotkeys_.end(), [&](const HotkeyRecord& h) {
        return (h.modifiers & kModMask) == (modifiers & kModMask) && h.vk == vk;
    });
}

int MessageLoop::hook_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(hooks_.size());
}

std::vector<WindowId> MessageLoop::message_windows() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowId> out;
    for (const auto& [id, w] : windows_) {
        out.push_back(id);
    }
    return out;
}

std::u16string MessageLoop::window_title(WindowId window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    // An unknown window gives the same empty string as a window without a title.
    return it == windows_.end() ? std::u16string() : it->second.title;
}

std::u16string MessageLoop::window_class(WindowId window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    // The name as given at creation, not the lower-case key used for lookups.
    return it == windows_.end() ? std::u16string() : it->second.class_name;
}

int MessageLoop::hotkey_messages_posted() const {
    std::lock_guard lock(mutex_);
    return hotkey_messages_;
}

}  // namespace tessal::platform::sim

#include "core/hotkeys.h"

#include "core/binding_table.h"
#include "core/hotkey_grammar.h"
#include "core/hotkey_spec.h"
#include "core/input.h"
#include "core/log.h"
#include "core/sent_chords.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "platform/windows.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <set>
#include <stdexcept>
#include <thread>

namespace tessal::core {

using namespace std::chrono;
using platform::WindowId;

namespace {

constexpr std::uint32_t kRequestMessage = platform::kWmApp + 1;
constexpr auto kLatencyLogSpacing = seconds(2);
constexpr auto kDispatcherStopWait = seconds(1);
const auto kRequestTimeout = duration_cast<milliseconds>(duration<double>(REQUEST_TIMEOUT_S));

// A literal at each call, never a file-scope QString: a hotkey thread left
// running at exit may log while static destruction runs.
void note(const QString& message) {
    log(QStringLiteral("hotkeys"), message);
}

QString error_text(const platform::OsError& e) {
    return QString::number(e.code);
}

QString what_of(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::atomic<int> g_thread_starts{0};  // numbers the hidden window's class per start

thread_local std::optional<int> t_pressed_modifiers;

// The pressed chord's modifiers for the callback running on this thread.
class PressedScope {
public:
    explicit PressedScope(std::optional<int> mods) : before_(std::exchange(t_pressed_modifiers, mods)) {}
    ~PressedScope() { t_pressed_modifiers = before_; }
    PressedScope(const PressedScope&) = delete;
    PressedScope& operator=(const PressedScope&) = delete;

private:
    std::optional<int> before_;
};

}  // namespace

std::optional<int> pressed_modifiers() {
    return t_pressed_modifiers;
}

class HotkeyService::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(platform::Os& os) : os_(os), loop_(os.message_loop()) {}

    using EntryPtr = BindingTable::EntryPtr;

    struct Request {
        std::function<void()> work;
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        bool ran = false;
    };

    struct QueueItem {
        QString id;
        std::uint32_t time = 0;
        bool stop = false;
        // The chord's modifiers as matched at the key event; nothing for a
        // programmatic trigger.
        std::optional<int> mods{};
    };

    // --- public operations -------------------------------------------------

    void start() {
        {
            std::lock_guard lock(control_mutex_);
            if (alive_) {
                return;
            }
            join_finished_threads_locked();
            run_requests(true);  // a request that missed the last thread must not run on the next
            {
                std::lock_guard queue(queue_mutex_);
                queue_.clear();  // a stop marker left from the last run
            }
            stopping_ = false;
            {
                std::lock_guard ready(ready_mutex_);
                ready_ = false;
            }
            auto self = shared_from_this();
            dispatcher_ = std::thread([self] { self->dispatch_loop(); });
            alive_ = true;
            hotkey_finished_ = false;
            hotkey_thread_ = std::thread([self] { self->hotkey_loop(); });
        }
        std::unique_lock ready(ready_mutex_);
        if (!ready_cv_.wait_for(ready, kRequestTimeout, [&] { return ready_; })) {
            note(QStringLiteral("hotkey thread did not become ready in time"));
        }
    }

    void stop() {
        WindowId window = 0;
        std::thread hotkey_thread;
        std::thread dispatcher;
        {
            std::lock_guard lock(control_mutex_);
            {
                std::lock_guard state(mutex_);
                window = window_;
                stopping_ = true;
            }
            hotkey_thread = std::move(hotkey_thread_);
            dispatcher = std::move(dispatcher_);
        }
        const bool on_hotkey_thread = hotkey_thread.joinable() && hotkey_thread.get_id() == std::this_thread::get_id();
        if (alive_ && window != 0) {
            if (!loop_.post_message(window, platform::kWmClose, 0, 0)) {
                note(QStringLiteral("PostMessage failed: close"));
            }
        }
        if (hotkey_thread.joinable()) {
            if (on_hotkey_thread) {
                hotkey_thread.detach();
            } else {
                std::unique_lock lock(finish_mutex_);
                const bool ended = finish_cv_.wait_for(lock, kRequestTimeout, [&] { return hotkey_finished_; });
                lock.unlock();
                ended ? hotkey_thread.join() : hotkey_thread.detach();
            }
        }
        if (dispatcher.joinable()) {
            push_item(QueueItem{QString(), 0, true});
            if (dispatcher.get_id() == std::this_thread::get_id()) {
                dispatcher.detach();
            } else {
                std::unique_lock lock(finish_mutex_);
                const bool ended = finish_cv_.wait_for(lock, kDispatcherStopWait, [&] { return dispatcher_finished_; });
                lock.unlock();
                ended ? dispatcher.join() : dispatcher.detach();
            }
        }
    }

    bool is_running() const {
        std::lock_guard lock(mutex_);
        return alive_ && window_ != 0;
    }

    bool register_hotkey(const QString& id, const QString& spec, HotkeyCallback callback, HotkeyOptions options) {
        const QString refusal = options.refused;
        EntryPtr entry;
        EntryPtr old;
        {
            std::lock_guard lock(mutex_);
            auto added = table_.add(id, spec, std::move(callback), std::move(options));
            entry = std::move(added.entry);
            old = std::move(added.replaced);
        }
        const bool refused = entry->never && !refusal.isEmpty() && parse_spec(spec);
        if (entry->never) {
            if (old) {
                (void)on_hotkey_thread([self = shared_from_this(), old] {
                    self->deactivate(old);
                    return true;
                });
            }
            note(refused ? QStringLiteral("%1 %2: not registered (%3)").arg(id, spec, refusal)
                         : QStringLiteral("%1: %2 (unrecognized)").arg(id, spec));
            return false;
        }
        const auto result = on_hotkey_thread([self = shared_from_this(), old, entry] {
            if (old) {
                self->deactivate(old);
            }
            self->activate(entry);
            std::lock_guard lock(self->mutex_);
            return entry->binding.ok;
        });
        return result.value_or(false);
    }

    void unregister(const QString& id) {
        EntryPtr old;
        {
            std::lock_guard lock(mutex_);
            old = table_.remove(id);
        }
        if (!old) {
            return;
        }
        (void)on_hotkey_thread([self = shared_from_this(), old] {
            self->deactivate(old);
            return true;
        });
    }

    void set_group_enabled(const QString& group, bool enabled) {
        std::vector<EntryPtr> affected;
        {
            std::lock_guard lock(mutex_);
            affected = table_.set_group_enabled(group, enabled);
        }
        note(QStringLiteral("group %1 %2").arg(group, enabled ? QStringLiteral("enabled") : QStringLiteral("paused")));
        reevaluate(std::move(affected));
    }

    void set_all_enabled(bool enabled) {
        std::vector<EntryPtr> affected;
        {
            std::lock_guard lock(mutex_);
            affected = table_.set_all_enabled(enabled);
        }
        note(QStringLiteral("all hotkeys %1").arg(enabled ? QStringLiteral("enabled") : QStringLiteral("paused")));
        reevaluate(std::move(affected));
    }

    bool group_enabled(const QString& group) const {
        std::lock_guard lock(mutex_);
        return table_.group_enabled(group);
    }

    bool all_enabled() const {
        std::lock_guard lock(mutex_);
        return table_.all_enabled();
    }

    std::vector<HotkeyFailure> failures() const {
        std::lock_guard lock(mutex_);
        return table_.failures();
    }

    std::vector<Binding> bindings() const {
        std::lock_guard lock(mutex_);
        return table_.bindings();
    }

    bool trigger(const QString& id) {
        {
            std::lock_guard lock(mutex_);
            // Nothing would run a callback queued now: start() empties the queue.
            if (!alive_ || stopping_ || !table_.find(id)) {
                return false;
            }
        }
        push_item(QueueItem{id, 0, false});
        return true;
    }

    void note_injection(const ParsedSpec& chord) {
        if (chord.vk < 0 || chord.vk >= static_cast<int>(injected_.size())) {
            return;
        }
        const std::uint32_t now = os_.clock().tick_count();
        std::lock_guard lock(injected_mutex_);
        Injected& slot = injected_[static_cast<std::size_t>(chord.vk)];
        // The same chord again within the window extends it: the system's
        // answer to the first may still be on its way when the second goes out.
        const bool again =
            slot.sent && slot.mods == chord.mods && now - slot.last <= static_cast<std::uint32_t>(INJECT_IGNORE_MS);
        slot = Injected{true, chord.mods, again ? slot.first : now, now};
    }

    void set_sent_chords(std::vector<ParsedSpec> chords) {
        std::vector<EntryPtr> affected;
        {
            std::lock_guard lock(mutex_);
            affected = table_.set_sent_chords(std::move(chords));
        }
        reevaluate(std::move(affected));
    }

    std::shared_ptr<void> suspend_for_capture() {
        change_capture(+1);
        // The handle reaches the service weakly: it may outlive it.
        std::weak_ptr<Impl> weak = weak_from_this();
        return std::shared_ptr<void>(new char{}, [weak](void* token) {
            delete static_cast<char*>(token);
            try {
                if (const auto self = weak.lock()) {
                    self->change_capture(-1);
                }
            } catch (...) {
                note(QStringLiteral("resuming hotkeys failed: ") + what_of(std::current_exception()));
            }
        });
    }

    bool hook_installed() const {
        std::lock_guard lock(mutex_);
        return hook_.has_value();
    }

    QString hook_error() const {
        std::lock_guard lock(mutex_);
        return hook_error_;
    }

    int ignored_injections() const { return ignored_injections_; }
    int idle_wakes() const { return idle_wakes_; }

    QString describe_modes() const {
        std::lock_guard lock(mutex_);
        return table_.describe_modes();
    }

private:
    // The first hold lifts every binding, the last release brings them back;
    // the transitions are serialized so that one never overtakes the other.
    void change_capture(int delta) {
        std::lock_guard transition(capture_mutex_);
        const int before = capture_holds_.fetch_add(delta);
        if ((before == 0 && delta > 0) || (before + delta == 0 && delta < 0)) {
            note(delta > 0 ? QStringLiteral("hotkeys suspended while a hotkey is entered")
                           : QStringLiteral("hotkeys resumed"));
            std::vector<EntryPtr> all;
            {
                std::lock_guard lock(mutex_);
                all = table_.entries();
            }
            reevaluate(std::move(all));
        }
    }

    void reevaluate(std::vector<EntryPtr> affected) {
        (void)on_hotkey_thread([self = shared_from_this(), affected = std::move(affected)] {
            for (const auto& e : affected) {
                self->deactivate(e);
            }
            for (const auto& e : affected) {
                bool current = false;
                {
                    std::lock_guard lock(self->mutex_);
                    current = self->table_.is_current(e);
                }
                if (current) {
                    self->activate(e);
                }
            }
            return true;
        });
    }

    void fail_locked(const EntryPtr& e, const QString& reason, bool logged) {
        table_.fail(e, reason);
        if (logged) {
            note(QStringLiteral("%1 %2: %3").arg(e->binding.id, e->binding.spec, reason));
        }
    }

    // On the hotkey thread only.
    void activate(const EntryPtr& e) {
        std::lock_guard lock(mutex_);
        Binding& b = e->binding;
        b.enabled = table_.enabled(*e);
        if (e->never) {
            return;
        }
        if (!b.enabled || capture_holds_ > 0) {
            b.ok = false;
            b.active_mode.clear();
            return;
        }
        if (e->active != ActiveMode::none) {
            return;  // already in effect (activated at start and by a request)
        }
        // A thread on its way out no longer pumps: nothing may be registered on
        // it, and no hook installed by it.
        if (window_ == 0 || stopping_) {
            b.ok = false;
            b.active_mode.clear();
            return;
        }
        if (const EntryPtr other = table_.duplicate_of(e)) {
            fail_locked(e, QStringLiteral("duplicate of ") + other->binding.id, true);
            return;
        }
        bool fell_back = false;
        QString fell_back_why;
        // A registration would also take this program's own injection of the
        // chord (the system matches injected keys too) and keep it from the
        // window it was meant for. The hook lets our marked injections through,
        // so such a binding is hooked. Lifting the registration around each
        // injection instead would cost a round trip to this thread per key on
        // the dictation lane, let the user's press through in the gap, and let
        // another program take the chord meanwhile.
        if (table_.wanted(*e) == ActiveMode::native) {
            const auto status = loop_.register_hotkey(window_, e->numeric_id,
                                                      static_cast<std::uint32_t>(e->mods) | platform::kModNoRepeat,
                                                      static_cast<std::uint32_t>(e->vk));
            if (status) {
                table_.set_native(e);
                return;
            }
            const QString why = status.error().code == platform::kErrorHotkeyAlreadyRegistered
                                    ? QStringLiteral("already registered by another app")
                                    : QStringLiteral("RegisterHotKey error %1").arg(status.error().code);
            fail_locked(e, QStringLiteral("fell back to hook (%1)").arg(why), true);
            fell_back = true;
            fell_back_why = why;
        }
        if (!hook_ && !install_hook_locked()) {
            // A chord another program owns stays named as such: the hook was only its fall-back.
            fail_locked(e,
                        fell_back ? QStringLiteral("%1; keyboard hook unavailable (%2)").arg(fell_back_why, hook_error_)
                                  : QStringLiteral("keyboard hook unavailable (%1)").arg(hook_error_),
                        false);
            return;
        }
        table_.set_hooked(e, fell_back);
    }

    // On the hotkey thread only.
    void deactivate(const EntryPtr& e) {
        std::lock_guard lock(mutex_);
        if (e->active == ActiveMode::native) {
            (void)loop_.unregister_hotkey(window_, e->numeric_id);
        }
        table_.set_inactive(e);
        if (!table_.hooks_any() && hook_) {
            remove_hook_locked();
            note(QStringLiteral("keyboard hook removed"));
        }
    }

    // A lock key (Caps, Num, Scroll Lock) that another program injected is
    // the lock state's sync, never the user's press: a Remote Desktop or
    // Citrix client brings the session's toggles in line with its own by
    // synthetic key events (marked LLKHF_INJECTED, with no extra info of
    // ours), whenever it takes the focus back. Told by that mark, not by the
    // time since the last press: the user's own quick double tap is two presses.
    bool lock_key_sync(int vk, const platform::LowLevelKey& key) {
        if (vk != 20 && vk != 144 && vk != 145) {
            return false;
        }
        if ((key.flags & platform::kLlkhfInjected) == 0) {
            return false;
        }
        note(QStringLiteral("lock key %1 injected by another program: taken for the lock state's sync").arg(vk));
        return true;
    }

    bool install_hook_locked() {
        auto self = this;
        const auto hook = loop_.install_keyboard_hook(
            [self](int code, std::uint32_t message, const platform::LowLevelKey& key) { return self->on_key(code, message, key); });
        if (!hook) {
            hook_error_ = QStringLiteral("error ") + error_text(hook.error());
            note(QStringLiteral("SetWindowsHookEx failed: ") + hook_error_);
            return false;
        }
        hook_ = hook.value();
        hook_error_.clear();
        user_modifiers_down_.clear();
        note(QStringLiteral("keyboard hook installed"));
        return true;
    }

    void remove_hook_locked() {
        if (hook_) {
            (void)loop_.remove_keyboard_hook(*hook_);
            hook_.reset();
        }
        swallowed_.clear();
    }

    // --- the hook and the window ----------------------------------------------

    bool physically_down(int vk) { return (os_.input().async_key_state(vk) & 0x8000) != 0; }

    // The modifiers the user holds, not this program: the key state also
    // counts the modifiers of our own injected chords, so a plain key typed
    // inside one of them would look like a chord. A modifier counts when the
    // hook saw its unmarked press without a release, and the key state still
    // agrees (a release the hook never saw, on a desktop switch, is not kept).
    // Hook thread only.
    int user_modifiers() {
        int mods = 0;
        for (const int vk : user_modifiers_down_) {
            if (physically_down(vk)) {
                mods |= modifier_bit(vk);
            }
        }
        return mods;
    }

    void track_user_modifier(int vk, bool down) {
        if (modifier_bit(vk) == 0) {
            return;
        }
        if (down) {
            user_modifiers_down_.insert(vk);
        } else {
            user_modifiers_down_.erase(vk);
        }
    }

    bool own_process_in_front() {
        auto& windows = os_.windows();
        const WindowId fg = windows.foreground();
        return fg != 0 && windows.process_id(fg) == os_.processes().current_process_id();
    }

    // Sent without the input layer's injection lock: it runs inside the hook
    // callback, which must answer within the system's hook time-out and may be
    // delivering the very chord whose sender holds that lock. A lone key with
    // no key code cannot merge with another chord's modifiers.
    void send_mask_key() {
        const platform::InputEvent events[] = {
            platform::KeyInput{static_cast<std::uint16_t>(MASK_KEY), 0, 0, INJECT_EXTRA_INFO},
            platform::KeyInput{static_cast<std::uint16_t>(MASK_KEY), 0, platform::kKeyUp, INJECT_EXTRA_INFO},
        };
        (void)os_.input().send(events);
    }

    // "<before><ms><after>"; the chord text inside is the user's, so it is
    // never run through arg().
    void latency_warning(int kind, std::uint32_t event_time, const QString& before, const QString& after) {
        if (event_time == 0) {
            return;
        }
        const std::uint32_t age = os_.clock().tick_count() - event_time;
        if (age <= static_cast<std::uint32_t>(LATENCY_WARN_MS) || age > 0x7FFFFFFF) {
            return;
        }
        {
            std::lock_guard lock(latency_mutex_);
            const auto now = steady_clock::now();
            auto& last = latency_last_[kind];
            if (last && now - *last < kLatencyLogSpacing) {
                return;
            }
            last = now;
        }
        note(before + QString::number(age) + after);
    }

    bool on_key(int code, std::uint32_t message, const platform::LowLevelKey& key) {
        try {
            if (code != platform::kHcAction) {
                return false;
            }
            if ((key.flags & platform::kLlkhfInjected) && key.extra_info == INJECT_EXTRA_INFO) {
                return false;  // our own injection: never triggers, never swallowed
            }
            if (capture_holds_ > 0) {
                return false;  // a hotkey field gets every key (the hook goes once the lift is done)
            }
            const int vk = static_cast<int>(key.vk);
            const bool down = message == platform::kWmKeyDown || message == platform::kWmSysKeyDown;
            const bool up = message == platform::kWmKeyUp || message == platform::kWmSysKeyUp;
            if (down || up) {
                track_user_modifier(vk, down);
            }
            if (down) {
                {
                    std::lock_guard lock(mutex_);
                    if (swallowed_.count(vk)) {
                        return true;  // auto-repeat of a swallowed key
                    }
                    if (!table_.hooks_code(vk)) {
                        return false;
                    }
                }
                const int mods = user_modifiers();
                EntryPtr e;
                {
                    std::lock_guard lock(mutex_);
                    e = table_.hooked_at(vk, mods);
                    if (!e) {
                        return false;
                    }
                }
                if (e->binding.passthrough_when_own_process && own_process_in_front()) {
                    return false;
                }
                if (lock_key_sync(vk, key)) {
                    return false;  // the system bringing its lock state in line: passes on, fires nothing
                }
                latency_warning(0, key.time, QStringLiteral("latency: hook callback ran "),
                                QStringLiteral(" ms after the ") + e->binding.spec + QStringLiteral(" key event"));
                push_item(QueueItem{e->binding.id, key.time, false, mods});
                if (!e->swallows()) {
                    return false;  // passes on, and fires again on every auto-repeat
                }
                {
                    std::lock_guard lock(mutex_);
                    swallowed_.insert(vk);
                }
                if (e->mods & (MOD_WIN | MOD_ALT)) {
                    send_mask_key();
                }
                return true;
            }
            if (up) {
                {
                    std::lock_guard lock(mutex_);
                    if (!swallowed_.erase(vk)) {
                        return false;
                    }
                }
                if (user_modifiers() & (MOD_WIN | MOD_ALT)) {
                    send_mask_key();
                }
                return true;
            }
            return false;
        } catch (...) {
            note(QStringLiteral("hook error: ") + what_of(std::current_exception()));
            return false;
        }
    }

    void on_hotkey_message(const platform::Message& m) {
        EntryPtr e;
        {
            std::lock_guard lock(mutex_);
            e = table_.native_at(static_cast<int>(m.wparam));
            if (!e) {
                return;
            }
        }
        if (capture_holds_ > 0) {
            return;  // posted before the registration was lifted
        }
        Injected injected;
        {
            std::lock_guard lock(injected_mutex_);
            injected = injected_[static_cast<std::size_t>(e->vk & 0xFF)];
        }
        if (injected.sent) {
            const std::uint32_t since = m.time - injected.first;
            const std::uint32_t window = injected.last - injected.first + static_cast<std::uint32_t>(INJECT_IGNORE_MS);
            if (since <= window && takes(ParsedSpec{e->mods, e->vk}, ParsedSpec{injected.mods, e->vk})) {
                ++ignored_injections_;
                // The system's answer to our own chord. With the sent chords
                // declared no registration takes one, so this one is missing.
                bool first = false;
                {
                    std::lock_guard lock(mutex_);
                    first = undeclared_logged_.insert(e->binding.id).second;
                }
                if (first) {
                    note(e->binding.id + QStringLiteral(" took an injected chord no table declares"));
                }
                return;
            }
        }
        latency_warning(1, m.time, QStringLiteral("latency: WM_HOTKEY for ") + e->binding.spec + QStringLiteral(" handled "),
                        QStringLiteral(" ms after the key event"));
        push_item(QueueItem{e->binding.id, m.time, false, e->mods});
    }

    std::optional<std::intptr_t> window_proc(WindowId window, std::uint32_t message) {
        try {
            if (message == platform::kWmClose) {
                std::vector<EntryPtr> all;
                {
                    std::lock_guard lock(mutex_);
                    all = table_.entries();
                }
                for (const auto& e : all) {
                    deactivate(e);
                }
                {
                    std::lock_guard lock(mutex_);
                    remove_hook_locked();
                }
                (void)loop_.destroy_window(window);
                return 0;
            }
            if (message == platform::kWmDestroy) {
                {
                    std::lock_guard lock(mutex_);
                    window_ = 0;
                }
                loop_.post_quit_message(0);
                return 0;
            }
        } catch (...) {
            note(QStringLiteral("wndproc error: ") + what_of(std::current_exception()));
        }
        return std::nullopt;
    }

    // --- requests ------------------------------------------------------------

    // Runs `work` on the hotkey thread and gives its result; nothing when the
    // thread is not running, does not answer in time, or refuses because it is
    // on its way out.
    template <class F>
    auto on_hotkey_thread(F work) -> std::optional<decltype(work())> {
        using T = decltype(work());
        WindowId window = 0;
        {
            std::lock_guard lock(mutex_);
            if (!alive_ || window_ == 0) {
                return std::nullopt;
            }
            window = window_;
        }
        if (std::this_thread::get_id() == hotkey_thread_id_) {
            return work();
        }
        auto result = std::make_shared<std::optional<T>>();
        auto request = std::make_shared<Request>();
        request->work = [result, work = std::move(work)]() mutable { *result = work(); };
        {
            std::lock_guard lock(requests_mutex_);
            requests_.push_back(request);
        }
        if (const auto posted = loop_.post_message(window, kRequestMessage, 0, 0); !posted) {
            note(QStringLiteral("PostMessage failed: ") + error_text(posted.error()));
            return std::nullopt;
        }
        std::unique_lock lock(request->mutex);
        if (!request->cv.wait_for(lock, kRequestTimeout, [&] { return request->released; })) {
            note(QStringLiteral("hotkey thread did not answer in time"));
            return std::nullopt;
        }
        if (!request->ran) {
            return std::nullopt;
        }
        return *result;
    }

    // `refuse`: the thread is stopping; callers are released without the work.
    void run_requests(bool refuse) {
        while (true) {
            std::shared_ptr<Request> request;
            {
                std::lock_guard lock(requests_mutex_);
                if (requests_.empty()) {
                    return;
                }
                request = requests_.front();
                requests_.pop_front();
            }
            bool ran = false;
            if (!refuse && !stopping_) {
                try {
                    request->work();
                    ran = true;
                } catch (...) {
                    note(QStringLiteral("request failed: ") + what_of(std::current_exception()));
                }
            }
            std::lock_guard lock(request->mutex);
            request->ran = ran;
            request->released = true;
            request->cv.notify_all();
        }
    }

    // --- threads -------------------------------------------------------------

    void signal_ready() {
        std::lock_guard lock(ready_mutex_);
        ready_ = true;
        ready_cv_.notify_all();
    }

    void hotkey_loop() {
        hotkey_thread_id_ = std::this_thread::get_id();
        os_.threads().set_current_name(u"tessalhub-hotkeys");
        loop_.raise_thread_priority();
        const std::u16string class_name = u"TessalHubHotkeys_" + QString::number(os_.processes().current_process_id()).toStdU16String() +
                                          u"_" + QString::number(++g_thread_starts).toStdU16String();
        bool class_registered = false;
        try {
            auto self = this;
            const auto registered = loop_.register_window_class(
                class_name, [self](WindowId w, std::uint32_t msg, std::uintptr_t, std::intptr_t) { return self->window_proc(w, msg); });
            if (!registered) {
                note(QStringLiteral("RegisterClass failed: ") + error_text(registered.error()));
            } else {
                class_registered = true;
                const auto window = loop_.create_message_window(class_name, u"Tessal Hub hotkeys");
                if (!window) {
                    note(QStringLiteral("CreateWindowEx failed: ") + error_text(window.error()));
                } else {
                    bool stopping = false;
                    {
                        std::lock_guard lock(mutex_);
                        window_ = window.value();
                        stopping = stopping_;  // stop() came before there was a window to close
                    }
                    std::vector<EntryPtr> all;
                    {
                        std::lock_guard lock(mutex_);
                        all = table_.entries();
                    }
                    for (const auto& e : all) {
                        try {
                            activate(e);
                        } catch (...) {
                            note(QStringLiteral("activate %1 failed: %2").arg(e->binding.id, what_of(std::current_exception())));
                        }
                    }
                    run_requests(false);
                    signal_ready();
                    if (!stopping) {
                        pump();
                    }
                }
            }
        } catch (...) {
            note(QStringLiteral("hotkey thread crashed: ") + what_of(std::current_exception()));
        }
        // On the way out, always: nothing stays registered or hooked by a thread
        // that no longer pumps, and nobody waits out a time-out.
        {
            std::lock_guard lock(mutex_);
            table_.clear_active();
            remove_hook_locked();
            if (window_ != 0) {
                (void)loop_.destroy_window(window_);
                window_ = 0;
            }
            alive_ = false;
        }
        if (class_registered) {
            (void)loop_.unregister_window_class(class_name);
        }
        signal_ready();
        run_requests(true);
        std::lock_guard lock(finish_mutex_);
        hotkey_finished_ = true;
        finish_cv_.notify_all();
    }

    void pump() {
        while (true) {
            const auto message = loop_.get_message();
            if (!message || message.value().message == platform::kWmQuit) {
                return;
            }
            const platform::Message& m = message.value();
            try {
                if (m.message == platform::kWmHotkey) {
                    on_hotkey_message(m);
                } else if (m.message == kRequestMessage) {
                    run_requests(false);
                } else {
                    loop_.dispatch_message(m);
                }
            } catch (...) {
                note(QStringLiteral("wndproc error: ") + what_of(std::current_exception()));
            }
        }
    }

    void push_item(QueueItem item) {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(item));
        queue_cv_.notify_all();
    }

    void dispatch_loop() {
        {
            std::lock_guard lock(finish_mutex_);
            dispatcher_finished_ = false;
        }
        os_.threads().set_current_name(u"tessalhub-hotkey-dispatch");
        loop_.raise_thread_priority();
        while (true) {
            QueueItem item;
            {
                std::unique_lock lock(queue_mutex_);
                // stop() always queues its marker, so the flag needs no timed look.
                queue_cv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
                if (queue_.empty()) {
                    if (stopping_) {
                        break;
                    }
                    ++idle_wakes_;
                    continue;
                }
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (item.stop || stopping_) {
                break;
            }
            dispatch(item);
        }
        std::lock_guard lock(finish_mutex_);
        dispatcher_finished_ = true;
        finish_cv_.notify_all();
    }

    void dispatch(const QueueItem& item) {
        EntryPtr e;
        {
            std::lock_guard lock(mutex_);
            e = table_.find(item.id);
            if (!e) {
                return;  // unregistered meanwhile
            }
        }
        latency_warning(2, item.time, QStringLiteral("latency: ") + e->binding.spec + QStringLiteral(" callback dispatched "),
                        QStringLiteral(" ms after the key event"));
        HotkeyCallback callback = e->callback;
        bool own = false;
        {
            std::lock_guard lock(mutex_);
            own = e->binding.passthrough_when_own_process && e->active == ActiveMode::native && e->own_process_callback;
        }
        if (own) {
            try {
                if (own_process_in_front()) {
                    callback = e->own_process_callback;
                }
            } catch (...) {
            }
        }
        const PressedScope pressed(item.mods);
        try {
            if (callback) {
                callback();
            }
        } catch (...) {
            note(QStringLiteral("%1 callback failed: %2").arg(e->binding.id, what_of(std::current_exception())));
        }
    }

    void join_finished_threads_locked() {
        if (hotkey_thread_.joinable()) {
            hotkey_thread_.join();
        }
        if (dispatcher_.joinable()) {
            push_item(QueueItem{QString(), 0, true});
            dispatcher_.join();
        }
    }

    platform::Os& os_;
    platform::MessageLoop& loop_;

    // The table, the hook and the window (recursive: activation runs under it
    // and calls helpers that take it too).
    mutable std::recursive_mutex mutex_;
    BindingTable table_;
    std::set<int> swallowed_;
    std::set<int> user_modifiers_down_;  // hook thread only
    WindowId window_ = 0;
    std::optional<platform::HookId> hook_;
    QString hook_error_;

    // The last injection of each key code: a chord sent again within the
    // window extends it from `first` to `last` (ticks).
    struct Injected {
        bool sent = false;
        int mods = 0;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
    };
    std::mutex injected_mutex_;
    std::array<Injected, 256> injected_{};
    std::set<QString> undeclared_logged_;
    std::mutex capture_mutex_;  // one suspend or release transition at a time
    std::atomic<int> capture_holds_{0};
    std::atomic<int> ignored_injections_{0};
    std::atomic<int> idle_wakes_{0};

    std::mutex control_mutex_;  // start and stop
    std::thread hotkey_thread_;
    std::thread dispatcher_;
    std::atomic<std::thread::id> hotkey_thread_id_{};
    std::atomic<bool> alive_{false};
    std::atomic<bool> stopping_{false};

    std::mutex ready_mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;

    std::mutex finish_mutex_;
    std::condition_variable finish_cv_;
    bool hotkey_finished_ = true;
    bool dispatcher_finished_ = true;

    std::mutex requests_mutex_;
    std::deque<std::shared_ptr<Request>> requests_;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<QueueItem> queue_;

    std::mutex latency_mutex_;
    std::array<std::optional<steady_clock::time_point>, 3> latency_last_{};
};

HotkeyService::HotkeyService(platform::Os& os) : impl_(std::make_shared<Impl>(os)) {}

HotkeyService::~HotkeyService() {
    impl_->stop();
}

void HotkeyService::start() { impl_->start(); }
void HotkeyService::stop() { impl_->stop(); }
bool HotkeyService::is_running() const { return impl_->is_running(); }

bool HotkeyService::register_hotkey(const QString& id, const QString& spec, HotkeyCallback callback, HotkeyOptions options) {
    return impl_->register_hotkey(id, spec, std::move(callback), std::move(options));
}

void HotkeyService::unregister(const QString& id) { impl_->unregister(id); }
void HotkeyService::set_group_enabled(const QString& group, bool enabled) { impl_->set_group_enabled(group, enabled); }
void HotkeyService::set_all_enabled(bool enabled) { impl_->set_all_enabled(enabled); }
bool HotkeyService::group_enabled(const QString& group) const { return impl_->group_enabled(group); }
bool HotkeyService::all_enabled() const { return impl_->all_enabled(); }
std::vector<HotkeyFailure> HotkeyService::failures() const { return impl_->failures(); }
std::vector<Binding> HotkeyService::bindings() const { return impl_->bindings(); }
bool HotkeyService::trigger(const QString& id) { return impl_->trigger(id); }
void HotkeyService::set_sent_chords(std::vector<ParsedSpec> chords) { impl_->set_sent_chords(std::move(chords)); }
void HotkeyService::note_injection(const ParsedSpec& chord) { impl_->note_injection(chord); }
std::shared_ptr<void> HotkeyService::suspend_for_capture() { return impl_->suspend_for_capture(); }
bool HotkeyService::hook_installed() const { return impl_->hook_installed(); }
QString HotkeyService::hook_error() const { return impl_->hook_error(); }
int HotkeyService::ignored_injections() const { return impl_->ignored_injections(); }
int HotkeyService::idle_wakes() const { return impl_->idle_wakes(); }
QString HotkeyService::describe_modes() const { return impl_->describe_modes(); }

}  // namespace tessal::core

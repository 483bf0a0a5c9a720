#pragma once

#include "platform/os.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/sim/clocks.h"
#include "platform/sim/counting_com.h"
#include "platform/sim/environments.h"
#include "platform/sim/fake_app.h"
#include "platform/sim/key_file_protection.h"
#include "platform/sim/thread_registry.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/trace.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace tessal::platform::sim {

class Windows;
class Input;
class Processes;
class Monitors;
class Capture;
class Shell;
class Registry;
class Files;
class Locks;
class System;
class MessageLoop;
class UiAutomation;
struct InputRecord;
struct Launch;
struct MessageBoxRecord;

// An in-memory Windows desktop. Tests own one, arrange and inspect it through
// its hooks (here and on the facet objects it exposes), and hand os() to the
// code under test; production code never sees it.
//
// Every facet shares one recursive lock, so a fake application may call back
// into the desktop from its key handler. The desktop records what happened for
// tests; it never writes any of it anywhere.
class Desktop {
public:
    struct Options {
        bool virtual_time = true;       // false: real time (the Linux build, threaded tests)
        bool real_environment = false;  // true: the process's own environment (the Linux build)
        // Where the per-user protection key lives; empty: in memory only.
        std::filesystem::path protection_key_file{};
        // Session-wide named mutexes and message boxes on standard error (the
        // Linux program); tests keep both in memory.
        bool session_mutexes = false;
        bool boxes_to_stderr = false;
    };

    Desktop();
    explicit Desktop(Options options);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Os& os();

    // Time. virtual_clock() is null when the desktop runs on real time.
    VirtualClock* virtual_clock();
    // Moves virtual time on, running the scheduled events it passes.
    void advance(std::chrono::nanoseconds duration);

    // The world acting later: `event` runs once virtual time reaches now +
    // delay, in time order, on whichever thread's sleep or advance gets there
    // (virtual time only).
    using EventId = VirtualClock::EventId;
    EventId after(std::chrono::nanoseconds delay, std::function<void()> event);
    bool cancel_after(EventId id);

    // The ordered effect trace: what this program, the user and the fakes
    // did, by name only (trace.h).
    Trace& trace();
    std::vector<TraceEvent> trace_events() const;

    // Environment hooks; only meaningful on a scripted (test) environment.
    ScriptedEnvironment& scripted_environment();

    // The simulated facets, with their own arrange/inspect/fault hooks.
    sim::Windows& windows();
    sim::Input& input();
    sim::Processes& processes();
    sim::Monitors& monitors();
    sim::Capture& capture();
    sim::Shell& shell();
    sim::Registry& registry();
    // Real files with Windows' in-use rules and faults.
    sim::Files& files();
    // The system's byte-range locks, with faults by path.
    sim::Locks& locks();
    sim::System& system();
    sim::UiAutomation& uia();

    // --- arrange ---
    // Starts a fake application: its process, its main window (not yet in
    // front), then its on_launch(). Returns the main window.
    template <class App>
    WindowId launch(App app) {
        static_assert(std::is_base_of_v<FakeApp, App>, "launch takes a FakeApp");
        return launch_shared(std::make_shared<App>(std::move(app)));
    }
    WindowId launch_shared(std::shared_ptr<FakeApp> app);
    // The application that owns a window (nullptr when none or another type).
    template <class App = FakeApp>
    App* app(WindowId window) {
        return dynamic_cast<App*>(app_of_window(window));
    }
    FakeApp* app_of_window(WindowId window);
    FakeApp* app_of_process(ProcessId pid);

    WindowId add_window(WindowSpec spec);
    // Brings a window in front as the user would (no lock rule applies).
    void set_foreground(WindowId window);
    void set_registry_value(RegistryHive hive, std::u16string key, std::u16string name, RegistryValue value,
                            RegistryView view = RegistryView::default_view);
    // This program's own process (the code under test runs in it).
    ProcessId self_pid() const;

    // --- act as the world ---
    // The user presses or releases a physical key in the foreground window.
    void user_key(int vk, bool down);

    // --- inspect ---
    // What the window received as text: characters, and other keys and chords
    // as tokens in braces, like "{Enter}" and "{Ctrl+V}".
    std::u16string typed_text(WindowId window) const;
    std::vector<InputRecord> events() const;
    std::vector<Beep> beeps() const;
    std::vector<MessageBoxRecord> message_boxes() const;
    std::vector<Launch> launches() const;
    std::vector<std::u16string> shell_opens() const;

    // --- faults ---
    void hang(WindowId window);
    void unhang(WindowId window);
    void set_response_delay(WindowId window, std::chrono::milliseconds delay);
    // The next `count` SendInput calls are refused (after letting `after` through).
    void refuse_send_input(int count, int after = 0);
    void refuse_foreground(int count);

    // For the sim facets.
    std::recursive_mutex& mutex() const { return mutex_; }
    Clock& clock();
    void process_ended(ProcessId pid);
    // Data protection, COM and thread hooks.
    KeyFileProtection& key_file_protection();
    CountingCom& counting_com();
    ThreadRegistry& thread_registry();

    // Clipboard hooks; clipboard() has the other programs' side and the faults.
    SimClipboard& clipboard();
    std::optional<std::u16string> clipboard_text() const;
    void hold_clipboard_open(std::chrono::milliseconds duration);

    // Message queues, hotkeys and the low-level hook chain.
    sim::MessageLoop& message_loop();

private:
    class SimOs;

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<SimOs> os_;
    std::map<ProcessId, std::shared_ptr<FakeApp>> apps_;
};

}  // namespace tessal::platform::sim

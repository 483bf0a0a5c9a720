#include "platform/sim/desktop.h"

#include "platform/sim/capture.h"
#include "platform/sim/input.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/monitors.h"
#include "platform/sim/processes.h"
#include "platform/sim/files.h"
#include "platform/sim/locks.h"
#include "platform/sim/registry.h"
#include "platform/sim/shell.h"
#include "platform/sim/system.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "platform/text.h"

#include <stdexcept>

namespace tessal::platform::sim {

using Lock = std::lock_guard<std::recursive_mutex>;

class Desktop::SimOs final : public Os {
public:
    SimOs(Desktop& desktop, const Options& options)
        : windows_(desktop), input_(desktop), processes_(desktop), monitors_(desktop), capture_(desktop),
          shell_(desktop), registry_(desktop),
          system_(desktop, {.session_mutexes = options.session_mutexes, .boxes_to_stderr = options.boxes_to_stderr}),
          uia_(desktop), protection_(options.protection_key_file),
          message_loop_(desktop) {
        if (options.virtual_time) {
            virtual_clock_ = std::make_unique<VirtualClock>();
        } else {
            real_clock_ = std::make_unique<RealClock>();
        }
        if (options.real_environment) {
            process_environment_ = std::make_unique<ProcessEnvironment>();
        }
        clipboard_ = std::make_shared<SimClipboard>(clock());
        trace_ = std::make_shared<Trace>(clock());
        clipboard_->set_trace(trace_, [&desktop](WindowId owner) {
            FakeApp* app = desktop.app_of_window(owner);
            return app ? app->trace_name() : std::string("other");
        });
    }

    ~SimOs() override {
        clipboard_->shut_down();
        trace_->detach();
    }

    Clock& clock() override {
        if (virtual_clock_) {
            return *virtual_clock_;
        }
        return *real_clock_;
    }

    Environment& environment() override {
        if (process_environment_) {
            return *process_environment_;
        }
        return scripted_environment_;
    }

    platform::Files& files() override { return files_; }
    platform::Locks& locks() override { return locks_; }
    platform::Windows& windows() override { return windows_; }
    platform::Input& input() override { return input_; }
    platform::Processes& processes() override { return processes_; }
    platform::Monitors& monitors() override { return monitors_; }
    platform::Capture& capture() override { return capture_; }
    platform::Shell& shell() override { return shell_; }
    platform::Registry& registry() override { return registry_; }
    platform::System& system() override { return system_; }
    DataProtection& data_protection() override { return protection_; }
    Com& com() override { return com_; }
    Threads& threads() override { return threads_; }
    std::shared_ptr<Clipboard> clipboard() override { return clipboard_; }
    platform::MessageLoop& message_loop() override { return message_loop_; }
    platform::UiAutomation& ui_automation() override { return uia_; }

    std::unique_ptr<VirtualClock> virtual_clock_;
    std::unique_ptr<RealClock> real_clock_;
    std::unique_ptr<ProcessEnvironment> process_environment_;
    ScriptedEnvironment scripted_environment_;
    sim::Files files_;
    sim::Locks locks_;
    sim::Windows windows_;
    sim::Input input_;
    sim::Processes processes_;
    sim::Monitors monitors_;
    sim::Capture capture_;
    sim::Shell shell_;
    sim::Registry registry_;
    sim::System system_;
    sim::UiAutomation uia_;
    KeyFileProtection protection_;
    CountingCom com_;
    ThreadRegistry threads_;
    sim::MessageLoop message_loop_;
    std::shared_ptr<SimClipboard> clipboard_;
    std::shared_ptr<Trace> trace_;
};

std::string FakeApp::trace_name() const {
    return utf16_to_utf8(spec_.exe_file);
}

Desktop::Desktop() : Desktop(Options{}) {}

Desktop::Desktop(Options options) : os_(std::make_unique<SimOs>(*this, options)) {}

Desktop::~Desktop() = default;

Os& Desktop::os() {
    return *os_;
}

Clock& Desktop::clock() {
    return os_->clock();
}

VirtualClock* Desktop::virtual_clock() {
    return os_->virtual_clock_.get();
}

void Desktop::advance(std::chrono::nanoseconds duration) {
    if (!os_->virtual_clock_) {
        throw std::logic_error("Desktop::advance needs virtual time");
    }
    os_->virtual_clock_->advance(duration);
}

Desktop::EventId Desktop::after(std::chrono::nanoseconds delay, std::function<void()> event) {
    if (!os_->virtual_clock_) {
        throw std::logic_error("Desktop::after needs virtual time");
    }
    return os_->virtual_clock_->schedule(delay, std::move(event));
}

bool Desktop::cancel_after(EventId id) {
    return os_->virtual_clock_ && os_->virtual_clock_->cancel(id);
}

Trace& Desktop::trace() {
    return *os_->trace_;
}

std::vector<TraceEvent> Desktop::trace_events() const {
    return os_->trace_->events();
}

ScriptedEnvironment& Desktop::scripted_environment() {
    return os_->scripted_environment_;
}

sim::Windows& Desktop::windows() { return os_->windows_; }
sim::Input& Desktop::input() { return os_->input_; }
sim::Processes& Desktop::processes() { return os_->processes_; }
sim::Monitors& Desktop::monitors() { return os_->monitors_; }
sim::Capture& Desktop::capture() { return os_->capture_; }
sim::Shell& Desktop::shell() { return os_->shell_; }
sim::Registry& Desktop::registry() { return os_->registry_; }
sim::Files& Desktop::files() { return os_->files_; }
sim::Locks& Desktop::locks() { return os_->locks_; }
sim::System& Desktop::system() { return os_->system_; }
sim::UiAutomation& Desktop::uia() { return os_->uia_; }

WindowId Desktop::launch_shared(std::shared_ptr<FakeApp> app) {
    std::shared_ptr<FakeApp> started;
    {
        Lock lock(mutex_);
        const AppSpec& spec = app->spec();
        const ProcessId pid = os_->processes_.add(ProcessSpec{spec.exe_file, spec.image_path});
        WindowSpec window = spec.window;
        window.pid = pid;
        app->desktop_ = this;
        app->pid_ = pid;
        apps_[pid] = app;
        app->main_window_ = os_->windows_.add(std::move(window));
        started = app;
    }
    started->on_launch();
    return started->main_window_;
}

FakeApp* Desktop::app_of_window(WindowId window) {
    Lock lock(mutex_);
    return app_of_process(os_->windows_.process_id(window));
}

FakeApp* Desktop::app_of_process(ProcessId pid) {
    Lock lock(mutex_);
    auto it = apps_.find(pid);
    return it == apps_.end() ? nullptr : it->second.get();
}

WindowId Desktop::add_window(WindowSpec spec) {
    return os_->windows_.add(std::move(spec));
}

void Desktop::set_foreground(WindowId window) {
    os_->trace_->record(kActorUser, TraceKind::foreground, window, "activate");
    os_->windows_.activate(window);
}

void Desktop::set_registry_value(RegistryHive hive, std::u16string key, std::u16string name, RegistryValue value,
                                 RegistryView view) {
    (void)os_->registry_.write(hive, view, key, name, value);
}

ProcessId Desktop::self_pid() const {
    return os_->processes_.self_pid();
}

void Desktop::user_key(int vk, bool down) {
    os_->input_.user_key(vk, down);
}

std::u16string Desktop::typed_text(WindowId window) const {
    return os_->input_.typed_text(window);
}

std::vector<InputRecord> Desktop::events() const {
    return os_->input_.records();
}

std::vector<Beep> Desktop::beeps() const {
    return os_->system_.beeps();
}

std::vector<MessageBoxRecord> Desktop::message_boxes() const {
    return os_->system_.message_boxes();
}

std::vector<Launch> Desktop::launches() const {
    return os_->processes_.launches();
}

std::vector<std::u16string> Desktop::shell_opens() const {
    return os_->shell_.opens();
}

void Desktop::hang(WindowId window) {
    os_->windows_.hang(window);
}

void Desktop::unhang(WindowId window) {
    os_->windows_.unhang(window);
}

void Desktop::set_response_delay(WindowId window, std::chrono::milliseconds delay) {
    os_->windows_.set_response_delay(window, delay);
}

void Desktop::refuse_send_input(int count, int after) {
    os_->input_.refuse_send_input(count, after);
}

void Desktop::refuse_foreground(int count) {
    os_->windows_.refuse_foreground(count);
}

void Desktop::process_ended(ProcessId pid) {
    std::shared_ptr<FakeApp> app;
    {
        Lock lock(mutex_);
        os_->windows_.remove_windows_of(pid);
        auto it = apps_.find(pid);
        if (it != apps_.end()) {
            app = std::move(it->second);  // destroyed outside the lock
            apps_.erase(it);
        }
    }
}

KeyFileProtection& Desktop::key_file_protection() {
    return os_->protection_;
}

CountingCom& Desktop::counting_com() {
    return os_->com_;
}

ThreadRegistry& Desktop::thread_registry() {
    return os_->threads_;
}

}  // namespace tessal::platform::sim

namespace tessal::platform::sim {

SimClipboard& Desktop::clipboard() {
    return *os_->clipboard_;
}

std::optional<std::u16string> Desktop::clipboard_text() const {
    return os_->clipboard_->text();
}

void Desktop::hold_clipboard_open(std::chrono::milliseconds duration) {
    os_->clipboard_->hold_open(duration);
}

sim::MessageLoop& Desktop::message_loop() {
    return os_->message_loop_;
}

}  // namespace tessal::platform::sim

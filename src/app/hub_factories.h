#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tessal::platform {
class Os;
}
namespace tessal::core {
class AuditTrail;
class Config;
class ClipboardGate;
class HotkeyService;
class JobRunner;
}  // namespace tessal::core
namespace tessal::ps {
class PSStateWatcher;
class StateFeed;
}  // namespace tessal::ps
namespace tessal::features {
class AutoSync;
class ClipboardJanitor;
class DictationActions;
class PaceTracker;
class TarvikPipelines;
class TessalPipelines;
}  // namespace tessal::features

namespace tessal::app {

class HubApp;
class PacsDetector;
class RoundTripPort;
class StallMonitor;
struct UpdateSetup;

// How the application object builds each service and feature, given the
// object with everything built before it. Every field defaults to the real
// class; a test swaps only what it must. A factory may throw: start then stops
// there and the later fields stay empty.
struct HubFactories {
    template <class T>
    using Make = std::function<std::unique_ptr<T>(HubApp& app)>;

    Make<core::AuditTrail> audit;
    Make<core::ClipboardGate> gate;
    Make<features::ClipboardJanitor> janitor;
    Make<core::JobRunner> jobs;
    Make<ps::PSStateWatcher> watcher;
    // Built over the watcher on this port, not yet started.
    std::function<std::unique_ptr<ps::StateFeed>(HubApp& app, std::uint16_t port)> state_feed;
    Make<core::HotkeyService> hotkeys;
    Make<PacsDetector> pacs;
    Make<StallMonitor> stall_monitor;
    Make<features::TessalPipelines> tessal;
    // Asked where the edition ships the round trip and the pipelines exist.
    Make<RoundTripPort> round_trip;
    // Only asked where the edition ships the feature; nothing: not built.
    Make<features::AutoSync> autosync;
    Make<features::TarvikPipelines> tarvik;
    Make<features::DictationActions> dictation;
    Make<features::PaceTracker> tracker;
    // Adjusts the update checker's setup as the environment and settings give
    // it (a test's opener and keys); nothing: taken as it is.
    std::function<void(UpdateSetup&)> updates;

    // Whether the settings that the clipboard gate reads are Windows' own (the
    // Win32 build); off Windows they are absent and count as unreadable.
#ifdef _WIN32
    bool on_windows = true;
#else
    bool on_windows = false;
#endif

    // The real classes, for every field left empty.
    HubFactories with_defaults() const;
};

// The audit trail over the data folder, on when [Privacy] AuditTrail is.
std::unique_ptr<core::AuditTrail> make_audit_trail(platform::Os& os, const core::Config& cfg);

}  // namespace tessal::app

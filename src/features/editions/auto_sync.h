#pragma once

#include "platform/types.h"

#include <functional>

namespace tessal::core {
class Config;
class JobRunner;
class Notifier;
}  // namespace tessal::core

namespace tessal::ps {
class PSStateWatcher;
}

namespace tessal::features {

class TessalPipelines;

// The automatic sync, in the editions that ship feature "autosync": sends the
// open report to Tessal AI without a keypress, through the pipelines' send in
// its silent automatic form (audited as "forward(auto)"), and stops an
// automatic send when the microphone goes live or the report closes.
class AutoSync {
public:
    virtual ~AutoSync() = default;

    // The tray's "Auto-sync" tick.
    virtual bool enabled() const = 0;
    // The tray tick (action app.autosync), and [Tessal] AutoSync at every
    // settings reload.
    virtual void set_enabled(bool enabled) = 0;
    // Set once right after construction, before start(): answers the Tessal AI
    // window without activating it, 0 when there is none.
    virtual void set_find_tessal(std::function<platform::WindowId()> find_tessal) = 0;
    virtual void start() = 0;
    // On the pipeline worker right before every manual send and round-trip
    // send; the caller logs and ignores whatever goes wrong in it.
    virtual void note_manual_sync() = 0;
    // The application's shutdown.
    virtual void stop() = 0;
};

// What the application object hands the automatic sync.
struct AutoSyncDeps {
    core::Config* config = nullptr;
    TessalPipelines* pipelines = nullptr;
    core::JobRunner* jobs = nullptr;
    ps::PSStateWatcher* watcher = nullptr;
    core::Notifier* notifier = nullptr;
    // True while all hotkeys are paused.
    std::function<bool()> is_paused;
};

}  // namespace tessal::features

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tessal::core {
class Clipboard;
class Config;
class JobRunner;
class Notifier;
}  // namespace tessal::core

namespace tessal::ps {
class PSStateWatcher;
}

namespace tessal::features {

// The Tarvik worksheet pipelines, in the editions that ship feature "tarvik":
// worksheet pages are snipped or grabbed from the PACS screen into a capture
// stack, turned into a draft report and pasted into PowerScribe. Each operation
// runs as the job named beside it; the state getters may be read from any
// thread (the tray tooltip, the dashboard).
class TarvikPipelines {
public:
    virtual ~TarvikPipelines() = default;

    // A snip overlay is waiting for the user.
    virtual bool capture_active() const = 0;
    virtual int capture_count() const = 0;
    // "US" (the default), "BMD" or "XR".
    virtual QString mode() const = 0;
    virtual bool batch_active() const = 0;
    // The captures as encoded images; callers show how many there are.
    virtual QList<QByteArray> captures() const = 0;
    // Thumbnails of the captures as encoded images; nothing when the module
    // offers none, and the dashboard then uses captures().
    virtual std::optional<QList<QByteArray>> thumbnails() const { return std::nullopt; }

    virtual bool capture() = 0;          // long job "capture", --capture: adds a snip
    virtual void poke_capture() = 0;     // bypass job "tvk.poke" while capture_active()
    virtual bool send() = 0;             // long job "send", --send: true when the case was sent
    virtual bool repaste() = 0;          // long job "repaste": the last report again
    virtual void toggle_mode() = 0;      // bypass job "toggle_mode": US, BMD, XR in turn
    virtual bool run_case() = 0;         // long job "case", Velox only: grab, send, next case
    virtual bool grab_page() = 0;        // long job "grab_page", Velox only, --grab
    virtual void toggle_batch() = 0;     // bypass job "toggle_batch", Velox only
    virtual void clear_captures() = 0;   // bypass job "clear"
    virtual bool preview_grab() = 0;     // long job "preview_grab": a grabbed page to show_preview
    virtual void shutdown() = 0;         // the application's shutdown
};

// What the application object hands the Tarvik pipelines. The console modes
// give only the first six and leave the two callbacks empty.
struct TarvikDeps {
    core::Config* config = nullptr;
    core::Notifier* notifier = nullptr;
    core::JobRunner* jobs = nullptr;
    ps::PSStateWatcher* watcher = nullptr;
    core::Clipboard* clipboard = nullptr;
    // The detected PACS type ("velox", ...).
    std::function<QString()> pacs_type;
    // After the captures changed; may be called from any thread.
    std::function<void()> on_captures_changed;
    // The encoded image of a grabbed page.
    std::function<void(const QByteArray& image)> show_preview;
};

}  // namespace tessal::features

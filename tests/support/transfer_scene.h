#pragma once

#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/config.h"
#include "core/input.h"
#include "core/uia.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_editor_app.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/fake_remote_viewer.h"
#include "platform/sim/trace.h"
#include "powerscribe/feed_hold.h"
#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"
#include "support/log_capture.h"
#include "support/recording_notifier.h"

#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessal::test {

// One record the audit hook was given.
struct AuditRecord {
    QString event;
    QString outcome;
    nlohmann::ordered_json fields;
};

// Where a scene hook fires: the first trace entry matching every field given
// (blank fields and window 0 match anything; `what` matches as a substring).
struct TracePoint {
    std::string actor{};
    std::optional<platform::sim::TraceKind> kind{};
    std::string what{};
    platform::WindowId window = 0;  // 0: any window
};

// A whole workstation for transfer scenarios: the simulated desktop on
// virtual time, the program's services on it, a real PowerScribe state
// watcher over a scratch log folder (stepped every 0.3 s and right after each
// scripted study open, switch or close), the settings file, a recording
// notifier and audit hook, the fakes, and hooks at trace points. Free of any
// test framework, so benchmarks can run it too.
class TransferScene {
public:
    struct Options {
        // False: the desktop on real time for threaded scenes. The watcher is
        // then stepped only by the scripted study changes and detects the
        // running product at every step.
        bool virtual_time = true;
        // PowerScribe One's RadWhereCOM log is written too, so the watcher
        // follows the studies while PowerScribe One runs.
        bool psone_log = false;
        // PowerScribe's App log as it stands when the program starts (the
        // last session's lines, before PowerScribe itself runs).
        std::string app_log_at_start{};
    };
    TransferScene();
    explicit TransferScene(Options options);
    ~TransferScene();
    TransferScene(const TransferScene&) = delete;
    TransferScene& operator=(const TransferScene&) = delete;

    // --- settings (in memory; each transfer takes its snapshot) ---
    void set(const QString& section, const QString& key, const QString& value);

    // --- the fakes ---
    platform::WindowId launch_ps360(platform::sim::Ps360Options options = {});
    platform::WindowId launch_psone(platform::sim::PsOneOptions options = {});
    platform::WindowId launch_remote_viewer(platform::sim::RemoteViewerOptions options = {});
    platform::WindowId launch_editor(platform::sim::AppSpec spec);
    // The Tessal AI page; it learns the open study from the watcher's state
    // as the state feed shows it (held by `feed_hold`).
    platform::WindowId launch_browser(platform::sim::BrowserOptions options = {});
    template <class App = platform::sim::FakeApp>
    App* app(platform::WindowId window) {
        return desk.app<App>(window);
    }

    // --- PowerScribe's log, as the user works ---
    // Signs in (written once, before the first study).
    void sign_in();
    void open_study(const std::string& accession);
    // Closes the open study and opens another.
    void switch_study(const std::string& accession);
    // The same in PowerScribe's log only: the watcher sees it at its next
    // 0.3 s step, as it sees the user's own switches.
    void switch_study_unseen(const std::string& accession);
    void close_study();
    // Closes the open study and opens the next one from PowerScribe's own
    // worklist: its log names no accessions for it.
    void open_from_worklist();
    // A dictated phrase ends now (the microphone is then quiet for a while only).
    void dictate();
    QStringList accessions() const;
    // Which product's logs the study changes above are written to (both by
    // default): with PowerScribe 360 and One both running, each writes only
    // what is done in it.
    void write_logs_of(bool ps360, bool psone);

    // --- hooks at trace points ---
    // Runs `action` once, right after the first matching entry is recorded, on
    // the thread that recorded it ("at the editor's Ctrl+C, switch the study").
    void at(TracePoint point, std::function<void()> action);

    // --- what the program said ---
    std::function<void(const QString&, const QString&, const nlohmann::ordered_json&)> audit_hook();
    std::vector<AuditRecord> audits() const;

    // True when the text shows anywhere the program could leave it: the
    // effect trace, the log, the notifier's messages, the audit records, or
    // any file under the scene's folders.
    bool leaked(const QString& text) const;

    LogCapture logs;  // first: the log points here before any service writes
    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::Uia uia;
    core::Browsers browsers;
    core::Clipboard clipboard;
    ps::EditorTargets editors;
    ps::StudyKey study_key;
    RecordingNotifier notifier;
    std::unique_ptr<core::Config> config;
    std::unique_ptr<ps::PSStateWatcher> watcher;
    ps::FeedHold feed_hold;

private:
    void step_watcher();
    void detect_product();
    void schedule_steps();
    void append_app_log(const std::string& lines);
    void append_psone_log(const std::string& event);
    std::string now_stamp() const;

    bool virtual_time_ = true;
    bool psone_log_ = false;
    bool ps360_writes_ = true;
    bool psone_writes_ = true;
    QTemporaryDir root_;
    ps::PsDirs dirs_;
    std::optional<platform::sim::Desktop::EventId> next_step_;
    bool signed_in_ = false;
    std::optional<std::string> open_accession_;
    mutable std::mutex audit_mutex_;
    std::vector<AuditRecord> audits_;
    std::vector<int> hooks_;
};

}  // namespace tessal::test

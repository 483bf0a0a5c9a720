#pragma once

#include "core/job_runner.h"
#include "core/notifier.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/pipelines.h"
#include "support/sim_janitor_timer.h"
#include "support/trace_match.h"
#include "support/transfer_scene.h"

#include <memory>

namespace tessal::test {

// The pipelines as the tray application builds them on a transfer scene:
// the audit hook recording into the scene and a clipboard janitor on the
// virtual clock as the after-transfer hook (a delay of 0 keeps it off).
struct PipelineRig {
    // On real time (`scene_options`) the janitor must stay off: its timer runs on virtual time.
    explicit PipelineRig(double janitor_delay_s = 20.0, bool with_watcher = true,
                         TransferScene::Options scene_options = {})
        : scene(scene_options),
          janitor(scene.clipboard, janitor_delay_s, nullptr, std::make_unique<SimJanitorTimer>(scene.desk)),
          pipes(*scene.config, scene.notifier, nullptr, with_watcher ? scene.watcher.get() : nullptr, scene.clipboard,
                features::PipelineServices{scene.windows, scene.input, scene.uia, scene.browsers, scene.editors,
                                           scene.study_key},
                features::PipelineHooks{scene.audit_hook(), {},
                                        [this](const QString& label, const core::ClipboardMark& left, double watch_s) {
                                            janitor.arm(label, left, watch_s);
                                        }}) {
        pipes.feed_hold = &scene.feed_hold;
    }

    std::vector<platform::sim::TraceEvent> trace() const { return scene.desk.trace_events(); }
    int count(const TraceStep& step) const { return trace_count(trace(), step); }
    // The last toast's title, blank when none.
    QString last_title() const {
        const auto messages = scene.notifier.messages();
        return messages.empty() ? QString() : messages.back().title;
    }

    TransferScene scene;
    features::ClipboardJanitor janitor;
    features::TessalPipelines pipes;
};

// A notifier the caller keeps alive, for what takes shared ownership.
inline std::shared_ptr<core::Notifier> not_owned(core::Notifier& notifier) {
    return std::shared_ptr<core::Notifier>(std::shared_ptr<void>(), &notifier);
}

// A job runner for a scene: no COM set-up on its workers.
inline core::JobRunner::Options quiet_runner() {
    core::JobRunner::Options o;
    o.com = false;
    return o;
}

}  // namespace tessal::test

#pragma once

#include "app/hub_app.h"
#include "core/config.h"
#include "core/job_runner.h"
#include "hub_rig.h"
#include "platform/sim/processes.h"
#include "powerscribe/process_source.h"
#include "powerscribe/watcher.h"
#include "support/eventually.h"

#include <chrono>
#include <memory>

namespace tessal::test {

// A watcher that looks often, so a test on real time sees PowerScribe at once.
inline app::HubFactories quick_watcher() {
    app::HubFactories f;
    f.watcher = [](app::HubApp& app) {
        ps::PSStateWatcher::Options options;
        options.poll_s = 0.02;
        options.detect_s = 0.05;
        return std::make_unique<ps::PSStateWatcher>(app.os(), ps::default_dirs(app.os().environment(), *app.cfg()),
                                                    ps::process_table(app.os().processes()), options);
    };
    return f;
}

// The route lines the dictation keys have logged so far.
inline int routes_logged(HubRig& rig) {
    return static_cast<int>(rig.logs.messages(QStringLiteral("dictation")).filter(QStringLiteral(" -> ")).size());
}

// Until `routes` keys have been routed and their work is done: a key sent
// while the user is already holding the next chord's modifier merges with it
// on any system, so a scene of two presses lets the first one finish.
inline bool settled(HubRig& rig, int routes, std::chrono::seconds budget = std::chrono::seconds(20)) {
    return eventually([&] { return routes_logged(rig) >= routes; }, budget) &&
           eventually([&] { return !rig.app->jobs()->dictation_running() && rig.app->jobs()->dictation_queued() == 0; },
                      budget);
}

}  // namespace tessal::test

#pragma once

#include "app/compliance_cache.h"
#include "core/compliance.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessal::core {
class ConfigSnapshot;
}

namespace tessal::app {

// The compliance checks of the running program: a run on a worker while the
// tray and the windows read the last result; whoever asks while a run is
// under way is answered by that run.
class ComplianceRunner {
public:
    struct Inputs {
        std::shared_ptr<const core::ConfigSnapshot> settings;
        core::ChecksInputs checks;
    };
    using Then = std::function<void(const std::optional<core::ChecksResult>&)>;
    struct Hooks {
        // The settings and the other facts the checks read, as they stand now;
        // nothing before the settings exist. Called on the thread of the run.
        std::function<std::optional<Inputs>()> inputs;
        // Runs `work` on a worker; false when it was refused.
        std::function<bool(std::function<void()>)> submit;
        // Hands `fn` to the GUI thread.
        std::function<void(std::function<void()>)> post;
        // After the waiters of a run had the result (GUI thread).
        std::function<void()> changed;
        // True once the program shuts down: the end of a run then reaches nobody.
        std::function<bool()> shutting_down;
    };

    explicit ComplianceRunner(Hooks hooks);

    // The last result unless `refresh`; else the checks run on the calling
    // thread (never the GUI thread: a year's audit trail takes seconds to
    // verify). A run that fails is logged and answers the last result.
    std::optional<core::ChecksResult> run(bool refresh = true);
    // GUI thread: a run on a worker unless one is under way; `then` has its
    // result on the GUI thread, and so has every waiter that asked meanwhile.
    // A refused run answers the last result at once.
    void start(Then then = {});
    bool running() const { return running_; }
    std::optional<core::ChecksResult> last() const { return cache_.get(); }

private:
    void finish(const std::optional<core::ChecksResult>& result);

    Hooks hooks_;
    ComplianceCache cache_;
    QStringList logged_issues_;  // the checks' lines not OK, as last logged (the thread of the run)
    bool running_ = false;       // GUI thread
    std::vector<Then> waiters_;  // GUI thread
};

}  // namespace tessal::app

#include "app/compliance_runner.h"

#include "core/config_snapshot.h"
#include "hub_rig.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>

using namespace tessal;
using app::ComplianceRunner;
using test::HubRig;

namespace {

// A runner whose worker and GUI thread are queues the test empties itself.
struct Runner {
    Runner() {
        ComplianceRunner::Hooks hooks;
        hooks.inputs = [this]() -> std::optional<ComplianceRunner::Inputs> {
            ++inputs_asked;
            if (inputs_throw) {
                throw std::runtime_error("registry gone");
            }
            if (!settings) {
                return std::nullopt;
            }
            return ComplianceRunner::Inputs{settings, {}};
        };
        hooks.submit = [this](std::function<void()> work) {
            if (refuse) {
                return false;
            }
            worker.push_back(std::move(work));
            return true;
        };
        hooks.post = [this](std::function<void()> fn) { gui.push_back(std::move(fn)); };
        hooks.changed = [this] { events.push_back("changed"); };
        hooks.shutting_down = [this] { return shutting_down; };
        runner = std::make_unique<ComplianceRunner>(std::move(hooks));
    }

    ComplianceRunner::Then waiter(std::string name) {
        return [this, name](const std::optional<core::ChecksResult>& r) { events.push_back(name + (r ? " result" : " none")); };
    }

    void work_and_deliver() {
        for (; !worker.empty(); worker.pop_front()) {
            worker.front()();
        }
        for (; !gui.empty(); gui.pop_front()) {
            gui.front()();
        }
    }

    test::BoundEnvironment env{u"hipaa"};
    test::LogCapture logs;
    std::shared_ptr<const core::ConfigSnapshot> settings = std::make_shared<core::ConfigSnapshot>();
    bool refuse = false;
    bool inputs_throw = false;
    bool shutting_down = false;
    int inputs_asked = 0;
    std::deque<std::function<void()>> worker;
    std::deque<std::function<void()>> gui;
    std::vector<std::string> events;
    std::unique_ptr<ComplianceRunner> runner;
};

}  // namespace

// Whoever asks while a run is under way joins it: one run, every waiter
// answered once with its result, and what shows the result told after them.
TEST(ComplianceRunner, AskersDuringARunShareItsResult) {
    Runner r;
    r.runner->start(r.waiter("first"));
    r.runner->start(r.waiter("second"));
    r.runner->start();
    EXPECT_TRUE(r.runner->running());
    EXPECT_EQ(r.worker.size(), 1u) << "one run";
    EXPECT_TRUE(r.events.empty());
    r.work_and_deliver();
    EXPECT_FALSE(r.runner->running());
    EXPECT_EQ(r.events, (std::vector<std::string>{"first result", "second result", "changed"}));
    EXPECT_TRUE(r.runner->last());
    EXPECT_EQ(r.inputs_asked, 1);

    r.events.clear();
    r.runner->start(r.waiter("later"));
    EXPECT_EQ(r.worker.size(), 1u) << "a new run once the last one ended";
    r.work_and_deliver();
    EXPECT_EQ(r.events, (std::vector<std::string>{"later result", "changed"}));
    EXPECT_EQ(r.inputs_asked, 2);
}

// A run the worker refuses answers the last result at once; one ending while
// the program shuts down reaches nobody.
TEST(ComplianceRunner, ARefusedRunAnswersTheLastResultAndShutdownAnswersNobody) {
    Runner r;
    r.refuse = true;
    r.runner->start(r.waiter("refused"));
    EXPECT_FALSE(r.runner->running());
    EXPECT_EQ(r.events, (std::vector<std::string>{"refused none", "changed"}));

    r.refuse = false;
    r.events.clear();
    r.runner->start(r.waiter("quitting"));
    r.shutting_down = true;
    r.work_and_deliver();
    EXPECT_FALSE(r.runner->running());
    EXPECT_TRUE(r.events.empty());
}

// The cached result stands unless a refresh is asked; no settings yet is no
// result; a run that throws is logged and answers the last result.
TEST(ComplianceRunner, RunsCachesAndSurvivesAFailingRun) {
    Runner r;
    const auto settings = r.settings;
    r.settings.reset();
    EXPECT_EQ(r.runner->run(false), std::nullopt) << "no settings yet";
    r.settings = settings;
    const auto first = r.runner->run(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(r.runner->run(false)->summary(), first->summary());
    EXPECT_EQ(r.inputs_asked, 2) << "the cached result asks nothing";
    EXPECT_EQ(r.logs.messages(QStringLiteral("app")).filter(QStringLiteral("compliance: ")).size(), 1);

    r.inputs_throw = true;
    const auto after = r.runner->run(true);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->summary(), first->summary());
    EXPECT_TRUE(r.logs.messages(QStringLiteral("app")).contains(QStringLiteral("compliance checks failed: registry gone")));
}

TEST(HubCompliance, CachedUnlessRefreshed) {
    HubRig rig(u"hipaa");
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    // The start-up notices ran the checks once.
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("compliance: ")).size(), 1);
    const auto first = app.run_compliance_checks(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(app.compliance_line(), QStringLiteral("Compliance: ") + first->summary());
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("compliance: ")).size(), 1) << "cached";
    app.act(QStringLiteral("app.compliance"));
    ASSERT_TRUE(test::compliance_settled(app));
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("compliance: ")).size(), 2);
}

// A Re-check that finds what the last one found logs its summary alone: the
// lines of the checks not OK are logged again only when they change.
TEST(HubCompliance, ARecheckWithTheSameFindingsAddsOneLine) {
    HubRig rig(u"hipaa");
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("0"));  // one check not OK
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    const auto issues = [&] {
        return rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("Clipboard not wiped")).size();
    };
    ASSERT_EQ(issues(), 1);
    const auto before = rig.logs.messages(QStringLiteral("app")).size();
    app.act(QStringLiteral("app.compliance"));
    ASSERT_TRUE(test::compliance_settled(app));
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).size(), before + 1);
    EXPECT_EQ(issues(), 1);
}

// Re-check writes the result on a worker while the tray and the window read it.
TEST(HubCompliance, RecheckOnAWorkerWhileTheTrayReadsTheResult) {
    HubRig rig(u"hipaa");
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    std::atomic<bool> done{false};
    std::thread recheck([&] {
        for (int i = 0; i < 150; ++i) {
            app.run_compliance_checks(true);
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads == 0) {
        EXPECT_TRUE(app.compliance_line().startsWith(QStringLiteral("Compliance: ")));
        ++reads;
    }
    recheck.join();
    EXPECT_EQ(app.compliance_line(), QStringLiteral("Compliance: ") + app.compliance()->summary());
}

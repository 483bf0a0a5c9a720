#include "app/action_table.h"

#include "app/hub_app.h"
#include "core/job_runner.h"
#include "features/tessal/setup_check.h"
#include "hub_rig.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "ui/action_entry.h"
#include "ui/detect_answer.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace std::chrono_literals;
using namespace tessal;
using test::HubRig;

TEST(HubActions, EditorToolsAnswerThroughDone) {
    HubRig rig;
    auto& app = rig.start();
    std::mutex mutex;
    std::map<QString, QVariant> results;
    for (const char* key : {"editor.check_setup", "editor.detect", "editor.probe"}) {
        ui::ActionArgs args;
        args.done = [&, key = QString::fromUtf8(key)](QVariant value) {
            std::lock_guard lock(mutex);
            results[key] = std::move(value);
        };
        EXPECT_EQ(app.act(QString::fromUtf8(key), args), std::nullopt) << key;
        ASSERT_TRUE(test::eventually([&] {
            std::lock_guard lock(mutex);
            return results.count(QString::fromUtf8(key)) == 1;
        }, 10s)) << key;
    }
    const QVariantMap setup = results.at(QStringLiteral("editor.check_setup")).toMap();
    const QString summary = setup.value(QStringLiteral("summary")).toString();
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_EQ(setup.value(QStringLiteral("lines")).toStringList().size(),
              setup.value(QStringLiteral("levels")).toStringList().size());
    const QStringList logged = rig.logs.messages(QStringLiteral("app"));
    EXPECT_TRUE(logged.contains(QStringLiteral("setup check: ") + summary));
    EXPECT_FALSE(features::setup_check::is_item_log(QStringLiteral("setup check: ") + summary));
    // Each finding is in the log, told from the summary (the dashboard shows the summary alone).
    for (const QString& line : setup.value(QStringLiteral("lines")).toStringList()) {
        EXPECT_TRUE(logged.contains(QStringLiteral("setup check: ") + line)) << line.toStdString();
        EXPECT_TRUE(features::setup_check::is_item_log(QStringLiteral("setup check: ") + line)) << line.toStdString();
    }
    EXPECT_TRUE(results.at(QStringLiteral("editor.detect")).canConvert<features::DetectResult>());
    EXPECT_FALSE(results.at(QStringLiteral("editor.probe")).toStringList().isEmpty());
}

// A tool whose short job the runner refuses still answers done, at once and
// with why it did not run.
TEST(HubActions, AnEditorToolTheRunnerRefusesOrDropsAnswersWhy) {
    HubRig rig;
    auto& app = rig.start();
    test::Gate gate;
    // The pipeline lane runs a long job, and a short one waits behind it.
    ASSERT_TRUE(app.jobs()->submit(QStringLiteral("held"), [&] { gate.pass(); }));
    ASSERT_TRUE(gate.arrived(1));
    ASSERT_TRUE(app.jobs()->submit(QStringLiteral("waiting"), [] {}, core::JobKind::Short));
    std::mutex mutex;
    std::map<QString, QVariant> results;
    const auto args = [&](const QString& key) {
        ui::ActionArgs a;
        a.done = [&, key](QVariant value) {
            std::lock_guard lock(mutex);
            results[key] = std::move(value);
        };
        return a;
    };
    for (const char* key : {"editor.test_read", "editor.detect", "editor.probe", "editor.check_setup"}) {
        EXPECT_EQ(app.act(QString::fromUtf8(key), args(QString::fromUtf8(key))), false) << key;
        std::lock_guard lock(mutex);
        ASSERT_EQ(results.count(QString::fromUtf8(key)), 1u) << key << ": answered at once";
        EXPECT_EQ(ui::failure_of(results.at(QString::fromUtf8(key))), QString::fromUtf16(ui::TOOL_BUSY_TEXT)) << key;
    }
    gate.open();
}

/*
 * Exercises an update controller end to end on a simulated desktop, with a temporary folder as the
 * install and a second one as the update share. A test publishes a signed release, starts the
 * controller and asks for a check; the checker works on its own thread and posts its results back,
 * so the test must pump Qt events before it sees toasts, tray rebuilds or audit entries. Applying
 * swaps the executable on disk and requests an exit, and only a later restart_into call launches
 * anything, once the controller has been stopped. The last tests cover a stuck checker thread and
 * a new executable that will not start.
 */
#include "app/update_controller.h"

#include "core/crypto.h"
#include "core/ed25519.h"
#include "core/json_text.h"
#include "platform/sim/desktop.h"
#include "platform/sim/files.h"
#include "platform/sim/processes.h"
#include "platform/sim/system.h"
#include "support/file_bytes.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/openssl_ed25519.h"
#include "support/recording_notifier.h"
#include "support/update_release.h"
#include "support/update_test_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tessal;
using Json = nlohmann::ordered_json;

namespace {

using test::hex_sha;

// Tests tell which build lies at a path by comparing its bytes with these two values, so the two
// must stay different.
const QByteArray kNewExe = "the new build";
const QByteArray kOldExe = "the running build";

struct Audited {
    QString event;
    Json fields;
};

// Gives each test its own folders, desktop, notifier and controller. The callbacks handed to the
// controller capture the fixture, so the controller must not call them after the fixture is gone.
class UpdateControllerTest : public ::testing::Test {
protected:
    // Posted events need a QCoreApplication, and a process may have only one, so an existing one
    // is reused. Qt keeps references to argc and argv for the life of the application, which is
    // why they are static too.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "app_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void SetUp() override {
        folder_ = root_.filePath("app");
        share_ = root_.filePath("share");
        test::write_bytes(folder_ + "/TessalHub.exe", kOldExe);
        QDir().mkpath(share_);
        // The simulated system has to name the installed file as the running program before the
        // controller is built on it.
        desk_.scripted_environment().set_executable_path((folder_ + "/TessalHub.exe").toStdU16String());
        controller_ = std::make_unique<app::UpdateController>(desk_.os(), notifier_, [this](const QString& e, const Json& f) {
            audited_.push_back({e, f});
        });
        controller_->rebuild_tray = [this] { ++rebuilds_; };
        controller_->request_exit = [this] { ++exits_; };
    }
    // Ends the controller while every other member still exists. Left to the destructor, log_
    // would go first, since it is declared after controller_.
    void TearDown() override { controller_.reset(); }

    // Describes a packaged personal install that reads its updates from share_. Passing false for
    // installed is how tests get a controller without a checker.
    app::UpdateSetup setup(bool installed = true) const {
        app::UpdateSetup s;
        s.packaged = true;
        s.installed = installed;
        s.manifest_value = QUrl::fromLocalFile(share_).toString();
        s.edition = core::Edition::Personal;
        s.install_folder = folder_;
        s.keys = {{"primary", core::ed25519::public_key(test::primary_test_seed())}};
        // An hour is far beyond the 5 seconds settles waits, so the checks seen in these tests
        // come from check_for_update and not from the timer.
        s.first_delay_s = 3600;
        return s;
    }
    // Puts the manifest, its signature and the zip on the share. The default 1.3.28 is one step
    // above the running 1.3.27, so it counts as newer. Call it before the check that should find
    // it.
    void publish(const QString& version = "1.3.28") {
        const test::Release release = test::personal_release(version, kNewExe);
        test::write_bytes(share_ + "/hub-latest-personal.json", release.manifest);
        test::write_bytes(share_ + "/hub-latest-personal.json.sig", release.signature);
        test::write_bytes(share_ + "/TessalHub.zip", release.zip);
    }
    // Runs posted handlers until pred holds.
    template <class Pred>
    bool settles(Pred pred) {
        // Events are pumped before each look at pred and on the test's own thread, so the handlers
        // change the fixture's counters and lists here and pred can read them without a lock.
        return test::eventually([&] {
            QCoreApplication::processEvents();
            return pred();
        }, std::chrono::seconds(5));
    }
    std::vector<test::RecordingNotifier::Message> toasts() const { return notifier_->messages(); }
    // Looks through the whole history for an exact title, so a toast from an earlier step also
    // counts. Tests that care about the latest one use toasts().back().
    bool toasted(const QString& title) const {
        for (const auto& m : toasts()) {
            if (m.title == title) {
                return true;
            }
        }
        return false;
    }

    // Declared first and so destroyed last: the folders are removed only after the members that
    // may use them.
    QTemporaryDir root_;
    QString folder_;
    QString share_;
    platform::sim::Desktop desk_;
    std::shared_ptr<test::RecordingNotifier> notifier_ = std::make_shared<test::RecordingNotifier>();
    std::vector<Audited> audited_;
    int rebuilds_ = 0;
    int exits_ = 0;
    std::unique_ptr<app::UpdateController> controller_;
    test::LogCapture log_;
};

}  // namespace

TEST_F(UpdateControllerTest, WithoutACheckerThereAreNoRowsAndAManualCheckExplains) {
    controller_->start(setup(false));
    EXPECT_EQ(controller_->checker(), nullptr);
    EXPECT_EQ(controller_->update_facts().stop, core::UpdateStop::NotInstalled);
    EXPECT_TRUE(controller_->menu_items().empty());
    const QVariantMap state = controller_->update_state();
    // On a const map, [] returns an invalid QVariant for an absent key, so these three checks hold
    // both for empty values and for keys that are left out.
    EXPECT_FALSE(state["enabled"].toBool());
    EXPECT_EQ(state["status"].toString(), "");
    EXPECT_TRUE(state["ready"].isNull());
    controller_->check_for_update();
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].title, "Updates");
    EXPECT_EQ(toasts()[0].text, "This copy does not update itself. Set [Update] ManifestUrl to your private update "
                                "folder, or install new builds by hand.");
    EXPECT_EQ(toasts()[0].level, "info");

    // A second controller on the same notifier, so its toast lands at the back of the same list.
    // Only the edition differs in its setup, and that alone changes the advice given.
    app::UpdateController secure(desk_.os(), notifier_, {});
    app::UpdateSetup s = setup(false);
    s.edition = core::Edition::Hipaa;
    secure.start(s);
    secure.check_for_update();
    EXPECT_EQ(toasts().back().text, "This copy does not update itself. Download the latest Tessal Hub from "
                                    "tessal.ai/download.");
}

// The announcement is made inside start and needs no checker: this setup is not installed, yet the
// toast and the audit entry are there without pumping events.
TEST_F(UpdateControllerTest, AnnouncesTheUpdateItStartedFrom) {
    app::UpdateSetup s = setup(false);
    s.updated_from = "1.3.26";
    controller_->start(s);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].title, "Tessal Hub updated to 1.3.27");
    EXPECT_EQ(toasts()[0].text, "Was 1.3.26. Your settings are unchanged.");
    EXPECT_EQ(toasts()[0].level, "ok");
    ASSERT_EQ(audited_.size(), 1u);
    EXPECT_EQ(audited_[0].event, "update_applied");
    EXPECT_EQ(audited_[0].fields, Json({{"from_version", "1.3.26"}}));
}

TEST_F(UpdateControllerTest, ManualCheckStagesAnnouncesOnceAndApplyRestartsIntoTheNewExe) {
    publish();
    controller_->start(setup());
    ASSERT_NE(controller_->checker(), nullptr);
    EXPECT_EQ(controller_->menu_items(), (std::vector<app::UpdateRow>{{"Check for updates", "app.update_check"}}));
    EXPECT_EQ(controller_->update_state()["status"].toString(), "not checked yet");
    controller_->check_for_update();
    // Read without pumping events: the first toast is raised within the check_for_update call,
    // before the checker has reported back.
    EXPECT_EQ(toasts()[0].title, "Checking for updates");
    EXPECT_EQ(toasts()[0].text, "Looking for a newer Tessal Hub at your private update address.");
    ASSERT_TRUE(settles([&] { return toasted("Tessal Hub 1.3.28 is ready"); }));
    // A lower bound only, as the test does not fix how often the tray is rebuilt on the way to
    // ready.
    EXPECT_GE(rebuilds_, 1);
    EXPECT_EQ(controller_->menu_items(),
              (std::vector<app::UpdateRow>{{"Restart to update to 1.3.28", "app.update_apply"}}));
    EXPECT_EQ(controller_->update_state()["ready"].toString(), "1.3.28");
    ASSERT_EQ(audited_.size(), 1u);
    EXPECT_EQ(audited_[0].event, "update_ready");
    EXPECT_EQ(audited_[0].fields, Json({{"to_version", "1.3.28"}}));
    // The ready status of a manual check shows no second toast; a repeat
    // announcement only rebuilds the tray.
    controller_->on_update_ready("1.3.28");
    QCoreApplication::processEvents();
    // "Updates" is the title a manual check's status toast carries, so its absence shows that the
    // ready toast was the only answer. The audit list likewise keeps its single update_ready entry
    // after the repeat.
    EXPECT_FALSE(toasted("Updates"));
    EXPECT_EQ(audited_.size(), 1u);

    // By the time the exit is requested the new build already lies under the installed name, so
    // the restart target is the same path as before with other contents.
    controller_->apply_update();
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(controller_->restart_target(), folder_ + "/TessalHub.exe");
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kNewExe);
    EXPECT_EQ(audited_.back().event, "update_restart");
    EXPECT_EQ(audited_.back().fields, Json({{"to_version", "1.3.28"}}));

    controller_->stop();
    ASSERT_TRUE(app::restart_into(desk_.os(), controller_->restart_target()));
    const auto launches = desk_.processes().launches();
    ASSERT_EQ(launches.size(), 1u);
    // The new process is told which version it replaces, 1.3.27, the kind of value that
    // updated_from carries in the announcement test.
    EXPECT_EQ(launches[0].argv, (std::vector<std::u16string>{QDir::toNativeSeparators(folder_ + "/TessalHub.exe").toStdU16String(),
                                                              u"--updated-from", u"1.3.27"}));
    EXPECT_TRUE(log_.messages("update").contains("restarting into TessalHub.exe after the update"));
}

TEST_F(UpdateControllerTest, AFailedApplyWarnsAndOffersTheCheckAgain) {
    publish();
    controller_->start(setup());
    controller_->check_for_update();
    // ready_version can be set before the posted handler has run. Waiting for a rebuild as well
    // keeps that late handler from being counted as the rebuild the failed apply must cause.
    ASSERT_TRUE(settles([&] { return controller_->checker()->ready_version().has_value() && rebuilds_ > 0; }));
    // Changes the staged file after it passed verification. Applying compares it again, so the
    // swap is refused and the old build stays in place.
    test::write_bytes(folder_ + "/TessalHub.update.exe", "edited after the check");
    const int rebuilds = rebuilds_;
    controller_->apply_update();
    EXPECT_EQ(exits_, 0);
    EXPECT_EQ(controller_->restart_target(), "");
    EXPECT_EQ(test::read_bytes(folder_ + "/TessalHub.exe"), kOldExe);
    EXPECT_EQ(toasts().back().title, "Update not applied");
    EXPECT_EQ(toasts().back().text, "staged exe changed on disk since it was verified; discarded. Tessal Hub keeps "
                                    "running the current version and will try again later.");
    EXPECT_EQ(toasts().back().level, "warn");
    EXPECT_GT(rebuilds_, rebuilds);
    EXPECT_EQ(controller_->menu_items(), (std::vector<app::UpdateRow>{{"Check for updates", "app.update_check"}}));
    EXPECT_TRUE(log_.messages("update").contains(
        "update not applied: staged exe changed on disk since it was verified; discarded"));
    // Nothing ready: applying again does nothing.
    controller_->apply_update();
    EXPECT_EQ(toasts().back().title, "Update not applied");
}

// Nothing is published and no events are pumped: start itself finds the staged pair and announces
// it.
TEST_F(UpdateControllerTest, AStagedUpdateFoundAtStartIsReadyAtOnce) {
    test::write_bytes(folder_ + "/TessalHub.update.exe", kNewExe);
    // The staged executable is described by a JSON file beside it, whose exeSha256 is the hash of
    // the executable's bytes. Version 1.4 has two parts and still ranks above 1.3.27.
    test::write_bytes(folder_ + "/TessalHub.update.json",
          QByteArray::fromStdString(core::json_text(Json{{"version", "1.4"}, {"exeSha256", hex_sha(kNewExe).toStdString()}})));
    controller_->start(setup());
    EXPECT_TRUE(toasted("Tessal Hub 1.4 is ready"));
    EXPECT_EQ(controller_->update_state()["status"].toString(), "1.4 is ready");
    EXPECT_EQ(controller_->menu_items().at(0).action, "app.update_apply");
}

// The share is left empty, so the manual check ends in a status and not in a ready version.
TEST_F(UpdateControllerTest, AManualCheckShowsItsStatus) {
    controller_->start(setup());
    controller_->check_for_update();
    ASSERT_TRUE(settles([&] { return toasted("Updates"); }));
    EXPECT_EQ(toasts().back().text, "No update found at your private update address");
    EXPECT_EQ(toasts().back().level, "ok");
    // Passing true raises a warning toast without a new manual check. The text gets a capital
    // first letter and lower case after it, so "TLS: Bad Certificate" becomes "tls: bad
    // certificate".
    controller_->on_update_status("check failed: TLS: Bad Certificate", true);
    EXPECT_EQ(toasts().back().text, "Check failed: tls: bad certificate");
    EXPECT_EQ(toasts().back().level, "warn");
    const std::size_t count = toasts().size();
    // With false and no manual check waiting for its answer, the status changes without a toast,
    // so the count stays the same.
    controller_->on_update_status("up to date (1.3.27)", false);
    EXPECT_EQ(toasts().size(), count);
    // Long status text is cut for the toast: 300 characters come back as 200.
    EXPECT_EQ(app::status_toast_text(QString(300, 'x')).size(), 200);
}

namespace {

// A server that never answers and a transfer that ignores the stop flag.
class StuckOpener final : public core::UpdateOpener {
public:
    // Raises entered_ before it blocks, so a test can tell that the checker thread is inside the
    // transfer. The wait tests released_, so a release that comes first is not missed and a
    // spurious wake-up does not end it.
    void fetch(const QString&, const core::BodySink&, const std::atomic<bool>&) override {
        entered_ = true;
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
    }
    void release() {
        {
            // The flag is set under the mutex the waiter holds while testing it; otherwise the
            // notification could fall between its test and its sleep and be lost.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }
    // Atomic because the checker thread sets it while the test thread polls it without the mutex.
    std::atomic<bool> entered_{false};

private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

}  // namespace

// A checker thread that misses its stop deadline still holds the controller's
// callbacks: stop says so, so the shutdown keeps the controller alive.
TEST_F(UpdateControllerTest, StopSaysWhenTheCheckerThreadMissedItsDeadline) {
    auto opener = std::make_shared<StuckOpener>();
    app::UpdateSetup s = setup();
    s.opener = opener;
    s.manifest_value = QStringLiteral("https://updates.example.org/share");
    controller_->start(s);
    ASSERT_TRUE(controller_->checker());
    controller_->check_for_update();
    // Stopping before the thread is inside fetch could find it idle and succeed, which would
    // defeat the test.
    ASSERT_TRUE(test::eventually([&] { return opener->entered_.load(); }));
    EXPECT_FALSE(controller_->stop(0.05));
    // As the shutdown does: the thread may still post to the controller, so
    // it is kept to the end of the process, without this fixture's handlers.
    controller_->rebuild_tray = nullptr;
    controller_->request_exit = nullptr;
    // The vector is allocated and never deleted, so the kept controller is not destroyed during
    // static cleanup while its thread might still run.
    static auto* const kept = new std::vector<std::unique_ptr<app::UpdateController>>;
    kept->push_back(std::move(controller_));
    // Only now may the blocked thread go on, when the controller it can post to has its permanent
    // owner.
    opener->release();

    auto quiet = std::make_unique<app::UpdateController>(desk_.os(), notifier_, nullptr);
    quiet->start(setup());
    // The first check is still an hour away, so ending within 10 seconds shows that stop does not
    // sit out that delay.
    EXPECT_TRUE(quiet->stop(10.0)) << "an idle checker ends at once";
}

// The new executable that does not start leaves the user with the previous
// one back in its place, running, and a box that says so.
TEST_F(UpdateControllerTest, ANewExeThatDoesNotStartStartsThePreviousOneAndSaysSo) {
    publish();
    controller_->start(setup());
    controller_->check_for_update();
    ASSERT_TRUE(settles([&] { return toasted("Tessal Hub 1.3.28 is ready"); }));
    controller_->apply_update();
    ASSERT_EQ(exits_, 1);
    // The path where applying set the old build aside, which restart_into needs as its way back.
    const QString previous = controller_->restart_fallback();
    ASSERT_FALSE(previous.isEmpty());
    EXPECT_EQ(test::read_bytes(previous), kOldExe);
    controller_->stop();

    // Only the next start fails, so the new build's launch is refused and the one after it, the
    // previous build's, succeeds. Refused starts are not listed in launches, hence one entry.
    desk_.processes().fail_starts(1);
    // False means that the new build did not start, even though the previous one is now running.
    EXPECT_FALSE(app::restart_into(desk_.os(), controller_->restart_target(), previous));
    const auto launches = desk_.processes().launches();
    ASSERT_EQ(launches.size(), 1u);
    const QString installed = folder_ + "/TessalHub.exe";
    // The old build runs from its installed path again, and without --updated-from, since no
    // update took place.
    EXPECT_EQ(launches[0].argv, std::vector<std::u16string>{QDir::toNativeSeparators(installed).toStdU16String()});
    // The install folder is as before the update: the next sign-in and a
    // later hand-over start the version that runs.
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase),
              (QStringList{"edition.txt", "TessalHub.exe", "version.txt"}));
    EXPECT_EQ(test::read_bytes(installed), kOldExe);
    EXPECT_EQ(test::read_bytes(folder_ + "/version.txt"), "1.3.27\n");
    const auto boxes = desk_.message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(QString::fromStdU16String(boxes[0].text).contains("The previous version (1.3.27) was started instead"))
        << QString::fromStdU16String(boxes[0].text).toStdString();
}

// A new executable held open by another process cannot be replaced: the
// previous copy then starts where it was set aside.
TEST_F(UpdateControllerTest, APreviousCopyThatCannotGoBackStartsWhereItLies) {
    publish();
    controller_->start(setup());
    controller_->check_for_update();
    ASSERT_TRUE(settles([&] { return toasted("Tessal Hub 1.3.28 is ready"); }));
    controller_->apply_update();
    controller_->stop();
    const QString previous = controller_->restart_fallback();
    const QString installed = folder_ + "/TessalHub.exe";
    // Locked only after apply_update, which has to replace this very file itself.
    desk_.files().lock(QDir::toNativeSeparators(installed).toStdU16String());

    desk_.processes().fail_starts(1);
    EXPECT_FALSE(app::restart_into(desk_.os(), controller_->restart_target(), previous));
    const auto launches = desk_.processes().launches();
    ASSERT_EQ(launches.size(), 1u);
    // With the installed name blocked, the launch uses the set-aside path directly.
    EXPECT_EQ(launches[0].argv, std::vector<std::u16string>{QDir::toNativeSeparators(previous).toStdU16String()});
    EXPECT_EQ(test::read_bytes(previous), kOldExe);
    // The new build still occupies the installed name, so version.txt goes on naming 1.3.28,
    // unlike in the test where the old one was put back.
    EXPECT_EQ(test::read_bytes(folder_ + "/version.txt"), "1.3.28\n");
    // Matches up to the colon only, leaving out the reason that follows it, and expects the
    // failure to be logged once.
    EXPECT_EQ(log_.messages("update").filter("could not put " + QFileInfo(previous).fileName() + " back as TessalHub.exe: ").size(), 1);
}

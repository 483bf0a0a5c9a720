#include "app/hub_app.h"
#include "app/hub_factories.h"
#include "app/pacs_detector.h"
#include "app/stall_monitor.h"
#include "app/update_controller.h"
#include "core/audit_trail.h"
#include "core/clipboard.h"
#include "core/compliance.h"
#include "core/config.h"
#include "core/ed25519.h"
#include "core/edition.h"
#include "core/hotkeys.h"
#include "core/job_runner.h"
#include "core/updater.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/pipelines.h"
#include "fake_editions.h"
#include "features/orbell/pace_stamp.h"
#include "features/orbell/pace_state.h"
#include "features/orbell/pace_tracker.h"
#include "hub_rig.h"
#include "recording_round_trip.h"
#include "platform/clipboard.h"
#include "platform/sim/processes.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/message_loop.h"
#include "powerscribe/process_source.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/ps_state.h"
#include "powerscribe/watcher.h"
#include "support/eventually.h"
#include "support/loopback_probe.h"
#include "support/qt_print.h"
#include "support/thread_names.h"
#include "support/update_release.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <mutex>
#include <thread>

using namespace tessal;
using tessal::test::HubRig;

namespace {

std::vector<test::RecordingNotifier::Message> toasts(const HubRig& rig) {
    std::vector<test::RecordingNotifier::Message> out;
    for (const auto& m : rig.ui.notifier->messages()) {
        if (m.op == u"notify") {
            out.push_back(m);
        }
    }
    return out;
}

// The watcher's side of the fan-in: the event announced from a thread of its own.
void announce_from_thread(app::HubApp& app, const ps::PSEvent& event) {
    std::thread watcher([&] { app.on_ps_event_any_thread(event, ps::PSState{}); });
    watcher.join();
}

// Runs the GUI thread's queued calls until `done` holds (or the budget ends).
template <class Pred>
bool on_gui_thread_until(Pred done) {
    return test::eventually([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ps::PSEvent class_event(ps::EventKind kind, const QStringList& accessions, double ts, const QString& origin = {}) {
    ps::PSEvent event;
    event.kind = kind;
    event.accessions = accessions;
    event.ts = ts;
    event.source = QStringLiteral("ps360app");
    event.product = ps::Product::ps360;
    event.origin = origin;
    return event;
}

int audited(app::HubApp& app, const char* event) {
    return static_cast<int>(test::audit_events(app, event).size());
}

}  // namespace

// A file broken or gone while the program runs must not switch the audit
// trail, the wipe, the policy and the keys back to the shipped defaults.
struct LostFileCase {
    const char* name;
    void (*spoil)(const QString& ini);
    const char* reason;
};

const LostFileCase kLostFiles[] = {
    {"broken",
     [](const QString& ini) {
         QFile file(ini);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write("[Privacy]\r\nAuditTrail = off\r\n[Privacy]\r\nClipboardPolicy = allow\r\n");
     },
     "duplicate section at line 3"},
    {"missing", [](const QString& ini) { ASSERT_TRUE(QFile::remove(ini)); }, "the file is missing"},
};

class HubReloadOfALostFile : public testing::TestWithParam<LostFileCase> {};

TEST_P(HubReloadOfALostFile, KeepsThePreviousSettingsAndSaysSo) {
    HubRig rig;
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("15"));
    rig.set("Privacy", "ClipboardPolicy", QStringLiteral("block"));
    auto& app = rig.start();
    ASSERT_TRUE(app.audit()->enabled());
    GetParam().spoil(rig.ini_path());
    const auto before = toasts(rig).size();
    app.reload_settings();

    EXPECT_TRUE(app.audit()->enabled());
    EXPECT_EQ(app.cfg()->value(u"Privacy", u"ClipboardClearDelay"), QStringLiteral("15"));
    EXPECT_EQ(app.cfg()->value(u"Privacy", u"ClipboardPolicy"), QStringLiteral("block"));
    const auto after = toasts(rig);
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().title, QStringLiteral("Settings not reloaded"));
    EXPECT_EQ(after.back().text, QStringLiteral("TessalHub.ini could not be read (%1). The previous settings stay in "
                                                "effect.")
                                     .arg(QString::fromLatin1(GetParam().reason)));
    EXPECT_EQ(after.back().level, QStringLiteral("warn"));
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("settings reloaded")));
}

INSTANTIATE_TEST_SUITE_P(Table, HubReloadOfALostFile, testing::ValuesIn(kLostFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A reload applies the file to what runs, says what waits for a restart and
// which keys could not be had; the watcher keeps its folders.
TEST(HubReload, AppliesTheFileToWhatRunsAndSaysWhatItCouldNot) {
    HubRig rig;
    auto* sync = new test::FakeAutoSync;
    app::HubFactories f;
    f.autosync = [sync](app::HubApp&) { return std::unique_ptr<features::AutoSync>(sync); };
    rig.desk.message_loop().refuse_hooks(true);  // no hook for a taken key to fall back on
    auto& app = rig.start(f);
    ASSERT_FALSE(app.audit()->enabled());
    const ps::PsDirs folders = app.watcher()->dirs();

    rig.set("PowerScribe", "AppLogDir", rig.dir.filePath(QStringLiteral("elsewhere")));
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    rig.set("Tessal", "AutoSync", QStringLiteral("on"));
    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F9"));
    rig.write_settings();
    rig.desk.message_loop().take_hotkey_elsewhere(0x0001 | 0x0002, 0x78);  // Alt+Ctrl+F9 is another program's
    const auto before = toasts(rig).size();
    EXPECT_EQ(app.act(QStringLiteral("app.reload")), std::nullopt);

    EXPECT_TRUE(app.audit()->enabled());
    EXPECT_TRUE(sync->enabled());
    EXPECT_EQ(app.watcher()->dirs(), folders) << "folders change at the next start";
    const auto after = toasts(rig);
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before].title, QStringLiteral("Log folder changed"));
    EXPECT_EQ(after[before].text, QStringLiteral("Log folder changes take effect after restart."));
    EXPECT_EQ(after[before].level, QStringLiteral("warn"));
    EXPECT_EQ(after[before + 1].title, QStringLiteral("Some hotkeys are unavailable"));
    const QString& text = after[before + 1].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not register: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+Alt+F9"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(". Another app may own them; pick different keys in TessalHub.ini and reload.")));
    EXPECT_EQ(after[before + 1].level, QStringLiteral("warn"));
    const QStringList lines = rig.logs.messages(QStringLiteral("app"));
    EXPECT_TRUE(lines.contains(QStringLiteral("log folder settings changed; restart required for the watcher")));
    EXPECT_EQ(lines.back(), QStringLiteral("settings reloaded"));
}

TEST(HubShutdown, TwiceLogsAndAuditsOnceAndNamesTheEnd) {
    HubRig rig;
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    auto& app = rig.start();
    app.shutdown();
    app.shutdown();
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("shutting down")).size(), 1);
    EXPECT_EQ(audited(app, "shutdown"), 1);
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("app")).contains(QStringLiteral("Tessal Hub exited")));
    EXPECT_FALSE(app.kept_alive());
    EXPECT_TRUE(rig.ui.calls.contains(QStringLiteral("shutdown window")) || !rig.ui.widgets);
}

// The watcher announces on its own thread; only the GUI thread acts on it.
TEST(HubFanIn, ALoginFromAnotherThreadRebuildsTheMenuOnTheGuiThread) {
    HubRig rig;
    auto& app = rig.start();
    rig.ui.widgets = true;
    const int builds = rig.ui.menu_builds;
    ps::PSEvent login;
    login.kind = ps::EventKind::login;
    login.ts = 1.0;
    const features::PaceState pace_before = app.tracker()->state();
    announce_from_thread(app, login);
    EXPECT_EQ(rig.ui.menu_builds, builds) << "nothing runs on the announcing thread";
    ASSERT_TRUE(on_gui_thread_until([&] { return rig.ui.menu_builds > builds; }));
    EXPECT_EQ(app.tracker()->state(), pace_before) << "a login is no case for the pace timer";
}

// A draft of report A, then a final announced on the watcher's thread: the
// tracker tells reports apart only by the key the application object makes
// (the fingerprint under its session key), and a final of a report opened as
// an existing one reconciles a draft it cannot match.
TEST(HubFanIn, AFinalReachesTheTrackerWithItsTimeKeyAndOrigin) {
    struct Case {
        const char* what;
        QStringList accessions;
        QString origin;
        bool converts_the_draft;
    };
    const Case cases[] = {
        {"the drafted report signed", {QStringLiteral("ACC-1")}, QString(), true},
        {"the drafted report, accessions in other case and order", {QStringLiteral(" acc-1 ")}, QString(), true},
        {"another report opened as an existing one", {QStringLiteral("ACC-2")}, QStringLiteral("open"), true},
        {"another report, new", {QStringLiteral("ACC-2")}, QStringLiteral("new"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubRig rig;
        auto& app = rig.start();
        const features::PaceTracker& tracker = *app.tracker();
        const double drafted = wall_seconds();
        announce_from_thread(app, class_event(ps::EventKind::draft, {QStringLiteral("ACC-1")}, drafted));
        ASSERT_TRUE(on_gui_thread_until([&] { return tracker.state().draft_count == 1; }));

        const double signed_at = drafted + 1.5;
        announce_from_thread(app, class_event(ps::EventKind::final, c.accessions, signed_at, c.origin));
        EXPECT_TRUE(tracker.state().last_final_event_at.isEmpty()) << "nothing runs on the announcing thread";
        ASSERT_TRUE(on_gui_thread_until([&] { return !tracker.state().last_final_event_at.isEmpty(); }));
        const features::PaceState& pace = tracker.state();
        EXPECT_EQ(pace.last_final_event_at, features::stamp_text(signed_at));
        EXPECT_EQ(pace.final_count, 1);
        EXPECT_EQ(pace.draft_count, c.converts_the_draft ? 0 : 1);
        EXPECT_EQ(pace.unresolved_draft_count, c.converts_the_draft ? 0 : 1);
        EXPECT_EQ(pace.completed, c.converts_the_draft ? 1 : 2);
    }
}

TEST(HubFanIn, ADraftWithAutomaticCountingOffIsDropped) {
    HubRig rig;
    auto& app = rig.start();
    features::PaceTracker& tracker = *app.tracker();
    tracker.set_options({.auto_count = false});
    const features::PaceState before = tracker.state();
    announce_from_thread(app, class_event(ps::EventKind::draft, {QStringLiteral("ACC-1")}, wall_seconds()));
    // A marker queued behind it: once it has run, so has the draft.
    bool marker = false;
    QMetaObject::invokeMethod(
        &rig.bridge, [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(on_gui_thread_until([&] { return marker; }));
    EXPECT_EQ(tracker.state(), before);

    tracker.set_options({.auto_count = true});
    announce_from_thread(app, class_event(ps::EventKind::draft, {QStringLiteral("ACC-1")}, wall_seconds()));
    EXPECT_TRUE(on_gui_thread_until([&] { return tracker.state().draft_count == 1; })) << "counting on again counts";
}

// A step that throws is logged and passed over: every later step still stops
// its object, and none of the program's threads outlives the shutdown.
TEST(HubShutdown, AThrowingStepIsLoggedAndEveryLaterStepStillRuns) {
    const QStringList before = test::thread_names();
    HubRig rig;
    const int port = test::free_port();
    rig.set("Tessal", "SyncServer", QStringLiteral("on"));
    rig.set("Tessal", "SyncPort", QString::number(port));
    auto* sync = new test::FakeAutoSync;
    sync->fail_stop = true;
    app::HubFactories f;
    f.autosync = [sync](app::HubApp&) { return std::unique_ptr<features::AutoSync>(sync); };
    rig.ui.widgets = true;
    auto& app = rig.start(f);
    ASSERT_TRUE(test::eventually([&] { return test::state_answers(port); }));
    ASSERT_TRUE(app.hotkeys()->is_running() && app.stall_monitor()->running() && app.jobs()->is_running());
    QFile::remove(app.tracker()->path());
    ASSERT_FALSE(QFile::exists(app.tracker()->path()));

    app.shutdown();

    const QStringList lines = rig.logs.messages(QStringLiteral("app"));
    EXPECT_TRUE(lines.contains(QStringLiteral("shutdown autosync failed: auto sync would not stop")));
    EXPECT_TRUE(sync->stopped);
    EXPECT_FALSE(app.hotkeys()->is_running());
    EXPECT_FALSE(app.stall_monitor()->running());
    EXPECT_TRUE(app.watcher()->join(0.0)) << "the watcher's thread has ended";
    EXPECT_FALSE(app.server());
    EXPECT_FALSE(test::accepts_connections(port));
    EXPECT_FALSE(app.jobs()->is_running());
    EXPECT_TRUE(QFile::exists(app.tracker()->path())) << "the tracker saved";
    const QStringList ui_steps = rig.ui.calls.filter(QRegularExpression(QStringLiteral("^(shutdown|hide)")));
    EXPECT_EQ(ui_steps, (QStringList{QStringLiteral("shutdown widget"), QStringLiteral("shutdown window"),
                                     QStringLiteral("hide tray")}));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QStringLiteral("Tessal Hub exited"));
    EXPECT_FALSE(app.kept_alive());
    EXPECT_TRUE(test::eventually([&] { return test::threads_added(before).isEmpty(); }))
        << test::threads_added(before).join(u',').toStdString();
}

namespace {

// An update server whose zip arrives in two halves: the second once the
// checker's stop is up or the test opens the way, whichever comes first.
using namespace std::chrono_literals;

class HalvedZipServer final : public core::UpdateOpener {
public:
    explicit HalvedZipServer(test::Release release) : release_(std::move(release)) {}
    void fetch(const QString& url, const core::BodySink& sink, const std::atomic<bool>& stop) override {
        if (url.endsWith(u".sig")) {
            sink(release_.signature);
            return;
        }
        if (url.endsWith(u".json")) {
            sink(release_.manifest);
            return;
        }
        const qsizetype half = release_.zip.size() / 2;
        if (!sink(QByteArrayView(release_.zip).first(half))) {
            return;
        }
        halfway = true;
        (void)test::eventually([&] { return stop.load() || open.load(); }, 5s);
        sink(QByteArrayView(release_.zip).sliced(half));
    }
    std::atomic<bool> halfway{false};
    std::atomic<bool> open{false};

private:
    test::Release release_;
};

}  // namespace

// A download half done when the program is asked to stop stages nothing: the
// checker is stopped before any other step, however long those steps take
// (here the autosync step lets the rest of the zip arrive and waits for the
// check to end).
TEST(HubShutdown, AnUpdateDownloadUnderWayAtTheStopStagesNothing) {
    HubRig rig;
    const QString folder = QDir(rig.dir.path()).filePath(QStringLiteral("app"));
    auto server = std::make_shared<HalvedZipServer>(test::personal_release(QStringLiteral("99.0.0"), "the new build"));
    auto* sync = new test::FakeAutoSync;
    app::HubFactories f;
    f.autosync = [sync](app::HubApp&) { return std::unique_ptr<features::AutoSync>(sync); };
    f.updates = [&](app::UpdateSetup& s) {
        s.packaged = true;
        s.installed = true;
        s.auto_update = true;
        s.install_folder = folder;
        s.manifest_value = QStringLiteral("https://updates.example.org/share");
        s.keys = {{"primary", core::ed25519::public_key(test::primary_test_seed())}};
        s.opener = server;
        s.first_delay_s = 0.0;
    };
    auto& app = rig.start(f);
    ASSERT_TRUE(app.updater() && app.updater()->checker());
    core::UpdateChecker& checker = *app.updater()->checker();
    const QString before = checker.last_status();
    sync->on_stop = [&] {
        server->open = true;
        (void)test::eventually([&] { return checker.last_status() != before; }, 5s);
    };
    ASSERT_TRUE(test::eventually([&] { return server->halfway.load(); }, 5s));

    app.shutdown();

    EXPECT_TRUE(sync->stopped);
    EXPECT_NE(checker.last_status(), before) << "the check ended within the shutdown";
    EXPECT_FALSE(QFile::exists(folder + u'/' + QString::fromUtf16(core::STAGED_EXE)));
    EXPECT_FALSE(QFile::exists(folder + u'/' + QString::fromUtf16(core::STAGED_INFO)));
    EXPECT_EQ(checker.ready_version(), std::nullopt);
    EXPECT_FALSE(app.kept_alive());
}

namespace {

// How a job came to be stuck, and the thread that shutdown must name.
struct StuckJob {
    const char* name;
    core::JobKind kind;
    bool round_trip;  // the round trip's own send, through its key
    const char* thread;
};

void PrintTo(const StuckJob& job, std::ostream* out) { *out << job.name; }

}  // namespace

class HubShutdownStuckJob : public ::testing::TestWithParam<StuckJob> {};

// A job blocked in an OS call on a window that never answers (the clipboard's
// owner, asked to render what it offered): shutdown gives the job runner its
// second, names the thread, keeps what the job uses, and the job ends cleanly
// once the window answers, even after the application object is gone.
TEST_P(HubShutdownStuckJob, ShutdownReturnsNamesTheThreadAndKeepsWhatItUses) {
    using namespace std::chrono_literals;
    const StuckJob& job = GetParam();
    const QStringList before = test::thread_names();
    HubRig rig;
    test::RecordingRoundTrip* round_trip = nullptr;
    app::HubFactories f;
    f.round_trip = [&round_trip](app::HubApp&) {
        auto recording = std::make_unique<test::RecordingRoundTrip>();
        round_trip = recording.get();
        return recording;
    };
    auto& app = rig.start(f);
    ASSERT_TRUE(round_trip);
    ASSERT_TRUE(rig.desk.clipboard().copy_stalled_text(0x77, u"stalled"));
    const std::shared_ptr<platform::Clipboard> clipboard = rig.desk.os().clipboard();
    core::Config* cfg = app.cfg();
    std::atomic<bool> finished{false};
    QString seen;
    const auto body = [clipboard, cfg, &finished, &seen] {
        if (clipboard->open(0)) {
            clipboard->get_data(platform::FORMAT_UNICODE_TEXT);
            clipboard->close();
        }
        seen = cfg->value(u"Tessal", u"SyncServer");  // what it uses after the hang is still there
        finished = true;
    };
    if (job.round_trip) {
        round_trip->on_send = body;
        const auto rows = app.hotkey_table();
        const auto key = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == u"tessal.round_trip"; });
        ASSERT_NE(key, rows.end());
        key->callback();  // as the hotkey's dispatcher calls it
    } else {
        ASSERT_TRUE(app.jobs()->submit(QStringLiteral("stuck"), body, job.kind));
    }
    ASSERT_TRUE(test::eventually([&] { return rig.desk.clipboard().renders_waiting() == 1; }));

    const auto started = std::chrono::steady_clock::now();
    app.shutdown();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1s) << "the job runner was given its second";
    EXPECT_LT(took, 3500ms) << "the other steps have nothing to wait for";
    EXPECT_TRUE(app.kept_alive());
    const QStringList lines = rig.logs.messages(QStringLiteral("app"));
    EXPECT_EQ(lines.filter(QStringLiteral("still running")),
              QStringList{QStringLiteral("shutdown jobs: %1 still running; its objects are kept").arg(QString::fromUtf8(job.thread))});
    EXPECT_EQ(lines.back(), QStringLiteral("Tessal Hub exited"));
    EXPECT_FALSE(finished);

    rig.app.reset();  // the tray application lets go of the object right after the shutdown
    rig.desk.clipboard().unstall();
    ASSERT_TRUE(test::eventually([&] { return finished.load(); }));
    EXPECT_EQ(seen, QStringLiteral("off"));
    EXPECT_TRUE(test::eventually([&] { return test::threads_added(before).isEmpty(); }))
        << test::threads_added(before).join(u',').toStdString();
    if (job.round_trip) {
        EXPECT_EQ(round_trip->calls(), QStringList{QStringLiteral("send")}) << "the round trip outlived the object";
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, HubShutdownStuckJob,
                         ::testing::Values(StuckJob{"long", core::JobKind::Long, false, "tessalhub-jobs"},
                                           StuckJob{"dictation", core::JobKind::Dictation, false, "tessalhub-jobs-dictation"},
                                           StuckJob{"bypass", core::JobKind::Bypass, false, "tessalhub-job-stuck"},
                                           StuckJob{"round_trip", core::JobKind::Long, true, "tessalhub-jobs"}),
                         [](const ::testing::TestParamInfo<StuckJob>& info) { return std::string(info.param.name); });

// What the UI build shows, by the two start-up switches and StartMinimized.
TEST(HubUiStart, ShowsTheTrayAlwaysAndTheWidgetAndWindowAsTheSettingsSay) {
    struct Case {
        const char* what;
        std::map<std::string, QString> settings;  // "Section.Key" -> value
        bool widget;
        bool window;
    };
    const Case cases[] = {
        {"defaults", {}, true, true},
        {"start minimized wins over the dashboard", {{"General.StartMinimized", QStringLiteral("on")}}, true, false},
        {"dashboard off", {{"General.ShowDashboardOnStart", QStringLiteral("off")}}, true, false},
        {"widget off", {{"Orbell.ShowWidgetOnStart", QStringLiteral("off")}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubRig rig;
        for (const auto& [name, value] : c.settings) {
            const auto dot = name.find('.');
            rig.set(name.substr(0, dot), name.substr(dot + 1), value);
        }
        rig.ui.widgets = true;
        rig.ui.pace_floating = false;
        rig.start();
        QStringList expected{QStringLiteral("build"), QStringLiteral("show tray")};
        if (c.widget) {
            expected << QStringLiteral("float") << QStringLiteral("show widget");
        }
        if (c.window) {
            expected << QStringLiteral("show window");
        }
        EXPECT_EQ(rig.ui.calls, expected);
        EXPECT_GT(rig.ui.menu_builds, 0) << "the tray has its menu";
    }
}

namespace {

int legacy_warnings(const HubRig& rig) {
    int n = 0;
    for (const auto& m : rig.ui.notifier->messages()) {
        n += m.title == u"Old helper apps are still running" ? 1 : 0;
    }
    return n;
}

}  // namespace

// The warning about the older tools comes once while they run, and again only
// after a poll found them gone and a later one found them back.
TEST(HubLegacyPoll, WarnsOnceAndAgainOnlyAfterTheOldToolsWereGone) {
    HubRig rig;
    auto tarvik = rig.desk.processes().add(platform::sim::ProcessSpec{u"Tarvik.exe", {}});
    auto& app = rig.start();
    ASSERT_EQ(legacy_warnings(rig), 1) << "the poll at UI start";
    const auto shown = toasts(rig);
    const auto warning = *std::find_if(shown.begin(), shown.end(),
                                       [](const auto& m) { return m.title == u"Old helper apps are still running"; });
    EXPECT_EQ(warning.text, QStringLiteral("tarvik.exe would claim the same hotkeys. Use 'Exit them for me' on the "
                                           "dashboard, or close them and remove TessalHotkey.ahk from Startup."));
    EXPECT_EQ(warning.level, QStringLiteral("warn"));
    EXPECT_EQ(app.legacy(), QStringList{QStringLiteral("tarvik.exe")});

    app.poll_legacy();
    EXPECT_EQ(legacy_warnings(rig), 1);

    rig.desk.processes().terminate(tarvik, 0);
    app.poll_legacy();
    EXPECT_TRUE(app.legacy().isEmpty());
    tarvik = rig.desk.processes().add(platform::sim::ProcessSpec{u"Tarvik.exe", {}});
    app.poll_legacy();
    EXPECT_EQ(legacy_warnings(rig), 2);
}

// A site chosen by the login module on its worker reaches the settings file
// and the tray menu on the GUI thread.
TEST(HubBridgeSlots, ASiteChangeFromAWorkerIsSavedAndRebuildsTheMenu) {
    HubRig rig;
    rig.ui.widgets = true;
    auto& app = rig.start();
    const int builds = rig.ui.menu_builds;
    std::thread worker([&] { emit rig.bridge.siteChanged(QStringLiteral("North")); });
    worker.join();
    ASSERT_TRUE(on_gui_thread_until([&] { return rig.ui.menu_builds > builds; }));
    EXPECT_EQ(app.cfg()->value(u"Sites", u"Current"), QStringLiteral("North"));
    QFile file(rig.ini_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\[Sites\\]\\s+Current\\s*=\\s*North"))))
        << text.toStdString();
}

// A viewer found running changes the PACS type: the keys follow it and the
// user is told once.
TEST(HubPacsPoll, ANewViewerIsAnnouncedOnceAndTheMenuRebuilt) {
    HubRig rig;
    rig.set("PACS", "Type", QStringLiteral("Auto"));
    rig.ui.widgets = true;
    app::HubFactories f;
    f.pacs = [](app::HubApp& app) {  // a fresh process list at every look
        return std::make_unique<app::PacsDetector>(app.os(), *app.cfg(), app.watcher(),
                                                   ps::process_table_names(app.os().processes()));
    };
    auto& app = rig.start(f);
    const QString before = app.pacs_type();
    rig.desk.processes().add(platform::sim::ProcessSpec{u"VeloxViewer.exe", {}});
    const int builds = rig.ui.menu_builds;
    app.poll_pacs();
    ASSERT_EQ(app.pacs_type(), QStringLiteral("velox")) << "was " << before.toStdString();
    EXPECT_GT(rig.ui.menu_builds, builds);
    app.poll_pacs();
    int tips = 0;
    for (const auto& m : rig.ui.notifier->messages()) {
        tips += m.op == u"tip" && m.text == u"PACS detected: Velox" ? 1 : 0;
    }
    EXPECT_EQ(tips, 1);
}

// Exit leaves the event loop with code 0 even while the floating pace widget
// would refuse a close.
TEST(HubExit, LeavesTheLoopWithZeroWhileTheWidgetFloats) {
    HubRig rig;
    rig.ui.widgets = true;
    rig.ui.pace_floating = true;
    auto& app = rig.start();
    ASSERT_TRUE(rig.ui.pace_visible);
    QTimer::singleShot(0, [&] { app.act(QStringLiteral("app.exit")); });
    QTimer stuck;  // ends a loop that nothing else ended, and dies with the test
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    stuck.start(2000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(app.quitting());
    EXPECT_TRUE(rig.ui.calls.contains(QStringLiteral("quitting")));
}

namespace {

std::optional<test::RecordingNotifier::Message> toast_titled(const HubRig& rig, const QString& title) {
    for (const auto& m : toasts(rig)) {
        if (m.title == title) {
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(HubNotices, StartedSaysWhatTheKeysDoAndLogsWhatRuns) {
    HubRig rig;
    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F"));
    rig.set("Hotkeys", "Reverse", QStringLiteral("Ctrl+Alt+R"));
    auto& app = rig.start();
    const auto running = toast_titled(rig, QStringLiteral("Tessal Hub (%1) is running").arg(core::label()));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->text, QStringLiteral("Ctrl+Alt+F sends the open report to Tessal AI, Ctrl+Alt+R pastes the "
                                            "polished report back. Right-click the tray icon for options."));
    EXPECT_EQ(running->level, QStringLiteral("ok"));
    EXPECT_FALSE(toast_titled(rig, QStringLiteral("Some hotkeys are unavailable")));
    int ok = 0;
    for (const auto& b : app.hotkeys()->bindings()) {
        ok += b.ok ? 1 : 0;
    }
    ASSERT_GT(ok, 0);
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).back(),
              QStringLiteral("started; PACS=sectra (%1); state server port=None; hotkeys ok=%2").arg(app.pacs()->detail()).arg(ok));
}

TEST(HubNotices, KeysTakenAtStartAreNamedInsteadOfTheRunningNote) {
    HubRig rig;
    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F9"));
    rig.desk.message_loop().take_hotkey_elsewhere(0x0001 | 0x0002, 0x78);
    rig.desk.message_loop().refuse_hooks(true);
    rig.start();
    const auto warning = toast_titled(rig, QStringLiteral("Some hotkeys are unavailable"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text.startsWith(QStringLiteral("Could not register: "))) << warning->text.toStdString();
    EXPECT_TRUE(warning->text.contains(QStringLiteral("Ctrl+Alt+F9")));
    EXPECT_TRUE(warning->text.endsWith(QStringLiteral(": Ctrl+Alt+F9. Another app (for example the old TessalHotkey.ahk "
                                                      "script) may own them. Close it and reload settings.")))
        << warning->text.toStdString();
    // The keys that need the hook are named with the hook, not blamed on another app.
    EXPECT_TRUE(warning->text.contains(QStringLiteral(
        ". These keys need the keyboard hook, and Windows refused it (error 5). Reload settings to try again.")))
        << warning->text.toStdString();
    EXPECT_EQ(warning->level, QStringLiteral("warn"));
    EXPECT_FALSE(toast_titled(rig, QStringLiteral("Tessal Hub (%1) is running").arg(core::label())));
    const QStringList failures = rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hotkey registration failures: "));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("tessal.forward Ctrl+Alt+F9 ("))) << failures[0].toStdString();
}

// Where compliance ships, start-up runs the checks and audits their outcome.
TEST(HubNotices, ComplianceAtStartIsAuditedWithItsCounts) {
    HubRig rig(u"hipaa");
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    const auto result = app.compliance();
    ASSERT_TRUE(result);
    const auto startups = test::audit_events(app, "startup");
    ASSERT_FALSE(startups.empty());
    const auto startup = &startups.back();
    const auto failing = result->failures();
    EXPECT_EQ(startup->value("outcome", std::string()), failing.empty() ? "ok" : "attention");
    EXPECT_EQ(startup->value("checks", -1), static_cast<int>(result->checks.size()));
    EXPECT_EQ(startup->value("failing", -1), static_cast<int>(failing.size()));
    EXPECT_EQ(startup->value("warnings", -1), static_cast<int>(result->warnings().size()));
    const auto attention = toast_titled(rig, QStringLiteral("Compliance check: attention needed"));
    EXPECT_EQ(attention.has_value(), !failing.empty());
    if (attention) {
        EXPECT_TRUE(attention->text.startsWith(failing.front().label));
        EXPECT_TRUE(attention->text.endsWith(QStringLiteral(". Open the Compliance page for details.")));
    }
}

// The start-up record cannot be written (a file stands where the audit folder
// belongs): the trail on disk still verifies, but start-up says the check fails.
TEST(HubNotices, AStartupRecordThatCannotBeWrittenFailsTheAuditCheck) {
    HubRig rig(u"hipaa");
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    QDir().mkpath(rig.data_dir());
    QFile blocker(QDir(rig.data_dir()).filePath(QStringLiteral("audit")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto& app = rig.start();
    // The first run, then the one the lost start-up record asks for.
    ASSERT_TRUE(test::compliance_settled(app));
    ASSERT_TRUE(test::compliance_settled(app));
    const auto result = app.compliance();
    ASSERT_TRUE(result);
    const auto failing = result->failures();
    const auto audit = std::find_if(failing.begin(), failing.end(), [](const core::Check& c) { return c.id == u"audit"; });
    ASSERT_NE(audit, failing.end());
    EXPECT_TRUE(audit->detail.startsWith(QStringLiteral("A record could not be written: "))) << audit->detail.toStdString();
    const auto attention = toast_titled(rig, QStringLiteral("Compliance check: attention needed"));
    ASSERT_TRUE(attention);
    EXPECT_TRUE(attention->text.contains(QStringLiteral("Audit trail"))) << attention->text.toStdString();
}

// The pace timer's saves never sync on the GUI thread: the application's
// tracker writes on a thread of its own, which shutdown joins once the last
// save is in the file.
TEST(HubShutdown, ThePaceSavesRunOnTheirOwnThreadAndTheLastOneLands) {
    // Each write notes the thread it ran on, so the test asks the save itself
    // and not the thread list (which a new thread joins only once named).
    struct Writes {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    auto writes = std::make_shared<Writes>();
    app::HubFactories factories;
    factories.tracker = [writes](app::HubApp& app) {
        auto tracker = std::make_unique<features::PaceTracker>(app.os());
        tracker->save_in_background([writes](const QByteArray& bytes, const QString& path) {
            {
                std::lock_guard lock(writes->mutex);
                writes->threads.push_back(std::this_thread::get_id());
            }
            return features::write_pace_state_bytes(bytes, path);
        });
        return tracker;
    };
    const QStringList before = test::thread_names();
    HubRig rig;
    auto& app = rig.start(std::move(factories));
    ASSERT_TRUE(app.tracker());
    app.tracker()->add_case();
    app.tracker()->add_case();
    app.shutdown();
    EXPECT_FALSE(test::threads_added(before).contains(QStringLiteral("orbell-save"))) << "joined by the shutdown";
    EXPECT_EQ(features::PaceState::load(app.tracker()->path()).completed, 2) << "the last save landed first";
    std::lock_guard lock(writes->mutex);
    ASSERT_FALSE(writes->threads.empty());
    for (const std::thread::id thread : writes->threads) {
        EXPECT_NE(thread, std::this_thread::get_id()) << "a save ran on the GUI thread";
    }
}

// Windows signs the user out a moment after a paste-back, whose clipboard
// hold still runs: the pace state is written before the wipe waits for that
// hold, and the whole shutdown ends well inside the session's end.
TEST(HubShutdown, ASignOutJustAfterAPasteBackSavesFirstAndEndsWithin2500Ms) {
    using namespace std::chrono_literals;
    struct Writes {
        std::mutex mutex;
        std::vector<bool> report_still_there;  // at each pace write
    };
    auto writes = std::make_shared<Writes>();
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("20"));
    auto* desk = &rig.desk;
    app::HubFactories factories;
    factories.tracker = [writes, desk](app::HubApp& app) {
        auto tracker = std::make_unique<features::PaceTracker>(app.os());
        tracker->save_in_background([writes, desk](const QByteArray& bytes, const QString& path) {
            {
                std::lock_guard lock(writes->mutex);
                writes->report_still_there.push_back(!desk->clipboard().formats().empty());
            }
            return features::write_pace_state_bytes(bytes, path);
        });
        return tracker;
    };
    auto& app = rig.start(std::move(factories));
    ASSERT_TRUE(app.janitor());
    ASSERT_TRUE(app.tracker());
    ASSERT_TRUE(rig.desk.clipboard().copy_text(0x77, u"REPORT-CANARY"));
    ASSERT_TRUE(app.janitor()->arm(QStringLiteral("reverse"),
                                   core::ClipboardMark::written(rig.desk.os().clipboard()->sequence_number())));
    { core::Lease paste(*app.clipboard(), features::LEASE_REVERSE, features::REVERSE_LEASE_HOLD_S); }
    app.tracker()->add_case();
    {
        std::lock_guard lock(writes->mutex);
        writes->report_still_there.clear();
    }

    const auto started = std::chrono::steady_clock::now();
    app.shutdown();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 2500ms);
    EXPECT_TRUE(rig.desk.clipboard().formats().empty()) << "the report is wiped all the same";
    EXPECT_EQ(features::PaceState::load(app.tracker()->path()).completed, 1);
    std::lock_guard lock(writes->mutex);
    ASSERT_FALSE(writes->report_still_there.empty());
    EXPECT_EQ(std::count(writes->report_still_there.begin(), writes->report_still_there.end(), false), 0)
        << "the pace state was written before the wipe";
}

// The tray line of the compliance result, as the menu shows it.
QString tray_compliance_row(const HubRig& rig) {
    for (const auto& section : rig.ui.menu) {
        for (const auto& row : section.rows) {
            if (row.label.startsWith(QStringLiteral("Compliance: "))) {
                return row.label;
            }
        }
    }
    return {};
}

// A record lost mid-session (audit.lock made unusable after start) must not
// leave the tray, the pages and the cached check calling the trail intact:
// the first lost record is told once and the checks run again off the GUI
// thread.
TEST(HubNotices, ARecordLostAfterStartReachesTheTrayLineAndIsToldOnce) {
    HubRig rig(u"hipaa");
    rig.ui.widgets = true;
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    const QString before = tray_compliance_row(rig);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains(QStringLiteral("failing"))) << before.toStdString();
    const QString lock = QDir(app.audit()->directory()).filePath(QStringLiteral("audit.lock"));
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkpath(lock));
    rig.ui.calls.clear();

    const auto told = [&] {
        std::vector<test::RecordingNotifier::Message> out;
        for (const auto& m : toasts(rig)) {
            if (m.text.startsWith(QStringLiteral("An audit record could not be written: "))) {
                out.push_back(m);
            }
        }
        return out;
    };
    std::thread worker([&] {
        app.audit_event(QStringLiteral("forward"), QStringLiteral("failed"), {{"reason", "no source window"}});
        app.audit_event(QStringLiteral("forward"), QStringLiteral("failed"), {{"reason", "no source window"}});
    });
    worker.join();
    ASSERT_TRUE(on_gui_thread_until([&] {
        return !told().empty() && !app.compliance_running() && tray_compliance_row(rig).contains(QStringLiteral("failing"));
    })) << tray_compliance_row(rig).toStdString();
    const auto messages = told();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("audit.lock"))) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].level, QStringLiteral("warn"));
    const auto failing = app.compliance()->failures();
    const auto audit = std::find_if(failing.begin(), failing.end(), [](const core::Check& c) { return c.id == u"audit"; });
    ASSERT_NE(audit, failing.end());
    EXPECT_TRUE(audit->detail.startsWith(QStringLiteral("A record could not be written: "))) << audit->detail.toStdString();
    EXPECT_TRUE(rig.ui.calls.contains(QStringLiteral("compliance changed")));

    app.audit_event(QStringLiteral("forward"), QStringLiteral("failed"), {{"reason", "no source window"}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::compliance_settled(app));
    EXPECT_EQ(told().size(), 1u) << "told once";
}

// A wipe hung on a clipboard owner that does not answer: the janitor step
// gives it its second, names its thread, keeps what it uses, and every later
// step still runs.
TEST(HubShutdown, AWipeHungOnItsOwnerIsNamedAndTheLaterStepsRun) {
    using namespace std::chrono_literals;
    const QStringList before = test::thread_names();
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("0.001"));
    auto& app = rig.start();
    ASSERT_TRUE(app.janitor());
    ASSERT_TRUE(rig.desk.clipboard().copy_text(0x77, u"REPORT-CANARY"));
    rig.desk.clipboard().hang_next_empty();
    ASSERT_TRUE(app.janitor()->arm(QStringLiteral("forward"),
                                   core::ClipboardMark::written(rig.desk.os().clipboard()->sequence_number())));
    ASSERT_TRUE(test::eventually([&] { return rig.desk.clipboard().empties_waiting() == 1; }));

    const auto started = std::chrono::steady_clock::now();
    app.shutdown();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3500ms);
    EXPECT_TRUE(app.kept_alive());
    const QStringList lines = rig.logs.messages(QStringLiteral("app"));
    EXPECT_EQ(lines.filter(QStringLiteral("still running")),
              QStringList{QStringLiteral("shutdown janitor: clipboard-janitor still running; its objects are kept")});
    EXPECT_EQ(lines.filter(QStringLiteral("shutdown ")).filter(QStringLiteral(" failed")), QStringList{});
    EXPECT_EQ(lines.back(), QStringLiteral("Tessal Hub exited"));
    EXPECT_FALSE(app.jobs()->is_running()) << "the job runner's step ran after it";

    rig.app.reset();
    rig.desk.clipboard().unstall();
    EXPECT_TRUE(test::eventually([&] { return test::threads_added(before).isEmpty(); }))
        << test::threads_added(before).join(u',').toStdString();
}

// Exit, an update's restart and the end of the session all leave through
// shutdown: a wipe still waiting for its delay is done on the way out.
TEST(HubShutdown, AWipeStillWaitingForItsDelayIsDoneOnTheWayOut) {
    HubRig rig;
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("20"));
    auto& app = rig.start();
    ASSERT_TRUE(app.janitor());
    ASSERT_TRUE(rig.desk.clipboard().copy_text(0x77, u"REPORT-CANARY"));
    ASSERT_TRUE(app.janitor()->arm(QStringLiteral("forward"),
                                   core::ClipboardMark::written(rig.desk.os().clipboard()->sequence_number())));
    app.shutdown();
    EXPECT_TRUE(rig.desk.clipboard().formats().empty());
    EXPECT_FALSE(app.kept_alive());
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("privacy")).contains(QStringLiteral("janitor: clipboard wiped (forward)")));
}

// The tray application's roads through run_gui on a simulated desktop, with
// the real widgets on the offscreen platform: the exit code of each, the
// boxes it shows, the single-instance mutex around the program it starts, and
// the log file ending with the road's last line.
#include "app/hub_app.h"
#include "app/pacs_detector.h"
#include "app/single_instance.h"
#include "app/tray_app.h"
#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/edition.h"
#include "core/install.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/updater.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "platform/sim/system.h"
#include "support/file_bytes.h"
#include "support/eventually.h"
#include "support/thread_names.h"
#include "support/ui_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tessal;

namespace {

QString version() { return QString::fromUtf16(core::APP_VERSION); }

std::u16string native(const QString& path) { return QDir::toNativeSeparators(path).toStdU16String(); }

const QByteArray kNewBuild = "the new build";

// One user's desktop with a scratch data folder (log, audit, install folder)
// and the program's executable wherever a road puts it.
class TrayRun : public test::UiTest {
public:
    explicit TrayRun(platform::sim::Desktop::Options options = {.virtual_time = false}) : desk(options) {
        auto& env = desk.scripted_environment();
        env.set_variable(u"TESSALHUB_DATA_DIR", dir.filePath(QStringLiteral("data")).toStdU16String());
        env.set_variable(u"LOCALAPPDATA", dir.filePath(QStringLiteral("local")).toStdU16String());
        env.set_variable(u"APPDATA", dir.filePath(QStringLiteral("roaming")).toStdU16String());
        env.set_variable(u"TESSALHUB_EDITION", u"personal");
        core::bind_environment(&desk.os().environment());
        desk.processes().when_started(QString::fromUtf16(core::EXE_NAME).toStdU16String(),
                                      [this](const platform::sim::Launch&) {
                                          held_at_launch.push_back(desk.system().mutex_held(app::MUTEX_NAME));
                                      });
    }

    void SetUp() override {
        UiTest::SetUp();
        core::reset_log();
        core::set_log_path(core::log_path(env()));
    }
    void TearDown() override {
        core::reset_log();
        UiTest::TearDown();
    }
    ~TrayRun() override { core::bind_environment(nullptr); }

    const platform::Environment& env() { return desk.os().environment(); }
    QString installed() { return core::installed_exe(env()); }

    // The settings file beside the executable: nothing starts the feed or
    // looks for PowerScribe outside the scratch folder, the audit trail is on.
    void place_exe(const QString& exe, const QString& auto_install = QStringLiteral("never")) {
        desk.scripted_environment().set_executable_path(exe.toStdU16String());
        test::write_bytes(exe, "the running build");
        const QString share = dir.filePath(QStringLiteral("share"));
        QDir().mkpath(share);
        QString ini = QStringLiteral("[General]\r\nAutoInstall = %1\r\nShowDashboardOnStart = off\r\n"
                                     "[Tessal]\r\nSyncServer = off\r\n[Privacy]\r\nAuditTrail = on\r\n"
                                     "[Update]\r\nManifestUrl = %2\r\n[PowerScribe]\r\n")
                          .arg(auto_install, QUrl::fromLocalFile(share).toString());
        for (const char* key : {"AppLogDir", "PacsLogDir", "PsOneLogDir"}) {
            ini += QStringLiteral("%1 = %2\r\n").arg(QLatin1String(key), dir.filePath(QLatin1String(key)));
        }
        test::write_bytes(QFileInfo(exe).absolutePath() + QStringLiteral("/TessalHub.ini"), ini.toUtf8());
    }
    void run_as_installed_copy() { place_exe(installed()); }
    QString download() { return dir.filePath(QStringLiteral("Downloads/TessalHub.exe")); }
    // A download beside an installed copy of this very version, of the edition
    // its record names (no record for a blank word).
    void run_from_downloads_beside_installed_copy(const QByteArray& edition = "personal",
                                                  const QByteArray& installed_bytes = "the installed build") {
        place_exe(download());
        test::write_bytes(installed(), installed_bytes);
        test::write_bytes(core::version_file(env()), version().toUtf8() + '\n');
        if (!edition.isEmpty()) {
            test::write_bytes(core::edition_file(env()), edition + '\n');
        }
    }
    // A verified newer build waits beside the installed one, as a check leaves it.
    void stage_update() {
        const QString folder = core::install_dir(env());
        test::write_bytes(folder + u'/' + QString::fromUtf16(core::STAGED_EXE), kNewBuild);
        nlohmann::ordered_json record;
        record["version"] = "99.0.0";
        record["exeSha256"] = core::sha256(kNewBuild).toHex().toStdString();
        test::write_bytes(folder + u'/' + QString::fromUtf16(core::STAGED_INFO), QByteArray::fromStdString(record.dump()));
    }

    // The next toolkit box that shows is noted and answered with the button
    // of that text, or closed when there is none.
    void answer_box(const QString& button) {
        auto* poll = new QTimer(&pollers);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            asked.push_back(QStringList{box->windowTitle(), box->text(), box->informativeText(),
                                        box->defaultButton() ? box->defaultButton()->text() : QString()});
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == button) {
                    b->click();
                    return;
                }
            }
            box->close();
        });
        poll->start(5);
    }

    // The log file's lines without their time stamps.
    QStringList log_lines() {
        QStringList out;
        if (!QFileInfo::exists(core::log_path(env()))) {
            return out;
        }
        const QString text = QString::fromUtf8(test::read_bytes(core::log_path(env())));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            out << line.mid(20);
        }
        return out;
    }
    int audited(const char* event) {
        int n = 0;
        for (const QString& file : core::audit_files(core::audit_dir(env()))) {
            for (const QByteArray& line : test::read_bytes(file).split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    n += nlohmann::json::parse(line.toStdString()).value("event", std::string()) == event ? 1 : 0;
                }
            }
        }
        return n;
    }

    int run(const QStringList& args, app::TrayRunOptions options = {}) {
        const int code = app::run_gui(desk.os(), args, std::move(options));
        EXPECT_FALSE(core::writer_running());
        return code;
    }

    QTemporaryDir dir;
    platform::sim::Desktop desk;
    // Whether the single-instance mutex was still open when each copy started.
    std::vector<bool> held_at_launch;
    // Title, text, informative text and default button of each box answered.
    std::vector<QStringList> asked;
    QObject pollers;
};

app::TrayRunOptions no_options() { return {}; }

// An executable's bytes around its edition marker, laid out as the resource
// compiler stores the marker file: a big-endian length, the word, a line feed.
QByteArray built_exe(core::Edition edition) {
    const QByteArray word = core::edition_name(edition).toUtf8() + '\n';
    return QByteArray("MZ program code ") + QByteArray(3, '\0') + char(word.size()) + word + " more code";
}

core::Edition another_edition() {
    return core::current_edition() == core::Edition::Hipaa ? core::Edition::Personal : core::Edition::Hipaa;
}

app::TrayRunOptions exit_once_running() {
    app::TrayRunOptions options;
    options.on_running = [](app::HubApp& hub) { hub.exit(); };
    return options;
}

// The PACS detector comes after the watcher, the jobs and the hotkeys.
app::TrayRunOptions failing_start() {
    app::TrayRunOptions options;
    options.factories.pacs = [](app::HubApp&) -> std::unique_ptr<app::PacsDetector> {
        throw std::runtime_error("no detector today");
    };
    return options;
}

app::TrayRunOptions apply_once_running() {
    app::TrayRunOptions options;
    options.on_running = [](app::HubApp& hub) { hub.apply_update(); };
    return options;
}

// What one road does and leaves.
struct Road {
    const char* name;
    std::function<void(TrayRun&)> arrange;
    std::function<app::TrayRunOptions()> options;
    int code;
    // The last line of the log file; nothing: the road writes no line.
    std::function<QString(TrayRun&)> last_line;
    // The arguments after the executable of the one program started, if any.
    std::optional<std::vector<std::u16string>> launched;
    // The shutdown's audit records.
    int shutdowns;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

}  // namespace

// Every return of the tray application leaves its last line in the file, and
// a copy it starts finds the single-instance mutex free.
class TrayRoads : public TrayRun, public ::testing::WithParamInterface<Road> {};

TEST_P(TrayRoads, EndWithTheirExitCodeAndTheirLastLineInTheFile) {
    const Road& road = GetParam();
    road.arrange(*this);
    const int code = run({}, road.options());
    EXPECT_EQ(code, road.code);

    const QStringList lines = log_lines();
    const QString last = road.last_line(*this);
    if (last.isEmpty()) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    } else {
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.back(), last) << lines.join(u'\n').toStdString();
    }

    const auto launches = desk.processes().launches();
    if (road.launched) {
        ASSERT_EQ(launches.size(), 1u);
        std::vector<std::u16string> argv{native(installed())};
        argv.insert(argv.end(), road.launched->begin(), road.launched->end());
        EXPECT_EQ(launches[0].argv, argv);
        EXPECT_EQ(launches[0].working_dir, native(core::install_dir(env())));
        EXPECT_EQ(held_at_launch, std::vector<bool>{false});
    } else {
        EXPECT_TRUE(launches.empty());
    }
    EXPECT_EQ(audited("shutdown"), road.shutdowns);
}

INSTANTIATE_TEST_SUITE_P(
    Tray, TrayRoads,
    ::testing::Values(
        Road{"AlreadyRunning",
             [](TrayRun& t) {
                 t.run_as_installed_copy();
                 t.desk.system().hold_mutex(app::MUTEX_NAME);
             },
             no_options, 1, [](TrayRun&) { return QString(); }, std::nullopt, 0},
        Road{"HandOver", [](TrayRun& t) { t.run_from_downloads_beside_installed_copy(); },
             no_options, 0,
             [](TrayRun& t) { return QStringLiteral("app: hand-over to %1: launched").arg(t.installed()); },
             std::vector<std::u16string>{}, 0},
        // Only to a copy of the same edition: another one, or a copy that
        // keeps no record of its edition, leaves this one running from here.
        Road{"NoHandOverToAnotherEdition", [](TrayRun& t) { t.run_from_downloads_beside_installed_copy("hipaa"); },
             exit_once_running, 0, [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt, 1},
        Road{"NoHandOverToACopyWithoutItsEdition", [](TrayRun& t) { t.run_from_downloads_beside_installed_copy(""); },
             exit_once_running, 0, [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt, 1},
        // A copy installed before the record was kept says its edition in
        // the marker built into it.
        Road{"HandOverToACopyWhoseExeNamesItsEdition",
             [](TrayRun& t) { t.run_from_downloads_beside_installed_copy("", built_exe(core::current_edition())); },
             no_options, 0,
             [](TrayRun& t) { return QStringLiteral("app: hand-over to %1: launched").arg(t.installed()); },
             std::vector<std::u16string>{}, 0},
        Road{"NoHandOverToAnExeOfAnotherEdition",
             [](TrayRun& t) { t.run_from_downloads_beside_installed_copy("", built_exe(another_edition())); },
             exit_once_running, 0, [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt, 1},
        Road{"HandOverFailing",
             [](TrayRun& t) {
                 t.run_from_downloads_beside_installed_copy();
                 t.desk.processes().fail_starts(1);
             },
             no_options, 3,
             [](TrayRun& t) { return QStringLiteral("app: hand-over to %1: FAILED").arg(t.installed()); },
             std::nullopt, 0},
        Road{"InstallThenHandOver",
             [](TrayRun& t) { t.place_exe(t.download(), QStringLiteral("always")); },
             no_options, 0,
             [](TrayRun& t) { return QStringLiteral("app: hand-over to %1: launched").arg(t.installed()); },
             std::vector<std::u16string>{}, 0},
        Road{"AskedAndInstalled",
             [](TrayRun& t) {
                 t.place_exe(t.download(), QStringLiteral("ask"));
                 t.answer_box(QStringLiteral("Install and start"));
             },
             no_options, 0,
             [](TrayRun& t) { return QStringLiteral("app: hand-over to %1: launched").arg(t.installed()); },
             std::vector<std::u16string>{}, 0},
        Road{"AskedAndRunFromHere",
             [](TrayRun& t) {
                 t.place_exe(t.download(), QStringLiteral("ask"));
                 t.answer_box(QStringLiteral("Run from here"));
             },
             exit_once_running, 0, [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt,
             1},
        Road{"AskedAndClosed",
             [](TrayRun& t) {
                 t.place_exe(t.download(), QStringLiteral("ask"));
                 t.answer_box(QString());
             },
             exit_once_running, 0, [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt,
             1},
        Road{"StartFailing", [](TrayRun& t) { t.run_as_installed_copy(); }, failing_start, 2,
             [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt, 1},
        Road{"Exit", [](TrayRun& t) { t.run_as_installed_copy(); }, exit_once_running, 0,
             [](TrayRun&) { return QStringLiteral("app: Tessal Hub exited"); }, std::nullopt, 1},
        Road{"RestartAfterAnUpdate",
             [](TrayRun& t) {
                 t.run_as_installed_copy();
                 t.stage_update();
             },
             apply_once_running, 0,
             [](TrayRun&) { return QStringLiteral("update: restarting into TessalHub.exe after the update"); },
             std::vector<std::u16string>{u"--updated-from", version().toStdU16String()}, 1}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

TEST_F(TrayRun, AnotherInstanceGetsTheWarningBoxAndNothingStarts) {
    run_as_installed_copy();
    desk.system().hold_mutex(app::MUTEX_NAME);
    EXPECT_EQ(run({}), 1);
    const auto boxes = desk.system().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].caption, u"Tessal Hub");
    EXPECT_EQ(boxes[0].text, u"Tessal Hub is already running (check the system tray).");
    EXPECT_EQ(boxes[0].style, platform::kMbOk | platform::kMbIconWarning);
    EXPECT_EQ(desk.system().app_user_model_id(), u"");
    EXPECT_TRUE(desk.system().mutex_held(app::MUTEX_NAME));
}

TEST_F(TrayRun, AFailedStartNamesTheLogFileAndShutsDownWhatStarted) {
    run_as_installed_copy();
    const QStringList threads_before = test::thread_names();
    EXPECT_EQ(run({}, failing_start()), 2);
    // None of the threads started before the failure is left behind.
    const auto none_left = [&] {
        const QStringList now = test::thread_names();
        return std::all_of(now.begin(), now.end(),
                           [&](const QString& n) { return now.count(n) <= threads_before.count(n); });
    };
    EXPECT_TRUE(test::eventually(none_left)) << test::thread_names().join(u',').toStdString();

    const auto boxes = desk.system().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].caption, u"Tessal Hub");
    EXPECT_EQ(QString::fromStdU16String(boxes[0].text),
              QStringLiteral("Tessal Hub failed to start. See the log:\n") + core::log_path(env()));
    EXPECT_EQ(boxes[0].style, platform::kMbOk | platform::kMbIconError);
    EXPECT_EQ(desk.system().app_user_model_id(), u"Tessal.Hub");

    const QStringList lines = log_lines();
    const auto at = [&](const QString& prefix) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(prefix)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    const qsizetype failed = at(QStringLiteral("app: start-up failed:"));
    ASSERT_GE(failed, 0) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[failed].contains(QStringLiteral("no detector today")));
    // What had started (the watcher, the jobs, the hotkeys) is stopped after it.
    EXPECT_GT(at(QStringLiteral("app: shutting down")), failed);
    EXPECT_EQ(at(QStringLiteral("app: shutdown ")), -1) << lines.join(u'\n').toStdString();
}

TEST_F(TrayRun, AnAppliedUpdateSwapsTheBuildInAndStartsItAfterTheShutdown) {
    run_as_installed_copy();
    stage_update();
    EXPECT_EQ(run({}, apply_once_running()), 0);
    EXPECT_EQ(test::read_bytes(installed()), kNewBuild);
    EXPECT_EQ(audited("update_restart"), 1);
    // The new copy is started after everything stopped.
    const QStringList lines = log_lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("app: Tessal Hub exited")),
              lines.indexOf(QStringLiteral("update: restarting into TessalHub.exe after the update")));
}

// A job blocked on a window that never answers outlives the shutdown: the
// tray application then keeps the application object, which the job reaches
// once the window answers.
TEST_F(TrayRun, AJobStuckPastTheShutdownFindsTheApplicationObjectStillThere) {
    run_as_installed_copy();
    const QStringList threads_before = test::thread_names();
    ASSERT_TRUE(desk.clipboard().copy_stalled_text(0x77, u"stalled"));
    std::atomic<bool> finished{false};
    QString seen;
    app::TrayRunOptions options;
    options.on_running = [&](app::HubApp& hub) {
        const std::shared_ptr<platform::Clipboard> clipboard = desk.os().clipboard();
        ASSERT_TRUE(hub.jobs()->submit(QStringLiteral("stuck"), [&hub, clipboard, &finished, &seen] {
            if (clipboard->open(0)) {
                clipboard->get_data(platform::FORMAT_UNICODE_TEXT);
                clipboard->close();
            }
            seen = hub.cfg()->value(u"Tessal", u"SyncServer");
            finished = true;
        }));
        ASSERT_TRUE(test::eventually([&] { return desk.clipboard().renders_waiting() == 1; }));
        hub.exit();
    };
    EXPECT_EQ(run({}, std::move(options)), 0);
    EXPECT_TRUE(app::objects_kept_until_exit());
    EXPECT_EQ(log_lines().filter(QStringLiteral("still running; its objects are kept")).size(), 1);
    // The step that waited for it is named with its time.
    EXPECT_EQ(log_lines().filter(QRegularExpression(QStringLiteral("^app: shutdown jobs took \\d+ ms$"))).size(), 1);
    EXPECT_FALSE(finished);

    desk.clipboard().unstall();
    ASSERT_TRUE(test::eventually([&] { return finished.load(); }));
    EXPECT_EQ(seen, QStringLiteral("off"));
    // The toolkit's own pooled worker may linger; the program's threads may not.
    const auto ours = [&] { return test::threads_added(threads_before).filter(QStringLiteral("tessalhub")); };
    EXPECT_TRUE(test::eventually([&] { return ours().isEmpty(); })) << ours().join(u',').toStdString();
}

// Windows ends the process soon after its session-end message returns: by
// then the shutdown has run, the pace state is written and the log reached
// the file; the loop then ends with 0.
TEST_F(TrayRun, ASessionEndHasEverythingSavedWhenItsMessageReturns) {
    run_as_installed_copy();
    const QString pace = core::orbell_state_path(env());
    int shutdowns_when_returned = -1;
    bool pace_saved = false;
    QString last_line;
    app::TrayRunOptions options;
    options.on_running = [&](app::HubApp&) {
        QFile::remove(pace);
        EXPECT_TRUE(desk.system().end_session());
        shutdowns_when_returned = audited("shutdown");
        pace_saved = QFileInfo::exists(pace);
        last_line = log_lines().value(log_lines().size() - 1);
    };
    EXPECT_EQ(run({}, std::move(options)), 0);
    EXPECT_EQ(shutdowns_when_returned, 1);
    EXPECT_TRUE(pace_saved);
    EXPECT_EQ(last_line, QStringLiteral("app: Tessal Hub exited"));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(QStringLiteral("app: the Windows session is ending")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("app: shutting down")).size(), 1);
    EXPECT_EQ(audited("shutdown"), 1);
}

// While the shutdown runs inside the session-end message, Windows is given
// the reason to show should the sign-out wait for it; it goes with the end.
TEST_F(TrayRun, ASessionEndSaysWhyItHoldsUpTheSignOutWhileItRuns) {
    run_as_installed_copy();
    app::TrayRunOptions options;
    options.on_running = [&](app::HubApp&) { EXPECT_TRUE(desk.system().end_session()); };
    EXPECT_EQ(run({}, std::move(options)), 0);
    EXPECT_EQ(desk.system().shutdown_block_reasons_shown(),
              std::vector<std::u16string>{u"Tessal Hub is clearing the clipboard and saving its state before it closes."});
    EXPECT_EQ(desk.system().shutdown_block_reason(), u"");
}

// A close request from another program (taskkill without /F) quits like Exit.
TEST_F(TrayRun, ACloseRequestFromAnotherProgramQuitsLikeExit) {
    run_as_installed_copy();
    app::TrayRunOptions options;
    options.on_running = [&](app::HubApp&) { EXPECT_TRUE(desk.system().request_close()); };
    EXPECT_EQ(run({}, std::move(options)), 0);
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(QStringLiteral("app: asked to close by another program")).size(), 1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QStringLiteral("app: Tessal Hub exited"));
    EXPECT_EQ(audited("shutdown"), 1);
    // The watch went with the run.
    EXPECT_FALSE(desk.system().end_session());
}

TEST_F(TrayRun, ACopyStartedAfterAnUpdateSaysWhichVersionItCameFrom) {
    run_as_installed_copy();
    EXPECT_EQ(run({QStringLiteral("--updated-from"), QStringLiteral("1.3.26")}, exit_once_running()), 0);
    EXPECT_EQ(audited("update_applied"), 1);
}

class TrayRunOnVirtualTime : public TrayRun {
public:
    TrayRunOnVirtualTime() : TrayRun({.virtual_time = true}) {}
};

// The old copy never lets go: the new one waits its 20 s, then gives up.
TEST_F(TrayRunOnVirtualTime, ACopyAfterAnUpdateWaitsForTheOldOneThenGivesUp) {
    run_as_installed_copy();
    desk.system().hold_mutex(app::MUTEX_NAME);
    const auto start = desk.os().clock().monotonic();
    EXPECT_EQ(run({QStringLiteral("--updated-from"), QStringLiteral("1.3.26")}), 1);
    const auto waited = desk.os().clock().monotonic() - start;
    EXPECT_GE(waited, std::chrono::seconds(20));
    EXPECT_LT(waited, std::chrono::milliseconds(20500));
    ASSERT_EQ(desk.system().message_boxes().size(), 1u);
    EXPECT_EQ(desk.system().message_boxes()[0].text, u"Tessal Hub is already running (check the system tray).");
}

// An elevated copy holds the mutex: Windows refuses this copy the name, which
// tells as surely as the name existing that another instance runs.
TEST_F(TrayRunOnVirtualTime, AnElevatedCopyHoldingTheMutexCountsAsAnotherInstance) {
    run_as_installed_copy();
    desk.system().hold_mutex_elevated(app::MUTEX_NAME);
    EXPECT_EQ(run({}, exit_once_running()), 1);
    const auto start = desk.os().clock().monotonic();
    EXPECT_EQ(run({QStringLiteral("--updated-from"), QStringLiteral("1.3.26")}, exit_once_running()), 1);
    EXPECT_GE(desk.os().clock().monotonic() - start, std::chrono::seconds(20));
    const auto boxes = desk.system().message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, u"Tessal Hub is already running (check the system tray).");
    }
    EXPECT_EQ(desk.system().app_user_model_id(), u"");
}

TEST_F(TrayRun, TheInstallQuestionSaysWhereTheProgramRunsFrom) {
    place_exe(download(), QStringLiteral("maybe"));
    answer_box(QStringLiteral("Run from here"));
    EXPECT_EQ(run({}, exit_once_running()), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (QStringList{QStringLiteral("Tessal Hub"), QStringLiteral("Install Tessal Hub for this user?"),
                                     QStringLiteral("It is running from your Downloads folder. It will be copied to "
                                                    "%LOCALAPPDATA%\\TessalHub\\app and start with Windows; this "
                                                    "file is left where it is."),
                                     QStringLiteral("Install and start")}));
    EXPECT_FALSE(QFileInfo::exists(installed()));
}

TEST_F(TrayRun, AFailedInstallIsShownAndTheProgramRunsFromWhereItIs) {
    place_exe(download(), QStringLiteral("always"));
    test::write_bytes(core::install_dir(env()), "a file where the install folder goes");
    EXPECT_EQ(run({}, exit_once_running()), 0);

    const auto boxes = desk.system().message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Tessal Hub");
    EXPECT_EQ(boxes[0].style, platform::kMbOk | platform::kMbIconWarning);
    const QString text = QString::fromStdU16String(boxes[0].text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tessal Hub could not be installed:\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nIt will run from its current location."))) << text.toStdString();
    EXPECT_TRUE(desk.processes().launches().empty());
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(QStringLiteral("app: install failed: ")).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.back(), QStringLiteral("app: Tessal Hub exited"));
}

// The session's lock folder is gone: the program cannot tell whether another
// copy runs, says so in the log and runs.
class TrayRunWithoutMutexes : public TrayRun {
public:
    TrayRunWithoutMutexes() : TrayRun({.virtual_time = false, .session_mutexes = true}) {
        desk.scripted_environment().set_variable(u"XDG_RUNTIME_DIR",
                                                 dir.filePath(QStringLiteral("gone")).toStdU16String());
    }
};

TEST_F(TrayRunWithoutMutexes, AnUnreachableMutexServiceIsLoggedAndTheProgramRuns) {
    run_as_installed_copy();
    EXPECT_EQ(run({}, exit_once_running()), 0);
    EXPECT_TRUE(desk.system().message_boxes().empty());
    const QStringList lines = log_lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("app: mutex unavailable: "))) << lines.first().toStdString();
    EXPECT_EQ(lines.back(), QStringLiteral("app: Tessal Hub exited"));
}

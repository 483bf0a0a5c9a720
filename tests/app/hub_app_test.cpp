/*
 * Runs the whole application on a simulated desktop and checks its start order, state feed, job
 * lanes, toasts, tray actions, send road, round trip and handling of bad settings. Each test fills
 * a HubRig with settings, may swap in parts through HubFactories, and then starts the application;
 * build() without start is for tests that must act in between. Work crosses threads, so results
 * are awaited with eventually() or delivered by processEvents(). Toasts are read in order from the
 * recording notifier, and many tests compare against a count taken just before the action.
 */
#include "app/hub_app.h"

#include "app/stall_monitor.h"
#include "app/update_controller.h"
#include "core/audit_trail.h"
#include "core/clipboard_gate.h"
#include "core/compliance.h"
#include "core/config.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/paths.h"
#include "features/orbell/pace_tracker.h"
#include "fake_editions.h"
#include "hub_rig.h"
#include "key_rig.h"
#include "recording_round_trip.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/monitors.h"
#include "platform/sim/shell.h"
#include "powerscribe/process_source.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/state_feed.h"
#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"
#include "support/ps_log_lines.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/loopback_probe.h"
#include "support/qt_print.h"
#include "support/thread_names.h"
#include "ui/action_entry.h"
#include "ui/detect_answer.h"
#include "support/sim_keyboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using namespace tessal;
using test::HubRig;
using test::quick_watcher;

namespace {

using tessal::test::kAlt;
using tessal::test::kCtrl;

// A loopback port this test listens on, so the program cannot.
class HeldPort {
public:
    // Binds to port 0, so the system picks a free port, which is then read back from the socket.
    // On failure nothing is thrown: port_ stays 0 unless the last call succeeded, and a test has
    // to check for that.
    HeldPort() {
        boost::system::error_code ec;
        acceptor_.open(boost::asio::ip::tcp::v4(), ec);
        acceptor_.bind(test::loopback::at(0), ec);
        acceptor_.listen(1, ec);
        if (!ec) {
            port_ = acceptor_.local_endpoint().port();
        }
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }

private:
    // Declared before the acceptor, which is built on it and must be destroyed first. Swapping the
    // two members would break both.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    int port_ = 0;
};

// Keeps only the messages sent as notify, in the order they came, so back() is the latest toast.
// The result is a copy; call it again after each action.
std::vector<test::RecordingNotifier::Message> notifications(const HubRig& rig) {
    std::vector<test::RecordingNotifier::Message> out;
    for (const auto& m : rig.ui.notifier->messages()) {
        if (m.op == u"notify") {
            out.push_back(m);
        }
    }
    return out;
}

}  // namespace

// The error text must be empty as well: that tells a feed that is switched off from one that was
// tried and failed.
TEST(HubFeed, OffBuildsNothing) {
    HubRig rig;
    auto& app = rig.start();
    EXPECT_FALSE(app.server());
    EXPECT_FALSE(app.server_port());
    EXPECT_TRUE(app.state_server_error().isEmpty());
}

TEST(HubFeed, PortInUseWarnsOnceAndKeepsThePortAndItsError) {
    // Holds the port until the test ends, so it is taken at the start and still taken at the
    // reload.
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    HubRig rig;
    rig.set("Tessal", "SyncServer", QStringLiteral("on"));
    rig.set("Tessal", "SyncPort", QString::number(held.port()));
    auto& app = rig.start();
    // A feed that could not listen is still kept, so that its port and error stay readable.
    ASSERT_TRUE(app.server());
    EXPECT_EQ(app.server_port(), held.port());
    EXPECT_FALSE(app.state_server_error().isEmpty());
    auto toasts = notifications(rig);
    // Start-up may raise other notices too, so only toasts with this title are counted.
    std::erase_if(toasts, [](const auto& t) { return t.title != QStringLiteral("Tessal AI cannot follow PowerScribe here"); });
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, QStringLiteral("Port %1 is already in use, possibly by Tessal Hub in another Windows "
                                             "session. Sign the other user out, then restart Tessal Hub.")
                                  .arg(held.port()));
    EXPECT_EQ(toasts[0].level, QStringLiteral("warn"));

    // A reload with the same port does not try again: the warning asked for a restart.
    const auto feed = app.server();
    app.reload_settings();
    // The same feed object proves that no second attempt was made, which an unchanged error text
    // would not show.
    EXPECT_EQ(app.server(), feed);
    toasts = notifications(rig);
    EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(),
                            [](const auto& t) { return t.title == QStringLiteral("Tessal AI cannot follow PowerScribe here"); }),
              1);
}

// 70000 would wrap to 4464 in a 16-bit port, and 0 would take any port: the
// value is refused where the settings are read, said, and the shipped port used.
// A fraction is no port either: 8080.5 is refused, not bound as 8080.
TEST(HubFeed, PortOutsideTheRangeIsRefusedAndTheShippedPortUsed) {
    for (const char* text : {"70000", "0", "-1", "8080.5"}) {
        const QString port = QString::fromLatin1(text);
        SCOPED_TRACE(port.toStdString());
        HubRig rig(u"hipaa");
        rig.set("Tessal", "SyncServer", QStringLiteral("on"));
        rig.set("Tessal", "SyncPort", port);
        std::vector<int> asked;
        app::HubFactories factories;
        // Records the port the application asks for but lets the feed listen on one the system
        // picks. server_port() is still expected to say 17870, the port asked for.
        factories.state_feed = [&asked](app::HubApp& app, std::uint16_t wanted) {
            asked.push_back(wanted);
            ps::StateServer::Options options;
            options.port = 0;  // the machine's own 17870 stays free
            return std::make_unique<ps::StateFeed>(app.os(), *app.watcher(), *app.study_key(), nullptr, options);
        };
        auto& app = rig.start(std::move(factories));
        // One entry means that the factory ran once, and already with the replaced value; the
        // refused text never got this far.
        EXPECT_EQ(asked, std::vector<int>{17870});
        EXPECT_EQ(app.server_port(), 17870);
        EXPECT_TRUE(app.state_server_error().isEmpty()) << app.state_server_error().toStdString();
        if (port == u"70000") {
            EXPECT_FALSE(test::accepts_connections(4464));
        }
        auto toasts = notifications(rig);
        std::erase_if(toasts, [](const auto& t) { return t.title != QStringLiteral("Some settings were refused"); });
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_TRUE(toasts[0].text.startsWith(QStringLiteral("[Tessal] SyncPort %1 refused").arg(port)))
            << toasts[0].text.toStdString();
        EXPECT_EQ(toasts[0].level, QStringLiteral("warn"));

        // The settings check is expected at the head of the list, so front() is enough to find it.
        const auto result = app.run_compliance_checks(true);
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->checks.empty());
        EXPECT_EQ(result->checks.front().id, u"settings");
        EXPECT_EQ(result->checks.front().status, QStringLiteral("fail"));
    }
}

TEST(HubFeed, ReloadMovesTheFeedOnlyWhenThePortChanges) {
    // The number is read before probe is destroyed, and its socket is closed as the lambda
    // returns. The port is therefore free again when the feed wants it.
    const auto free_port = [] {
        HeldPort probe;  // a free port, given back for the feed
        return probe.port();
    };
    const int first = free_port();
    HubRig rig;
    rig.set("Tessal", "SyncServer", QStringLiteral("on"));
    rig.set("Tessal", "SyncPort", QString::number(first));
    auto& app = rig.start();
    const auto before = app.server();
    ASSERT_TRUE(before);
    EXPECT_EQ(app.server_port(), first);

    // The new port has to differ, or the reload would have nothing to move. The system may hand
    // out the same number again, so up to five more tries follow before the assert ends the test.
    int port = free_port();
    for (int i = 0; port == first && i < 5; ++i) {
        port = free_port();
    }
    ASSERT_NE(port, first);
    // The new port has to be saved before the reload.
    app.cfg()->set(QStringLiteral("Tessal"), QStringLiteral("SyncPort"), QString::number(port));
    app.cfg()->save();
    app.reload_settings();
    const auto feed = app.server();
    ASSERT_TRUE(feed);
    EXPECT_NE(feed, before);
    EXPECT_EQ(app.server_port(), port);
    EXPECT_TRUE(app.state_server_error().isEmpty()) << app.state_server_error().toStdString();
    EXPECT_TRUE(test::accepts_connections(port));

    app.reload_settings();  // nothing changed: the same feed runs on
    EXPECT_EQ(app.server(), feed);
    // The reload's own notice is the last toast, so no feed warning came after it.
    EXPECT_EQ(notifications(rig).back().title, QStringLiteral("Settings reloaded"));
}

TEST(HubStart, FactoryThrowingAtTheFeedLeavesLaterFieldsEmptyAndNoThreadBehind) {
    // Taken before the rig exists, so threads left from earlier tests belong to the baseline. The
    // inner block then destroys the rig before the names are compared.
    const QStringList before = test::thread_names();
    {
        HubRig rig;
        rig.set("Tessal", "SyncServer", QStringLiteral("on"));
        app::HubFactories f;
        // Throws in the middle of the start. The watcher and the job runner come before the feed
        // and stay filled; the hotkeys, the PACS part and the rest come after it and must stay
        // empty.
        f.state_feed = [](app::HubApp&, std::uint16_t) -> std::unique_ptr<ps::StateFeed> {
            throw std::runtime_error("no feed today");
        };
        // Built without starting, so that the start itself can be wrapped in the throw check.
        auto& app = rig.build(f);
        EXPECT_THROW(app.start(), std::runtime_error);
        EXPECT_TRUE(app.watcher());
        EXPECT_TRUE(app.jobs());
        EXPECT_FALSE(app.server());
        EXPECT_FALSE(app.hotkeys());
        EXPECT_FALSE(app.pacs());
        EXPECT_FALSE(app.stall_monitor());
        EXPECT_FALSE(app.dictation());
        EXPECT_FALSE(app.tracker());
        // Methods tolerate the empty fields.
        EXPECT_TRUE(app.register_hotkeys().empty());
        app.set_paused(true);
        app.rebuild_tray_menu();
        app.update_auto_status();
    }
    // None of its threads is left (a thread of an earlier test may have ended meanwhile).
    EXPECT_TRUE(test::eventually([&] { return test::threads_added(before).isEmpty(); }))
        << test::threads_added(before).join(u',').toStdString();
}

TEST(HubStart, FieldsFilledInOrderAndTheBadgeSet) {
    HubRig rig;
    auto& app = rig.start();
    EXPECT_TRUE(app.cfg() && app.audit() && app.gate() && app.notifier() && app.jobs() && app.watcher() &&
                app.hotkeys() && app.pacs() && app.stall_monitor() && app.dictation() && app.tracker());
    EXPECT_TRUE(app.stall_monitor()->running());
    EXPECT_EQ(app.tracker()->auto_status(), QStringLiteral("Waiting for PowerScribe"));
    const QStringList lines = rig.logs.messages(QStringLiteral("app"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Tessal Hub 1.3.27 starting (frozen=true, app dir ")));
}

TEST(HubJobs, BusyTransferShowsTheBusyToastAndTheRoundTripKeyIsRefusedSilently) {
    HubRig rig;
    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F"));
    rig.set("Hotkeys", "RoundTrip", QStringLiteral("Ctrl+Alt+T"));
    auto& app = rig.start();
    test::launch_editor_in_front(rig.desk);

    // A transfer holds the pipeline lane.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool running = false;
    // The job waits on locals of this test by reference, so it has to end before they go: hence
    // the release and the wait for an idle runner below. The 10 s limit keeps a failed test from
    // hanging.
    ASSERT_TRUE(app.jobs()->submit(QStringLiteral("forward"), [&] {
        std::unique_lock lock(mutex);
        running = true;
        cv.notify_all();
        cv.wait_for(lock, 10s, [&] { return release; });
    }));
    {
        // Waits until the job is really running. A key pressed while it was only queued would test
        // a different moment.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return running; }));
    }

    const auto at_start = notifications(rig).size();  // the start-up notices
    test::press_chord(rig.desk, {kCtrl, kAlt}, 'F');
    ASSERT_TRUE(test::eventually([&] { return notifications(rig).size() > at_start; }));
    const auto busy = notifications(rig).back();
    EXPECT_EQ(busy.title, QStringLiteral("Still working"));
    EXPECT_EQ(busy.text, QStringLiteral("Tessal Hub is finishing the last transfer. Press the key again in a moment."));
    EXPECT_EQ(busy.level, QStringLiteral("warn"));

    test::press_chord(rig.desk, {kCtrl, kAlt}, 'T');
    ASSERT_TRUE(test::eventually([&] {
        // The log line shows that the key was handled. Without waiting for it, the missing toast
        // could just mean that nothing had happened yet.
        return rig.logs.contains(QStringLiteral("round trip send"));
    })) << rig.logs.lines().join(u'\n').toStdString();
    EXPECT_EQ(notifications(rig).size(), at_start + 1) << "refused without a toast";

    // For these actions act() gives false when the job is refused and nullopt when it is accepted;
    // the call on util.topmost below shows the second case.
    EXPECT_EQ(app.act(QStringLiteral("tessal.forward")), std::optional<bool>(false));
    {
        // Changed under the mutex the job waits with, so the job cannot check the old value and
        // then miss the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(test::eventually([&] { return !app.jobs()->busy(); }));
    EXPECT_EQ(app.act(QStringLiteral("util.topmost")), std::nullopt) << "accepted";
}

// Describes one layout twice, for the desktop and for the UI, and the two must agree. The desktop
// takes left, top, right and bottom, while QRect takes position and size: the second monitor ends
// at 3840, so its width is 3840 - 1920 = 1920. The second rectangle of each pair is the work area,
// 40 pixels shorter.
void two_screens(HubRig& rig) {
    rig.desk.monitors().clear();
    rig.desk.monitors().add({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    rig.desk.monitors().add({1920, 0, 3840, 1080}, {1920, 0, 3840, 1040});
    rig.ui.screen_list = {{QRect(0, 0, 1920, 1080), 1.0, QRect(0, 0, 1920, 1040)},
                          {QRect(1920, 0, 1920, 1080), 1.0, QRect(1920, 0, 1920, 1040)}};
}

TEST(HubToasts, ToastsGoToTheScreenShowingPowerScribe) {
    HubRig rig;
    rig.start();
    two_screens(rig);
    rig.desk.launch(platform::sim::FakePs360());
    // The work area is expected, 1040 high, and not the full 1080 of the screen.
    EXPECT_EQ(rig.ui.monitor(), QRect(0, 0, 1920, 1040));
}

TEST(HubToasts, MonitorLookupIsCachedAlsoWhenItFoundNothing) {
    HubRig rig;
    auto& app = rig.start();
    two_screens(rig);
    // Asked before PowerScribe runs, so the answer that gets cached is that there is no monitor.
    EXPECT_EQ(rig.ui.monitor(), std::nullopt);
    // PowerScribe shows up on the second monitor; the answer of the last 5 s stands.
    const auto ps = rig.desk.launch(platform::sim::FakePs360());
    (void)ps;
    EXPECT_EQ(rig.ui.monitor(), std::nullopt);
    EXPECT_EQ(app.toast_monitor(), std::nullopt);
}

TEST(HubUpdates, StartedAfterAnUpdateItSaysSoAndAuditsIt) {
    HubRig rig;
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    // Only built here, because the earlier version has to be set before start() for the update to
    // be announced and audited.
    auto& app = rig.build();
    app.set_updated_from(QStringLiteral("1.3.26"));
    app.start();
    app.start_updater();
    ASSERT_TRUE(app.updater());
    const auto toasts = notifications(rig);
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().title, QStringLiteral("Tessal Hub updated to 1.3.27"));
    const auto records = app.audit()->recent(5);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().at("event"), "update_applied");
    EXPECT_EQ(records.back().at("from_version"), "1.3.26");

    // A copy that is not the installed one runs no checker: no update row.
    rig.ui.widgets = true;
    app.rebuild_tray_menu();
    for (const auto& r : rig.ui.menu.back().rows) {
        EXPECT_FALSE(r.label.contains(QStringLiteral("update"))) << r.label.toStdString();
    }
    EXPECT_EQ(app.update_state().value(QStringLiteral("enabled")), QVariant(false));
}

TEST(HubJobs, CaptureKeyWhileASnipWaitsPokesItEvenWhileALongJobRuns) {
    HubRig rig;
    // The application takes ownership through the factory, and the raw pointer is kept only to
    // steer and read the fake. It is good while the application holds the fake, and the factory
    // may hand it out just once.
    auto* tarvik = new test::FakeTarvik;
    app::HubFactories f;
    f.tarvik = [tarvik](app::HubApp&) { return std::unique_ptr<features::TarvikPipelines>(tarvik); };
    auto& app = rig.start(f);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    ASSERT_TRUE(app.jobs()->submit(QStringLiteral("send"), [&] {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, 10s, [&] { return release; });
    }));
    ASSERT_TRUE(test::eventually([&] { return app.jobs()->busy(); }));
    // From here capture_active() reports true, so the capture key pokes the waiting snip and needs
    // no free lane. The send key still needs one, and is refused below.
    tarvik->snip_waiting = true;
    EXPECT_EQ(app.act(QStringLiteral("tvk.capture")), std::nullopt);
    // The poke may come after act() has returned, so it is awaited and not read at once.
    EXPECT_TRUE(test::eventually([&] { return tarvik->calls().contains(QStringLiteral("poke_capture")); }));
    // A long worksheet job is refused with its own busy message.
    EXPECT_EQ(app.act(QStringLiteral("tvk.send")), std::optional<bool>(false));
    EXPECT_EQ(notifications(rig).back().title, QStringLiteral("Tarvik is busy"));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
}

// The watcher's listener runs on its own thread; the event reaches the GUI
// thread queued, with both records intact.
TEST(HubBridge, PowerScribeEventsCrossToTheGuiThread) {
    HubRig rig;
    auto& app = rig.start();
    std::optional<std::pair<ps::PSEvent, ps::PSState>> got;
    QObject receiver;
    // With the receiver as context, a signal emitted on another thread is queued to the thread the
    // receiver lives in, which is this one. That is why got needs no lock.
    QObject::connect(&rig.bridge, &app::Bridge::psEvent, &receiver,
                     [&](const ps::PSEvent& e, const ps::PSState& s) { got = std::make_pair(e, s); });
    ps::PSEvent event;
    event.kind = ps::EventKind::opened;
    ps::PSState state;
    state.report_open = true;
    std::thread watcher([&] { app.on_ps_event_any_thread(event, state); });
    watcher.join();
    // The emitting thread has ended, yet nothing has arrived: the event sits in the queue until
    // processEvents() runs. A direct call would already have filled got.
    EXPECT_FALSE(got);
    QCoreApplication::processEvents();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first.kind, ps::EventKind::opened);
    EXPECT_TRUE(got->second.report_open);
}

namespace {


// Creates the folder if needed and appends, so repeated calls build up one log and an empty string
// just creates the file. A failed open ends only this helper, not the calling test.
void append_app_log(HubRig& rig, const std::string& lines) {
    const QString dir = rig.dir.filePath(QStringLiteral("ps-logs"));
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(QString::fromLatin1(ps::testing::APP_LOG_NAME)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(lines.data(), static_cast<qint64>(lines.size()));
}

using test::audit_events;

}  // namespace

// The road of one request: the chord on the keyboard, the hotkey thread, the
// dispatcher, the job runner, the send on the pipeline worker, the audit
// record and the janitor's wipe.
TEST(HubSend, ForwardChordSendsAuditsAndTheClipboardIsWipedAfterTheDelay) {
    HubRig rig;
    rig.set("Privacy", "AuditTrail", QStringLiteral("on"));
    rig.set("Privacy", "ClipboardClearDelay", QStringLiteral("0.3"));
    rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F"));
    rig.set("Dictation", "ReadMode", QStringLiteral("keys"));
    rig.set("PowerScribe", "AppLogDir", rig.dir.filePath(QStringLiteral("ps-logs")));
    // The log is there, empty, before the application starts, so the login and open lines below
    // arrive while the watcher is running.
    append_app_log(rig, "");
    auto& app = rig.start(quick_watcher());

    const auto editor =
        rig.desk.launch(platform::sim::FakePs360({.report = u"FINDINGS: CANARY-7731 small nodule.\rIMPRESSION: benign."}));
    append_app_log(rig, ps::testing::login("08:00:00,000") + ps::testing::open("08:00:01,000", "ACC1"));
    // The study has to be known before the chord is pressed, because the page's study key and the
    // audit check are both worked out from its accession.
    ASSERT_TRUE(test::eventually([&] { return app.watcher()->state().accessions == QStringList{"ACC1"}; }, 5s));
    const auto page = rig.desk.launch(platform::sim::FakeBrowser({.url = u"https://tessal.ai/tessal-ai"}));
    // Works out the key on each call from the watcher's current state, so the page always shows
    // the study that is open.
    rig.desk.app<platform::sim::FakeBrowser>(page)->set_study_source(
        [&app] { return app.study_key()->study_key(app.watcher()->state().accessions).toStdString(); });
    // The browser was launched after the editor, so the editor is put in front again before the
    // key is pressed.
    rig.desk.set_foreground(editor);

    test::press_chord(rig.desk, {kCtrl, kAlt}, 'F');
    ASSERT_TRUE(test::eventually([&] { return !audit_events(app, "forward").empty(); }, 15s))
        << rig.logs.messages(QStringLiteral("tessal")).join(u'\n').toStdString();
    const auto forward = audit_events(app, "forward");
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(forward[0].value("outcome", std::string()), "ok");
    EXPECT_EQ(forward[0].value("study", std::string()), app.study_key()->study_key({"ACC1"}).toStdString());
    // Exactly one import: the page received the report, and not twice.
    EXPECT_EQ(rig.desk.app<platform::sim::FakeBrowser>(page)->imports().size(), 1u);

    ASSERT_TRUE(test::eventually([&] { return !audit_events(app, "clipboard_cleared").empty(); }, 10s));
    EXPECT_EQ(audit_events(app, "clipboard_cleared")[0].value("after", std::string()), "forward");
    // A clipboard without text and one with empty text both count as wiped.
    EXPECT_FALSE(rig.desk.clipboard_text().has_value() && !rig.desk.clipboard_text()->empty());
    // The marker stands in the report text, so finding it in a log line would mean that report
    // content had been logged.
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("CANARY-7731")));
}

TEST(HubActions, PaceWidgetShowsFloatsAndHides) {
    HubRig rig;
    auto& app = rig.start();
    rig.ui.widgets = true;
    // Hidden and not floating is the start that needs both steps: the first toggle must float the
    // widget before it shows it, and the list comparison checks that order.
    rig.ui.pace_visible = false;
    rig.ui.pace_floating = false;
    rig.ui.calls.clear();  // the UI start's
    app.act(QStringLiteral("orbell.toggle"));
    EXPECT_EQ(rig.ui.calls, (QStringList{QStringLiteral("float"), QStringLiteral("show widget")}));
    // The label names what the next press would do, so the menu has to be rebuilt after each
    // toggle.
    EXPECT_EQ(rig.ui.menu.at(2).rows.at(0).label, QStringLiteral("Hide widget"));
    app.act(QStringLiteral("orbell.toggle"));
    EXPECT_EQ(rig.ui.calls.last(), QStringLiteral("hide widget"));
    EXPECT_EQ(rig.ui.menu.at(2).rows.at(0).label, QStringLiteral("Show widget"));
}

TEST(HubActions, SettingsFileIsWrittenWhenMissingThenOpened) {
    HubRig rig;
    auto& app = rig.start();
    // The removal must succeed, so the file checked for below can only have been written again by
    // the action.
    ASSERT_TRUE(QFile::remove(rig.ini_path()));
    app.act(QStringLiteral("app.open_config"));
    EXPECT_TRUE(QFile::exists(rig.ini_path()));
    const auto opens = rig.desk.shell_opens();
    ASSERT_FALSE(opens.empty());
    // The path may reach the shell with native separators, so it is turned back before it is
    // compared.
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdU16String(opens.back())), rig.ini_path());
    app.act(QStringLiteral("app.open_audit"));
    EXPECT_EQ(rig.desk.shell_opens().size(), opens.size() + 1);
}

// The tray's Open log, Open settings file and Open audit folder: a shell that
// refuses shows the user a toast naming the path, not only a log line; the
// next open that works shows none.
TEST(HubActions, AFailedShellOpenIsSaidInAToastWithThePath) {
    HubRig rig;
    auto& app = rig.start();
    struct Row {
        const char* action;
        QString title;
        QString path;
    };
    const QString audit = core::audit_dir(rig.desk.os().environment());
    // The folder is made here so that each of the paths exists, and the refusing shell is the only
    // reason an open can fail.
    QDir().mkpath(audit);
    const std::vector<Row> rows = {
        {"app.open_log", QStringLiteral("Could not open the log file"), core::current_log_path()},
        {"app.open_config", QStringLiteral("Could not open the settings file"), rig.ini_path()},
        {"app.open_audit", QStringLiteral("Could not open the audit folder"), audit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        ASSERT_TRUE(QFileInfo::exists(row.path));
        const auto before = notifications(rig).size();
        // Only the next open is refused, so the same action can be repeated below and has to
        // succeed.
        rig.desk.shell().fail_opens(1);
        app.act(QString::fromUtf8(row.action));
        const auto toasts = notifications(rig);
        ASSERT_EQ(toasts.size(), before + 1);
        EXPECT_EQ(toasts.back().title, row.title);
        EXPECT_EQ(toasts.back().text, QDir::toNativeSeparators(row.path));
        EXPECT_EQ(toasts.back().level, QStringLiteral("error"));
        const auto opens = rig.desk.shell_opens().size();
        app.act(QString::fromUtf8(row.action));
        EXPECT_EQ(rig.desk.shell_opens().size(), opens + 1);
        // Still one more than before the row: the open that worked added no toast.
        EXPECT_EQ(notifications(rig).size(), before + 1);
    }
}

// The editor tools' producers run as short jobs and hand their result to done.
namespace {

// Starts the application with a recording round trip in place of the real one. The factory
// captures this, so the rig must stay where it was built and not be copied or moved. Both pointers
// refer to objects held elsewhere and are valid while rig is alive.
struct RoundTripRig {
    RoundTripRig() {
        rig.set("Hotkeys", "RoundTrip", QStringLiteral("Ctrl+Alt+T"));
        app::HubFactories f = quick_watcher();
        f.round_trip = [this](app::HubApp&) {
            auto recording = std::make_unique<test::RecordingRoundTrip>();
            // Noted before the ownership passes to the application; the tests read the recorded
            // calls through it.
            round_trip = recording.get();
            return recording;
        };
        rig.set("PowerScribe", "AppLogDir", rig.dir.filePath(QStringLiteral("ps-logs")));
        app = &rig.start(f);
    }
    // Runs an action and waits until its job has ended.
    void run(const char* key) {
        // nullopt means that the job was accepted; a refused job would leave nothing to wait for.
        // A failed assert returns from run() only, so the test goes on.
        ASSERT_EQ(app->act(QString::fromUtf8(key)), std::nullopt) << key;
        ASSERT_TRUE(test::eventually([&] { return !app->jobs()->busy() && !app->jobs()->running(); }, 15s)) << key;
    }

    HubRig rig;
    app::HubApp* app = nullptr;
    test::RecordingRoundTrip* round_trip = nullptr;
};

}  // namespace

TEST(HubRoundTrip, ManualSendCancelsTheOpenStudysRoundTripBeforeItSends) {
    RoundTripRig r;
    ASSERT_TRUE(r.round_trip);
    // Stays at -1 if no cancel comes. A value of 0 means that the cancel came before the send had
    // logged a line, so the one number shows both that it happened and when.
    std::atomic<int> send_lines_at_cancel{-1};
    r.round_trip->on_cancel = [&] { send_lines_at_cancel = r.rig.logs.messages(QStringLiteral("tessal")).size(); };
    r.run("tessal.forward");
    EXPECT_EQ(r.round_trip->calls(), QStringList{QStringLiteral("cancel a manual send")});
    EXPECT_EQ(send_lines_at_cancel.load(), 0);
    EXPECT_FALSE(r.rig.logs.messages(QStringLiteral("tessal")).isEmpty()) << "the send ran after";
}

TEST(HubRoundTrip, FailedPasteBackCancelsNothingAndTheKeyRunsTheRoundTripsSend) {
    RoundTripRig r;
    r.run("tessal.reverse");  // no page, no editor: nothing pasted
    EXPECT_TRUE(r.round_trip->calls().isEmpty());
    test::launch_editor_in_front(r.rig.desk);
    test::press_chord(r.rig.desk, {kCtrl, kAlt}, 'T');
    // The list holds just the send, so the failed paste before it has left no cancel behind.
    EXPECT_TRUE(test::eventually([&] { return r.round_trip->calls() == QStringList{QStringLiteral("send")}; }));
    // The key and the state have to reach the round trip unchanged and in this order.
    r.app->on_ready_ping("0123456789abcdef01234567", "polished");
    EXPECT_EQ(r.round_trip->calls().last(), QStringLiteral("ready 0123456789abcdef01234567 polished"));
}

TEST(HubRoundTrip, SuccessfulPasteBackCancelsWithAManualPaste) {
    RoundTripRig r;
    const auto editor = r.rig.desk.launch(platform::sim::FakePs360({.report = u"FINDINGS: draft.\rIMPRESSION: draft."}));
    append_app_log(r.rig, ps::testing::login("08:00:00,000") + ps::testing::open("08:00:01,000", "ACC2"));
    // The report has to be open for the watcher before the paste runs, so the log lines are
    // awaited first.
    ASSERT_TRUE(test::eventually([&] { return r.app->watcher()->state().report_open; }, 5s));
    r.rig.desk.launch(platform::sim::FakeBrowser(
        {.url = u"https://tessal.ai/tessal-ai", .polished = u"FINDINGS: polished.\nIMPRESSION: polished."}));
    r.rig.desk.set_foreground(editor);
    r.run("tessal.reverse");
    EXPECT_EQ(r.round_trip->calls(), QStringList{QStringLiteral("cancel a manual paste")})
        << r.rig.logs.messages(QStringLiteral("tessal")).join(u'\n').toStdString();
}

// A settings file that fails to load at start-up runs the shipped defaults:
// said as loudly as a failed reload, and the file is left for the user to mend.
TEST(HubStart, BrokenSettingsFileIsAnnouncedAndFailsTheSettingsCheck) {
    HubRig rig(u"hipaa");
    // Built first and started only after the broken text is in place, so the start has to cope
    // with the bad file.
    rig.build();
    const QByteArray broken = "[Privacy]\r\nAuditTrail = on\r\nAuditTrail = on\r\nClipboardClearDelay = 20\r\n";
    {
        QFile file(rig.ini_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }
    auto& app = *rig.app;
    app.start();
    // The checks may end after start() has returned, so they are awaited before their result is
    // read.
    ASSERT_TRUE(test::compliance_settled(app));

    const auto toasts = notifications(rig);
    const auto warned = std::find_if(toasts.begin(), toasts.end(),
                                     [](const auto& m) { return m.title == u"Settings file unreadable"; });
    ASSERT_NE(warned, toasts.end());
    EXPECT_EQ(warned->level, u"warn");
    EXPECT_TRUE(warned->text.contains(QStringLiteral("TessalHub.ini"))) << warned->text.toStdString();
    EXPECT_TRUE(warned->text.contains(QStringLiteral("line 3"))) << warned->text.toStdString();
    EXPECT_TRUE(warned->text.contains(QStringLiteral("shipped defaults"))) << warned->text.toStdString();
    const QStringList lines = rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("TessalHub.ini"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().contains(QStringLiteral("line 3"))) << lines.front().toStdString();

    const auto result = app.compliance();
    ASSERT_TRUE(result);
    const auto settings = std::find_if(result->checks.begin(), result->checks.end(),
                                       [](const core::Check& c) { return c.id == u"settings"; });
    ASSERT_NE(settings, result->checks.end());
    EXPECT_EQ(settings->status, u"fail");
    EXPECT_TRUE(settings->detail.contains(QStringLiteral("line 3"))) << settings->detail.toStdString();

    QFile file(rig.ini_path());
    // Opened without text mode, so line ends are not translated and the comparison covers every
    // byte, the carriage returns included.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
}

// A port that does not fit is refused by key like one out of range, at start
// and on reload, and the shipped port is used and said.
TEST(HubStart, RefusedSettingValuesAreSaidAtStartAndOnReload) {
    HubRig rig(u"hipaa");
    rig.set("Tessal", "SyncPort", QStringLiteral("1e30"));
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    // Checks the wording of each matching toast as well as counting them, so a later call also
    // covers those raised by a reload.
    const auto refused_toasts = [&rig] {
        int n = 0;
        for (const auto& m : notifications(rig)) {
            if (m.title == u"Some settings were refused") {
                EXPECT_EQ(m.level, u"warn");
                EXPECT_TRUE(m.text.contains(QStringLiteral("[Tessal] SyncPort 1e30 refused"))) << m.text.toStdString();
                EXPECT_TRUE(m.text.contains(QStringLiteral("the default 17870 is used"))) << m.text.toStdString();
                ++n;
            }
        }
        return n;
    };
    EXPECT_EQ(refused_toasts(), 1);
    const auto result = app.compliance();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->checks.empty());
    EXPECT_EQ(result->checks.front().id, u"settings");
    EXPECT_EQ(result->checks.front().status, u"fail");
    // The bad value is still set, so the reload has to refuse it again and the count goes from one
    // to two.
    app.act(QStringLiteral("app.reload"));
    EXPECT_EQ(refused_toasts(), 2);
}

// A misspelt switch or policy word is refused by key and the Secure default
// runs (the audit on, transfers blocked while clipboard sync is on); a blank
// switch reads as the default, so it switches nothing off either. The start
// and the reload say which keys were refused.
TEST(HubStart, AMisspeltOrBlankProtectionKeepsTheSecureDefaultAndIsSaid) {
    HubRig rig(u"hipaa");
    rig.set("Privacy", "AuditTrail", QStringLiteral("enabled"));
    rig.set("Privacy", "ClipboardPolicy", QStringLiteral("blokc"));
    auto& app = rig.start();
    ASSERT_TRUE(test::compliance_settled(app));
    ASSERT_NE(app.audit(), nullptr);
    EXPECT_TRUE(app.audit()->enabled());
    ASSERT_NE(app.gate(), nullptr);
    EXPECT_EQ(app.gate()->policy(), QStringLiteral("block"));
    // The texts come in the order of the toasts: entry 0 is from the start and entry 1 from the
    // first reload that refuses something.
    const auto refused = [&rig] {
        QStringList texts;
        for (const auto& m : notifications(rig)) {
            if (m.title == u"Some settings were refused") {
                texts << m.text;
            }
        }
        return texts;
    };
    ASSERT_EQ(refused().size(), 1);
    EXPECT_TRUE(refused()[0].contains(QStringLiteral("[Privacy] AuditTrail enabled refused (on or off is needed)")))
        << refused()[0].toStdString();
    EXPECT_TRUE(refused()[0].contains(QStringLiteral("[Privacy] ClipboardPolicy blokc refused"))) << refused()[0].toStdString();

    // The switch becomes blank and the policy is spelt correctly, so this reload has nothing to
    // refuse. The count below must therefore stay at 1.
    rig.set("Privacy", "AuditTrail", QString());
    rig.set("Privacy", "ClipboardPolicy", QStringLiteral("block"));
    rig.write_settings();
    app.act(QStringLiteral("app.reload"));
    EXPECT_TRUE(app.audit()->enabled()) << "a blank switch reads as the Secure default";
    EXPECT_EQ(refused().size(), 1) << "nothing refused: no second toast";

    // A new misspelling after a reload without refusals: the audit must stay on, and a second
    // toast has to name the new word.
    rig.set("Privacy", "AuditTrail", QStringLiteral("onn"));
    rig.write_settings();
    app.act(QStringLiteral("app.reload"));
    EXPECT_TRUE(app.audit()->enabled());
    ASSERT_EQ(refused().size(), 2);
    EXPECT_TRUE(refused()[1].contains(QStringLiteral("[Privacy] AuditTrail onn refused"))) << refused()[1].toStdString();
}

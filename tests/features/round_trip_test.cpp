// The round trip on the simulated workstation: the send that remembers the
// study, the ready ping's one decision, the guards and the delivery.
#include "features/tessal/round_trip.h"

#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "platform/sim/input.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/system.h"
#include "platform/sim/windows.h"
#include "powerscribe/feed_client.h"
#include "powerscribe/stateserver.h"
#include "support/eventually.h"
#include "platform/sim/uia.h"
#include "support/pipeline_rig.h"
#include "support/ps_log_lines.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace tessal::features;
using tessal::platform::WindowId;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakePs360;
using tessal::test::AuditRecord;
using tessal::test::PipelineRig;
using tessal::test::not_owned;

namespace {

const char16_t kRoundTripDraft[] = u"FINDINGS: CANARY-7731 small nodule.\rIMPRESSION: CANARY-7731 benign.";
const char16_t kRoundTripPolished[] = u"FINDINGS: Polished small nodule.\nIMPRESSION: Polished benign.";

// PowerScribe 360 with a study open and the page, the pipelines, a real job
// runner and the round trip as the application wires them.
struct RoundTripScene : PipelineRig {
    RoundTripScene() : RoundTripScene(tessal::test::TransferScene::Options{}, "ACC1") {}
    // `first_study` empty: PowerScribe runs, nothing opened yet.
    RoundTripScene(tessal::test::TransferScene::Options options, const std::string& first_study)
        : PipelineRig(0.0, true, std::move(options)),
          jobs(scene.desk.os(), not_owned(scene.notifier), quiet_runner()),
          rt(*scene.config, pipes, jobs, scene.watcher.get(), scene.notifier, scene.audit_hook()) {
        editor = scene.launch_ps360({.report = kRoundTripDraft});
        page = scene.launch_browser({.report_ready = false, .polished = kRoundTripPolished, .processing_time = 8s});
        if (!first_study.empty()) {
            scene.open_study(first_study);
        }
        scene.desk.set_foreground(editor);
        scene.set("Hotkeys", "Reverse", "Ctrl+Shift+F10");
    }
    ~RoundTripScene() { jobs.stop(); }
    FakeBrowser* browser() { return scene.app<FakeBrowser>(page); }

    static tessal::core::JobRunner::Options quiet_runner() {
        tessal::core::JobRunner::Options o;
        o.com = false;
        return o;
    }
    QString token(const char* accession = "ACC1") { return scene.study_key.study_key({accession}); }
    // The round-trip key's send, run here as its job would run it.
    PendingTransfer sent() {
        EXPECT_TRUE(rt.send());
        EXPECT_EQ(rt.pending_count(), 1u);
        return PendingTransfer{token(), pipes.now_s(), editor, "nuance.powerscribe360.exe"};
    }
    std::vector<AuditRecord> round_trips() const {
        std::vector<AuditRecord> out;
        for (const auto& a : scene.audits()) {
            if (a.event == u"round_trip") {
                out.push_back(a);
            }
        }
        return out;
    }
    QStringList outcomes() const {
        QStringList out;
        for (const auto& a : round_trips()) {
            out << a.outcome;
        }
        return out;
    }
    std::string last_reason() const {
        const auto all = round_trips();
        return all.empty() ? std::string() : all.back().fields.value("reason", std::string());
    }
    // The user types now and every 0.5 s until `last` from now.
    void type_until(std::chrono::milliseconds last) {
        auto& input = scene.desk.input();
        const auto tick = [this, &input] { input.set_last_input_tick(scene.desk.clock().tick_count()); };
        tick();
        for (auto at = 500ms; at <= last; at += 500ms) {
            scene.desk.after(at, tick);
        }
    }
    // The editor takes a paste two seconds after its chord.
    bool pasted() {
        scene.desk.advance(3s);
        const auto* ps = scene.app<FakePs360>(editor);
        return ps != nullptr && ps->pastes() > 0;
    }

    tessal::core::JobRunner jobs;
    RoundTrip rt;
    WindowId editor = 0;
    WindowId page = 0;
};

}  // namespace

TEST(RoundTripSettings, StudyKeysAndTheWindow) {
    const struct {
        const char* in;
        const char* out;
    } keys[] = {
        {"  0123456789ABCDEF01234567 ", "0123456789abcdef01234567"},
        {"0123456789abcdef", "0123456789abcdef"},
        {"0123456789abcde", ""},
        {"0123456789abcdefg123456789", ""},
        {"", ""},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(normalise_study_key(QString::fromLatin1(k.in)), k.out) << k.in;
    }
    EXPECT_EQ(normalise_study_key(QString(65, u'a')), "");

    RoundTripScene s;
    const struct {
        const char* minutes;
        double seconds;
    } windows[] = {{"0", 600},   {"45", 600}, {"ten", 600}, {"", 600}, {"nan", 600},
                   {"2.5", 150}, {"-inf", 600}, {"30", 1800}, {"1", 60}};
    for (const auto& w : windows) {
        // A value outside 1 to 30 minutes is never stored: the default runs.
        s.scene.set("RoundTrip", "WindowMinutes", "");
        s.scene.set("RoundTrip", "WindowMinutes", w.minutes);
        EXPECT_EQ(s.rt.window_s(), w.seconds) << w.minutes;
    }
}

TEST(RoundTripSend, TheSendRecordsTheStudyOnlyWhenItCanBeFollowed) {
    {  // PowerScribe, the study unchanged: waiting.
        RoundTripScene s;
        (void)s.sent();
        EXPECT_EQ(s.outcomes(), QStringList{"waiting"});
        EXPECT_EQ(s.round_trips()[0].fields.value("study", std::string()), s.token().toStdString());
        EXPECT_EQ(s.round_trips()[0].fields.value("target_app", std::string()), "nuance.powerscribe360.exe");
        EXPECT_EQ(s.scene.desk.windows().foreground(), s.editor) << "the focus comes back";
        EXPECT_FALSE(s.scene.logs.contains(s.token())) << "the log carries no token";
    }
    {  // No report open, as PowerScribe's log says: nothing is sent, nothing tracked.
        RoundTripScene s;
        s.scene.close_study();
        EXPECT_FALSE(s.rt.send());
        EXPECT_EQ(s.rt.pending_count(), 0u);
        EXPECT_TRUE(s.outcomes().isEmpty());
        EXPECT_EQ(s.last_title(), NO_REPORT_TITLE);
    }
    {  // The copy came from a window in front that is not PowerScribe.
        RoundTripScene s;
        s.scene.set("Dictation", "Source", "foreground");
        const WindowId notes = s.scene.launch_editor({u"notes.exe", {}, {.title = u"Notes"}});
        s.scene.app<tessal::platform::sim::FakeEditorApp>(notes)->text_target()->set_text(kRoundTripDraft);
        s.scene.desk.set_foreground(notes);
        EXPECT_TRUE(s.rt.send());
        EXPECT_EQ(s.last_reason(), "not powerscribe");
        EXPECT_EQ(s.rt.pending_count(), 0u);
    }
    {  // A blank import chord: the send answers false and nothing is recorded.
        RoundTripScene s;
        s.scene.set("Tessal", "TriggerKey", "");
        EXPECT_FALSE(s.rt.send());
        EXPECT_EQ(s.rt.pending_count(), 0u);
        EXPECT_TRUE(s.outcomes().isEmpty());
    }
}

// Another program writes to the clipboard after the send's copy, while the
// page is brought forward: its text is never imported, so no round trip
// waits, the page's ready ping finds nothing and nothing is pasted back.
TEST(RoundTripSend, AWriteAfterTheCopyEndsTheRoundTripBeforeTheImport) {
    const char16_t theirs[] = u"CANARY-9913 what another program copied";
    RoundTripScene s;
    const WindowId notes = s.scene.launch_editor({u"notes.exe", {}, {.title = u"Notes"}});
    s.scene.desk.set_foreground(s.editor);
    s.scene.at({"program", tessal::platform::sim::TraceKind::foreground, "granted", s.page},
               [&] { s.scene.desk.clipboard().copy_text(notes, theirs); });
    EXPECT_FALSE(s.rt.send());
    EXPECT_EQ(s.rt.pending_count(), 0u);
    EXPECT_TRUE(s.outcomes().isEmpty()) << "no round trip waits";
    EXPECT_TRUE(s.browser()->imports().empty());
    const auto audits = s.scene.audits();
    ASSERT_FALSE(audits.empty());
    EXPECT_EQ(audits.back().event, "forward");
    EXPECT_EQ(audits.back().outcome, "failed");
    EXPECT_EQ(audits.back().fields.value("reason", std::string()), "clipboard changed");

    s.scene.desk.advance(9s);
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED) << "the ready ping finds no round trip";
    ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
    EXPECT_FALSE(s.pasted());
    EXPECT_EQ(s.scene.app<FakePs360>(s.editor)->editor()->text(), kRoundTripDraft);
    for (const auto& a : s.scene.audits()) {
        EXPECT_NE(a.outcome, "ok") << a.event.toStdString();
    }
    EXPECT_FALSE(s.scene.leaked(QStringLiteral("CANARY-7731")));
}

TEST(RoundTripReady, EachPingMakesOneDecision) {
    RoundTripScene s;
    EXPECT_EQ(s.rt.on_ready("not hex at all"), READY_INVALID);
    EXPECT_EQ(s.rt.on_ready(s.token(), "draft"), READY_INVALID);
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED) << "nothing pending";
    EXPECT_TRUE(s.scene.logs.contains("round trip: 1 ready ping(s) with no pending round trip, ignored"));
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED);
    EXPECT_EQ(s.scene.logs.lines().filter("ready ping(s) with no pending").size(), 1) << "at most once a minute";
    s.scene.desk.advance(61s);
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED);
    EXPECT_TRUE(s.scene.logs.contains("round trip: 2 ready ping(s) with no pending round trip, ignored"));

    // Another long job runs: busy, the ready toast, no paste; the ping took the pending transfer.
    (void)s.sent();
    std::atomic<bool> release{false};
    ASSERT_TRUE(s.jobs.submit("other", [&] {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    }));
    ASSERT_TRUE(tessal::test::eventually([&] { return s.jobs.running(); }));
    EXPECT_EQ(s.rt.on_ready(s.token().toUpper()), READY_BUSY) << "an upper-case token matches";
    release = true;
    ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }));
    EXPECT_EQ(s.last_title(), READY_TITLE);
    EXPECT_EQ(s.scene.notifier.messages().back().text, "Press Ctrl+Shift+F10 to paste it into PowerScribe.");
    EXPECT_EQ(s.last_reason(), "hub busy");
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED) << "a second ping";
    EXPECT_FALSE(s.pasted());
}

TEST(RoundTripReady, AStudyClosedSinceNeverPastesEvenWhenReopened) {
    RoundTripScene s;
    (void)s.sent();
    s.scene.switch_study("ACC2");
    EXPECT_EQ(s.rt.on_ready(s.token("ACC1")), READY_EARLIER);
    EXPECT_EQ(s.last_title(), EARLIER_TITLE);
    EXPECT_EQ(s.scene.notifier.messages().back().text, "Open it and press Ctrl+Shift+F10.");
    EXPECT_EQ(s.last_reason(), "study closed");
    s.scene.switch_study("ACC1");
    EXPECT_EQ(s.rt.on_ready(s.token("ACC1")), READY_IGNORED);
    EXPECT_FALSE(s.pasted());
}

// The study closed and opened again before the page's ping: the same token,
// but another open of it, whose report may have been replaced meanwhile.
TEST(RoundTripReady, AStudyClosedAndReopenedSinceTheSendIsNotTheSameOpen) {
    RoundTripScene s;
    const PendingTransfer pending{s.token(), 0, s.editor, "nuance.powerscribe360.exe", {}, s.pipes.study_now()};
    (void)s.sent();
    s.scene.close_study();
    s.scene.desk.advance(1s);
    s.scene.open_study("ACC1");
    s.scene.desk.set_foreground(s.editor);
    s.scene.desk.advance(9s);
    EXPECT_EQ(s.rt.check(pending), STUDY_CLOSED);
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_EARLIER);
    ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
    EXPECT_FALSE(s.pasted());
    EXPECT_EQ(s.scene.app<FakePs360>(s.editor)->editor()->text(), kRoundTripDraft);
    EXPECT_EQ(s.outcomes(), (QStringList{"waiting", "deferred"}));
}

TEST(RoundTripReady, PurgeKeepsSixteenAndDropsWhatIsFourHoursOld) {
    RoundTripScene s;
    for (int i = 0; i < 17; ++i) {
        s.scene.switch_study("S" + std::to_string(i));
        ASSERT_TRUE(s.rt.send()) << i;
    }
    EXPECT_EQ(s.rt.pending_count(), 16u);
    s.scene.switch_study("S0");
    EXPECT_EQ(s.rt.on_ready(s.token("S0")), READY_IGNORED) << "the oldest went first";
    s.scene.switch_study("S1");
    s.scene.desk.advance(std::chrono::seconds(static_cast<int>(PENDING_KEEP_S) + 1));
    EXPECT_EQ(s.rt.on_ready(s.token("S1")), READY_IGNORED) << "4 h 1 s old";
    EXPECT_EQ(s.rt.pending_count(), 0u);
}

TEST(RoundTripGuards, OneFailingGuardPerRowDefersWithItsReason) {
    const struct {
        const char* name;
        std::function<void(RoundTripScene&)> arrange;
        QString reason;
    } rows[] = {
        {"study closed", [](RoundTripScene& s) { s.scene.switch_study("ACC9"); }, STUDY_CLOSED},
        {"too late", [](RoundTripScene& s) { s.scene.desk.advance(11min); }, TOO_LATE},
        {"auto paste off", [](RoundTripScene& s) { s.scene.set("RoundTrip", "AutoPaste", "off"); }, AUTO_PASTE_OFF},
        {"mic on", [](RoundTripScene& s) { s.scene.dictate(); }, MIC_ON},
        {"idle time unreadable", [](RoundTripScene& s) { s.scene.desk.input().fail_last_input(true); }, USER_ACTIVE},
        {"not in front", [](RoundTripScene& s) { s.scene.desk.set_foreground(s.page); }, NOT_IN_FRONT},
        {"window gone", [](RoundTripScene& s) { s.scene.desk.windows().remove(s.editor); }, NOT_IN_FRONT},
        {"worklist", [](RoundTripScene& s) { s.scene.desk.windows().set_title(s.editor, u"PowerScribe 360 | Worklist"); },
         NO_EDITOR},
        {"editor unreadable",
         [](RoundTripScene& s) {
             s.scene.app<FakePs360>(s.editor)->editor()->fail_property(tessal::platform::sim::ElementProperty::rect);
         },
         NO_EDITOR},
        {"keyboard taken", [](RoundTripScene& s) { s.scene.desk.message_loop().set_keyboard_grabbed(true); },
         KEYBOARD_TAKEN},
    };
    for (const auto& row : rows) {
        RoundTripScene s;
        const PendingTransfer pending = s.sent();
        s.scene.desk.advance(4s);
        row.arrange(s);
        EXPECT_FALSE(s.rt.deliver(pending)) << row.name;
        EXPECT_EQ(s.outcomes().back(), "deferred") << row.name;
        EXPECT_EQ(s.last_reason(), row.reason.toStdString()) << row.name;
        EXPECT_EQ(s.last_title(), row.reason == STUDY_CLOSED ? EARLIER_TITLE : READY_TITLE) << row.name;
        EXPECT_FALSE(s.pasted()) << row.name;
    }
}

TEST(RoundTripGuards, DictationWorkMakesTheHubBusy) {
    RoundTripScene s;
    const PendingTransfer pending = s.sent();
    s.scene.desk.advance(4s);
    std::atomic<bool> release{false};
    ASSERT_TRUE(s.jobs.submit(
        "dictation key",
        [&] {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
        },
        tessal::core::JobKind::Dictation));
    ASSERT_TRUE(tessal::test::eventually([&] { return s.jobs.dictation_running(); }));
    EXPECT_FALSE(s.rt.deliver(pending));
    release = true;
    EXPECT_EQ(s.last_reason(), HUB_BUSY.toStdString());
    EXPECT_EQ(s.last_title(), READY_TITLE);
}

TEST(RoundTripGuards, TheProbeCannotTellCountsAsFreeAndEverythingHoldingPastes) {
    RoundTripScene s;
    s.scene.set("RoundTrip", "Chime", "on");
    const PendingTransfer pending = s.sent();
    s.scene.desk.advance(9s);  // the page has polished it
    s.scene.desk.message_loop().take_hotkey_elsewhere(7, tessal::core::VK_F24);  // the probe cannot tell
    EXPECT_EQ(s.rt.check(pending), std::nullopt);
    EXPECT_TRUE(s.rt.deliver(pending));
    EXPECT_TRUE(s.pasted());
    EXPECT_EQ(s.outcomes(), (QStringList{"waiting", "ok"}));
    EXPECT_EQ(s.round_trips().back().fields.value("mode", std::string()), "auto");
    EXPECT_FALSE(s.scene.desk.beeps().empty()) << "the chime";
}

TEST(RoundTripGuards, AStudySwitchDuringTheIdleWaitIsCaughtByTheLastCheck) {
    RoundTripScene s;
    const PendingTransfer pending = s.sent();
    s.scene.desk.advance(9s);
    // The user types until 2.5 s into the wait and switches the study meanwhile.
    s.type_until(2500ms);
    s.scene.desk.after(2s, [&] { s.scene.switch_study("ACC2"); });
    EXPECT_EQ(s.rt.check(pending), STUDY_CLOSED);
}

TEST(RoundTripGuards, AScriptedTypist) {
    for (const bool pause : {false, true}) {
        RoundTripScene s;
        const PendingTransfer pending = s.sent();
        s.scene.desk.advance(9s);
        s.type_until(pause ? 2500ms : 5000ms);
        const double start = s.pipes.now_s();
        const auto reason = s.rt.check(pending);
        const double waited = s.pipes.now_s() - start;
        if (pause) {
            EXPECT_EQ(reason, std::nullopt);
            EXPECT_NEAR(waited, 3.5, 0.11 + 0.05) << "passes 1 s after the last key";
        } else {
            EXPECT_EQ(reason, USER_ACTIVE);
            EXPECT_NEAR(waited, 4.0, 0.11) << "gives up after 4 s";
        }
    }
}

TEST(RoundTripCancel, AManualSendCancelsTheOpenStudysRoundTrip) {
    RoundTripScene s;
    (void)s.sent();
    EXPECT_TRUE(s.rt.cancel_open_study("a manual send"));
    EXPECT_FALSE(s.rt.cancel_open_study("a manual send")) << "nothing left";
    EXPECT_EQ(s.outcomes(), (QStringList{"waiting", "cancelled"}));
    EXPECT_EQ(s.last_reason(), "a manual send");
    EXPECT_TRUE(s.scene.logs.contains("round trip: cancelled by a manual send"));
    EXPECT_EQ(s.rt.on_ready(s.token()), READY_IGNORED);
}

// End to end: the round-trip key's job on the real runner, the page's ready
// ping over loopback to the real feed, the delivery queued from the feed's
// connection thread, and the polished report pasted into the same window.
// After the send the clock steps back two minutes (time service) and the user
// dictates: PowerScribe's stamp of it reads before the send. The polished
// report is made from the draft sent, so it never goes over what was dictated.
TEST(RoundTripEndToEnd, ADictationAfterAClockStepBackIsNeverPastedOver) {
    for (const bool dictates : {true, false}) {
        SCOPED_TRACE(dictates);
        RoundTripScene s;
        (void)s.sent();
        s.scene.desk.advance(1s);
        s.scene.desk.virtual_clock()->set_wall(s.scene.desk.clock().wall() - 120s);
        if (dictates) {
            s.scene.dictate();
        }
        s.scene.desk.advance(8s);
        EXPECT_EQ(s.rt.on_ready(s.token()), READY_QUEUED);
        ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
        EXPECT_EQ(s.pasted(), !dictates);
        if (dictates) {
            EXPECT_EQ(s.scene.app<FakePs360>(s.editor)->editor()->text(), kRoundTripDraft);
            EXPECT_EQ(s.last_reason(), DICTATED_SINCE.toStdString());
        } else {
            EXPECT_EQ(s.outcomes().back(), "ok") << s.last_reason();
        }
    }
}

// An ordinary morning: the program starts at logon, PowerScribe later, and
// its App log still ends on yesterday's open report ACC1. The first study is
// opened from PowerScribe's worklist and sent; later the user opens ACC1
// again and the page's ping names ACC1. Nothing is pasted into ACC1.
TEST(RoundTripEndToEnd, AMorningRoundTripNeverTakesYesterdaysStudy) {
    tessal::test::TransferScene::Options options;
    options.app_log_at_start = tessal::ps::testing::login("07:00:00,000") +
                               tessal::ps::testing::open("07:10:00,000", "ACC1");
    RoundTripScene s(options, "");
    s.scene.desk.advance(2s);
    s.scene.open_from_worklist();
    s.scene.desk.set_foreground(s.editor);
    const auto state = s.scene.watcher->state();
    EXPECT_TRUE(state.report_open);
    EXPECT_NE(s.scene.study_key.open_token(state), s.token("ACC1"));
    EXPECT_TRUE(s.rt.send());
    EXPECT_EQ(s.rt.pending_count(), 0u) << "a study nobody named is not followed";
    ASSERT_FALSE(s.browser()->imports().empty());
    EXPECT_NE(s.browser()->imports().back().study, s.token("ACC1").toStdString());

    s.scene.switch_study("ACC1");
    s.scene.desk.set_foreground(s.editor);
    s.scene.desk.advance(9s);
    EXPECT_EQ(s.rt.on_ready(s.token("ACC1")), READY_IGNORED);
    ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
    EXPECT_FALSE(s.pasted());
    EXPECT_EQ(s.scene.app<FakePs360>(s.editor)->editor()->text(), kRoundTripDraft);
    for (const auto& a : s.round_trips()) {
        EXPECT_NE(a.outcome, "ok");
    }
}

TEST(RoundTripEndToEnd, ThePingThroughTheFeedPastesIntoTheSameWindow) {
    for (const bool manual_send_first : {false, true}) {
        RoundTripScene s;
        std::atomic<bool> on_feed_thread{false};
        const auto test_thread = std::this_thread::get_id();
        tessal::ps::StateServer::Options options;
        options.port = 0;
        options.request_timeout = 2000ms;
        std::atomic<int> answered{0};
        std::vector<QString> decisions;
        std::mutex decisions_mutex;
        tessal::ps::StateServer feed(
            s.scene.desk.os(), [] { return tessal::ps::FeedPayload{}; },
            [&](const std::string& key, const std::string& kind) {
                on_feed_thread = std::this_thread::get_id() != test_thread;
                const QString decision = s.rt.on_ready(QString::fromStdString(key), QString::fromStdString(kind));
                std::lock_guard lock(decisions_mutex);
                decisions.push_back(decision);
            },
            options);
        feed.start();
        ASSERT_TRUE(feed.wait_ready(5s));
        const std::uint16_t port = *feed.bound_port();
        // The page posts its ping when the polished report is ready.
        s.browser()->set_ready_callback([&, port] {
            const std::string body = R"({"v": 1, "kind": "polished", "studyKey": ")" +
                                     s.browser()->imports().back().study + R"("})";
            const std::string request = "POST /ready HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                        "\r\nOrigin: https://tessal.ai\r\nContent-Type: application/json\r\n"
                                        "Content-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
            if (tessal::test::send_request(port, request).find(" 202 ") != std::string::npos) {
                ++answered;
            }
        });

        // The round-trip key, pressed in PowerScribe, queues the send as the tray's key table does.
        tessal::core::HotkeyService hotkeys(s.scene.desk.os());
        hotkeys.start();
        std::atomic<bool> keys_up{false};
        ASSERT_TRUE(hotkeys.register_hotkey("tessal.round_trip", "Ctrl+Alt+R", [&] {
            (void)s.jobs.submit("round trip send", [&] {
                // The chord's keys are up before the send types (the real key is released long before).
                while (!keys_up) {
                    std::this_thread::sleep_for(1ms);
                }
                (void)s.rt.send();
            });
        }));
        tessal::test::press_chord(s.scene.desk, {tessal::core::VK_CONTROL, tessal::core::VK_MENU}, 'R');
        keys_up = true;
        ASSERT_TRUE(tessal::test::eventually([&] { return s.outcomes().size() == 1; }, 5000ms));
        ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
        hotkeys.stop();
        ASSERT_EQ(s.outcomes(), QStringList{"waiting"});
        if (manual_send_first) {
            ASSERT_TRUE(s.jobs.submit("send", [&] {
                (void)s.rt.cancel_open_study("a manual send");
                (void)s.pipes.forward();
            }));
            ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
            s.scene.desk.set_foreground(s.editor);
        }
        // The page polishes; its ping goes out. Time stops moving once it was
        // answered, so the delivery reads the page in front on a still clock
        // (a jump of seconds in the middle of a read is its budget running out).
        for (int step = 0; step < 90 && answered == 0; ++step) {
            s.scene.desk.advance(100ms);
        }
        ASSERT_TRUE(tessal::test::eventually([&] { return answered >= 1; }, 5000ms));
        ASSERT_TRUE(tessal::test::eventually([&] { return !s.jobs.busy(); }, 5000ms));
        feed.stop();
        EXPECT_TRUE(on_feed_thread);
        std::lock_guard lock(decisions_mutex);
        ASSERT_FALSE(decisions.empty());
        if (manual_send_first) {
            EXPECT_EQ(decisions.front(), READY_IGNORED);
            EXPECT_EQ(s.outcomes(), (QStringList{"waiting", "cancelled"}));
            EXPECT_FALSE(s.pasted());
        } else {
            EXPECT_EQ(decisions.front(), READY_QUEUED);
            EXPECT_EQ(s.outcomes(), (QStringList{"waiting", "ok"})) << s.last_reason();
            EXPECT_TRUE(s.pasted());
            EXPECT_EQ(s.scene.desk.windows().foreground(), s.editor);
        }
        EXPECT_FALSE(s.scene.leaked(QStringLiteral("CANARY-7731")));
    }
}

// The sign-off as the user meets it: Ctrl+F12 through the real hotkey
// registration, PowerScribe writing its App log as it signs (or not), the
// watcher reading it, and the viewer. What counts is what each window received.

#include "app/hub_app.h"

#include "core/job_runner.h"
#include "hub_rig.h"
#include "key_rig.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/input.h"
#include "platform/sim/processes.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "powerscribe/process_source.h"
#include "powerscribe/watcher.h"
#include "support/eventually.h"
#include "support/ps_log_lines.h"
#include "support/sim_keyboard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace tessal;
using platform::WindowId;
using platform::sim::AppSpec;
using platform::sim::WindowSpec;
using test::HubRig;
using test::kCtrl;
using test::quick_watcher;
using test::routes_logged;
using test::settled;

namespace sign_off_road {
namespace {

constexpr int kF12 = 0x7B;
constexpr int kF14 = 0x7D;
constexpr int kF15 = 0x7E;
constexpr int kBacktick = 0xC0;

const std::u16string kAdvance = u"{Ctrl+Numpad0}";

// The world acting a while later, on real time: joined before the rig goes.
class Later {
public:
    ~Later() { join(); }
    void operator()(std::chrono::milliseconds delay, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([delay, action = std::move(action)] {
            std::this_thread::sleep_for(delay);
            action();
        });
    }
    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// PowerScribe's App log in the rig's scratch folder; each write one second of
// log time after the last.
class AppLog {
public:
    explicit AppLog(HubRig& rig) : dir_(rig.dir.filePath(QStringLiteral("ps-logs"))) { QDir().mkpath(dir_); }
    void write(const std::string& lines) {
        std::lock_guard lock(mutex_);
        QFile f(QDir(dir_).filePath(QString::fromLatin1(ps::testing::APP_LOG_NAME)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(lines.data(), static_cast<qint64>(lines.size()));
    }
    // The next stamp "08:mm:ss,000".
    std::string stamp() {
        std::lock_guard lock(mutex_);
        ++second_;
        char text[32];
        std::snprintf(text, sizeof text, "08:%02d:%02d,000", second_ / 60, second_ % 60);
        return text;
    }
    void open(const std::string& accession) { write(ps::testing::open(stamp(), accession)); }
    void sign() {
        const std::string t = stamp();
        write(ps::testing::app(t, "IRadWhere", "IRadWhere+ReportClosed()") +
              ps::testing::app(t, "Commissure.RASXmlLogging", "ReportAuthoring.SignReport|<request/>"));
    }
    void save_draft() { write(ps::testing::save_at(stamp())); }

private:
    QString dir_;
    std::mutex mutex_;
    int second_ = 60;
};

// PowerScribe 360's report window, answering the F12 as a test says, and
// keeping the report's text as it stood at each F12.
class SigningPs final : public platform::sim::FakePs360 {
public:
    explicit SigningPs(std::u16string report = u"DRAFT report") : FakePs360({.report = std::move(report)}) {}

    void on_key(const platform::sim::KeyDelivery& key) override {
        FakePs360::on_key(key);
        if (key.token == u"{F12}") {
            std::function<void(SigningPs&)> answer;
            {
                std::lock_guard lock(*mutex_);
                at_f12_->push_back(text_target_->text());
                answer = *on_f12_;
            }
            if (answer) {
                answer(*this);
            }
        }
    }
    void on_f12(std::function<void(SigningPs&)> answer) {
        std::lock_guard lock(*mutex_);
        *on_f12_ = std::move(answer);
    }
    std::vector<std::u16string> reports_at_f12() const {
        std::lock_guard lock(*mutex_);
        return *at_f12_;
    }
    // A window of its own in front: a box (#32770) or one of its forms.
    WindowId raise(std::u16string class_name, bool front = true) {
        const WindowId w = desktop().add_window(
            {.title = u"PowerScribe 360", .class_name = std::move(class_name), .pid = pid(), .owner = main_window()});
        if (front) {
            desktop().set_foreground(w);
        }
        return w;
    }

private:
    // Shared: the desktop keeps its own copy of the application.
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::u16string>> at_f12_ = std::make_shared<std::vector<std::u16string>>();
    std::shared_ptr<std::function<void(SigningPs&)>> on_f12_ = std::make_shared<std::function<void(SigningPs&)>>();
};

QStringList tips(HubRig& rig) {
    QStringList out;
    for (const auto& m : rig.ui.notifier->messages()) {
        if (m.op == u"tip") {
            out << m.text;
        }
    }
    return out;
}

QString typed(HubRig& rig, WindowId window) { return QString::fromStdU16String(rig.desk.typed_text(window)); }

// The workstation of a sign-off: PowerScribe with ACC1 open as the watcher
// sees it, the viewer behind it, and the hub started.
struct SignOffScene {
    explicit SignOffScene(std::vector<std::pair<std::string, QString>> dictation = {}) {
        rig.set("PACS", "Type", QStringLiteral("Sectra"));
        for (const auto& [key, value] : dictation) {
            rig.set("Dictation", key, value);
        }
        log.write(ps::testing::login("08:00:00,000"));
        app = &rig.start(quick_watcher());
        viewer = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
        ps = rig.desk.launch(SigningPs());
        editor = rig.desk.app<SigningPs>(ps);
        rig.desk.set_foreground(ps);
    }
    // ACC1 opened, as the watcher has read it.
    void open_study() {
        log.open("ACC1");
        ASSERT_TRUE(test::eventually([&] {
            const auto s = app->watcher()->state();
            return s.report_open && s.accessions == QStringList{QStringLiteral("ACC1")};
        }, 10s));
    }
    void sign_off() { test::press_chord(rig.desk, {kCtrl}, kF12); }

    HubRig rig;
    AppLog log{rig};
    app::HubApp* app = nullptr;
    WindowId viewer = 0;
    WindowId ps = 0;
    SigningPs* editor = nullptr;
    Later later;  // declared last: its threads end before the desktop goes
};

struct AnswerRow {
    const char* name;
    std::function<void(SignOffScene&, SigningPs&)> answer;  // what the F12 brings
    std::u16string viewer;
    QString tip;
};

void PrintTo(const AnswerRow& row, std::ostream* os) { *os << row.name; }

class SignOffAnswers : public ::testing::TestWithParam<AnswerRow> {};

}  // namespace

// The viewer moves to the next patient only when the watcher reads the study
// that was open at the press close signed, and no other study came first.
TEST_P(SignOffAnswers, TheViewerMovesOnlyOnTheWatchersWord) {
    const AnswerRow& row = GetParam();
    SignOffScene s;
    s.open_study();
    s.editor->on_f12([&s, answer = row.answer](SigningPs& ps) { answer(s, ps); });
    s.sign_off();
    ASSERT_TRUE(settled(s.rig, 1));
    s.later.join();

    EXPECT_EQ(typed(s.rig, s.ps), QStringLiteral("{F12}"));
    EXPECT_EQ(typed(s.rig, s.viewer), QString::fromStdU16String(row.viewer));
    if (!row.tip.isEmpty()) {
        EXPECT_EQ(tips(s.rig), QStringList{row.tip});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SignOffAnswers,
    ::testing::Values(
        AnswerRow{"Signed", [](SignOffScene& s, SigningPs&) { s.log.sign(); }, kAdvance, {}},
        AnswerRow{"SignedAndTheNextStudyOpens",
                  [](SignOffScene& s, SigningPs&) {
                      s.log.sign();
                      s.log.open("ACC2");
                  },
                  kAdvance, {}},
        AnswerRow{"SignedAsTheLogCatchesUp",
                  [](SignOffScene& s, SigningPs&) { s.later(1200ms, [&s] { s.log.sign(); }); }, kAdvance, {}},
        AnswerRow{"TheWatcherHearsNothing", [](SignOffScene&, SigningPs&) {}, u"",
                  QStringLiteral("Not signed; Sectra advance skipped")},
        AnswerRow{"ABoxAfterHalfASecond",
                  [](SignOffScene& s, SigningPs& ps) { s.later(500ms, [&ps] { ps.raise(u"#32770"); }); }, u"",
                  QStringLiteral("Not signed; Sectra advance skipped")},
        AnswerRow{"ABoxAfterNineTenths",
                  [](SignOffScene& s, SigningPs& ps) { s.later(900ms, [&ps] { ps.raise(u"#32770"); }); }, u"",
                  QStringLiteral("Not signed; Sectra advance skipped")},
        AnswerRow{"SavedAsADraft", [](SignOffScene& s, SigningPs&) { s.log.save_draft(); }, u"",
                  QStringLiteral("Not signed; Sectra advance skipped")},
        // The user opened another study from the worklist while the F12 settled.
        AnswerRow{"AStudyOpenedDuringTheSettle",
                  [](SignOffScene& s, SigningPs&) {
                      s.later(200ms, [&s] {
                          s.log.open("ACC2");
                          s.log.sign();
                      });
                  },
                  u"", QStringLiteral("Not signed; Sectra advance skipped")}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

// With no report open in PowerScribe an F12 signs nothing the user meant to
// sign, and the viewer must stay on the patient.
TEST(SignOffRoad, NoReportOpenSendsNothing) {
    SignOffScene s;
    s.open_study();
    s.log.save_draft();
    ASSERT_TRUE(test::eventually([&] { return !s.app->watcher()->state().report_open; }, 10s));
    s.sign_off();
    ASSERT_TRUE(settled(s.rig, 1));

    EXPECT_EQ(typed(s.rig, s.ps), QString());
    EXPECT_EQ(typed(s.rig, s.viewer), QString());
    EXPECT_EQ(tips(s.rig), QStringList{QStringLiteral("No report open in PowerScribe")});
}

// A second Ctrl+F12 while the first still settles (a foot pedal's bounce, an
// impatient press) is not queued: queued, it would sign the next patient's
// report, unseen, or move the viewer past a study nobody read.
TEST(SignOffRoad, ASecondPressDuringTheSignOffIsNotQueued) {
    struct Row {
        const char* name;
        std::chrono::milliseconds next_study;  // after the signed close
    };
    for (const Row& row : {Row{"the next study opens at once", 0ms}, Row{"the next study opens slowly", 2500ms}}) {
        SCOPED_TRACE(row.name);
        SignOffScene s;
        s.open_study();
        s.editor->on_f12([&s, row](SigningPs&) {
            s.later(300ms, [&s, row] {
                s.log.sign();
                std::this_thread::sleep_for(row.next_study);
                s.log.open("ACC2");
            });
        });
        s.sign_off();
        ASSERT_TRUE(test::eventually([&] { return typed(s.rig, s.ps) == u"{F12}"; }, 10s));
        s.sign_off();
        ASSERT_TRUE(test::eventually([&] { return tips(s.rig).contains(QStringLiteral("Sign-off still running")); }, 10s));
        ASSERT_TRUE(settled(s.rig, 1));
        s.later.join();
        ASSERT_TRUE(test::eventually([&] { return s.app->watcher()->state().accessions == QStringList{"ACC2"}; }, 10s));
        ASSERT_TRUE(settled(s.rig, 1));

        EXPECT_EQ(typed(s.rig, s.ps), QStringLiteral("{F12}"));
        EXPECT_EQ(typed(s.rig, s.viewer), QString::fromStdU16String(kAdvance));
        EXPECT_EQ(routes_logged(s.rig), 1);
    }
}

// Where the watcher cannot see (an editor named by its process), any window
// of the editor's that came up after the F12 is its answer, a WinForms form
// as much as a box; with none through the settle the viewer moves on.
TEST(SignOffRoad, AnEditorTheWatcherCannotSeeAnswersWithAnyWindowOfItsOwn) {
    struct Row {
        const char* name;
        std::function<void(SignOffScene&, SigningPs&)> answer;
        std::u16string viewer;
    };
    const Row rows[] = {
        {"a WinForms dialog at once", [](SignOffScene&, SigningPs& ps) { ps.raise(SigningPs::kWindowClass); }, u""},
        {"a WinForms dialog after 0.6 s",
         [](SignOffScene& s, SigningPs& ps) { s.later(600ms, [&ps] { ps.raise(SigningPs::kWindowClass); }); }, u""},
        // Shown beside the report without taking the keyboard: the report window stays in front.
        {"a WinForms form that leaves the report in front",
         [](SignOffScene&, SigningPs& ps) { ps.raise(SigningPs::kWindowClass, false); }, u""},
        {"nothing comes up", [](SignOffScene&, SigningPs&) {}, kAdvance},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Named as a custom editor by its process: no log of its tells the watcher what it did.
        SignOffScene s({{"Source", QStringLiteral("Custom")}, {"Processes", QStringLiteral("Nuance.PowerScribe360.exe")}});
        s.editor->on_f12([&s, answer = row.answer](SigningPs& ps) { answer(s, ps); });
        s.sign_off();
        ASSERT_TRUE(settled(s.rig, 1));
        s.later.join();

        EXPECT_EQ(typed(s.rig, s.ps), QStringLiteral("{F12}"));
        EXPECT_EQ(typed(s.rig, s.viewer), QString::fromStdU16String(row.viewer));
    }
}

// The sign key never overtakes a paste-back: pressed 50 to 400 ms after the
// paste-back key, its F12 goes only once the polished report is in and the
// editor has read it, and the viewer moves only after the signed close.
TEST(SignOffRoad, ASignKeyPressedDuringAPasteBackWaitsForIt) {
    for (const auto gap : {50ms, 100ms, 400ms}) {
        SCOPED_TRACE(gap.count());
        SignOffScene s;
        s.open_study();
        s.rig.desk.launch(platform::sim::FakeBrowser(
            {.url = u"https://tessal.ai/tessal-ai", .polished = u"FINDINGS: polished.\nIMPRESSION: polished."}));
        s.rig.desk.set_foreground(s.ps);
        std::atomic<long long> signed_at{0};
        s.editor->on_f12([&s, &signed_at](SigningPs&) {
            signed_at = s.rig.desk.os().clock().monotonic().count();
            s.log.sign();
        });
        test::press_chord(s.rig.desk, {kCtrl}, kBacktick);
        std::this_thread::sleep_for(gap);
        s.sign_off();
        ASSERT_TRUE(settled(s.rig, 1));
        ASSERT_TRUE(test::eventually([&] { return !s.app->jobs()->busy(); }, 20s));

        const auto at_f12 = s.editor->reports_at_f12();
        ASSERT_EQ(at_f12.size(), 1u);
        EXPECT_NE(QString::fromStdU16String(at_f12[0]).indexOf(QStringLiteral("polished")), -1)
            << "signed with the draft";
        EXPECT_EQ(typed(s.rig, s.viewer), QString::fromStdU16String(kAdvance));
        for (const auto& e : s.rig.desk.events()) {
            if (e.target == s.viewer && e.token == kAdvance) {
                EXPECT_GT(e.at.count(), signed_at.load()) << "the viewer moved before the signed close";
            }
        }
        EXPECT_TRUE(tips(s.rig).filter(QStringLiteral("Check the report")).isEmpty());
    }
}

// The program's own F15 0.3 s after the paste chord: it waits until the
// editor has read the paste (the paste-back's hold after its chord).
TEST(SignOffRoad, TheOwnSignKeyWaitsUntilTheEditorHasReadThePaste) {
    SignOffScene s;
    s.open_study();
    s.rig.desk.launch(platform::sim::FakeBrowser(
        {.url = u"https://tessal.ai/tessal-ai", .polished = u"FINDINGS: polished.\nIMPRESSION: polished."}));
    s.rig.desk.set_foreground(s.ps);
    test::press_chord(s.rig.desk, {kCtrl}, kBacktick);
    ASSERT_TRUE(test::eventually([&] { return typed(s.rig, s.ps).contains(QStringLiteral("{Ctrl+V}")); }, 20s));
    std::this_thread::sleep_for(300ms);
    test::press_chord(s.rig.desk, {}, kF15);
    ASSERT_TRUE(settled(s.rig, 1));

    std::chrono::nanoseconds paste{0};
    std::chrono::nanoseconds sign{0};
    for (const auto& e : s.rig.desk.events()) {
        if (e.target == s.ps && e.token == u"{Ctrl+V}") {
            paste = e.at;
        }
        if (e.target == s.ps && e.token == u"{F12}") {
            sign = e.at;
        }
    }
    ASSERT_GT(sign.count(), 0);
    // The editor reads its paste up to the paste-back's hold after the chord.
    EXPECT_GE(sign - paste, std::chrono::milliseconds(2400));
    const auto at_f12 = s.editor->reports_at_f12();
    ASSERT_EQ(at_f12.size(), 1u);
    EXPECT_NE(QString::fromStdU16String(at_f12[0]).indexOf(QStringLiteral("polished")), -1);
}

// A dictation key the job runner drops, having waited past its bound behind a
// sign-off that could not finish sooner, says so: the user presses again.
TEST(SignOffRoad, AKeyDroppedBehindTheSignOffIsSaid) {
    SignOffScene s({{"Source", QStringLiteral("Custom")}, {"Processes", QStringLiteral("Nuance.PowerScribe360.exe")}});
    s.rig.desk.hang(s.ps);  // the F12's answer and the settle after it: well past the bound
    s.sign_off();
    test::press_chord(s.rig.desk, {}, kF14);
    ASSERT_TRUE(settled(s.rig, 1));
    ASSERT_TRUE(test::eventually([&] { return !tips(s.rig).filter(QStringLiteral("F14 not sent")).isEmpty(); }, 10s));
    s.rig.desk.unhang(s.ps);

    EXPECT_EQ(typed(s.rig, s.ps), QStringLiteral("{F12}")) << "the dropped Tab never went";
    EXPECT_EQ(typed(s.rig, s.viewer), QString());
    EXPECT_EQ(routes_logged(s.rig), 1);
}

// A paste-back that ended asking for the report to be checked (another
// program wrote the clipboard while the editor read its paste): the sign key
// pressed behind it signs nothing.
TEST(SignOffRoad, AfterAPasteBackThatAsksForACheckTheSignKeyIsNotSent) {
    SignOffScene s;
    s.open_study();
    s.rig.desk.launch(platform::sim::FakeBrowser(
        {.url = u"https://tessal.ai/tessal-ai", .polished = u"FINDINGS: polished.\nIMPRESSION: polished."}));
    const WindowId other = s.rig.desk.launch(platform::sim::FakeApp(AppSpec{u"notes.exe", {}, WindowSpec{.title = u"Notes"}}));
    s.rig.desk.set_foreground(s.ps);
    test::press_chord(s.rig.desk, {kCtrl}, kBacktick);
    std::this_thread::sleep_for(100ms);
    s.sign_off();
    ASSERT_TRUE(test::eventually([&] { return typed(s.rig, s.ps).contains(QStringLiteral("{Ctrl+V}")); }, 20s));
    ASSERT_TRUE(s.rig.desk.clipboard().copy_text(other, u"another program's text"));
    ASSERT_TRUE(settled(s.rig, 1));

    EXPECT_FALSE(typed(s.rig, s.ps).contains(QStringLiteral("{F12}")));
    EXPECT_EQ(typed(s.rig, s.viewer), QString());
    EXPECT_TRUE(tips(s.rig).contains(QStringLiteral("Check the report before signing"))) << tips(s.rig).join(u'|').toStdString();
}

}  // namespace sign_off_road

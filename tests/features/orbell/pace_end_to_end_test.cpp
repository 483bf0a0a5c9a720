#include "features/orbell/fingerprint.h"
#include "features/orbell/pace_tracker.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "powerscribe/watcher.h"
#include "support/powerscribe_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace tessal::features {
namespace {

using namespace std::chrono_literals;

// App log lines of 15 December 2026, as PowerScribe 360 writes them.
std::string app(const std::string& time, const std::string& logger, const std::string& message) {
    return "2026-12-15 " + time + " 7 INFO " + logger + " " + message + "\r\n";
}
std::string server_call(const std::string& time, const std::string& call) {
    return app(time, "Commissure.RASXmlLogging", call + "|<request/>");
}
// Opens a study's report: created afresh, or an existing one opened again.
std::string open(const std::string& t, const std::string& accession, bool existing) {
    return app(t + ",000", "IRadWhere", "IRadWhere+OpenReport(0,+" + accession + ",+False)") +
           app(t + ",100", "IRadWhere", "IRadWhere+ReportOpened()") +
           server_call(t + ",200", existing ? "ReportAuthoring.OpenReport" : "ReportAuthoring.CreateReport");
}
std::string save_draft(const std::string& t) {
    return app(t + ",000", "IRadWhere", "IRadWhere+ReportClosed()") +
           server_call(t + ",400", "ReportAuthoring.SaveReport");
}
std::string close_with(const std::string& t, const std::string& call) {
    return server_call(t + ",000", call) + app(t + ",300", "IRadWhere", "IRadWhere+ReportClosed()");
}
std::string sign(const std::string& t) { return close_with(t, "ReportAuthoring.SignReport"); }
std::string discard(const std::string& t) { return close_with(t, "ReportManagement.DeleteReport"); }

// A PowerScribe 360 workstation whose App log the real watcher follows, and the
// pace tracker fed from it as the application feeds it: each class event's
// accessions fingerprinted under the tracker's key of this launch.
class PaceWorkstation : public ::testing::Test {
protected:
    void SetUp() override {
        ps::testing::use_new_york_time();
        dirs_.applog = root_.filePath(QStringLiteral("App"));
        dirs_.pacs = root_.filePath(QStringLiteral("PACS"));
        dirs_.psone = root_.filePath(QStringLiteral("PSOnePACS"));
        dirs_.status = root_.filePath(QStringLiteral("status.xml"));
        dirs_.shutdown = root_.filePath(QStringLiteral("ShutDownLog.txt"));
        QDir().mkpath(dirs_.applog);
        desk_.virtual_clock()->set_wall(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(static_cast<long long>(ps::testing::local_epoch_of("2026-12-15 08:00:00") * 1000))));
        desk_.processes().add(platform::sim::ProcessSpec{u"Nuance.PowerScribe360.exe", {}});
        append(app("07:59:58,000", "IRadWhere", "IRadWhere+UserLoggedIn(+drsmith+)"));
    }

    // A launch of the application: its tracker on the state file and a watcher
    // handing the tracker what it hears.
    void launch() {
        watcher_.reset();
        if (tracker_) {
            tracker_->close();
        }
        tracker_ = std::make_unique<PaceTracker>(desk_.os(), state_path());
        keys_.push_back(tracker_->session_key());
        watcher_ = std::make_unique<ps::PSStateWatcher>(desk_.os(), dirs_,
                                                        ps::process_table(desk_.os().processes()));
        watcher_->add_listener(QStringLiteral("orbell"), [this](const ps::PSEvent& e, const ps::PSState&) {
            const QString kind = ps::event_kind_name(e.kind);
            if (kind != u"draft" && kind != u"final" && kind != u"discarded") {
                return;
            }
            if (tracker_->state().auto_count_enabled) {
                tracker_->on_ps_event(kind, e.ts, fingerprint(e.accessions, tracker_->session_key()), e.origin);
            }
        });
        watcher_->step();  // seeds silently
    }

    void append(const std::string& lines) {
        QFile f(dirs_.applog + QStringLiteral("/PS360APP121526080000WS01.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(lines.data(), static_cast<qint64>(lines.size()));
    }
    // PowerScribe writes, a minute passes, the watcher polls.
    void logged(const std::string& lines) {
        append(lines);
        desk_.advance(1min);
        watcher_->step();
    }

    QString state_path() const { return root_.filePath(QStringLiteral("Orbell/state.json")); }
    const PaceState& state() const { return tracker_->state(); }

    QTemporaryDir root_;
    ps::PsDirs dirs_;
    platform::sim::Desktop desk_;
    std::unique_ptr<PaceTracker> tracker_;
    std::unique_ptr<ps::PSStateWatcher> watcher_;
    std::vector<QByteArray> keys_;
};

TEST_F(PaceWorkstation, CountsDraftsAndFinalsFromTheAppLogAcrossARestart) {
    launch();
    logged(open("08:01:00", "ACC1", false) + save_draft("08:02:00"));
    EXPECT_EQ(state().draft_count, 1);
    EXPECT_EQ(state().completed, 1);
    logged(open("08:03:00", "acc1", true) + sign("08:04:00"));
    EXPECT_EQ(state().draft_count, 0);
    EXPECT_EQ(state().final_count, 1);
    EXPECT_EQ(state().completed, 1);
    logged(open("08:05:00", "ACC2", false) + save_draft("08:06:00"));
    EXPECT_EQ(state().draft_count, 1);
    EXPECT_EQ(state().unresolved_draft_count, 1);
    EXPECT_EQ(state().completed, 2);

    // A restart: a new key, so the draft of ACC2 is no longer recognised; its
    // report opened as an existing one resolves the carried-over draft.
    launch();
    EXPECT_EQ(state().draft_count, 1);
    EXPECT_EQ(state().unresolved_draft_count, 1);
    EXPECT_NE(keys_[0], keys_[1]);
    logged(open("08:07:00", "ACC2", true) + sign("08:08:00"));
    EXPECT_EQ(state().draft_count, 0);
    EXPECT_EQ(state().final_count, 2);
    EXPECT_EQ(state().unresolved_draft_count, 0);
    EXPECT_EQ(state().completed, 2);
    // A report created afresh and signed at once is a new case.
    logged(open("08:09:00", "ACC3", false) + sign("08:10:00"));
    EXPECT_EQ(state().final_count, 3);
    EXPECT_EQ(state().completed, 3);
    // A draft deleted later in the same launch is taken off again.
    logged(open("08:11:00", "ACC4", false) + save_draft("08:12:00"));
    EXPECT_EQ(state().completed, 4);
    logged(open("08:13:00", "ACC4", true) + discard("08:14:00"));
    EXPECT_EQ(state().draft_count, 0);
    EXPECT_EQ(state().completed, 3);
    tracker_->close();

    const PaceState saved = PaceState::load(state_path());
    EXPECT_EQ(saved.completed, 3);
    EXPECT_EQ(saved.final_count, 3);
    EXPECT_EQ(saved.last_final_event_at, QStringLiteral("2026-12-15 08:10:00,300"));
}

TEST_F(PaceWorkstation, TheStateFileHoldsNoAccessionAndNoFingerprint) {
    launch();
    logged(open("08:01:00", "ZX9876543", false) + save_draft("08:02:00"));
    logged(open("08:03:00", "QW1234567", false) + save_draft("08:04:00"));
    tracker_->close();
    QFile f(state_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(PaceState::load(state_path()).unresolved_draft_events.size(), 2u);  // records of two open drafts
    for (const char* accession : {"ZX9876543", "QW1234567"}) {
        EXPECT_FALSE(bytes.contains(accession));
        EXPECT_FALSE(bytes.toLower().contains(QByteArray(accession).toLower()));
        const QByteArray print = *fingerprint({QString::fromLatin1(accession)}, keys_[0]);
        EXPECT_FALSE(bytes.contains(print));
        EXPECT_FALSE(bytes.toLower().contains(print.toHex()));
        EXPECT_FALSE(bytes.contains(print.toBase64()));
    }
    EXPECT_FALSE(bytes.toLower().contains(keys_[0].toHex()));
}

}  // namespace
}  // namespace tessal::features

/*
 * Checks how PacsDetector settles on a viewer type and a reason for it, from the Type setting, the
 * names of running processes and the age of connector logs. A new detector answers before any
 * refresh; afterwards refresh works out the result again and says whether the type changed, while
 * type and detail read what is held. The fixture supplies the process names from a set that tests
 * swap under a lock, and the last test runs the detector inside a full rig to see a keystroke
 * reach the viewer it found.
 */
#include "app/pacs_detector.h"

#include "core/config.h"
#include "core/edition.h"
#include "features/dictation_rig.h"
#include "platform/sim/fake_pacs.h"
#include "platform/sim/processes.h"
#include "platform/windows.h"
#include "support/sim_keyboard.h"
#include "support/bound_environment.h"
#include "platform/sim/desktop.h"
#include "support/log_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tessal;
using app::PacsDetector;

namespace {

class PacsDetection : public ::testing::Test {
protected:
    // The settings file lies in dir and needs the desktop's data protection, so both members must
    // be declared before cfg.
    PacsDetection() : cfg(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()) {
        cfg.load();
        // An empty connector log folder unless a test writes one.
        cfg.set(QStringLiteral("PowerScribe"), QStringLiteral("PacsLogDir"), logs_dir());
        // write_log dates its files by the real clock, so the simulated clock is set to the same
        // moment; otherwise the ages in hours would not hold.
        desk.virtual_clock()->set_wall(std::chrono::system_clock::now());
    }

    // Snipping by hand needs the worksheet module, which this build lacks in
    // every edition: the way out is Type=Other.
    static QString nothing_found() {
        return QStringLiteral("no PACS process found; set [PACS] Type=Other for another viewer");
    }

    QString logs_dir() const { return dir.filePath(QStringLiteral("pacs-logs")); }

    // The callable copies the set while holding the lock, so set_running may replace it from
    // another thread. It captures the fixture, which must outlive any detector using it.
    ps::ProcessNames names() {
        return [this] {
            std::lock_guard lock(mutex);
            return running;
        };
    }
    void set_running(std::set<QString> now) {
        std::lock_guard lock(mutex);
        running = std::move(now);
    }

    void write_log(const QString& name, double hours_old) {
        QDir().mkpath(logs_dir());
        QFile f(QDir(logs_dir()).filePath(name));
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12:00:00.000 line\r\n");
        f.flush();  // before the time is set, or the close would stamp it again
        // 47 hours gives -169200 seconds, just inside the limit of 48 hours (172800), and 49 gives
        // -176400, just outside it.
        const auto when = QDateTime::currentDateTime().addSecs(static_cast<qint64>(-hours_old * 3600));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    test::LogCapture logs;
    platform::sim::Desktop desk;
    core::Config cfg;
    std::mutex mutex;
    std::set<QString> running;
};

}  // namespace

TEST_F(PacsDetection, RulesInOrder) {
    struct Case {
        std::set<QString> running;
        const char* type_setting;
        const char* type;
        // Null stands for the text of nothing_found.
        const char* reason;
    };
    // An explicit type beats a running viewer and is trimmed and lower-cased, as " IMPAX " shows.
    // Auto in any case, or an empty setting, turns to the processes. There sectra wins over impax
    // when both run, and VeloxViewerProvider.exe counts for velox with veloxviewer.exe given as
    // the reason. With no known process the type falls back to sectra.
    const Case cases[] = {
        {{QStringLiteral("sectraworkstation.exe")}, "Other", "other", "[PACS] Type=other"},
        {{}, " IMPAX ", "impax", "[PACS] Type=impax"},
        {{QStringLiteral("VeloxViewerProvider.exe")}, "Auto", "velox", "veloxviewer.exe is running"},
        {{QStringLiteral("impax-client-main.exe"), QStringLiteral("sectraworkstation.exe")}, "", "sectra",
         "sectraworkstation.exe is running"},
        {{QStringLiteral("impax-client-main.exe")}, "auto", "impax", "impax-client-main.exe is running"},
        {{QStringLiteral("intellispacepacsradiology.exe")}, "auto", "intellispace",
         "intellispacepacsradiology.exe is running"},
        {{QStringLiteral("notepad.exe")}, "auto", "sectra", nullptr},
    };
    // One detector serves all the cases, so evaluate has to read the setting and the processes
    // afresh on each call.
    PacsDetector detector(desk.os(), cfg, nullptr, names());
    for (const Case& c : cases) {
        set_running(c.running);
        cfg.set(QStringLiteral("PACS"), QStringLiteral("Type"), QString::fromUtf8(c.type_setting));
        const QString reason = c.reason ? QString::fromUtf8(c.reason) : nothing_found();
        EXPECT_EQ(detector.evaluate(), (PacsDetector::Evaluation{QString::fromUtf8(c.type), reason}))
            << c.type_setting << " " << c.type;
    }
}

TEST_F(PacsDetection, RadWhereLogFreshForFortyEightHoursCountsAsVelox) {
    write_log(QStringLiteral("RadWhereCOM_20261212.log"), 49);
    PacsDetector detector(desk.os(), cfg, nullptr, names());
    EXPECT_EQ(detector.type(), QStringLiteral("sectra")) << "49 hours old";
    write_log(QStringLiteral("radwherecom_20261213.LOG"), 47);  // any case
    // True because the type moved from the sectra fallback to velox; the new log is only noticed
    // by this refresh.
    EXPECT_TRUE(detector.refresh());
    EXPECT_EQ(detector.type(), QStringLiteral("velox"));
    EXPECT_EQ(detector.detail(), QStringLiteral("fresh RadWhereCOM_*.log under the PS360 PACS log folder"));
    EXPECT_TRUE(logs.messages(QStringLiteral("pacs"))
                    .contains(QStringLiteral("PACS type -> velox (fresh RadWhereCOM_*.log under the PS360 PACS log folder)")));
}

TEST_F(PacsDetection, SameTypeOtherReasonUpdatesTheDetailQuietly) {
    set_running({QStringLiteral("sectraworkstation.exe")});
    PacsDetector detector(desk.os(), cfg, nullptr, names());
    // Counted after construction, so whatever the first detection logged does not matter.
    const int lines = logs.messages(QStringLiteral("pacs")).size();
    set_running({});
    // The viewer is gone, but the fallback is sectra as well: only the reason differs. The return
    // value speaks of the type alone, hence false.
    EXPECT_FALSE(detector.refresh());
    EXPECT_EQ(detector.type(), QStringLiteral("sectra"));
    EXPECT_EQ(detector.detail(), nothing_found());
    EXPECT_EQ(logs.messages(QStringLiteral("pacs")).size(), lines);
}

TEST_F(PacsDetection, FailingSnapshotIsLoggedAndCountsAsNothingRunning) {
    // The explicit return type is needed, since a lambda that only throws would be deduced to
    // return void.
    PacsDetector detector(desk.os(), cfg, nullptr, [] () -> std::set<QString> { throw std::runtime_error("access denied"); });
    EXPECT_EQ(detector.type(), QStringLiteral("sectra"));
    EXPECT_TRUE(logs.messages(QStringLiteral("pacs")).contains(QStringLiteral("process snapshot failed: access denied")));
}

TEST_F(PacsDetection, TypeIsReadFromManyThreadsWhileItIsRefreshed) {
    PacsDetector detector(desk.os(), cfg, nullptr, names());
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // Type and detail are two separate calls with a refresh possibly in between, so
                // they are checked one by one and not as a matching pair.
                const QString type = detector.type();
                const QString detail = detector.detail();
                // Before the first set_running nothing is running, which gives sectra, so these
                // two values are the only ones a reader may see.
                EXPECT_TRUE(type == u"sectra" || type == u"impax") << type.toStdString();
                EXPECT_FALSE(detail.isEmpty());
                ++reads;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Even rounds run sectra and odd ones impax. The last round is 199, so the type ends as
        // impax.
        set_running({i % 2 ? QStringLiteral("impax-client-main.exe") : QStringLiteral("sectraworkstation.exe")});
        detector.refresh();
    }
    // The refreshes may be over before the readers get going; waiting for 100 reads makes sure
    // that they ran at all.
    while (reads < 100) {
        std::this_thread::yield();
    }
    stop = true;
    // The readers hold references to the detector and the counters, so they must be joined before
    // those go out of scope.
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(detector.type(), QStringLiteral("impax"));
}

TEST(PacsDetectionEditions, NothingFoundNamesTheWayOut) {
    for (const char16_t* edition : {u"personal", u"hipaa"}) {
        test::BoundEnvironment env(edition);
        QTemporaryDir dir;
        core::Config cfg(dir.filePath(QStringLiteral("TessalHub.ini")), env.desk().os().data_protection());
        // The folder is never created, so no log can make the type velox.
        cfg.set(QStringLiteral("PowerScribe"), QStringLiteral("PacsLogDir"), dir.filePath(QStringLiteral("none")));
        PacsDetector detector(env.desk().os(), cfg, nullptr, [] { return std::set<QString>{}; });
        // The personal edition ships the worksheet feature, but this build has no
        // worksheet module to snip with.
        EXPECT_EQ(detector.detail(), QStringLiteral("no PACS process found; set [PACS] Type=Other for another viewer"));
    }
}

TEST(PacsDetectionEndToEnd, SwappedViewerIsFoundAndTheNextF18LandsInIt) {
    test::DictationRig rig;
    // Without a log folder only the processes can decide the type.
    rig.set("PowerScribe", "PacsLogDir", rig.dir.filePath(QStringLiteral("no-logs")));
    test::launch_editor_in_front(rig.desk);
    const auto sectra = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::sectra()));
    PacsDetector detector(rig.desk.os(), rig.cfg, nullptr, [&] { return rig.windows.running_process_names_cached(2.0); });
    // The rig asks the detector each time it needs the type, so a later change takes effect
    // without setting the source again.
    rig.set_pacs_source([&] { return detector.type(); });
    EXPECT_EQ(detector.type(), QStringLiteral("sectra"));
    EXPECT_EQ(detector.detail(), QStringLiteral("sectraworkstation.exe is running"));

    rig.desk.processes().terminate(rig.desk.os().windows().process_id(sectra), 0);
    const auto impax = rig.desk.launch(platform::sim::FakePacsViewer(platform::sim::FakePacsViewer::impax()));
    // 2100 ms is just past the 2.0 seconds for which the cached process names are reused; a
    // refresh before that could still be given the ended viewer.
    rig.desk.advance(std::chrono::milliseconds(2100));  // the shared snapshot is retaken after 2 s
    EXPECT_TRUE(detector.refresh());
    EXPECT_EQ(detector.type(), QStringLiteral("impax"));

    EXPECT_TRUE(rig.actions().run(u"pacs_measure"));
    // The measuring action types into the viewer launched second, which shows that the new type
    // reached the actions.
    EXPECT_EQ(rig.desk.typed_text(impax), u"q");
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("pacs")).contains(QStringLiteral("PACS type -> impax (impax-client-main.exe is running)")));
}

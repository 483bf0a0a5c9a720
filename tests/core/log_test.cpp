#include "core/log.h"

#include "core/log_file.h"
#include "support/bound_environment.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/thread_names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tessal::core;
using namespace std::chrono_literals;
using tessal::test::eventually;
using tessal::test::read_bytes_or_none;

namespace {

const QString kNote = QStringLiteral("log: writer unavailable; writing the log synchronously from here on");

// The file's lines without their time stamps ("component: message").
QStringList file_lines(const QString& path) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(read_bytes_or_none(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        out << line.mid(20);
    }
    return out;
}

LogTimings short_timings() {
    LogTimings t;
    t.stall_timeout = 100ms;
    t.write_lock_wait = 50ms;
    t.retry_sleep = 5ms;
    t.retry_wait = 20ms;
    t.recent_flush_wait = 100ms;
    return t;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_log();
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("TessalHub.log");
        set_log_path(path_);
    }
    void TearDown() override { reset_log(); }

    QTemporaryDir dir_;
    QString path_;
};

}  // namespace

TEST(LogMask, HidesAccessionShapedTokens) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A1234567KOVB", "A####KOVB"},
        {"study a1234567kovb opened", "study a####kovb opened"},
        {"X1234567890123", "X####0123"},
        {"study 12345678 done", "study ####### done"},
        {"12345678901234567890", "#######"},
        {"call 555-1234567", "call 555-#######"},
        {"CT1234567 and MRI123456789", "C####4567 and M####6789"},
        {"Accessions: AB12345,12345,XYZ more 9", "Accessions: A####2345,#######,XYZ more 9"},
        {"accession=ABCDE", "accession=A####"},
        {"x12345678y", "x####678y"},
        {"prior_accession : 1234-567890 x", "prior_accession : 1234-####### x"},
        {"ACCESSION = 12345678, next", "ACCESSION = #######, next"},
        {"Accession: A1234567KOVB", "Accession: A####KOVB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_accessions(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(LogMask, LeavesOtherNumbersAlone) {
    for (const char* text : {"123456", "A1234567", "AB12345", "id_12345678", "12345678_x", "#12345678",
                             "port 17870", "2024-05-06 12:34:56", "HTTP 404 in 1234 ms", "accessionary 1234567ab",
                             "accessions: none", "warm-up failed: error 0x80040154", ""}) {
        EXPECT_EQ(mask_accessions(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;
    }
}

TEST_F(LogTest, OneLinePerCallInLocalTimeWithFoldedBreaks) {
    log("app", "first\nsecond\rthird");
    const QString text = QString::fromUtf8(read_bytes_or_none(path_));
    ASSERT_TRUE(text.endsWith("\r\n"));
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].mid(19), " app: first | second third");
    const QDateTime stamp = QDateTime::fromString(lines[0].left(19), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(stamp.isValid()) << lines[0].toStdString();
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 5);
}

TEST_F(LogTest, MasksThenFoldsThenScrubsTheMessageButNotTheComponent) {
    tessal::test::BoundEnvironment env(u"portable");
    log("gemini-1234567", "Gemini answered for 12345678\nline two");
    env.set_edition(u"personal");
    log("app", "Gemini stays");
    EXPECT_EQ(file_lines(path_),
              (QStringList{"gemini-1234567: US API check answered for ####### | line two", "app: Gemini stays"}));
}

TEST_F(LogTest, RotationKeepsWholeNewestLines) {
    // A file of 1,200,000 bytes from a previous run, numbered lines of 60 bytes.
    {
        std::ofstream out(path_.toStdString(), std::ios::binary);
        for (int i = 0; i < 20000; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "2024-01-01 00:00:00 old: line %07d %-20s\r\n", i, "padding");
            out << line;
        }
    }
    ASSERT_EQ(QFileInfo(path_).size(), 1'200'000);
    log("app", "newest");
    const QString text = QString::fromUtf8(read_bytes_or_none(path_));
    EXPECT_LE(text.size(), LOG_KEEP_BYTES + 64);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 8000);
    EXPECT_TRUE(lines.back().endsWith(" app: newest"));
    // Every kept old line is whole and they run without a gap up to the last one.
    const QRegularExpression whole("^2024-01-01 00:00:00 old: line (\\d{7}) padding {13}$");
    int expected = -1;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto m = whole.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << "split line: " << lines[i].toStdString();
        const int n = m.captured(1).toInt();
        if (expected >= 0) {
            ASSERT_EQ(n, expected);
        }
        expected = n + 1;
    }
    EXPECT_EQ(expected, 20000);
    // 500,000 bytes hold exactly 8333 whole lines of 60 bytes.
    EXPECT_EQ(lines.size() - 1, 8333);
}

TEST_F(LogTest, SizeIsReadAgainPeriodicallySoOutsideGrowthIsCut) {
    log("app", "first");
    // Another program appends behind the log's back; the tracked size is stale.
    {
        std::ofstream out(path_.toStdString(), std::ios::binary | std::ios::app);
        const std::string filler(99, 'x');
        for (int i = 0; i < 12000; ++i) {
            out << filler << '\n';
        }
    }
    for (std::uint64_t i = 0; i < RESTAT_EVERY; ++i) {
        log("app", QString("n%1").arg(i));
    }
    EXPECT_LT(QFileInfo(path_).size(), LOG_MAX_BYTES);
    const QStringList lines = file_lines(path_);
    EXPECT_EQ(lines.back(), QString("app: n%1").arg(RESTAT_EVERY - 1));
}

TEST_F(LogTest, ConcurrentWritersKeepEachThreadsOrder) {
    set_log_timings(short_timings());
    start_writer();
    constexpr int kThreads = 4;
    constexpr int kLines = 2500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                log(QString("t%1").arg(t), QString("seq %1").arg(i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    ASSERT_TRUE(flush());
    std::vector<int> next(kThreads, 0);
    const QRegularExpression shape("^t(\\d): seq (\\d+)$");
    const QStringList lines = file_lines(path_);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (const QString& line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST_F(LogTest, BurstAfterALongIdleIsNotAStall) {
    LogTimings t = short_timings();
    t.stall_timeout = 150ms;
    set_log_timings(t);
    start_writer();
    log("app", "before idle");
    ASSERT_TRUE(flush());
    std::this_thread::sleep_for(250ms);  // the writer idles past the stall limit
    for (int i = 0; i < 300; ++i) {
        log("app", QString("burst %1").arg(i));
    }
    ASSERT_TRUE(flush());
    const QStringList lines = file_lines(path_);
    ASSERT_EQ(lines.size(), 301);
    EXPECT_FALSE(lines.contains(kNote));
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(lines[i + 1], QString("app: burst %1").arg(i));
    }
}

TEST_F(LogTest, AWriterStuckInAWriteNeverHoldsUpACaller) {
    std::mutex m;
    std::condition_variable cv;
    bool wedge = true;
    std::atomic<bool> inside{false};
    LogTimings t = short_timings();
    t.stall_timeout = 20ms;
    t.write_lock_wait = 10'000ms;  // a caller that waited on the file would hang the test
    t.pending_cap = 50;
    t.before_writer_append = [&] {
        inside = true;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !wedge; });
    };
    set_log_timings(t);
    start_writer();
    log("app", "a");
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    std::this_thread::sleep_for(40ms);  // past the time after which a queued line once counted as stalled
    std::atomic<int> returned{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 30; ++i) {
                log("app", QString("t%1 %2").arg(c).arg(i));
            }
            ++returned;
        });
    }
    EXPECT_TRUE(eventually([&] { return returned == 4; })) << "every call returned while the writer is stuck";
    EXPECT_TRUE(inside.load());
    EXPECT_TRUE(file_lines(path_).isEmpty());
    {
        std::lock_guard lock(m);
        wedge = false;
    }
    cv.notify_all();
    for (auto& caller : callers) {
        caller.join();
    }
    ASSERT_TRUE(flush());
    const QStringList lines = file_lines(path_);
    ASSERT_EQ(lines.size(), 51) << "the stuck line and the newest 50 queued";
    EXPECT_EQ(lines.front(), "app: a");
    EXPECT_FALSE(lines.contains(kNote));
    EXPECT_TRUE(writer_running());
    stop_writer();  // before the hook's state goes out of scope
}

TEST(LogFileCut, AFailedCutBacksOffUntilTheNextReadOfTheSize) {
    reset_log();
    QTemporaryDir dir;
    const QString path = dir.filePath("TessalHub.log");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1'200'000, 'x') + "\r\n");
    }
    LogFile file;
    file.set_path(path);
    int attempts = 0;
    file.set_replace([&](const QString&, const QByteArray&) {
        ++attempts;
        return false;  // another program holds the file
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(file.write_batch({QString("line %1").arg(i)}));
    }
    EXPECT_EQ(attempts, 1) << "no batch after the failure rewrites the file again";
    EXPECT_EQ(QFileInfo(path).size(), 1'200'002 + 20 * 8 + 10 * 1);
    const auto notice = file.take_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(*notice, "could not cut the log file (it cannot be replaced); appending to it and trying again later");
    EXPECT_FALSE(file.take_notice().has_value()) << "one line per failure";

    file.set_replace({});  // the other program let go
    for (std::uint64_t i = 20; i < RESTAT_EVERY; ++i) {
        ASSERT_TRUE(file.write_batch({QStringLiteral("more")}));
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_LE(QFileInfo(path).size(), LOG_KEEP_BYTES + 16) << "cut at the next re-read of the size";
}

TEST_F(LogTest, FailingDiskIsRetriedWithoutLosingLines) {
    LogTimings t = short_timings();
    t.stall_timeout = 5000ms;
    set_log_timings(t);
    const QString path = dir_.filePath("later/TessalHub.log");
    set_log_path(path);
    start_writer();
    for (int i = 0; i < 10; ++i) {
        log("app", QString("line %1").arg(i));
    }
    std::this_thread::sleep_for(40ms);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("later"));
    ASSERT_TRUE(flush());
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        expected << QString("app: line %1").arg(i);
    }
    EXPECT_EQ(file_lines(path), expected);
    EXPECT_TRUE(writer_running());
}

TEST_F(LogTest, PendingLinesAreCappedToTheNewest) {
    LogTimings t = short_timings();
    t.stall_timeout = 5000ms;
    t.pending_cap = 5;
    set_log_timings(t);
    const QString path = dir_.filePath("later/TessalHub.log");
    set_log_path(path);
    start_writer();
    for (int i = 0; i < 20; ++i) {
        log("app", QString("line %1").arg(i));
    }
    std::this_thread::sleep_for(500ms);  // the writer has taken every line and failed by now, however busy the machine
    ASSERT_TRUE(QDir(dir_.path()).mkdir("later"));
    ASSERT_TRUE(flush());
    EXPECT_EQ(file_lines(path),
              (QStringList{"app: line 15", "app: line 16", "app: line 17", "app: line 18", "app: line 19"}));
}

TEST_F(LogTest, LongFailureHandsOverToCallersWithOneNote) {
    set_log_timings(short_timings());
    const QString path = dir_.filePath("later/TessalHub.log");
    set_log_path(path);
    start_writer();
    log("app", "while failing");
    ASSERT_TRUE(eventually([] { return !writer_running(); }));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("later"));
    log("app", "after 1");
    log("app", "after 2");
    EXPECT_EQ(file_lines(path), (QStringList{kNote, "app: after 1", "app: after 2"}));
    EXPECT_TRUE(flush(0.0));
}

TEST_F(LogTest, StoppedWriterLeavesCallersWritingWithoutANote) {
    set_log_timings(short_timings());
    start_writer();
    EXPECT_TRUE(writer_running());
    log("app", "queued");
    stop_writer();
    EXPECT_FALSE(writer_running());
    log("app", "direct");
    EXPECT_EQ(file_lines(path_), (QStringList{"app: queued", "app: direct"}));
}

TEST_F(LogTest, WriterThreadIsNamed) {
    start_writer();
    EXPECT_TRUE(eventually([] { return tessal::test::thread_names().contains(QStringLiteral("tessalhub-log-w")); }))
        << tessal::test::thread_names().join(u',').toStdString();
}

TEST_F(LogTest, RingHoldsTheLastThousandLines) {
    for (int i = 0; i < 1005; ++i) {
        log("app", QString("n%1").arg(i));
    }
    const QStringList all = recent_lines(5000);
    ASSERT_EQ(all.size(), static_cast<qsizetype>(RECENT_MAX));
    EXPECT_TRUE(all.front().endsWith("app: n5"));
    EXPECT_TRUE(all.back().endsWith("app: n1004"));
    const QStringList three = recent_lines(3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_TRUE(three[0].endsWith("app: n1002"));
    EXPECT_TRUE(recent_lines(0).isEmpty());
    EXPECT_TRUE(recent_lines(-1).isEmpty());
}

TEST_F(LogTest, FreshStartShowsThePreviousRunsTail) {
    {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2024-01-01 00:00:00 app: one\r\n2024-01-01 00:00:01 app: two\n"
                "2024-01-01 00:00:02 app: three\r2024-01-01 00:00:03 app: \xc3\xa9\xff\r\n");
    }
    EXPECT_EQ(recent_lines(), (QStringList{"2024-01-01 00:00:00 app: one", "2024-01-01 00:00:01 app: two",
                                           "2024-01-01 00:00:02 app: three",
                                           QString::fromUtf8("2024-01-01 00:00:03 app: \xc3\xa9\xef\xbf\xbd")}));
    EXPECT_EQ(recent_lines(2).size(), 2);
    EXPECT_EQ(recent_lines(2).back(), QString::fromUtf8("2024-01-01 00:00:03 app: \xc3\xa9\xef\xbf\xbd"));
}

TEST_F(LogTest, FreshStartTailOfALargeFileStartsOnAWholeLine) {
    {
        std::ofstream out(path_.toStdString(), std::ios::binary);
        for (int i = 0; i < 15000; ++i) {
            out << "line " << i << " " << std::string(40, 'x') << "\r\n";
        }
    }
    const QStringList lines = recent_lines(100000);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith("line "));
    EXPECT_EQ(lines.back(), QString("line 14999 ") + QString(40, 'x'));
    EXPECT_TRUE(recent_lines(0).isEmpty());
}

TEST_F(LogTest, ListenersGetEachLineOnceOnTheLoggingThread) {
    int keyed = 0;
    int plain = 0;
    std::thread::id seen;
    const int key = 0;
    const ListenerId a = add_listener(&key, [&](const QString&) { ++keyed; });
    EXPECT_EQ(add_listener(&key, [&](const QString&) { ++keyed; }), a);
    add_listener([](const QString&) { throw std::runtime_error("listener failed"); });
    QString last;
    const ListenerId b = add_listener([&](const QString& line) {
        ++plain;
        last = line;
        seen = std::this_thread::get_id();
    });
    std::thread([] { log("app", "from a thread 12345678"); }).join();
    EXPECT_EQ(keyed, 1);
    EXPECT_EQ(plain, 1);
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_TRUE(last.endsWith("app: from a thread #######"));
    EXPECT_EQ(QString::fromUtf8(read_bytes_or_none(path_)), last + "\r\n");
    remove_listener(a);
    remove_listener(b);
    log("app", "again");
    EXPECT_EQ(keyed, 1);
    EXPECT_EQ(plain, 1);
}

// Lines are numbered in the order they enter the recent lines, and a read of
// them says how far it reached: a listener's line up to that number is one
// the reader already has.
TEST_F(LogTest, EachLineCarriesTheNumberTheRecentLinesReachTo) {
    std::vector<LogLine> heard;
    const ListenerId id = add_sequenced_listener(nullptr, [&](const LogLine& line) { heard.push_back(line); });
    log("app", "one");
    log("app", "two");
    const RecentLines read = recent_lines_through(10);
    log("app", "three");
    remove_listener(id);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].seq, heard[0].seq + 1);
    EXPECT_EQ(heard[2].seq, heard[1].seq + 1);
    EXPECT_EQ(read.through, heard[1].seq);
    EXPECT_EQ(read.lines.back(), heard[1].text);
    EXPECT_EQ(recent_lines_through(0).through, heard[2].seq) << "the number without the lines";
}

TEST_F(LogTest, UnwritableFileNeverReachesTheCaller) {
    set_log_path(dir_.path());  // a folder cannot be appended to
    EXPECT_NO_THROW(log("app", "kept in memory"));
    EXPECT_TRUE(recent_lines(1).front().endsWith("app: kept in memory"));
}

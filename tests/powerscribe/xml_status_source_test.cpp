/*
 * Checks the way from the bytes of PowerScribe's status file to the events announced for them. The
 * first tests feed bytes straight to the parser, both well-formed XML and broken files that fall
 * back to a byte search. The fixture tests then write a file into a temporary folder, stamp it,
 * move a virtual clock and compare what seed() and poll() return. File stamp and clock are set
 * separately: the stamp becomes the time of the event, while the clock decides whether an
 * identical record is a repeat. The day-log tests add a second folder whose lines give events of
 * their own.
 */
#include "powerscribe/xml_status_source.h"

#include "platform/sim/clocks.h"
#include "powerscribe/status_file.h"
#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessal::ps {
namespace {

using namespace std::chrono_literals;
using testing::LogFolder;
using Texts = std::vector<std::string>;

struct StatusCase {
    const char* fixture;
    // Empty when the file yields nothing at all, which differs from a record whose accession list
    // is empty: a deleted report without an accession still counts as read.
    std::optional<StatusRecord> record;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase. Failures then show the fixture's name.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.fixture;
}

class ParseStatusFile : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ParseStatusFile, ReadsTheFirstAccessionAndEventElements) {
    const std::string bytes = testing::read_fixture(GetParam().fixture);
    // fromStdString takes the length along, so a fixture with zero bytes in it, such as UTF-16
    // text, reaches the parser whole.
    EXPECT_EQ(parse_status_file(QByteArray::fromStdString(bytes)), GetParam().record) << GetParam().fixture;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParseStatusFile,
    ::testing::Values(
        StatusCase{"status_signed.xml", StatusRecord{{"ACC800", "ACC801"}, "signed"}},
        StatusCase{"status_dictated_lower_case.xml", StatusRecord{{"ACC810"}, "dictated"}},
        StatusCase{"status_opened.xml", StatusRecord{{"ACC820"}, "opened"}},
        StatusCase{"status_unknown_word.xml",
                   StatusRecord{{"ACC830"}, "preliminary\treview-pending-with-a-very-long-vendor-specific-status-name"}},
        StatusCase{"status_empty_accession.xml", StatusRecord{{}, "deleted"}},
        StatusCase{"status_utf16.xml", StatusRecord{{"ACC860"}, QStringLiteral("sign\u00e9")}},
        StatusCase{"status_no_event.xml", std::nullopt},
        StatusCase{"status_truncated.xml", std::nullopt}));

TEST(ParseStatusFileBytes, NothingFromBytesThatAreNotADocument) {
    EXPECT_EQ(parse_status_file(QByteArray()), std::nullopt);
    EXPECT_EQ(parse_status_file(QByteArray("AccessionNumber Event1")), std::nullopt);
    EXPECT_EQ(parse_status_file(QByteArray(64, '\0')), std::nullopt);
}

TEST(ParseStatusFileBytes, AFileThatIsNotWellFormedIsReadByAByteSearch) {
    // Every case expects the accessions A1 and A2, however they are written: "a1, A2" is split at
    // the comma, trimmed and upper-cased. Element names match in any case, and the event word
    // loses the line breaks around it and is lower-cased, so "\r\n  dictated\r\n" gives
    // "dictated".
    const struct {
        const char* what;
        QByteArray bytes;
        QString word;
    } cases[] = {
        {"an unescaped ampersand", "<PACSStatus><Site>R&D</Site><AccessionNumber>a1, A2</AccessionNumber>"
                                   "<Event1>Signed</Event1></PACSStatus>", QStringLiteral("signed")},
        {"a stray angle bracket", "<PACSStatus><Note>1 < 2</Note><ACCESSIONNUMBER>A1,A2</ACCESSIONNUMBER>\r\n"
                                  "<event1>\r\n  dictated\r\n</event1></PACSStatus>", QStringLiteral("dictated")},
        {"a byte that is no UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><PACSStatus><Name>\xe9</Name>"
                                    "<AccessionNumber>A1,A2</AccessionNumber><Event1>Sign\xc3\xa9</Event1></PACSStatus>",
         QStringLiteral("sign\u00e9")},
        {"junk before the root", "\x01\x02garbage<PACSStatus><AccessionNumber>A1,A2</AccessionNumber>"
                                 "<Event1>Deleted</Event1></PACSStatus>", QStringLiteral("deleted")},
    };
    for (const auto& c : cases) {
        const StatusRead read = read_status_file(c.bytes);
        EXPECT_TRUE(read.not_well_formed) << c.what;
        EXPECT_EQ(read.record, (StatusRecord{{"A1", "A2"}, c.word})) << c.what;
    }
    // Broken and without both elements: nothing, read again next time.
    EXPECT_EQ(read_status_file("<a>&</a><AccessionNumber>A1</AccessionNumber>").record, std::nullopt);
    // Cut off mid-write is no XML error: nothing, and no byte search.
    EXPECT_FALSE(read_status_file("<PACSStatus><AccessionNumber>A1</AccessionNumber><Event1>Sig").not_well_formed);
}

class XmlStatusSourceTest : public ::testing::Test {
protected:
    // The workstation's clock reads after the logs it wrote (a log named more
    // than a day ahead of it is not followed).
    void SetUp() override {
        // The zone comes first, since stamps and expected texts are local times and would shift
        // with the zone of the machine running the test.
        testing::use_new_york_time();
        clock_.set_wall(std::chrono::system_clock::now());
    }

    // Writes the status file as PowerScribe would, stamped at a local time.
    void write_status(const char* fixture, const char* local_time) {
        folder_.write("status.xml", testing::read_fixture(fixture));
        // Set after the write, because writing the file stamps it with the present time. The tests
        // expect this stamp, to the millisecond, as the time of the event.
        folder_.set_mtime("status.xml", testing::local_epoch_of(local_time));
    }
    Texts texts(const std::vector<PSEvent>& events) const {
        return testing::event_texts(events, testing::wall_seconds(clock_));
    }
    XmlStatusSource source(std::optional<QString> day_logs = std::nullopt) {
        return XmlStatusSource(folder_.file("status.xml"), day_logs, clock_);
    }

    // A source sees later advances of this clock, so the clock has to outlive it. Sources are
    // locals of the test body and are gone before the fixture's members.
    platform::sim::VirtualClock clock_;
    LogFolder folder_;
};

TEST_F(XmlStatusSourceTest, ABurstOfRewritesForOneCloseIsOneClose) {
    XmlStatusSource status = source();
    status.seed();
    write_status("status_signed.xml", "2026-03-09 09:00:00.010");
    EXPECT_EQ(texts(status.poll()), (Texts{"closed final [ACC800,ACC801] @2026-03-09 09:00:00.010",
                                            "final final [ACC800,ACC801] @2026-03-09 09:00:00.010"}));
    // Each rewrite has a new stamp, so the file does look changed; it is the same record read
    // again within the repeat window that keeps the poll empty.
    for (const char* when : {"2026-03-09 09:00:00.050", "2026-03-09 09:00:00.090"}) {
        clock_.advance(40ms);
        write_status("status_signed.xml", when);
        EXPECT_TRUE(status.poll().empty()) << when;
    }
}

TEST_F(XmlStatusSourceTest, TheRepeatWindowSlidesWithEachRepeat) {
    XmlStatusSource status = source();
    status.seed();
    write_status("status_signed.xml", "2026-03-09 09:00:00");
    EXPECT_EQ(status.poll().size(), 2u);
    // Rewritten every 1.5 s for a minute: never announced again.
    for (int i = 1; i <= 40; ++i) {
        // Each step stays inside the window only because the previous read restarted it. At i = 2
        // the announcement is already 3 s old, but the last identical read only 1.5 s; a window
        // counted from the announcement would have run out during the 60 s of this loop.
        clock_.advance(1500ms);
        folder_.set_mtime("status.xml", testing::local_epoch_of("2026-03-09 09:00:00") + i * 1.5);
        ASSERT_TRUE(status.poll().empty()) << i;
    }
    // 2.5 s after the last identical read: a new close of the same study.
    clock_.advance(2500ms);
    folder_.set_mtime("status.xml", testing::local_epoch_of("2026-03-09 09:01:05"));
    EXPECT_EQ(texts(status.poll()), (Texts{"closed final [ACC800,ACC801] @2026-03-09 09:01:05.000",
                                            "final final [ACC800,ACC801] @2026-03-09 09:01:05.000"}));
}

TEST_F(XmlStatusSourceTest, AnotherStudyWithinTheWindowIsAnnounced) {
    XmlStatusSource status = source();
    status.seed();
    write_status("status_signed.xml", "2026-03-09 09:00:00");
    status.poll();
    clock_.advance(500ms);
    // Only 500 ms later, well within the window, but the record differs in accessions and word.
    // Elapsed time alone must not silence a read, or the close of the next study would be lost.
    write_status("status_empty_accession.xml", "2026-03-09 09:00:00.500");
    EXPECT_EQ(texts(status.poll()), (Texts{"closed discarded [] @2026-03-09 09:00:00.500",
                                            "discarded discarded [] @2026-03-09 09:00:00.500"}));
}

TEST_F(XmlStatusSourceTest, AnOpenIsOnlyAnOpen) {
    XmlStatusSource status = source();
    status.seed();
    write_status("status_opened.xml", "2026-03-09 09:10:00");
    // A signed, dictated or deleted report gives two events, the close and its outcome; an open
    // gives one.
    EXPECT_EQ(texts(status.poll()), Texts{"opened [ACC820] @2026-03-09 09:10:00.000"});
}

TEST_F(XmlStatusSourceTest, AnUnknownWordClosesAsUnknownAndIsLoggedOnceCapped) {
    XmlStatusSource status = source();
    status.seed();
    testing::LogCapture log;
    for (const char* when : {"2026-03-09 09:20:00", "2026-03-09 09:20:05", "2026-03-09 09:20:10"}) {
        // 5 s is past the repeat window, so the same record is announced each time. The log line
        // follows another rule: once for the word, however often it closes a report.
        clock_.advance(5s);
        write_status("status_unknown_word.xml", when);
        EXPECT_EQ(texts(status.poll()),
                  Texts{std::string("closed unknown [ACC830] @") + when + ".000"});
    }
    const Texts lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The tab is escaped before the text is cut, so a word from the file cannot break up the log
    // line. What is kept is 64 characters: 11 of "preliminary", 4 of the escape and 49 of the
    // rest, then the dots.
    EXPECT_EQ(lines[0], "ps-status: unknown word preliminary\\x09review-pending-with-a-very-long-vendor-specific-s...");
}

TEST_F(XmlStatusSourceTest, AFileCaughtMidWriteIsReadAgainThoughItsStampStaysTheSame) {
    XmlStatusSource status = source();
    status.seed();
    // Same size and time as the finished file, the end not yet written.
    std::string finished = testing::read_fixture("status_signed.xml");
    std::string half = finished.substr(0, finished.find("<Event1>"));
    // Zero bytes pad the half file to the finished length. With size and stamp equal, nothing but
    // the content tells the two apart.
    half.resize(finished.size(), '\0');
    folder_.write("status.xml", half);
    folder_.set_mtime("status.xml", testing::local_epoch_of("2026-03-09 09:30:00"));
    // A read without a record must not mark this stamp and size as done, or the finished file
    // below would pass for unchanged and its close would never be announced.
    EXPECT_TRUE(status.poll().empty());
    folder_.write("status.xml", finished);
    folder_.set_mtime("status.xml", testing::local_epoch_of("2026-03-09 09:30:00"));
    EXPECT_EQ(status.poll().size(), 2u);
    EXPECT_TRUE(status.poll().empty());
}

TEST_F(XmlStatusSourceTest, AMissingFileIsReportedOncePerAbsence) {
    testing::LogCapture log;
    XmlStatusSource status = source();
    EXPECT_TRUE(status.seed().empty());
    EXPECT_TRUE(status.poll().empty());
    EXPECT_TRUE(status.poll().empty());
    // The file turning up ends the first absence, which spanned the seed and two polls and gave
    // one line. Removing it below starts a second absence with a line of its own.
    write_status("status_signed.xml", "2026-03-09 09:40:00");
    EXPECT_EQ(status.poll().size(), 2u);
    QFile::remove(folder_.file("status.xml"));
    EXPECT_TRUE(status.poll().empty());
    const std::string line = "ps-status: " + folder_.file("status.xml").toStdString() +
                             " not found yet - waiting for PowerScribe to write it";
    EXPECT_EQ(log.lines(), (Texts{line, line}));
}

TEST_F(XmlStatusSourceTest, SeedGivesTheLastCloseRecordedHoweverOld) {
    // Written before the source exists, so that seed() finds it. The close is returned with the
    // stamp of the file, not the time of the seed.
    write_status("status_dictated_lower_case.xml", "2026-03-01 17:45:00");
    XmlStatusSource status = source();
    EXPECT_EQ(texts(status.seed()), (Texts{"closed draft [ACC810] @2026-03-01 17:45:00.000",
                                            "draft draft [ACC810] @2026-03-01 17:45:00.000"}));
    EXPECT_TRUE(status.poll().empty());
    // A rewrite of the same close right after the seed is a repeat of it.
    clock_.advance(1s);
    // The stamp jumps ahead by more than seven days while the clock moves 1 s, and it is still a
    // repeat: the window is measured on the clock, not between stamps.
    folder_.set_mtime("status.xml", testing::local_epoch_of("2026-03-09 08:00:00"));
    EXPECT_TRUE(status.poll().empty());
}

TEST_F(XmlStatusSourceTest, DayLogScript) {
    LogFolder day_logs;
    XmlStatusSource status(folder_.file("status.xml"), day_logs.path(), clock_);
    testing::run_script("xmlday_grammar.script", status, day_logs, "PowerScribeXML_20260309.log", clock_);
}

TEST_F(XmlStatusSourceTest, SeedLeavesTheDayLogAtItsEnd) {
    LogFolder day_logs;
    // Both days already hold a logout line before the seed. Neither may be announced, since seed()
    // starts behind what is there; only the line appended later counts.
    day_logs.write("PowerScribeXML_20260308.log", "09:30:00 - Uninitializing PACS integration..\r\n");
    day_logs.write("PowerScribeXML_20260309.log", "08:30:00 - Uninitializing PACS integration..\r\n");
    XmlStatusSource status(folder_.file("status.xml"), day_logs.path(), clock_);
    EXPECT_TRUE(status.seed().empty());
    EXPECT_TRUE(status.poll().empty());
    day_logs.append("PowerScribeXML_20260309.log", "12:00:00 - Uninitializing PACS integration..\r\n");
    // The log line carries just a time of day, and the date comes from the 20260309 in the name of
    // the log.
    EXPECT_EQ(texts(status.poll()), Texts{"logout exit [] @2026-03-09 12:00:00.000"});
}

}  // namespace
}  // namespace tessal::ps

namespace tessal::ps {
namespace {

TEST_F(XmlStatusSourceTest, AFileThatIsNotWellFormedIsStillReadAndLoggedOncePerSpell) {
    testing::LogCapture log;
    XmlStatusSource status = source();
    status.seed();
    const auto write = [&](const std::string& bytes, const char* when) {
        folder_.write("status.xml", bytes);
        folder_.set_mtime("status.xml", testing::local_epoch_of(when));
        // Moves past the repeat window before the next poll, so writing the same broken bytes
        // again counts as a new close and not as a repeat.
        clock_.advance(2500ms);
    };
    const std::string broken = "<PACSStatus><Site>R&D</Site><AccessionNumber>ACC1</AccessionNumber>"
                               "<Event1>Signed</Event1></PACSStatus>";
    write(broken, "2026-03-09 10:00:00");
    EXPECT_EQ(texts(status.poll()), (Texts{"closed final [ACC1] @2026-03-09 10:00:00.000",
                                            "final final [ACC1] @2026-03-09 10:00:00.000"}));
    EXPECT_TRUE(status.poll().empty()) << "accepted: not read again while unchanged";
    write(broken, "2026-03-09 10:05:00");
    EXPECT_EQ(status.poll().size(), 2u);
    // Two broken files were read by now but logged once, as no clean read came between them. The
    // signed fixture below ends the spell, so the third broken file is logged again.
    EXPECT_EQ(log.count_containing("is not well-formed XML - reading its elements by a byte search"), 1u);
    write(testing::read_fixture("status_signed.xml"), "2026-03-09 10:10:00");
    EXPECT_EQ(status.poll().size(), 2u);
    write(broken, "2026-03-09 10:15:00");
    EXPECT_EQ(status.poll().size(), 2u);
    EXPECT_EQ(log.count_containing("is not well-formed XML - reading its elements by a byte search"), 2u)
        << "a new spell after a clean read";
    // The accession goes into the events but must stay out of the log, also when the byte search
    // found it.
    EXPECT_EQ(log.count_containing("ACC1"), 0u);
}

}  // namespace
}  // namespace tessal::ps

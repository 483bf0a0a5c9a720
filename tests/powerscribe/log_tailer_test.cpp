/*
 * Drives a LogTailer over real files to pin down how it follows a family of logs. A typical test
 * writes a file, calls seed() to take in the existing tail and fix the read position, then
 * appends, rewrites or adds files and checks what poll() returns. Between polls the tailer carries
 * the followed path, the offset and any unfinished line, which the tests watch through path(),
 * offset(), partial() and behind(). The move to another file depends on both name keys and
 * modified times, so several tests set those times explicitly.
 */
#include "powerscribe/log_tailer.h"

#include "platform/local_files.h"
#include "powerscribe/log_folder.h"
#include "support/powerscribe_harness.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tessal::ps {
namespace {

using testing::LogFolder;
using Lines = std::vector<std::string>;

// The two names differ only in the hour, 08 against 12 on 9 March 2026, so APP_NEW has the greater
// key. The modified times decide whether that is enough to be followed.
const QString APP_OLD = QStringLiteral("PS360APP030926080000WS01.log");
const QString APP_NEW = QStringLiteral("PS360APP030926120000WS01.log");

// Tests pass a small seed_size to make the seed start inside a line, or a small max_read to spread
// a backlog over several polls.
LogTailer app_tailer(const LogFolder& folder, std::int64_t seed_size = LogTailer::DEFAULT_SEED_SIZE,
                     std::int64_t max_read = LogTailer::MAX_READ_PER_POLL) {
    return LogTailer(folder.path(), QStringLiteral("PS360APP*.log"), app_log_key, seed_size, max_read);
}

// Drops the path and the cut mark, so tests that care about either compare whole TailedLine values
// or look at the fields.
Lines texts(const std::vector<TailedLine>& lines) {
    Lines out;
    for (const TailedLine& line : lines) {
        out.push_back(line.text);
    }
    return out;
}

struct SplitCase {
    std::string bytes;
    Lines lines;
    std::string rest;
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, SplitsAtEveryTerminatorAndKeepsTheTail) {
    Lines lines;
    const std::string_view rest = split_lines(GetParam().bytes, lines);
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(std::string(rest), GetParam().rest);
}

// CR, LF and CRLF each end a line, and blank lines are dropped, so a run of mixed terminators
// between a and b adds nothing. A lone CR at the end of the input ends its line at once, without
// waiting for a possible LF.
INSTANTIATE_TEST_SUITE_P(Terminators, SplitLines,
                         ::testing::Values(SplitCase{"", {}, ""}, SplitCase{"a", {}, "a"},
                                           SplitCase{"a\r\nb\nc\rd", {"a", "b", "c"}, "d"},
                                           SplitCase{"a\r\n\r\n\n\rb\r\n", {"a", "b"}, ""},
                                           SplitCase{"\r\n", {}, ""}, SplitCase{"a\r", {"a"}, ""}));

// The January name is lexically the smallest of the .log files, yet it has the greatest valid key,
// 20260101000001 against 20251231235959 for December.
TEST(LogTailer, NewestIsChosenByTheNameStampNotByLexicalOrder) {
    LogFolder folder;
    folder.write("PS360APP123125235959WS01.log", "december\n");
    folder.write("PS360APP010126000001WS01.log", "january\n");
    folder.write("PS360APP1231252359WS01.log", "no stamp\n");  // ten digits: never followed
    folder.write("PS360APP999999999999WS01.txt", "other family\n");
    QDir(folder.path()).mkdir("PS360APP129999999999WS01.log");  // a folder is not a log
    const auto newest = app_tailer(folder).newest();
    ASSERT_TRUE(newest);
    EXPECT_EQ(file_name_of(*newest), u"PS360APP010126000001WS01.log");
}

// A log that begins with a UTF-8 byte-order mark: its first line is a line like
// any other, whether the seed or a poll reads the file from its start.
TEST(LogTailer, AByteOrderMarkAtTheStartOfALogIsNotPartOfItsFirstLine) {
    LogFolder folder;
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the f of "first" would become part of it.
    folder.write(APP_OLD, "\xEF\xBB\xBF" "first\r\nsecond\r\n");
    LogTailer seeded = app_tailer(folder);
    EXPECT_EQ(seeded.seed(), (Lines{"first", "second"}));
    folder.write(APP_NEW, "\xEF\xBB\xBFnew first\r\n\xEF\xBB\xBFkept\r\n");
    EXPECT_EQ(texts(seeded.poll()), (Lines{"new first", "\xEF\xBB\xBFkept"})) << "only at the file's start";
}

// A log PowerScribe wrote while the clock ran ahead: its name is beyond the
// limit, so it is not followed, and the log says so once.
TEST(LogTailer, ALogNamedBeyondTheLimitIsNotFollowed) {
    LogFolder folder;
    testing::LogCapture log;
    folder.write(APP_OLD, "today\n");
    folder.write("PS360APP030927080000WS01.log", "a year ahead\n");
    LogTailer tailer = app_tailer(folder);
    // The limit is 10 March 2026, 08:00:00. APP_OLD's key, 20260309080000, lies below it, while
    // the other name gives 20270309080000 and is passed over.
    tailer.set_key_limit([] { return LogKey{20260310080000}; });
    EXPECT_EQ(tailer.newest(), folder.file(APP_OLD));
    EXPECT_EQ(tailer.seed(), Lines{"today"});
    folder.append(APP_OLD, "later\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"later"});
    EXPECT_EQ(log.count_containing("not following PS360APP030927080000WS01.log: named later than the clock shows now"), 1u);
    // newest(), seed() and poll() have each had the chance to meet the refused name, but it is
    // reported a single time.
    EXPECT_EQ(log.lines().size(), 1u);
}

// The file followed keeps its place against a greater name that has not been
// written since it was; once that one is written, it takes over.
TEST(LogTailer, AGreaterNameNotWrittenSinceTheFollowedFileDoesNotTakeItsPlace) {
    LogFolder folder;
    folder.write(APP_OLD, "first\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    const double now = QDateTime::currentSecsSinceEpoch();
    // The times are set by hand after each write, because a write moves the modified time and the
    // rule under test compares the two files' times.
    folder.set_mtime(APP_OLD, now);
    folder.write(APP_NEW, "stale\n");
    folder.set_mtime(APP_NEW, now - 3600);
    folder.append(APP_OLD, "second\n");
    folder.set_mtime(APP_OLD, now);
    EXPECT_EQ(texts(tailer.poll()), Lines{"second"});
    EXPECT_EQ(tailer.path(), folder.file(APP_OLD));

    folder.append(APP_NEW, "fresh\n");
    folder.set_mtime(APP_NEW, now + 1);
    // Appending to a file that already exists need not change the folder's own time, so the switch
    // may have to wait for the periodic relisting. The bound allows one full relisting interval.
    for (int i = 0; i < LogTailer::RELIST_EVERY_POLLS && tailer.path() == folder.file(APP_OLD); ++i) {
        tailer.poll();
    }
    EXPECT_EQ(tailer.path(), folder.file(APP_NEW));
}

// The same rule at the first read, and the other way round: a greater name
// that a lesser-named file was written after is not the log being written,
// whether it is found at the start or is the one followed.
TEST(LogTailer, AGreaterNameWrittenBeforeALesserOneIsNotTheNewest) {
    const double now = QDateTime::currentSecsSinceEpoch();
    {
        LogFolder folder;
        folder.write(APP_NEW, "dead session\n");
        folder.set_mtime(APP_NEW, now - 3600);
        folder.write(APP_OLD, "live\n");
        folder.set_mtime(APP_OLD, now);
        LogTailer tailer = app_tailer(folder);
        EXPECT_EQ(tailer.seed(), Lines{"live"}) << "at the first read";
        EXPECT_EQ(tailer.path(), folder.file(APP_OLD));
    }
    {
        LogFolder folder;
        folder.write(APP_NEW, "followed\n");
        folder.set_mtime(APP_NEW, now - 60);
        LogTailer tailer = app_tailer(folder);
        EXPECT_EQ(tailer.seed(), Lines{"followed"});
        folder.write(APP_OLD, "restarted\n");
        folder.set_mtime(APP_OLD, now);
        // The loop stops at the poll that changes the path, so lines ends up holding what that
        // very poll returned: the lesser-named file read from its start.
        std::vector<TailedLine> lines;
        for (int i = 0; i <= LogTailer::RELIST_EVERY_POLLS && tailer.path() == folder.file(APP_NEW); ++i) {
            lines = tailer.poll();
        }
        EXPECT_EQ(tailer.path(), folder.file(APP_OLD)) << "a lesser name written since takes over";
        EXPECT_EQ(texts(lines), Lines{"restarted"});
    }
}

// At rotation the left file's unterminated last line comes out marked as
// maybe cut short; every other line is whole.
TEST(LogTailer, TheLeftFilesUnterminatedLastLineIsMarkedCut) {
    LogFolder folder;
    folder.write(APP_OLD, "first\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    folder.append(APP_OLD, "whole\nhalf a li");
    // The unfinished text is held back while the file is still being followed, since the rest of
    // the line may yet arrive.
    EXPECT_EQ(tailer.poll(), (std::vector<TailedLine>{{folder.file(APP_OLD), "whole", false}}));
    folder.write(APP_NEW, "new\n");
    std::vector<TailedLine> lines;
    for (int i = 0; i <= LogTailer::RELIST_EVERY_POLLS && lines.empty(); ++i) {
        lines = tailer.poll();
    }
    // One poll returns the held text under the old path, marked true, and then the new file's line
    // under its own path. A consumer has to take the source from each line, not from path() after
    // the poll.
    EXPECT_EQ(lines, (std::vector<TailedLine>{{folder.file(APP_OLD), "half a li", true},
                                              {folder.file(APP_NEW), "new", false}}));
}

// Truncated and written again past the old offset between two polls: the
// size alone cannot tell, the bytes before the offset can. Every new line
// comes out whole, none twice, none cut.
TEST(LogTailer, ALogRewrittenPastTheOldOffsetWithinOnePollIsReadFromItsStart) {
    LogFolder folder;
    folder.write(APP_OLD, "2026-03-09 08:00:00 old session open ACC1\n");
    LogTailer tailer = app_tailer(folder);
    EXPECT_EQ(tailer.seed().size(), 1u);
    // The old content is 42 bytes and the new is 74, so the file has grown past the saved offset.
    // Reading on from byte 42 would lose the login line and begin 16 bytes into the second one.
    folder.write(APP_OLD, "2026-03-09 09:00:00 login\n2026-03-09 09:00:01 worklist open, no accession\n");
    EXPECT_EQ(texts(tailer.poll()),
              (Lines{"2026-03-09 09:00:00 login", "2026-03-09 09:00:01 worklist open, no accession"}));
    folder.append(APP_OLD, "later\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"later"}) << "an ordinary append reads on";
}

TEST(LogTailer, NothingToFollowInAMissingOrEmptyFolder) {
    LogFolder folder;
    LogTailer missing(folder.file("absent"), QStringLiteral("PS360APP*.log"), app_log_key);
    EXPECT_EQ(missing.newest(), std::nullopt);
    EXPECT_TRUE(missing.seed().empty());
    EXPECT_TRUE(missing.poll().empty());
    EXPECT_EQ(missing.path(), std::nullopt);
    // The folder exists but holds no log, and poll() is called without a seed() before it. That
    // must give an empty result too.
    LogTailer empty = app_tailer(folder);
    EXPECT_TRUE(empty.poll().empty());
}

TEST(LogTailer, SeedReadsTheTailWithoutItsCutFirstLine) {
    LogFolder folder;
    std::string content;
    for (int i = 0; i < 100; ++i) {
        content += "line " + std::to_string(1000 + i) + "\r\n";  // 11 bytes each
    }
    folder.write(APP_OLD, content);
    LogTailer tailer = app_tailer(folder, 50);
    // The last 50 bytes start inside line 1095: it is dropped, 1096..1099 remain.
    EXPECT_EQ(tailer.seed(), (Lines{"line 1096", "line 1097", "line 1098", "line 1099"}));
    EXPECT_EQ(tailer.offset(), static_cast<std::int64_t>(content.size()));
    folder.append(APP_OLD, "line 1100\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"line 1100"});
}

TEST(LogTailer, SeedOfASmallFileReturnsEveryLine) {
    LogFolder folder;
    folder.write(APP_OLD, "a\r\nb\r\n");
    LogTailer tailer = app_tailer(folder);
    EXPECT_EQ(tailer.seed(), (Lines{"a", "b"}));
}

TEST(LogTailer, ALineBeingWrittenDuringTheSeedArrivesWholeFromThePoll) {
    LogFolder folder;
    folder.write(APP_OLD, "old 1\r\nold 2\r\nhalf of a li");
    LogTailer tailer = app_tailer(folder);
    // The unterminated end is not returned by the seed, but it is kept, so that the first poll can
    // join "ne" to it.
    EXPECT_EQ(tailer.seed(), (Lines{"old 1", "old 2"}));
    folder.append(APP_OLD, "ne\r\nnext\r\n");
    EXPECT_EQ(texts(tailer.poll()), (Lines{"half of a line", "next"}));
}

TEST(LogTailer, ASeedInsideOneHugeLineSkipsThatLineToItsEnd) {
    LogFolder folder;
    // The file is 207 bytes long, so the seed starts at byte 107, among the x's, and finds no
    // terminator. The tailer must remember across calls that it is inside a cut line, or the next
    // poll would return "yyy" as a line.
    folder.write(APP_OLD, "start\r\n" + std::string(200, 'x'));
    LogTailer tailer = app_tailer(folder, 100);
    EXPECT_TRUE(tailer.seed().empty());
    folder.append(APP_OLD, "yyy\r\nwhole\r\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"whole"});
}

TEST(LogTailer, ALineWrittenInTwoPiecesComesOutOnceWhole) {
    LogFolder folder;
    folder.write(APP_OLD, "");
    LogTailer tailer = app_tailer(folder);
    // Seeding the empty file fixes the offset at 0, so everything appended later is new to the
    // poll.
    tailer.seed();
    folder.append(APP_OLD, "first half ");
    EXPECT_TRUE(tailer.poll().empty());
    EXPECT_EQ(tailer.partial(), "first half ");
    folder.append(APP_OLD, "second half\r\n");
    const auto lines = tailer.poll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "first half second half");
    EXPECT_EQ(lines[0].path, folder.file(APP_OLD));
    EXPECT_TRUE(tailer.poll().empty());
}

TEST(LogTailer, ATruncatedFileIsReadAgainFromItsStart) {
    LogFolder folder;
    folder.write(APP_OLD, "one\r\ntwo\r\nthree\r\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    // The seed read 17 bytes and the file now has 5, so its size alone shows that it was replaced.
    // The offset must start again from 0 and end at 5.
    folder.write(APP_OLD, "new\r\n");  // shorter than what was read
    EXPECT_EQ(texts(tailer.poll()), Lines{"new"});
    EXPECT_EQ(tailer.offset(), 5);
}

TEST(LogTailer, ABacklogDrainsInPollsOfAtMostTheReadCap) {
    LogFolder folder;
    folder.write(APP_OLD, "");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    const std::string line(99, 'a');
    std::string backlog;
    // This builds 10,000 lines of 100 bytes, 1,000,000 bytes in all. With full reads, four polls
    // are right only for a cap from 250,000 to 333,333 bytes, so a change to MAX_READ_PER_POLL
    // outside that range also changes the two 4s below.
    while (backlog.size() < 1000000) {
        backlog += line + "\n";
    }
    folder.append(APP_OLD, backlog);
    std::size_t lines = 0;
    int polls = 0;
    std::int64_t before = tailer.offset();
    for (auto got = tailer.poll(); !got.empty(); got = tailer.poll()) {
        ++polls;
        EXPECT_LE(tailer.offset() - before, LogTailer::MAX_READ_PER_POLL);
        EXPECT_EQ(tailer.behind(), polls < 4) << "behind while unread bytes remain, poll " << polls;
        before = tailer.offset();
        lines += got.size();
    }
    EXPECT_EQ(polls, 4);
    // The cap may fall inside a line, so the count shows that no line is lost or returned twice
    // where two reads meet.
    EXPECT_EQ(lines, backlog.size() / 100);
    EXPECT_FALSE(tailer.behind());
}

TEST(LogTailer, OnRotationTheOldFileIsReadToItsEndFirst) {
    LogFolder folder;
    folder.write(APP_OLD, "before\r\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    folder.append(APP_OLD, "saved just before the rotation\r\nclosed, unterminated");
    folder.write(APP_NEW, "first of the new file\r\n");
    // A single poll must finish the old file and go on to the new one. Switching first would lose
    // the line saved just before the rotation.
    const auto lines = tailer.poll();
    ASSERT_EQ(texts(lines),
              (Lines{"saved just before the rotation", "closed, unterminated", "first of the new file"}));
    EXPECT_EQ(lines[0].path, folder.file(APP_OLD));
    EXPECT_EQ(lines[1].path, folder.file(APP_OLD)) << "nothing more comes to the old file: its last line is whole";
    EXPECT_EQ(lines[2].path, folder.file(APP_NEW));
    EXPECT_EQ(tailer.path(), folder.file(APP_NEW));
}

TEST(LogTailer, ARotationBehindABacklogWaitsUntilTheOldFileIsDrained) {
    LogFolder folder;
    folder.write(APP_OLD, "");
    // A cap of 10 bytes lets the first poll take exactly "aaaa" and "bbbb" with their line ends.
    // The second has 5 bytes left in the old file and 4 in the new one, 9 in all, so both fit.
    LogTailer tailer = app_tailer(folder, LogTailer::DEFAULT_SEED_SIZE, 10);
    tailer.seed();
    folder.append(APP_OLD, "aaaa\nbbbb\ncccc\n");  // 15 bytes, two polls' worth
    folder.write(APP_NEW, "new\n");
    EXPECT_EQ(texts(tailer.poll()), (Lines{"aaaa", "bbbb"}));
    EXPECT_EQ(tailer.path(), folder.file(APP_OLD));
    EXPECT_TRUE(tailer.behind()) << "the old file is not read to its end";
    // The rest of the old file, then the new one with what is left of the cap.
    EXPECT_EQ(texts(tailer.poll()), (Lines{"cccc", "new"}));
    EXPECT_EQ(tailer.path(), folder.file(APP_NEW));
    EXPECT_FALSE(tailer.behind());
    EXPECT_TRUE(tailer.poll().empty());
}

TEST(LogTailer, ANewFileIsFoundEvenWhereTheFolderTimeLags) {
    LogFolder folder;
    folder.write(APP_OLD, "before\r\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    EXPECT_TRUE(tailer.poll().empty());
    // A file system that did not move the folder's time for the new file.
    const auto folder_time = platform::file_modified_time(fs_path(folder.path()));
    ASSERT_TRUE(folder_time);
    folder.write(APP_NEW, "new\r\n");
    // Creating the file may have moved the folder's time, so it is put back, and the next check
    // makes sure that it took. Otherwise the test could pass through the changed time and not
    // through the periodic relisting.
    testing::set_modified_time(folder.path(), *folder_time);
    ASSERT_EQ(platform::file_modified_time(fs_path(folder.path())), folder_time);
    // The count starts at 1 because the poll that finds the file ends the loop without reaching
    // the increment. The larger bound in the loop only keeps a failing run from going on forever.
    int polls = 1;
    while (tailer.poll().empty() && polls < 2 * LogTailer::RELIST_EVERY_POLLS) {
        ++polls;
    }
    EXPECT_LE(polls, LogTailer::RELIST_EVERY_POLLS);
    EXPECT_EQ(tailer.path(), folder.file(APP_NEW));
}

TEST(LogTailer, AnOldFileThatVanishedIsLeftForTheNewOne) {
    LogFolder folder;
    folder.write(APP_OLD, "before\r\n");
    LogTailer tailer = app_tailer(folder);
    tailer.seed();
    QFile::remove(folder.file(APP_OLD));
    folder.write(APP_NEW, "new\r\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"new"});
    // The failure to read the old file is recorded, but it does not stop the same poll from moving
    // on to the new one.
    EXPECT_FALSE(tailer.last_error().isEmpty());
}

TEST(LogTailer, AnOverlongLineIsDroppedWhole) {
    LogFolder folder;
    folder.write(APP_OLD, "");
    // The read cap is raised to 1 << 22, or 4,194,304 bytes, so that one poll can take in a much
    // longer piece than with the default.
    LogTailer tailer = app_tailer(folder, LogTailer::DEFAULT_SEED_SIZE, 1 << 22);
    tailer.seed();
    folder.append(APP_OLD, std::string(LogTailer::MAX_LINE_BYTES + 10, 'x'));
    EXPECT_TRUE(tailer.poll().empty());
    // The oversized text is not kept as a partial line, which bounds what the tailer holds. It
    // still has to skip to the next terminator, or the appended "xxxx" would come out as a line of
    // its own.
    EXPECT_TRUE(tailer.partial().empty());
    folder.append(APP_OLD, "xxxx\r\nafter\r\n");
    EXPECT_EQ(texts(tailer.poll()), Lines{"after"});
}

}  // namespace
}  // namespace tessal::ps

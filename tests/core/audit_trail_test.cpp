#include "core/audit_trail.h"

#include "core/crypto.h"
#include "core/file_lock.h"
#include "core/json_text.h"
#include "platform/local_files.h"
#include "platform/sim/desktop.h"
#include "platform/sim/locks.h"
#include "support/file_bytes.h"
#include "support/eventually.h"
#include "support/full_disk.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tessal::core;
using Json = nlohmann::ordered_json;
using tessal::test::read_bytes_or_none;

namespace {

const QString kFixtures = QStringLiteral(TESSAL_FIXTURES_DIR "/audit");

// 2026-09-03T14:02:11-04:00
constexpr std::int64_t kSept3 = 1788458531;
constexpr int kEdt = -4 * 3600;

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void copy_folder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList({QStringLiteral("audit-*.jsonl")}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)));
    }
}

std::string str(const QString& s) { return s.toStdString(); }

Json parse_line(const QByteArray& line) {
    const auto parsed = parse_json_text(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    return parsed.value_or(Json());
}

// Member order aside: the file holds records with sorted keys.
std::string sorted(const Json& v) {
    JsonTextOptions options = JsonTextOptions::compact();
    options.sort_keys = true;
    return json_text(v, options);
}

QList<QByteArray> lines_of(const QString& path) {
    QList<QByteArray> out;
    for (const QByteArray& line : read_bytes_or_none(path).split('\n')) {
        if (!line.trimmed().isEmpty()) {
            out << line.chopped(line.endsWith('\r') ? 1 : 0);
        }
    }
    return out;
}

// A trail on a settable clock.
class Rig {
public:
    explicit Rig(QString dir, std::int64_t start = kSept3)
        : dir_(std::move(dir)), now_(std::make_shared<std::int64_t>(start)),
          locks_(std::make_shared<tessal::platform::sim::Locks>()) {}

    AuditTrail make(std::chrono::milliseconds lock_wait = AUDIT_LOCK_WAIT) const {
        AuditTrail::Setup s;
        s.directory = dir_;
        auto now = now_;
        s.clock = [now] { return *now; };
        s.utc_offset = [](std::int64_t) { return kEdt; };
        s.user = QStringLiteral("rad.reader");
        s.host = QStringLiteral("READ-WS-07");
        s.version = QStringLiteral("1.3.27");
        s.edition = QStringLiteral("hipaa");
        s.lock_wait = lock_wait;
        s.locks = locks_.get();
        return AuditTrail(std::move(s));
    }
    void set(std::int64_t t) { *now_ = t; }
    void tick(std::int64_t s = 1) { *now_ += s; }
    const QString& dir() const { return dir_; }
    tessal::platform::sim::Locks& locks() const { return *locks_; }

private:
    QString dir_;
    std::shared_ptr<std::int64_t> now_;
    std::shared_ptr<tessal::platform::sim::Locks> locks_;
};

}  // namespace

// The fixtures come from make_golden.py, written from the record format alone.
TEST(AuditGolden, RecordWritesThePythonTrailByteForByte) {
    const QByteArray inputs_text = read_bytes_or_none(kFixtures + QStringLiteral("/golden/inputs.json"));
    const auto inputs = parse_json_text(inputs_text.toStdString());
    ASSERT_TRUE(inputs.has_value());
    const Json& setup = (*inputs)["setup"];
    QTemporaryDir tmp;
    tessal::platform::sim::Locks locks;
    std::map<std::int64_t, int> offsets;
    for (const Json& call : (*inputs)["calls"]) {
        offsets[call["ts"].get<std::int64_t>()] = call["offset"].get<int>();
    }
    std::optional<Json> first;
    for (const Json& call : (*inputs)["calls"]) {
        // A new instance for every record: the chain lives on disk.
        AuditTrail::Setup s;
        s.directory = tmp.path();
        const auto ts = call["ts"].get<std::int64_t>();
        s.clock = [ts] { return ts; };
        s.utc_offset = [&offsets](std::int64_t t) { return offsets.at(t); };
        s.user = QString::fromStdString(setup["user"].get<std::string>());
        s.host = QString::fromStdString(setup["host"].get<std::string>());
        s.version = QString::fromStdString(setup["version"].get<std::string>());
        s.edition = QString::fromStdString(setup["edition"].get<std::string>());
        s.locks = &locks;
        AuditTrail trail(std::move(s));
        Json fields = Json::object();
        for (const Json& pair : call["fields"]) {
            fields[pair[0].get<std::string>()] = pair[1];
        }
        const auto written = trail.record(QString::fromStdString(call["event"].get<std::string>()),
                                          QString::fromStdString(call["outcome"].get<std::string>()), fields);
        ASSERT_TRUE(written.has_value()) << str(trail.last_error());
        if (!first) {
            first = written;
        }
    }
    const QString golden = kFixtures + QStringLiteral("/golden/trail");
    const QStringList names = QDir(golden).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    ASSERT_EQ(names, QDir(tmp.path()).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name));
    for (const QString& name : names) {
        EXPECT_EQ(read_bytes_or_none(tmp.filePath(name)), read_bytes_or_none(QDir(golden).filePath(name))) << str(name);
    }
    EXPECT_EQ((*first)["hash"], "8c9d5a78668a5cad898400621c10a66f8f201013c383c90260fbb361d0863f16");
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (12 records)");
}

TEST(AuditGolden, EveryLineReadsBackToTheSameBytes) {
    JsonTextOptions options = JsonTextOptions::compact();
    options.sort_keys = true;
    int lines = 0;
    for (const QString& path : audit_files(kFixtures + QStringLiteral("/golden/trail"))) {
        for (const QByteArray& line : lines_of(path)) {
            const Json record = parse_line(line);
            ASSERT_TRUE(record.is_object()) << line.toStdString();
            EXPECT_EQ(json_text(record, options), line.toStdString());
            ++lines;
        }
    }
    EXPECT_EQ(lines, 12);
}

struct BreakCase {
    const char* folder;
    std::int64_t new_record_at;  // 0: none
    const char* summary;         // {byte} stands for the bad byte's offset
};

// Sept holds records 1 to 8 (the 8th at 23:59:59 on the 30th), Oct 9 to 12.
const BreakCase kBreaks[] = {
    {"edited", 0, "chain BROKEN at record 3: record hash does not match its content"},
    {"middle_deleted", 0, "chain BROKEN at record 5: previous-hash link does not match"},
    {"swapped", 0, "chain BROKEN at record 6: previous-hash link does not match"},
    {"front_cut_lines", 0, "chain BROKEN at record 3: previous-hash link does not match"},
    {"front_cut_file", 0, "chain BROKEN at record 9: previous-hash link does not match"},
    // A cut at a line boundary leaves a shorter, sound chain: nothing can tell.
    {"end_cut", 0, "chain intact (10 records)"},
    // The last append stopped half way; the next record starts again from it.
    {"torn", 1790900300, "chain intact (12 records); 1 record lost to a failed write in audit-2026-10.jsonl"},
    // A new record in November, beside an empty November file.
    {"empty_newest", 1794000000, "chain intact (13 records)"},
    // The clock set back a month: the record goes into the newest file, and
    // its time running back is said as a clock change.
    {"clock_back", kSept3 + 86400,
     "chain intact (13 records); the clock was set back at record 13 (a clock change, not tampering)"},
    {"invalid_utf8", 0, "chain BROKEN at record 9: audit-2026-10.jsonl unreadable: invalid UTF-8 at byte {byte}"},
};

class AuditBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(AuditBreaks, VerifyNamesTheFirstBreak) {
    const BreakCase& c = GetParam();
    QTemporaryDir tmp;
    copy_folder(kFixtures + QStringLiteral("/breaks/") + QString::fromLatin1(c.folder), tmp.path());
    if (c.new_record_at != 0) {
        Rig rig(tmp.path(), c.new_record_at);
        ASSERT_TRUE(rig.make().record(QStringLiteral("startup")).has_value());
    }
    QString expected = QString::fromLatin1(c.summary);
    const QByteArray oct = read_bytes_or_none(tmp.filePath(QStringLiteral("audit-2026-10.jsonl")));
    expected.replace(QStringLiteral("{byte}"), QString::number(oct.indexOf('\xff')));
    EXPECT_EQ(str(verify(tmp.path()).summary()), str(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, AuditBreaks, testing::ValuesIn(kBreaks),
                         [](const auto& info) { return std::string(info.param.folder); });

TEST(AuditMends, TornLastLineGetsItsOwnLineEndAndTheChainLinksToIt) {
    QTemporaryDir tmp;
    copy_folder(kFixtures + QStringLiteral("/breaks/torn"), tmp.path());
    const QString oct = tmp.filePath(QStringLiteral("audit-2026-10.jsonl"));
    const QByteArray before = read_bytes_or_none(oct);
    Rig rig(tmp.path(), 1790900300);
    const auto rec = rig.make().record(QStringLiteral("startup"));
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ((*rec)["seq"], 1);
    const QByteArray prev = read_bytes_or_none(kFixtures + QStringLiteral("/breaks/torn/expected_prev.txt")).trimmed();
    EXPECT_EQ((*rec)["prev"], prev.toStdString());
    const QByteArray after = read_bytes_or_none(oct);
    ASSERT_TRUE(after.startsWith(before));
    const QList<QByteArray> lines = after.mid(before.size()).split('\n');
    ASSERT_EQ(lines.size(), 3);  // the torn line's end, the new line, nothing after its end
    EXPECT_EQ(lines[0], "\r");
    EXPECT_EQ(sorted(parse_line(lines[1])), sorted(*rec));
    EXPECT_EQ(rig.make().count(), 13);
}

// A line the chain does not hold is a lost record, not a break, only when it is
// the cut-off end of a failed write: nothing follows it, not even its line
// end, or the next record starts the chain again from it as the writer does.
struct LostCase {
    const char* name;
    void (*damage)(const QString& dir);
    const char* summary;
};

void append_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(bytes);
}

QString october(const QString& dir) { return QDir(dir).filePath(QStringLiteral("audit-2026-10.jsonl")); }

const LostCase kLost[] = {
    {"torn_tail", [](const QString&) {}, "chain intact (11 records); 1 record lost to a failed write in audit-2026-10.jsonl"},
    {"torn_tail_given_a_line_end", [](const QString& dir) { append_bytes(october(dir), "\r\n"); },
     "chain BROKEN at record 12: audit-2026-10.jsonl: line is not JSON"},
    {"torn_twice",
     [](const QString& dir) {
         Rig rig(dir, 1790900300);
         ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
         append_bytes(october(dir), "{\"app\":\"Tessal Hub\",\"edi");
     },
     "chain intact (12 records); 2 records lost to failed writes, the first in audit-2026-10.jsonl"},
    // A line set between two records the chain links directly.
    {"line_slipped_in",
     [](const QString& dir) {
         QList<QByteArray> lines = read_bytes_or_none(october(dir)).split('\n');
         lines.removeLast();  // the torn line
         lines.insert(1, "{\"app\":\"Tessal Hub\",\"edi\r");
         write_all(october(dir), lines.join('\n'));
     },
     "chain BROKEN at record 10: audit-2026-10.jsonl: line is not JSON"},
};

class AuditLost : public testing::TestWithParam<LostCase> {};

TEST_P(AuditLost, OnlyACutOffWriteCountsAsALostRecord) {
    QTemporaryDir tmp;
    copy_folder(kFixtures + QStringLiteral("/breaks/torn"), tmp.path());
    GetParam().damage(tmp.path());
    const VerifyResult result = verify(tmp.path());
    EXPECT_EQ(str(result.summary()), GetParam().summary);
    EXPECT_EQ(result.ok, result.summary().startsWith(QStringLiteral("chain intact")));
}

INSTANTIATE_TEST_SUITE_P(Table, AuditLost, testing::ValuesIn(kLost),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AuditMends, EmptyNewestMonthFileDoesNotRestartTheChain) {
    QTemporaryDir tmp;
    copy_folder(kFixtures + QStringLiteral("/breaks/empty_newest"), tmp.path());
    Rig rig(tmp.path(), 1794000000);  // November
    const auto rec = rig.make().record(QStringLiteral("startup"));
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ((*rec)["seq"], 13);
    EXPECT_EQ(lines_of(tmp.filePath(QStringLiteral("audit-2026-11.jsonl"))).size(), 1);
}

TEST(AuditMends, ClockSetBackWritesIntoItsOwnMonthFileAndTheChainGoesOn) {
    QTemporaryDir tmp;
    copy_folder(kFixtures + QStringLiteral("/golden/trail"), tmp.path());
    const QByteArray oct = read_bytes_or_none(tmp.filePath(QStringLiteral("audit-2026-10.jsonl")));
    Rig rig(tmp.path(), kSept3 + 86400);  // a month before the newest record
    const auto rec = rig.make().record(QStringLiteral("startup"));
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ((*rec)["ts"], "2026-09-04T14:02:11-04:00");
    EXPECT_EQ((*rec)["seq"], 13);
    EXPECT_EQ(read_bytes_or_none(tmp.filePath(QStringLiteral("audit-2026-10.jsonl"))), oct);
    EXPECT_EQ(sorted(parse_line(lines_of(tmp.filePath(QStringLiteral("audit-2026-09.jsonl"))).last())), sorted(*rec));
    // The next record follows it, not the October file's last one.
    const auto next = rig.make().record(QStringLiteral("shutdown"));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ((*next)["prev"], (*rec)["hash"]);
    EXPECT_EQ(verify(tmp.path()).summary(),
              "chain intact (14 records); the clock was set back at record 13 (a clock change, not tampering)");
}

// The clock reads September 2026 while the newest month file is later: the
// record goes into the September file, never into the one dated ahead, and
// the chain goes on from its last record there; a file more than two months
// ahead is named for the check. A case variant of a month name is a month file only where
// names ignore case (Windows).
struct AheadCase {
    const char* name;
    std::int64_t newest_at;  // when the newest file's record was written
    const char* rename_to;   // the newest file's name in another case, or nothing
    bool named;              // the check names the newest file
};

constexpr std::int64_t kDay = 86400;
const AheadCase kAhead[] = {
    {"two_months_ahead", kSept3 + 62 * kDay, nullptr, false},
    {"three_months_ahead", kSept3 + 92 * kDay, nullptr, true},
    {"far_future", 253402000000, nullptr, true},
    {"case_variant_far_future", 253402000000, "AUDIT-9999-12.jsonl", true},
};

class AuditAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(AuditAhead, TheChainGoesOnInTheClocksMonthFileAndVerifies) {
    const AheadCase& c = GetParam();
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));  // the September file
    rig.set(c.newest_at);
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
    QString newest = QFileInfo(audit_files(tmp.path()).last()).fileName();
    if (c.rename_to != nullptr) {
        ASSERT_TRUE(QFile::rename(tmp.filePath(newest), tmp.filePath(QString::fromLatin1(c.rename_to))));
        newest = QString::fromLatin1(c.rename_to);
    }
    const bool month_file = audit_files(tmp.path()).size() == 2;
    EXPECT_EQ(month_file, c.rename_to == nullptr || tessal::platform::file_names_ignore_case());

    rig.set(kSept3 + kDay);
    AuditTrail trail = rig.make();
    // Where names ignore case the listing may keep the name's old case (Wine does).
    const auto folded = [](QStringList names) {
        for (QString& n : names) {
            n = n.toLower();
        }
        return names;
    };
    EXPECT_EQ(folded(trail.files_ahead()), folded(c.named && month_file ? QStringList{newest} : QStringList{}));
    const auto rec = trail.record(QStringLiteral("forward"));
    ASSERT_TRUE(rec);
    const QString sept = tmp.filePath(QStringLiteral("audit-2026-09.jsonl"));
    if (month_file) {
        EXPECT_EQ(lines_of(tmp.filePath(newest)).size(), 1);
        ASSERT_EQ(lines_of(sept).size(), 2);
        EXPECT_EQ((*rec)["seq"], 3);
        const auto next = rig.make().record(QStringLiteral("shutdown"));
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)["prev"], (*rec)["hash"]) << "the chain goes on from the September file's last record";
        EXPECT_EQ(lines_of(sept).size(), 3);
        const VerifyResult v = verify(tmp.path());
        EXPECT_TRUE(v.ok) << v.summary().toStdString();
        EXPECT_EQ(v.clock_back_at, 3);
        EXPECT_EQ(v.summary(), "chain intact (4 records); the clock was set back at record 3 (a clock change, not "
                               "tampering)");
    } else {
        ASSERT_EQ(lines_of(sept).size(), 2);
        EXPECT_EQ(parse_line(lines_of(sept).last())["seq"], 2) << "the chain goes on from the September file";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AuditAhead, testing::ValuesIn(kAhead),
                         [](const auto& info) { return std::string(info.param.name); });

// A flat CMOS battery puts the clock at 2000; later starts have the clock
// right again. The records of the wrong clock stay in the chain, and the
// trail verifies, saying the clock went back.
TEST(AuditMends, AClockResetTo2000ContinuesTheChainAndVerifiesOnceTheClockIsRight) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
    ASSERT_TRUE(rig.make().record(QStringLiteral("shutdown")));
    rig.set(946684800);  // 2000-01-01
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
    ASSERT_TRUE(rig.make().record(QStringLiteral("shutdown")));
    ASSERT_EQ(lines_of(tmp.filePath(QStringLiteral("audit-1999-12.jsonl"))).size(), 2)
        << "the records go into the month of their time stamp";
    rig.set(kSept3 + 40 * kDay);
    AuditTrail trail = rig.make();
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    const VerifyResult v = trail.verify();
    EXPECT_TRUE(v.ok) << v.summary().toStdString();
    EXPECT_EQ(v.records, 5);
    EXPECT_EQ(v.clock_back, 1) << "only the step back counts, not the records after it";
    EXPECT_EQ(v.summary(), "chain intact (5 records); the clock was set back at record 3 (a clock change, not tampering)");
}

// The clock ran ahead into January, was put right, and later reaches January
// again: the January file's last record is no longer the chain's end.
TEST(AuditMends, AClockThatCatchesUpWithAFileDatedAheadGoesOnFromTheChainsLastRecord) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
    rig.set(kSept3 + 130 * kDay);  // January 2027
    ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
    rig.set(kSept3 + kDay);
    const auto back = rig.make().record(QStringLiteral("startup"));
    ASSERT_TRUE(back);
    rig.set(kSept3 + 131 * kDay);
    const auto caught_up = rig.make().record(QStringLiteral("startup"));
    ASSERT_TRUE(caught_up);
    EXPECT_EQ((*caught_up)["prev"], (*back)["hash"]);
    EXPECT_EQ((*caught_up)["seq"], 4);
    EXPECT_EQ(lines_of(tmp.filePath(QStringLiteral("audit-2027-01.jsonl"))).size(), 2);
    EXPECT_EQ(verify(tmp.path()).summary(),
              "chain intact (4 records); the clock was set back at record 3 (a clock change, not tampering)");
}

TEST(AuditMends, ChainStateIsReadFromDiskAtEveryAppend) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail a = rig.make();
    AuditTrail b = rig.make();  // another writer of the same folder
    ASSERT_TRUE(a.record(QStringLiteral("startup")));
    ASSERT_TRUE(b.record(QStringLiteral("forward")));
    const auto third = a.record(QStringLiteral("shutdown"));
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)["seq"], 3);
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (3 records)");
}

// A line as the trail writes it is hashed from its own bytes; any other line
// is parsed and hashed over its canonical form, so both give one verdict: a
// record with every kind of text verifies, the same record spaced out or
// escaped in upper case still verifies, and a record whose hash covers its
// non-canonical text does not.
TEST(AuditVerify, WrittenAndHandFormattedLinesGetTheSameVerdict) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    const Json tricky = {{"quote", "say \"hi\" \\ /"},       {"control", std::string("a\x01\x1f\x7f\tb")},
                         {"accent", "\xc3\xbc\xe2\x80\xa8"}, {"emoji", "\xf0\x9f\x98\x80"},
                         {"negative", -42},                  {"zero", 0},
                         {"flag", false},                    {"nothing", nullptr}};
    ASSERT_TRUE(trail.record(QStringLiteral("forward"), QStringLiteral("ok"), tricky));
    ASSERT_TRUE(trail.record(QStringLiteral("reverse"), QStringLiteral("ok"), {{"accent", "\xc3\xbc"}}));
    ASSERT_TRUE(trail.record(QStringLiteral("round_trip"), QStringLiteral("ok"), {{"ratio", 0.125}}));
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (3 records)");

    const QString month = tmp.filePath(QStringLiteral("audit-2026-09.jsonl"));
    QList<QByteArray> lines = lines_of(month);
    ASSERT_EQ(lines.size(), 3);
    const auto rewrite = [&](const QByteArray& second) {
        write_all(month, lines[0] + "\r\n" + second + "\r\n" + lines[2] + "\r\n");
    };
    QByteArray spaced = lines[1];
    spaced.replace("\\u00fc", "\\u00FC").replace("\":\"", "\": \"").replace(",\"", ", \"");
    ASSERT_NE(spaced, lines[1]);
    rewrite(spaced);
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (3 records)");

    // The hash of the spaced text itself is not the hash of the record.
    Json record = parse_line(spaced);
    QByteArray own = spaced;
    const std::string stored = record["hash"].get<std::string>();
    own.replace(QByteArray::fromStdString(", \"hash\": \"" + stored + "\""), "");
    const std::string forged = sha256(own).toHex().toStdString();
    spaced.replace(QByteArray::fromStdString(stored), QByteArray::fromStdString(forged));
    rewrite(spaced);
    EXPECT_EQ(verify(tmp.path()).summary(), "chain BROKEN at record 2: record hash does not match its content");
}

TEST(AuditWriter, FirstRecordsLinkFromGenesis) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    const auto one = trail.record(QStringLiteral("startup"));
    rig.tick();
    const auto two = trail.record(QStringLiteral("shutdown"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ((*one)["seq"], 1);
    EXPECT_EQ((*one)["prev"], "genesis");
    EXPECT_EQ((*two)["seq"], 2);
    EXPECT_EQ((*two)["prev"], (*one)["hash"]);
    EXPECT_EQ(str(trail.current_path()), str(tmp.filePath(QStringLiteral("audit-2026-09.jsonl"))));
    const QByteArray bytes = read_bytes_or_none(trail.current_path());
    EXPECT_TRUE(bytes.endsWith("}\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 2);
}

TEST(AuditWriter, ChainCrossesAMonthEndAndNewInstances) {
    QTemporaryDir tmp;
    Rig rig(tmp.path(), 1790827199);  // 2026-09-30T23:59:59-04:00
    ASSERT_TRUE(rig.make().record(QStringLiteral("forward")));
    rig.set(1790827201);
    const auto next = rig.make().record(QStringLiteral("reverse"));
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["ts"], "2026-10-01T00:00:01-04:00");
    EXPECT_EQ(audit_files(tmp.path()).size(), 2);
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (2 records)");
}

TEST(AuditWriter, DisabledWritesNothingAndOnAgainContinues) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    trail.set_enabled(false);
    EXPECT_FALSE(trail.record(QStringLiteral("forward")).has_value());
    EXPECT_EQ(trail.count(), 1);
    trail.set_enabled(true);
    const auto rec = trail.record(QStringLiteral("shutdown"));
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)["seq"], 2);

    QTemporaryDir empty;
    Rig off(empty.filePath(QStringLiteral("audit")));
    AuditTrail never = off.make();
    never.set_enabled(false);
    EXPECT_FALSE(never.record(QStringLiteral("startup")));
    EXPECT_FALSE(QFileInfo::exists(off.dir()));
}

TEST(AuditWriter, FailedWriteReturnsNothingLogsOnceAndTheChainGoesOn) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    const QString blocker = tmp.filePath(QStringLiteral("audit"));
    write_all(blocker, "not a folder");
    Rig rig(blocker);
    AuditTrail trail = rig.make();
    EXPECT_FALSE(trail.record(QStringLiteral("startup")).has_value());
    EXPECT_FALSE(trail.last_error().isEmpty());
    const QStringList lines = log.messages(QStringLiteral("audit"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(str(lines[0]), "could not write audit record: " + str(trail.last_error()));

    ASSERT_TRUE(QFile::remove(blocker));
    const auto rec = trail.record(QStringLiteral("startup"));
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)["seq"], 1);
    EXPECT_TRUE(trail.last_error().isEmpty());
}

// A full disk takes part of a line, or none of it: the file goes back to what
// it held, so the failed record leaves no torn line behind, and the next one
// continues the chain.
TEST(AuditWriter, AnAppendTheDiskCutsShortIsCutBackAndTheChainGoesOn) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    tessal::test::LimitedDisk disk(tmp.path());
    if (!disk.available()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    Rig rig(disk.folder());
    AuditTrail trail = rig.make();
    // Longer than this test's log file will grow, which the same limit holds.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(trail.record(QStringLiteral("forward")));
    }
    const QString path = trail.current_path();
    const auto line = static_cast<std::uint64_t>(lines_of(path).last().size() + 2);
    int records = 20;
    for (const std::uint64_t fits : {std::uint64_t{0}, std::uint64_t{1}, line / 2, line - 1}) {
        // A drive gives room in blocks: records padded to end the file `fits`
        // bytes before a block's end, so the disk takes just those.
        // A padded record's length past its padding, as measured at the last one.
        auto overhead = static_cast<std::int64_t>(line) + 12;
        for (int padded = 0; disk.slack(path) != fits % disk.block(); ++padded) {
            ASSERT_LT(padded, 100) << "no padding ends the file " << fits << " bytes before a block's end";
            const auto need = static_cast<std::int64_t>((disk.slack(path) + disk.block() - fits % disk.block()) % disk.block());
            const auto padding = std::clamp<std::int64_t>(need - overhead, 1, 200);
            const qint64 size = QFileInfo(path).size();
            ASSERT_TRUE(trail.record(QStringLiteral("forward"), QStringLiteral("ok"),
                                     {{"pad", std::string(static_cast<std::size_t>(padding), 'p')}}));
            overhead = QFileInfo(path).size() - size - padding;
            ++records;
        }
        const QByteArray before = read_bytes_or_none(path);
        ASSERT_TRUE(disk.limit(fits, path)) << disk.why().toStdString();
        EXPECT_FALSE(trail.record(QStringLiteral("forward")).has_value()) << fits;
        disk.lift();
        EXPECT_FALSE(trail.last_error().isEmpty());
        const QByteArray after = read_bytes_or_none(path);
        EXPECT_TRUE(after == before) << fits << " bytes fit; " << after.size() - before.size() << " left behind";
    }
    const auto next = trail.record(QStringLiteral("shutdown"));
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["seq"], records + 1);
    EXPECT_EQ(str(verify(disk.folder()).summary()), QStringLiteral("chain intact (%1 records)").arg(records + 1).toStdString());
    EXPECT_FALSE(trail.lost_record_error().isEmpty()) << "this run still lost records";
}

// A verify that reads the trail while a record is half written: the writer
// holds the folder's lock, and the record is counted once it is whole, never
// as lost.
TEST(AuditRace, AVerifyDuringAnAppendNeverCountsTheRecordBeingWrittenAsLost) {
    QTemporaryDir tmp;
    QTemporaryDir twin;  // the same trail, to take the next record's bytes from
    for (const QString& dir : {tmp.path(), twin.path()}) {
        Rig rig(dir);
        ASSERT_TRUE(rig.make().record(QStringLiteral("startup")));
        ASSERT_TRUE(rig.make().record(QStringLiteral("shutdown")));
    }
    ASSERT_TRUE(Rig(twin.path()).make().record(QStringLiteral("forward")));
    const QByteArray line = lines_of(QDir(twin.path()).filePath(QStringLiteral("audit-2026-09.jsonl"))).last();
    const QString month = QDir(tmp.path()).filePath(QStringLiteral("audit-2026-09.jsonl"));

    Rig rig(tmp.path());
    auto writer = tessal::core::FileLock::open(rig.locks(), tmp.filePath(QStringLiteral("audit.lock")).toStdU16String());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer.value()->try_lock().value_or(false));
    append_bytes(month, line.first(line.size() / 2));
    std::promise<VerifyResult> done;
    std::thread reader([&] { done.set_value(verify(tmp.path(), &rig.locks())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader is at the half line
    append_bytes(month, line.mid(line.size() / 2) + "\r\n");
    writer.value()->unlock();
    const VerifyResult v = done.get_future().get();
    reader.join();
    EXPECT_EQ(v.lost, 0);
    EXPECT_EQ(str(v.summary()), "chain intact (3 records)");
}

// The same race as it happens: one thread appends while another verifies
// again and again; no verify ever says a record is lost.
TEST(AuditRace, VerifiesRacingAppendsAreAlwaysIntactWithNothingLost) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            trail.record(QStringLiteral("forward"));
        }
        writing = false;
    });
    int runs = 0;
    int lost = 0;
    int broken = 0;
    while (writing || runs == 0) {
        const VerifyResult v = trail.verify();
        lost += v.lost > 0 ? 1 : 0;
        broken += v.ok ? 0 : 1;
        ++runs;
    }
    writer.join();
    EXPECT_EQ(lost, 0) << "of " << runs << " verifies";
    EXPECT_EQ(broken, 0) << "of " << runs << " verifies";
    EXPECT_EQ(verify(tmp.path()).records, 301);
}

TEST(AuditWriter, LockHeldPastTheWaitCountsAsAFailedWrite) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make(std::chrono::milliseconds(30));
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    {
        auto other = tessal::core::FileLock::open(rig.locks(), tmp.filePath(QStringLiteral("audit.lock")).toStdU16String());
        ASSERT_TRUE(other);
        ASSERT_TRUE(other.value()->try_lock().value_or(false));
        EXPECT_FALSE(trail.record(QStringLiteral("forward")).has_value());
        EXPECT_EQ(str(trail.last_error()), "audit.lock is held by another writer");
    }
    const auto rec = trail.record(QStringLiteral("forward"));
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)["seq"], 2);
    EXPECT_EQ(log.messages(QStringLiteral("audit")).size(), 1);
}

// What the system may answer about audit.lock: each answer loses the record
// it meets and says why, the probe reads it as a failure, nothing reaches the
// month file, and once the system answers again the chain goes on.
TEST(AuditWriter, ALockFileTheSystemRefusesLosesOnlyThatRecordAndSaysWhy) {
    using tessal::platform::OsError;
    using tessal::platform::sim::Locks;
    struct Case {
        const char* name;
        std::function<void(Locks&, std::u16string_view)> fault;
        const char* said;
    };
    const Case cases[] = {
        {"opening refused",
         [](Locks& locks, std::u16string_view file) {
             locks.fail_open(file, OsError{tessal::platform::kErrorAccessDenied, u"Access is denied."});
         },
         "could not open audit.lock: error 5: Access is denied."},
        {"locking refused (a share without locks)",
         [](Locks& locks, std::u16string_view file) {
             locks.refuse(file, OsError{50, u"The request is not supported."});
         },
         "could not take audit.lock: error 50: The request is not supported."},
        {"held by another process past the wait", [](Locks& locks, std::u16string_view file) { locks.hold(file); },
         "audit.lock is held by another writer"},
    };
    for (const Case& c : cases) {
        tessal::test::LogCapture log;
        QTemporaryDir tmp;
        Rig rig(tmp.path());
        AuditTrail trail = rig.make(std::chrono::milliseconds(30));
        ASSERT_TRUE(trail.record(QStringLiteral("startup"))) << c.name;
        const QByteArray before = read_bytes_or_none(trail.current_path());
        const std::u16string lock_file = tmp.filePath(QStringLiteral("audit.lock")).toStdU16String();
        c.fault(rig.locks(), lock_file);

        EXPECT_FALSE(trail.record(QStringLiteral("forward")).has_value()) << c.name;
        EXPECT_EQ(str(trail.last_error()), c.said) << c.name;
        EXPECT_EQ(str(trail.write_probe()), c.said) << c.name;
        EXPECT_TRUE(read_bytes_or_none(trail.current_path()) == before) << c.name;
        EXPECT_EQ(log.messages(QStringLiteral("audit")).size(), 1) << c.name;

        rig.locks().release(lock_file);
        const auto next = trail.record(QStringLiteral("forward"));
        ASSERT_TRUE(next) << c.name << ": " << str(trail.last_error());
        EXPECT_EQ((*next)["seq"], 2) << c.name;
        EXPECT_EQ(str(trail.lost_record_error()), c.said) << c.name << ": the lost record is still told";
        EXPECT_EQ(str(verify(tmp.path()).summary()), "chain intact (2 records)") << c.name;
    }
}

// Another process holds audit.lock when a record comes: the record waits its
// turn and is written once the holder lets go, with nothing lost or logged.
TEST(AuditWriter, ARecordWaitsForAnotherProcesssLockAndIsWrittenWhenItLetsGo) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make(std::chrono::seconds(60));  // no busy machine reaches it
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    const std::u16string lock_file = tmp.filePath(QStringLiteral("audit.lock")).toStdU16String();
    rig.locks().hold(lock_file);
    std::optional<Json> written;
    std::thread writer([&] { written = trail.record(QStringLiteral("forward")); });
    const bool asked = tessal::test::eventually([&] { return rig.locks().held_off(lock_file) > 0; },
                                                std::chrono::seconds(20));
    rig.locks().release(lock_file);
    writer.join();
    ASSERT_TRUE(asked) << "the record never asked for the lock";
    ASSERT_TRUE(written) << str(trail.last_error());
    EXPECT_EQ((*written)["seq"], 2);
    EXPECT_TRUE(trail.lost_record_error().isEmpty()) << str(trail.lost_record_error());
    EXPECT_TRUE(log.messages(QStringLiteral("audit")).isEmpty());
    EXPECT_EQ(str(verify(tmp.path()).summary()), "chain intact (2 records)");
}

// A writer killed mid-append leaves its audit.lock behind; the next writer
// neither waits for it nor loses its record.
TEST(AuditWriter, LockFileLeftByAKilledWriterHoldsNothing) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    write_all(tmp.filePath(QStringLiteral("audit.lock")), "");
    Rig rig(tmp.path());
    AuditTrail trail = rig.make(std::chrono::milliseconds(30));
    const auto rec = trail.record(QStringLiteral("startup"));
    ASSERT_TRUE(rec) << str(trail.last_error());
    EXPECT_EQ((*rec)["seq"], 1);
    EXPECT_TRUE(log.messages(QStringLiteral("audit")).isEmpty());
}

struct SanitizeCase {
    const char* name;
    Json fields;
    Json stored;
};

TEST(AuditSanitize, Table) {
    const std::string long_text(300, 'x');
    const SanitizeCase cases[] = {
        {"forbidden and reserved names", {{"Text", "t"}, {" accession ", "a"}, {"hash", "h"}, {"SEQ", 9}, {"prev", "p"}, {"", 1}},
         Json::object()},
        {"name stripped and lower-cased", {{" Study ", "s-1"}}, {{"study", "s-1"}}},
        {"later duplicate wins", {{"Study", "first"}, {"study ", "second"}}, {{"study", "second"}}},
        {"lists and maps dropped", {{"list", {1, 2}}, {"map", {{"a", 1}}}, {"ok", true}}, {{"ok", true}}},
        {"scalars pass", {{"n", -7}, {"b", false}, {"z", nullptr}}, {{"n", -7}, {"b", false}, {"z", nullptr}}},
        {"floats rounded to three places", {{"f", 0.12345}, {"tie", 0.0625}, {"neg", -0.0004}}, {{"f", 0.123}, {"tie", 0.062}, {"neg", -0.0}}},
        {"long text cut to 200", {{"reason", long_text}}, {{"reason", std::string(200, 'x')}}},
        {"line breaks become blanks", {{"reason", "a\r\nb\nc"}}, {{"reason", "a  b c"}}},
        {"accessions masked", {{"reason", "study A1234567KOVB"}}, {{"reason", "study A####KOVB"}}},
        {"cut never splits a pair", {{"r", std::string(199, 'a') + "\xf0\x9f\x98\x80"}}, {{"r", std::string(199, 'a')}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_fields(c.fields), c.stored) << c.name;
    }
}

TEST(AuditWriter, EventAndOutcomeAreCutAndTextIsEscaped) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    const auto rec = trail.record(QString(50, u'e'), QString(25, u'o'), {{"where", "caf\xc3\xa9"}});
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)["event"], std::string(40, 'e'));
    EXPECT_EQ((*rec)["outcome"], std::string(20, 'o'));
    const QByteArray bytes = read_bytes_or_none(trail.current_path());
    EXPECT_TRUE(bytes.contains(R"("where":"caf\u00e9")"));
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (1 record)");
}

TEST(AuditReaders, RecentCountAndPlaceholders) {
    QTemporaryDir tmp;
    Rig rig(tmp.path(), 1790827199 - 20);
    AuditTrail trail = rig.make();
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(trail.record(QStringLiteral("e%1").arg(i)));
        rig.tick();  // crosses into October after the 20th
    }
    ASSERT_EQ(audit_files(tmp.path()).size(), 2);
    const auto last = trail.recent(20);
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last.front()["seq"], 6);
    EXPECT_EQ(last.back()["seq"], 25);
    EXPECT_EQ(trail.count(), 25);

    QFile oct(tmp.filePath(QStringLiteral("audit-2026-10.jsonl")));
    ASSERT_TRUE(oct.open(QIODevice::Append));
    oct.write("garbage\r\n\r\n");
    oct.close();
    const auto tail = trail.recent(2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1], (Json{{"seq", nullptr}, {"event", "unreadable line"}, {"outcome", "?"}}));
    EXPECT_EQ(trail.count(), 26);
    AuditTrail::Setup missing;
    missing.directory = QStringLiteral("/nonexistent/audit");
    EXPECT_TRUE(AuditTrail(std::move(missing)).recent().empty());
}

// Only month files belong to the chain, named and ordered without regard to
// case where the system sees names so (Windows), else only in lower case; a
// notes file beside them never gets a record.
TEST(AuditReaders, OnlyMonthFilesInMonthOrderWhateverTheirCase) {
    QTemporaryDir tmp;
    for (const char* name : {"audit-2026-09.jsonl", "AUDIT-2026-10.jsonl", "audit-2026-08.jsonl", "audit-notes.jsonl",
                             "audit-2026-9.jsonl", "audit-2026-09.jsonl.bak"}) {
        write_all(tmp.filePath(QString::fromLatin1(name)), "");
    }
    QStringList names;
    for (const QString& path : audit_files(tmp.path())) {
        names << QFileInfo(path).fileName();
    }
    const QStringList months = tessal::platform::file_names_ignore_case()
                                   ? QStringList{"audit-2026-08.jsonl", "audit-2026-09.jsonl", "AUDIT-2026-10.jsonl"}
                                   : QStringList{"audit-2026-08.jsonl", "audit-2026-09.jsonl"};
    EXPECT_EQ(names, months);

    QTemporaryDir notes;
    write_all(notes.filePath(QStringLiteral("audit-notes.jsonl")), "");
    Rig rig(notes.path());
    AuditTrail trail = rig.make();
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    EXPECT_TRUE(read_bytes_or_none(notes.filePath(QStringLiteral("audit-notes.jsonl"))).isEmpty());
    EXPECT_EQ(lines_of(notes.filePath(QStringLiteral("audit-2026-09.jsonl"))).size(), 1);
}

#ifdef _WIN32
// A backup or sync tool may mark a month file Hidden or System: the chain
// still goes on from it, and every record in it is verified.
TEST(AuditReaders, AHiddenOrSystemMonthStaysInTheChain) {
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    ASSERT_TRUE(trail.record(QStringLiteral("startup")));
    const std::wstring month = QDir::toNativeSeparators(tmp.filePath(QStringLiteral("audit-2026-09.jsonl"))).toStdWString();
    ASSERT_TRUE(SetFileAttributesW(month.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    rig.tick();
    ASSERT_TRUE(trail.record(QStringLiteral("shutdown")));
    EXPECT_EQ(audit_files(tmp.path()).size(), 1);
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (2 records)");
    SetFileAttributesW(month.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can be removed
}
#endif

TEST(AuditReaders, SummaryAndDisplayLine) {
    QTemporaryDir tmp;
    EXPECT_EQ(verify(tmp.path()).summary(), "chain intact (0 records)");
    EXPECT_EQ(verify(tmp.filePath(QStringLiteral("missing"))).summary(), "chain intact (0 records)");
    const Json rec = {{"app", "Tessal Hub"}, {"chars", 12}, {"event", "reverse"}, {"fallback", false},
                      {"hash", "h"},         {"mode", ""},  {"outcome", "ok"},     {"prev", "p"},
                      {"reason", nullptr},   {"seq", 3},    {"ts", "2026-09-03T14:02:11-04:00"},
                      {"user", "u"},         {"wait", 1.5}};
    EXPECT_EQ(str(format_record(rec)), "2026-09-03T14:02:11-04:00  reverse          ok        chars=12, fallback=False, wait=1.5");
    EXPECT_EQ(str(format_record(Json::object())), "  ?                ?       ");
}

TEST(AuditPrivacy, CanariesNeverReachTheFolder) {
    tessal::test::LogCapture log;
    QTemporaryDir tmp;
    Rig rig(tmp.path());
    AuditTrail trail = rig.make();
    const std::string canary = "CANARY-Zebra-Quokka";
    Json fields = Json::object();
    for (const char* name : FORBIDDEN_FIELDS) {
        fields[name] = canary;
        fields[std::string(" ") + name + " "] = canary;
    }
    fields["Title"] = canary;
    fields["notes"] = Json::array({canary});
    fields["reason"] = "accession A1234567KOVB";
    ASSERT_TRUE(trail.record(QStringLiteral("forward"), QStringLiteral("ok"), fields));
    QDirIterator it(tmp.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray bytes = read_bytes_or_none(it.next());
        EXPECT_FALSE(bytes.contains(canary.c_str())) << str(it.filePath());
        EXPECT_FALSE(bytes.contains("A1234567KOVB")) << str(it.filePath());
    }
    EXPECT_FALSE(log.contains(QString::fromStdString(canary)));
}

// Two processes with four threads each append to one folder at once.
TEST(AuditTwoWriters, OneChainInFileOrder) {
    QTemporaryDir tmp;
    const QString helper = QStringLiteral(TESSAL_AUDIT_HELPER);
    QProcess a;
    QProcess b;
    const QStringList args = {tmp.path(), QStringLiteral("4"), QStringLiteral("200")};
    a.start(helper, args);
    b.start(helper, args);
    // A second on Linux; under Wine, where each of a record's file opens costs
    // milliseconds, half a minute or more.
    ASSERT_TRUE(a.waitForFinished(240'000));
    ASSERT_TRUE(b.waitForFinished(240'000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    const VerifyResult result = verify(tmp.path());
    EXPECT_EQ(str(result.summary()), "chain intact (1600 records)");
    std::int64_t seq = 0;
    std::string last_ts;
    for (const QString& path : audit_files(tmp.path())) {
        for (const QByteArray& line : lines_of(path)) {
            const Json rec = parse_line(line);
            EXPECT_EQ(rec["seq"], ++seq);
            // The clock is read under the lock: time never runs backwards in the file.
            EXPECT_LE(last_ts, rec["ts"].get<std::string>());
            last_ts = rec["ts"].get<std::string>();
        }
    }
    EXPECT_EQ(seq, 1600);
}

// Six processes append at once, each waiting its turn for the folder's lock:
// no record is lost to the wait running out. The writers start writing at one
// moment, once every one has written its first record. Prints how long the
// longest record of any writer took against one record written alone, the
// bound being about (writers - 1) records (run it pinned to two cores to see
// it where writers outnumber cores).
TEST(AuditSixWriters, NoRecordIsLostWaitingForTheLock) {
    constexpr int kWriters = 6;
    constexpr int kRecords = 100;
    const QString helper = QStringLiteral(TESSAL_AUDIT_HELPER);
    const auto figures = [](QProcess& p) { return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' '); };
    // Each writer leaves a file in the start folder once its first record is
    // written, and writes the timed ones when "go" appears there.
    const auto start_when_ready = [](const QTemporaryDir& start, int writers) {
        QDir folder(start.path());
        for (int waited = 0; folder.entryList(QDir::Files).size() < writers; ++waited) {
            if (waited > 240'000) {
                return false;
            }
            QThread::msleep(1);
        }
        QFile go(folder.filePath(QStringLiteral("go")));
        return go.open(QIODevice::WriteOnly);
    };
    QTemporaryDir alone_dir;
    QTemporaryDir alone_start;
    QProcess alone;
    alone.start(helper, {alone_dir.path(), QStringLiteral("1"), QString::number(kRecords), alone_start.path()});
    ASSERT_TRUE(start_when_ready(alone_start, 1)) << alone.readAllStandardError().toStdString();
    ASSERT_TRUE(alone.waitForFinished(240'000));
    ASSERT_EQ(alone.exitCode(), 0) << alone.readAllStandardError().toStdString();
    const QStringList one = figures(alone);
    ASSERT_EQ(one.size(), 4);

    QTemporaryDir tmp;
    QTemporaryDir start;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(helper, {tmp.path(), QStringLiteral("1"), QString::number(kRecords), start.path()});
    }
    ASSERT_TRUE(start_when_ready(start, kWriters));
    long long longest = 0;
    for (auto& w : writers) {
        ASSERT_TRUE(w->waitForFinished(240'000));
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
        const QStringList got = figures(*w);
        ASSERT_EQ(got.size(), 4);
        longest = std::max(longest, got[1].toLongLong());
    }
    EXPECT_EQ(str(verify(tmp.path()).summary()), "chain intact (606 records)");
    std::printf("one record alone: %lld us on average, %lld us at the longest; %d writers: the longest record took "
                "%lld us; (writers - 1) records: %lld us on average, %lld us at the longest\n",
                one[3].toLongLong(), one[1].toLongLong(), kWriters, longest, (kWriters - 1) * one[3].toLongLong(),
                (kWriters - 1) * one[1].toLongLong());
}

TEST(AuditIdentity, UserFromUsernameThenUserElseUnknown) {
    tessal::platform::sim::Desktop desk;
    auto& env = desk.scripted_environment();
    env.unset_variable(u"USERNAME");
    env.unset_variable(u"USER");
    EXPECT_EQ(str(audit_user(desk.os().environment())), "unknown");
    env.set_variable(u"USER", u"posix.name");
    EXPECT_EQ(str(audit_user(desk.os().environment())), "posix.name");
    env.set_variable(u"USERNAME", u" rad.reader ");
    EXPECT_EQ(str(audit_user(desk.os().environment())), "rad.reader");
    EXPECT_FALSE(audit_host(desk.os().environment()).isEmpty());
}

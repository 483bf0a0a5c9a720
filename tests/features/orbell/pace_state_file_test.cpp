#include "features/orbell/pace_state_file.h"

#include "core/log.h"
#include "platform/sim/desktop.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/powerscribe_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace tessal::features {
namespace {

using namespace std::chrono_literals;

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class PaceStateFileTest : public ::testing::Test {
protected:
    void SetUp() override { ps::testing::use_new_york_time(); }

    QString path() const { return dir_.filePath(QStringLiteral("state.json")); }
    QString folder_file(const QString& name) const { return dir_.filePath(name); }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The name a file damaged now is kept under.
    QString damaged_name(const QString& suffix = {}) const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            desk_.os().clock().wall().time_since_epoch())
                            .count();
        return QStringLiteral("state.damaged-") +
               QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyyMMdd-HHmmss")) + suffix +
               QStringLiteral(".json");
    }
    static PaceState counted(int cases) {
        PaceState s;
        s.completed = cases;
        s.manual_count = cases;
        s.block_started_at = 1788000000.0;
        return s;
    }

    QTemporaryDir dir_;
    mutable platform::sim::Desktop desk_;
    test::LogCapture log_;
};

TEST_F(PaceStateFileTest, KeepsADamagedFileAsideBeforeTheFirstSave) {
    const QByteArray cases[] = {
        "garbage",
        "{\"target\": \"caf\xC3\"}",
        "{\n  \"target\": 10,\n  \"completed\": 4,\n  \"min",
        "[1,2]",
        R"({"target": "ten"})",
    };
    const char* kinds[] = {"not JSON at line 1", "unreadable", "not JSON at line 4", "not an object",
                           "target has an unusable value"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(kinds[i]);
        test::LogCapture log;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        write_all(path, cases[i]);
        PaceStateFile file(path, desk_.os().clock());
        EXPECT_EQ(file.load(), PaceState{});
        EXPECT_TRUE(log.messages(QStringLiteral("orbell")).isEmpty());  // nothing is lost until a save

        ASSERT_TRUE(file.save(counted(2)));
        const QString kept = damaged_name();
        // The log masks the name's eight-digit date as it masks any long digit run.
        EXPECT_EQ(log.messages(QStringLiteral("orbell")).join(u'\n').toStdString(),
                  core::mask_accessions(QStringLiteral("pace state file damaged (%1); kept as %2; counting starts afresh")
                                            .arg(QString::fromLatin1(kinds[i]), kept))
                      .toStdString());
        EXPECT_EQ(read_all(dir.filePath(kept)), cases[i]);
        EXPECT_EQ(PaceState::load(path), counted(2));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{kept, QStringLiteral("state.json")}));

        // Saved over since: later saves just write.
        ASSERT_TRUE(file.save(counted(3)));
        EXPECT_EQ(log.messages(QStringLiteral("orbell")).size(), 1);
    }
}

TEST_F(PaceStateFileTest, ASecondDamageInTheSameSecondTakesTheNextName) {
    write_all(path(), "garbage one");
    PaceStateFile first(path(), desk_.os().clock());
    first.load();
    ASSERT_TRUE(first.save(counted(1)));
    write_all(path(), "garbage two");
    PaceStateFile second(path(), desk_.os().clock());
    second.load();
    ASSERT_TRUE(second.save(counted(2)));
    EXPECT_EQ(read_all(folder_file(damaged_name())), "garbage one");
    EXPECT_EQ(read_all(folder_file(damaged_name(QStringLiteral("-2")))), "garbage two");
    EXPECT_EQ(PaceState::load(path()), counted(2));
}

TEST_F(PaceStateFileTest, SoundRepairsAndEmptyFilesAreNotKeptAside) {
    for (const QByteArray& bytes : {QByteArray(R"({"target": 0, "completed": 3, "extra": 1})"), QByteArray()}) {
        write_all(path(), bytes);
        PaceStateFile file(path(), desk_.os().clock());
        file.load();
        ASSERT_TRUE(file.save(counted(1)));
        EXPECT_EQ(files(), QStringList{QStringLiteral("state.json")});
    }
    EXPECT_TRUE(log_.messages(QStringLiteral("orbell")).isEmpty());
}

TEST_F(PaceStateFileTest, WhileTheDamagedFileCannotMoveNothingIsWritten) {
    write_all(path(), "garbage");
    bool movable = false;
    int attempts = 0;
    PaceStateFile file(path(), desk_.os().clock(), [&](const QString& from, const QString& to) {
        ++attempts;
        return movable && QFile::rename(from, to);
    });
    file.load();
    EXPECT_FALSE(file.save(counted(1)));
    EXPECT_FALSE(file.save(counted(2)));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(read_all(path()), "garbage");
    EXPECT_EQ(log_.messages(QStringLiteral("orbell")),
              QStringList{QStringLiteral("pace state file damaged (not JSON at line 1); could not keep it aside, "
                                         "so the pace state is not saved until it can be")});
    movable = true;
    desk_.advance(3s);
    ASSERT_TRUE(file.save(counted(3)));
    EXPECT_EQ(read_all(folder_file(damaged_name())), "garbage");
    EXPECT_EQ(PaceState::load(path()), counted(3));
    EXPECT_EQ(log_.messages(QStringLiteral("orbell")).size(), 2);
}

TEST_F(PaceStateFileTest, AFileThatCannotBeReadIsRetriedAndNeverTakenForDamaged) {
    write_all(path(), pace_state_text(counted(5)));
    int refusals = 0;  // reads refused before the file gives way (an antivirus scan holding it)
    const auto reader = [&](const QString& p) -> std::optional<QByteArray> {
        if (refusals > 0) {
            --refusals;
            return std::nullopt;
        }
        return read_file_bytes(p);
    };

    // Held for a moment: a retry reads it.
    refusals = 3;
    PaceStateFile brief(path(), desk_.os().clock(), {}, reader);
    const auto start = desk_.os().clock().monotonic();
    EXPECT_EQ(brief.load(), counted(5));
    EXPECT_LE(desk_.os().clock().monotonic() - start, 1s);

    // Held for longer: the session runs on defaults and writes nothing.
    refusals = 1000;
    PaceStateFile held(path(), desk_.os().clock(), {}, reader);
    EXPECT_EQ(held.load(), PaceState{});
    EXPECT_FALSE(held.save(counted(1)));
    EXPECT_FALSE(held.save(counted(2)));
    EXPECT_EQ(PaceState::load(path()), counted(5));
    EXPECT_EQ(files(), QStringList{QStringLiteral("state.json")}) << "nothing kept aside";
    EXPECT_EQ(log_.messages(QStringLiteral("orbell")),
              QStringList{QStringLiteral("pace state file could not be read; it is left as it is and the pace state "
                                         "is not saved until it can be read")});
}

TEST_F(PaceStateFileTest, NeverReplacesAKeptFile) {
    write_all(path(), "garbage");
    write_all(folder_file(damaged_name()), "kept earlier");
    PaceStateFile file(path(), desk_.os().clock());
    file.load();
    ASSERT_TRUE(file.save(counted(1)));
    EXPECT_EQ(read_all(folder_file(damaged_name())), "kept earlier");
    EXPECT_EQ(read_all(folder_file(damaged_name(QStringLiteral("-2")))), "garbage");
}

TEST_F(PaceStateFileTest, AFailedSaveLeavesTheOldFileAndIsLoggedOncePerRun) {
    // A name so long that no temporary sibling fits beside it: the write
    // fails for every user, root included.
    const QString name = QString(244, u's') + QStringLiteral(".json");
    const QString path = folder_file(name);
    write_all(path, pace_state_text(counted(4)));
    PaceStateFile file(path, desk_.os().clock());
    EXPECT_EQ(file.load(), counted(4));
    EXPECT_FALSE(file.save(counted(5)));
    EXPECT_FALSE(file.save(counted(6)));
    EXPECT_EQ(PaceState::load(path), counted(4));
    const QStringList lines = log_.messages(QStringLiteral("orbell"));
    ASSERT_EQ(lines.size(), 1);
    // The system's own reason follows ("File name too long" on Linux; Windows
    // words it its own way), never a bare "unknown error".
    const QString prefix = QStringLiteral("could not save pace state: ");
    ASSERT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    const QString reason = lines[0].mid(prefix.size());
    EXPECT_FALSE(reason.trimmed().isEmpty());
    EXPECT_NE(reason.compare(QStringLiteral("unknown error"), Qt::CaseInsensitive), 0);
}

// The shutdown save on a full disk: the day's counts on disk stay as they
// were rather than an empty or half file.
TEST_F(PaceStateFileTest, ASaveOnAFullDiskKeepsTheOldFileAndSaysWhy) {
    test::LimitedDisk disk(dir_.path());
    if (!disk.available()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    const QString path = QDir(disk.folder()).filePath(QStringLiteral("state.json"));
    PaceStateFile file(path, desk_.os().clock());
    ASSERT_TRUE(file.save(counted(4)));
    const QByteArray before = read_all(path);
    // Half the file fits; the log line of the failure is shorter still.
    ASSERT_TRUE(disk.limit(static_cast<std::uint64_t>(before.size() / 2))) << disk.why().toStdString();
    EXPECT_FALSE(file.save(counted(5)));
    disk.lift();
    EXPECT_EQ(read_all(path), before);
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList{QStringLiteral("state.json")});
    EXPECT_EQ(log_.messages(QStringLiteral("orbell")),
              QStringList{QStringLiteral("could not save pace state: ") + test::LimitedDisk::full_reason()});
}

TEST_F(PaceStateFileTest, SavingTriesAgainAndLogsEachRunOfFailures) {
    // A file where the folder should be.
    const QString blocker = folder_file(QStringLiteral("Orbell"));
    const QString path = blocker + QStringLiteral("/state.json");
    write_all(blocker, "not a folder");
    PaceStateFile file(path, desk_.os().clock());
    EXPECT_FALSE(file.save(counted(1)));
    EXPECT_FALSE(file.save(counted(2)));
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(file.save(counted(3)));
    EXPECT_EQ(PaceState::load(path), counted(3));
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    write_all(blocker, "not a folder");
    EXPECT_FALSE(file.save(counted(4)));
    EXPECT_EQ(log_.messages(QStringLiteral("orbell")).size(), 2);
}

}  // namespace
}  // namespace tessal::features

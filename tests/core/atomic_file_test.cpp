#include "core/atomic_file.h"

#include "support/file_bytes.h"
#include "support/full_disk.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tessal::core::write_file_atomically;
using tessal::test::LimitedDisk;
using tessal::test::read_bytes;
using tessal::test::SmallFileSystem;

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

const QByteArray kSettings = "[Privacy]\r\nAuditTrail = on\r\nClipboardClearDelay = 15\r\nClipboardPolicy = block\r\n";

}  // namespace

TEST(AtomicFile, WritesAndReplacesLeavingOnlyTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    ASSERT_TRUE(write_file_atomically(path, "first, and longer"));
    EXPECT_EQ(read_bytes(path), "first, and longer");
    ASSERT_TRUE(write_file_atomically(path, "second"));
    EXPECT_EQ(read_bytes(path), "second");
    ASSERT_TRUE(write_file_atomically(path, QByteArray()));
    EXPECT_EQ(read_bytes(path), "");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"state.json"});
}

TEST(AtomicFile, CreatesNoFolder) {
    QTemporaryDir dir;
    EXPECT_FALSE(write_file_atomically(dir.filePath("missing/state.json"), "x"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

TEST(AtomicFile, FailureLeavesTheOriginalUntouched) {
    QTemporaryDir dir;
    // A folder in the way cannot be replaced by a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    ASSERT_TRUE(write_file_atomically(dir.filePath("taken/inner.txt"), "kept"));
    EXPECT_FALSE(write_file_atomically(dir.filePath("taken"), "new"));
    EXPECT_EQ(read_bytes(dir.filePath("taken/inner.txt")), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"taken"});
}

TEST(AtomicFile, SaysWhyItFailed) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(write_file_atomically(dir.filePath("missing/state.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The original fits its folder, a temporary sibling's longer name does not:
    // the write fails at once, says why, and leaves nothing behind.
    const QString original = dir.filePath(QString(244, u's') + ".json");
    error.clear();
    EXPECT_FALSE(write_file_atomically(original, "kept", &error));
#ifdef _WIN32
    EXPECT_FALSE(error.isEmpty());
#else
    EXPECT_EQ(error.toStdString(), "File name too long");
#endif
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// The disk takes `fits` bytes of the new content (a drive gives whole blocks,
// so there `fits` rounded down to its block) and refuses the rest. Small
// contents sit in a write buffer until the final flush, which is where a full
// disk used to go unnoticed.
struct FullAfter {
    std::uint64_t fits;
    qsizetype size;
};

class AtomicFileOnAFullDisk : public testing::TestWithParam<FullAfter> {};

TEST_P(AtomicFileOnAFullDisk, KeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    LimitedDisk disk(dir.path());
    if (!disk.available()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    const QString path = QDir(disk.folder()).filePath("TessalHub.ini");
    ASSERT_TRUE(write_file_atomically(path, kSettings));
    QString error;
    ASSERT_TRUE(disk.limit(GetParam().fits)) << disk.why().toStdString();
    EXPECT_FALSE(write_file_atomically(path, QByteArray(GetParam().size, 'x'), &error));
    disk.lift();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_bytes(path).toStdString(), kSettings.toStdString());
    EXPECT_EQ(entries(disk.folder()), QStringList{"TessalHub.ini"}) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, AtomicFileOnAFullDisk,
                         testing::Values(FullAfter{0, 100}, FullAfter{1, 100}, FullAfter{4096, 10'000},
                                         FullAfter{99'999, 100'000}, FullAfter{0, 1'000'000}),
                         [](const auto& info) {
                             return "fits" + std::to_string(info.param.fits) + "of" + std::to_string(info.param.size);
                         });

// The road the program takes on a real full disk: a file system of its own,
// filled up.
TEST(AtomicFile, AFullFileSystemKeepsTheOldFileUntilThereIsRoomAgain) {
    QTemporaryDir dir;
    const SmallFileSystem small(dir.filePath("small"), 64 * 1024);
    if (!small.mounted()) {
        GTEST_SKIP() << small.why().toStdString();
    }
    const QString& mount_point = small.folder();
    const QString path = QDir(mount_point).filePath("TessalHub.ini");
    ASSERT_TRUE(write_file_atomically(path, kSettings));
    const QString filler = QDir(mount_point).filePath("filler");
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (fill.write(block) == block.size()) {
        }
    }
    QString error;
    EXPECT_FALSE(write_file_atomically(path, kSettings + "; one more line\r\n", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_bytes(path).toStdString(), kSettings.toStdString());
    EXPECT_EQ(entries(mount_point), (QStringList{"filler", "TessalHub.ini"}));

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(write_file_atomically(path, kSettings + "; one more line\r\n"));
    EXPECT_EQ(read_bytes(path).toStdString(), (kSettings + "; one more line\r\n").toStdString());
}

// What the old file was to the user stays: who may read it, and a link to
// where it really lives.
TEST(AtomicFile, KeepsPermissionsAndALinkKeepsItsTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps neither in file modes; the folder's access list applies";
#else
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    ASSERT_TRUE(write_file_atomically(real, "first"));
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(write_file_atomically(real, "second"));
    EXPECT_EQ(QFile::permissions(real) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const QString link = dir.filePath("TessalHub.ini");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(write_file_atomically(link, "third"));
    EXPECT_TRUE(QFileInfo(link).isSymbolicLink());
    EXPECT_EQ(read_bytes(real), "third");
#endif
}

// A save killed part way leaves its temporary sibling; the next save of that
// file removes the siblings of processes no longer running, and nothing else.
TEST(AtomicFile, ASaveRemovesTheSiblingsThatKilledSavesLeft) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    const QByteArray own = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray dead = "2147480000";  // beyond any process id the system hands out
    const QStringList planted = {
        "state.json.tmp-" + QString::fromLatin1(dead) + "-3",   // stale: removed
        "state.json.tmp-" + QString::fromLatin1(dead) + "-17",  // stale: removed
        "state.json.tmp-" + QString::fromLatin1(own) + "-99",   // this process may be writing it
        "state.json.tmp-notes",                                 // not a save's name
        "other.json.tmp-" + QString::fromLatin1(dead) + "-1",   // another file's
        "state.json.bak",
    };
    for (const QString& name : planted) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a save");
    }
    ASSERT_TRUE(write_file_atomically(path, "whole"));
    QStringList expected = {"other.json.tmp-" + QString::fromLatin1(dead) + "-1", "state.json",
                            "state.json.bak", "state.json.tmp-" + QString::fromLatin1(own) + "-99",
                            "state.json.tmp-notes"};
    expected.sort();
    QStringList left = entries(dir.path());
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(read_bytes(path), "whole");
}

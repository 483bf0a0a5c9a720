#include "core/atomic_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tessal::core::write_file_atomically;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

TEST(AtomicFile, WritesAndReplacesLeavingOnlyTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    ASSERT_TRUE(write_file_atomically(path, "first, and longer"));
    EXPECT_EQ(read_all(path), "first, and longer");
    ASSERT_TRUE(write_file_atomically(path, "second"));
    EXPECT_EQ(read_all(path), "second");
    ASSERT_TRUE(write_file_atomically(path, QByteArray()));
    EXPECT_EQ(read_all(path), "");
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
    EXPECT_EQ(read_all(dir.filePath("taken/inner.txt")), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"taken"});
}

TEST(AtomicFile, SaysWhyItFailed) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(write_file_atomically(dir.filePath("missing/state.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The original fits its folder, a temporary sibling's longer name does not.
    const QString original = dir.filePath(QString(244, u's') + ".json");
#ifdef _WIN32
    // Windows names the temporary file from the start: the write fails at
    // once, says why, and leaves nothing behind.
    error.clear();
    EXPECT_FALSE(write_file_atomically(original, "kept", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
#else
    // Linux names it only at the final link, where Qt itself says nothing useful.
    ASSERT_TRUE(write_file_atomically(original, "kept"));
    EXPECT_FALSE(write_file_atomically(original, "new", &error));
    EXPECT_EQ(error.toStdString(), "File name too long");
    EXPECT_EQ(read_all(original), "kept");
#endif
}

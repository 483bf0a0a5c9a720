#include "powerscribe/file_stamp.h"

#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

using testing::LogFolder;

TEST(FileStamp, GivesTheFileOnlyWhenItChangedSinceTheAcceptedRead) {
    LogFolder folder;
    folder.write("status.xml", "one");
    folder.set_mtime("status.xml", 1773072000.0);
    FileStamp stamp(folder.file("status.xml"));

    EXPECT_EQ(stamp.read_if_changed(), QByteArray("one"));
    EXPECT_TRUE(stamp.exists());
    EXPECT_DOUBLE_EQ(stamp.mtime(), 1773072000.0);
    stamp.accept();
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);

    // Same size, new time: changed.
    folder.write("status.xml", "two");
    folder.set_mtime("status.xml", 1773072000.5);
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("two"));
    stamp.accept();
    // Same time, new size: changed.
    folder.write("status.xml", "three");
    folder.set_mtime("status.xml", 1773072000.5);
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("three"));
}

TEST(FileStamp, AReadThatWasNotAcceptedIsReadAgain) {
    LogFolder folder;
    folder.write("status.xml", "<half");
    FileStamp stamp(folder.file("status.xml"));
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("<half"));
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("<half"));
    stamp.accept();
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);
}

// PowerScribe rewrites the file in place while it is read: what was read may
// be part the new file and part the old, so it is not given; the next call
// gives the new file whole.
TEST(FileStamp, AFileRewrittenWhileItIsReadIsReadAgain) {
    LogFolder folder;
    folder.write("status.xml", "<old>ACC1 Dictated</old>");
    folder.set_mtime("status.xml", 1773072000.0);
    int reads = 0;
    FileStamp stamp(folder.file("status.xml"), [&] {
        if (++reads == 1) {
            folder.write("status.xml", "<new>ACC2 Signed, longer</new>");
            folder.set_mtime("status.xml", 1773072001.0);
        }
    });
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);
    stamp.accept();  // nothing was given: nothing to accept
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("<new>ACC2 Signed, longer</new>"));
}

TEST(FileStamp, AMissingFileGivesNothingAndSaysSo) {
    LogFolder folder;
    FileStamp stamp(folder.file("status.xml"));
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);
    EXPECT_FALSE(stamp.exists());
    folder.write("status.xml", "x");
    EXPECT_EQ(stamp.read_if_changed(), QByteArray("x"));
    EXPECT_TRUE(stamp.exists());
    QFile::remove(folder.file("status.xml"));
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);
    EXPECT_FALSE(stamp.exists());
}

TEST(FileStamp, ARunawayFileIsNotRead) {
    LogFolder folder;
    folder.write("status.xml", std::string(FileStamp::MAX_BYTES + 1, ' '));
    FileStamp stamp(folder.file("status.xml"));
    EXPECT_EQ(stamp.read_if_changed(), std::nullopt);
    EXPECT_TRUE(stamp.exists());
}

}  // namespace
}  // namespace tessal::ps

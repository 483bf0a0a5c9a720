/*
 * Runs the simulated file system on a real temporary folder, with locks and failures added by the
 * desktop's controls. Each test writes its files through the Files interface, sets a lock or a
 * fault where it needs one, and checks both the reported status and what is left on disk. The
 * fixture gives every test a fresh folder and removes it afterwards.
 */
#include "platform/sim/desktop.h"
#include "platform/sim/files.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tessal::platform;

namespace {

class SimFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name keeps the tests of one run apart. A run with the same seed can meet the
        // folder of an earlier one, so leftovers are removed before it is created.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tessal-sim-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Turns a plain name into the full UTF-16 path that the Files interface takes.
    std::u16string path(const char* name) const { return utf8_to_utf16((folder_ / name).string()); }

    sim::Desktop desk_;
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(SimFiles, ALockedFileIsNotWrittenOrRemovedButMovesAwayWithItsLock) {
    Files& files = desk_.os().files();
    ASSERT_TRUE(files.write_all(path("run.exe"), "old").ok());
    desk_.files().lock(path("run.exe"));
    const Status write = files.write_all(path("run.exe"), "new");
    ASSERT_FALSE(write.ok());
    EXPECT_TRUE(is_locked(write.error()));
    EXPECT_FALSE(files.remove(path("run.exe")).ok());
    ASSERT_TRUE(files.write_all(path("next.exe"), "new").ok());
    // Permission to replace does not help: the target is locked, so the move fails and next.exe
    // stays where it is.
    EXPECT_FALSE(files.move(path("next.exe"), path("run.exe"), true).ok());
    // This order is how a running program gets replaced: move the locked file aside, then move the
    // new one to the freed name without replacing anything.
    ASSERT_TRUE(files.move(path("run.exe"), path("aside.exe"), false).ok());
    // The lock belongs to the file and not to its name, so it still blocks removal at the new
    // place while run.exe is free again.
    EXPECT_FALSE(files.remove(path("aside.exe")).ok());
    ASSERT_TRUE(files.move(path("next.exe"), path("run.exe"), false).ok());
    EXPECT_EQ(files.read_all(path("run.exe")).value(), "new");
}

TEST_F(SimFiles, FaultsFailTheNthMoveAndCutAWrite) {
    Files& files = desk_.os().files();
    ASSERT_TRUE(files.write_all(path("a"), "A").ok());
    // The count starts at this call: the first move passes, the second fails and the third passes.
    // The failed move leaves b in place, which is why the same move can be repeated.
    desk_.files().fail_move(2);
    EXPECT_TRUE(files.move(path("a"), path("b"), false).ok());
    EXPECT_FALSE(files.move(path("b"), path("c"), false).ok());
    EXPECT_TRUE(files.move(path("b"), path("c"), false).ok());

    // The write stops after three bytes and reports failure, but those bytes stay in the file. A
    // failed write can thus leave a partial file, and the next full write replaces it.
    desk_.files().cut_next_write(3);
    EXPECT_FALSE(files.write_all(path("d"), "123456").ok());
    EXPECT_EQ(files.read_all(path("d")).value(), "123");
    EXPECT_TRUE(files.write_all(path("d"), "123456").ok());
    EXPECT_EQ(files.read_all(path("d")).value(), "123456");
}

TEST_F(SimFiles, MovesListsAndSetsTimes) {
    Files& files = desk_.os().files();
    // Ten bytes against one in b, so the size listed later shows whose content survived the move.
    ASSERT_TRUE(files.write_all(path("a"), std::string(10, 'x')).ok());
    ASSERT_TRUE(files.write_all(path("b"), "B").ok());
    EXPECT_FALSE(files.move(path("a"), path("b"), false).ok());
    ASSERT_TRUE(files.move(path("a"), path("b"), true).ok());
    EXPECT_EQ(files.stat(path("a")).error().code, kErrorFileNotFound);
    const FileTime when = std::chrono::system_clock::from_time_t(1'600'000'000);
    ASSERT_TRUE(files.set_times(path("b"), when, when).ok());
    const auto listed = files.list(utf8_to_utf16(folder_.string()));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0].name, u"b");
    EXPECT_EQ(listed.value()[0].size, 10u);
    EXPECT_EQ(listed.value()[0].modified, when);
    EXPECT_EQ(listed.value()[0].accessed, when);
    // Finer than a second, as far as Windows keeps (100 ns).
    const FileTime fine = when + std::chrono::microseconds(123'456) + std::chrono::nanoseconds(700);
    // The fraction is 123,456,700 ns, or exactly 1,234,567 steps of 100 ns, so it must come back
    // unrounded from both stat() and list().
    ASSERT_TRUE(files.set_times(path("b"), fine, fine).ok());
    EXPECT_EQ(files.stat(path("b")).value().modified, fine);
    EXPECT_EQ(files.list(utf8_to_utf16(folder_.string())).value()[0].modified, fine);
    // Neither x nor x/y exists yet; the missing parents are made along with the last folder.
    EXPECT_TRUE(files.create_folders(path("x/y/z")).ok());
    EXPECT_TRUE(files.stat(path("x/y/z")).value().is_dir);
    EXPECT_FALSE(files.list(path("missing")).ok());
}

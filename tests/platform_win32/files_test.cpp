// The Files facet against the real calls, under Wine in CI.
#include "platform/win32/win32_os.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/local_files.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace tessal::platform;

namespace {

// Gives each test a folder of its own under the temp path. Tests may create only a.bin, b.bin and
// c.bin there: TearDown deletes just those names, and a folder that still holds anything else is
// not removed.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"tessal-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount());
        // Neither the base folder nor `sub` exists yet, so one call has to create all three
        // levels.
        ASSERT_TRUE(os_.files().create_folders(win32::narrow16(folder_ + L"\\sub\\deeper")).ok());
    }
    void TearDown() override {
        for (const wchar_t* name : {L"a.bin", L"b.bin", L"c.bin"}) {
            DeleteFileW((folder_ + L"\\" + name).c_str());
        }
        // RemoveDirectoryW takes only empty folders, hence the innermost goes first.
        RemoveDirectoryW((folder_ + L"\\sub\\deeper").c_str());
        RemoveDirectoryW((folder_ + L"\\sub").c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::u16string path(const wchar_t* name) const { return win32::narrow16(folder_ + L"\\" + name); }

    win32::Win32Os os_;
    std::wstring folder_;
};

}  // namespace

TEST_F(Win32Files, WritesReadsAndReportsAFileHeldOpenAsLocked) {
    Files& files = os_.files();
    // The explicit length keeps the zero byte and what follows it; built from the bare literal,
    // the string would end after "one".
    ASSERT_TRUE(files.write_all(path(L"a.bin"), std::string("one\0two", 7)).ok());
    const auto back = files.read_all(path(L"a.bin"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), std::string("one\0two", 7));

    // Held open without write sharing, as a running executable is.
    HANDLE held = CreateFileW((folder_ + L"\\a.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Status locked = files.write_all(path(L"a.bin"), "new");
    ASSERT_FALSE(locked.ok());
    EXPECT_TRUE(is_locked(locked.error())) << locked.error().code;
    CloseHandle(held);
    // The same write succeeds once the handle is closed, so the open handle was what refused it.
    EXPECT_TRUE(files.write_all(path(L"a.bin"), "new").ok());
}

// A save meets the file held open for a moment by another program (a reader
// without delete sharing): it waits for it and replaces it; held on, the
// save fails and the file keeps its content.
TEST_F(Win32Files, AReplaceWaitsForAReaderThatHoldsTheFileForAMoment) {
    const std::filesystem::path file(folder_ + L"\\b.bin");
    ASSERT_TRUE(replace_file(file, "old").ok());
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is closed only further down on this same thread, so replace_file has to give up
    // by itself; a wait without limit would hang the test here.
    const Status refused = replace_file(file, "never");
    ASSERT_FALSE(refused.ok()) << "a reader held past the wait";
    EXPECT_TRUE(is_locked(refused.error())) << refused.error().code;
    // Now the handle goes after about 300 ms, while the main thread is already inside replace_file
    // or about to enter it.
    std::thread reader([held] {
        Sleep(300);
        CloseHandle(held);
    });
    const Status written = replace_file(file, "new");
    reader.join();
    EXPECT_TRUE(written.ok()) << (written.ok() ? 0 : written.error().code);
    const auto back = os_.files().read_all(win32::narrow16(file.native()));
    ASSERT_TRUE(back.ok());
    // The content must match the reported outcome: "new" after success, "old" after failure, and
    // in neither case the "never" of the refused attempt.
    EXPECT_EQ(back.value(), written.ok() ? "new" : "old");
}

// The lock facet's handles keep each other out of a range as two processes'
// do, until one lets it go or closes; other ranges stay free.
TEST_F(Win32Files, LockHandlesExcludeEachOtherUntilOneLetsGo) {
    auto first = os_.locks().open(path(L"c.bin"));
    auto second = os_.locks().open(path(L"c.bin"));
    ASSERT_TRUE(first.ok() && second.ok());
    // Each value_or falls back to the answer the check rejects, so an error from try_lock fails
    // the test instead of passing as taken or refused.
    ASSERT_TRUE(first.value()->try_lock({0, 1}).value_or(false));
    EXPECT_FALSE(second.value()->try_lock({0, 1}).value_or(true));
    EXPECT_TRUE(second.value()->try_lock({8, 8}).value_or(false));
    first.value()->unlock({0, 1});
    EXPECT_TRUE(second.value()->try_lock({0, 1}).value_or(false));
    // Closes the second handle while it still holds its ranges, with no unlock; the first can take
    // {0, 1} again only if closing released it.
    second.value().reset();
    EXPECT_TRUE(first.value()->try_lock({0, 1}).value_or(false));
}

TEST_F(Win32Files, MovesWithAndWithoutReplacing) {
    Files& files = os_.files();
    ASSERT_TRUE(files.write_all(path(L"a.bin"), "A").ok());
    ASSERT_TRUE(files.write_all(path(L"b.bin"), "B").ok());
    // The refused move must leave a.bin in place, since the next line moves it again, this time
    // with replacing allowed.
    EXPECT_FALSE(files.move(path(L"a.bin"), path(L"b.bin"), false).ok());
    ASSERT_TRUE(files.move(path(L"a.bin"), path(L"b.bin"), true).ok());
    EXPECT_EQ(files.read_all(path(L"b.bin")).value(), "A");
    EXPECT_EQ(files.stat(path(L"a.bin")).error().code, kErrorFileNotFound);
    // With replacing off, a move to a name that is free still works; c.bin has not been created in
    // this test.
    ASSERT_TRUE(files.move(path(L"b.bin"), path(L"c.bin"), false).ok());
    EXPECT_TRUE(files.remove(path(L"c.bin")).ok());
    // Removing a file that is already gone is reported as a failure, not passed over as done.
    EXPECT_FALSE(files.remove(path(L"c.bin")).ok());
}

TEST_F(Win32Files, ListsSizesAndTimesAndSetsTimes) {
    Files& files = os_.files();
    ASSERT_TRUE(files.write_all(path(L"a.bin"), std::string(1000, 'x')).ok());
    // A whole number of seconds, so the file system's time resolution should not round it and the
    // checks below can ask for exact equality.
    const FileTime when = std::chrono::system_clock::from_time_t(1'600'000'000);
    ASSERT_TRUE(files.set_times(path(L"a.bin"), when, when).ok());
    const auto listed = files.list(win32::narrow16(folder_));
    ASSERT_TRUE(listed.ok());
    const auto it = std::find_if(listed.value().begin(), listed.value().end(),
                                 [](const FileEntry& e) { return e.name == u"a.bin"; });
    ASSERT_NE(it, listed.value().end());
    EXPECT_EQ(it->size, 1000u);
    EXPECT_EQ(it->modified, when);
    EXPECT_TRUE(std::any_of(listed.value().begin(), listed.value().end(),
                            [](const FileEntry& e) { return e.name == u"sub" && e.is_dir; }));
    // The listing and stat must report the same time for the same file.
    EXPECT_EQ(files.stat(path(L"a.bin")).value().modified, when);
}

// A file some tool marked Hidden or System is still named; folders are not.
TEST_F(Win32Files, FileNamesIncludeHiddenAndSystemFiles) {
    Files& files = os_.files();
    ASSERT_TRUE(files.write_all(path(L"a.bin"), "A").ok());
    ASSERT_TRUE(files.write_all(path(L"b.bin"), "B").ok());
    ASSERT_TRUE(files.write_all(path(L"c.bin"), "C").ok());
    // Asserted, because with the attributes not set the test would pass without having met a
    // hidden file.
    ASSERT_TRUE(SetFileAttributesW((folder_ + L"\\a.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW((folder_ + L"\\b.bin").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    auto names = file_names(std::filesystem::path(folder_));
    ASSERT_TRUE(names.ok());
    std::sort(names.value().begin(), names.value().end());
    // Comparing the whole sorted list also proves that `sub`, which SetUp created, is left out.
    EXPECT_EQ(names.value(), (std::vector<std::u16string>{u"a.bin", u"b.bin", u"c.bin"}));
    SetFileAttributesW((folder_ + L"\\a.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((folder_ + L"\\b.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

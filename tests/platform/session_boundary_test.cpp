#include "platform/file_lock.h"
#include "platform/interrupts.h"
#include "platform/native.h"
#include "platform/os.h"
#include "platform/sim/desktop.h"
#include "platform/sim/environments.h"
#include "platform/sim/session_mutex.h"
#include "platform/sim/system.h"
#include "platform/system.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include "support/call_counter.h"
#include "support/eventually.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using namespace tessal::platform;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tessal-session-" + std::to_string(std::random_device()()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::u16string u16(const fs::path& path) {
    return path.u16string();
}

}  // namespace

TEST(SessionMutex, LockFileNamedAfterTheMutexInTheRuntimeFolderElseTempWithUserId) {
    sim::ScriptedEnvironment env;
    env.set_variable(u"XDG_RUNTIME_DIR", u"/run/user/1000");
    EXPECT_EQ(sim::session_mutex_file(env, u"TessalHub_SingleInstance"),
              fs::path("/run/user/1000/TessalHub_SingleInstance.lock"));
    EXPECT_EQ(sim::session_mutex_file(env, u"a/b c\\d").filename(), fs::path("a_b_c_d.lock"));

    env.set_variable(u"XDG_RUNTIME_DIR", u"");
#ifdef _WIN32  // the temporary folder is the user's own
    EXPECT_EQ(sim::session_mutex_file(env, u"TessalHub_SingleInstance"),
              fs::temp_directory_path() / "TessalHub_SingleInstance.lock");
#else
    EXPECT_EQ(sim::session_mutex_file(env, u"TessalHub_SingleInstance"),
              fs::temp_directory_path() / ("TessalHub_SingleInstance-" + std::to_string(::getuid()) + ".lock"));
#endif
    env.unset_variable(u"XDG_RUNTIME_DIR");
    // Windows names its temporary folder with a closing backslash.
    EXPECT_EQ(sim::session_mutex_file(env, u"M").parent_path() / "x", fs::temp_directory_path() / "x");
}

// Two desktops stand for two processes of one session: the lock file is what
// they share, not either desktop's table.
TEST(SessionMutex, HeldAcrossDesktopsWhileTheHandleLivesAndFreeAfter) {
    TempDir runtime;
    auto make = [&] {
        auto desk = std::make_unique<sim::Desktop>(sim::Desktop::Options{.session_mutexes = true});
        desk->scripted_environment().set_variable(u"XDG_RUNTIME_DIR", u16(runtime.path));
        return desk;
    };
    auto first = make();
    auto second = make();

    auto held = first->os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held.value()->already_existed());
    EXPECT_TRUE(fs::exists(runtime.path / "TessalHub_SingleInstance.lock"));

    auto refused = second->os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused.value()->already_existed());
    // A refused handle holds nothing: the first one's release frees the name.
    auto other = second->os().system().create_mutex(u"Another");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other.value()->already_existed());

    held.value().reset();
    auto again = second->os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value()->already_existed());
}

TEST(SessionMutex, AFolderThatCannotHoldTheFileIsAnError) {
    sim::Desktop desk(sim::Desktop::Options{.session_mutexes = true});
    desk.scripted_environment().set_variable(u"XDG_RUNTIME_DIR", u"/nonexistent/tessal-runtime");
    const auto result = desk.os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_FALSE(result);
    // A lock file's POSIX number never reads as a Windows code (EIO is 5,
    // access denied, which would mean another copy runs).
    EXPECT_EQ(result.error().code, kErrorGenFailure);
}

TEST(SessionMutex, TestDesktopsKeepTheirOwnTable) {
    sim::Desktop a;
    sim::Desktop b;
    auto held = a.os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(held);
    auto elsewhere = b.os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere.value()->already_existed());
    EXPECT_TRUE(a.system().mutex_held(u"TessalHub_SingleInstance"));
}

namespace {

std::unique_ptr<FileLock> open_lock(const fs::path& file) {
    auto opened = FileLock::open(file.u16string());
    EXPECT_TRUE(opened) << (opened ? "" : utf16_to_utf8(opened.error().text()));
    return opened ? std::move(opened.value()) : nullptr;
}

// How many writers have drawn a place in the lock's line: the ticket counter
// the lock keeps in its file (eight bytes at offset 8, least significant
// first). A writer's place is fixed once drawn, so this and not a pause tells
// a test that a writer stands in line. Unreadable for the moment while a
// writer draws (Windows refuses reads of a locked range): 0.
std::uint64_t places_drawn(const fs::path& lock_file) {
    std::ifstream in(lock_file, std::ios::binary);
    unsigned char bytes[8] = {};
    if (!in.seekg(8) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        return 0;
    }
    std::uint64_t drawn = 0;
    for (int i = 7; i >= 0; --i) {
        drawn = drawn << 8 | bytes[i];
    }
    return drawn;
}

bool in_line(const fs::path& lock_file, std::uint64_t writers) {
    return tessal::test::eventually([&] { return places_drawn(lock_file) >= writers; }, 20s);
}

}  // namespace

// Each handle is a writer of its own, in one process as between processes.
TEST(FileLock, AWaitEndsWithTheLockWhenTheHolderLetsGo) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto waiter = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && waiter);
    ASSERT_TRUE(holder->try_lock().value_or(false));
    EXPECT_FALSE(waiter->try_lock().value_or(true));
    std::promise<Result<bool>> got;
    std::thread wait([&] { got.set_value(waiter->lock_for(20s)); });
    std::this_thread::sleep_for(100ms);  // in its wait by now
    holder->unlock();
    const Result<bool> held = got.get_future().get();
    wait.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.value());
    EXPECT_FALSE(holder->try_lock().value_or(true)) << "the waiter holds it now";
    waiter->unlock();
    EXPECT_TRUE(holder->try_lock().value_or(false));
}

// A wait that runs out is withdrawn: the lock the holder lets go later goes
// to whoever asks next, not to the writer that gave up.
TEST(FileLock, AWaitThatRunsOutHoldsNothingThenOrLater) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto waiter = open_lock(dir.path / "audit.lock");
    const auto next = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && waiter && next);
    ASSERT_TRUE(holder->try_lock().value_or(false));
    for (const auto wait : {0ms, 150ms}) {
        const Result<bool> held = waiter->lock_for(wait);
        ASSERT_TRUE(held);
        EXPECT_FALSE(held.value()) << wait.count() << " ms";
    }
    holder->unlock();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(next->try_lock().value_or(false));
}

// Writers are served in the order they asked: a holder that lets go and asks
// again at once goes behind the two already waiting, on both systems (Linux
// wakes its waiters without handing the lock over; Wine queues no wait).
TEST(FileLock, AHolderThatAsksAgainGoesBehindTheWritersAlreadyWaiting) {
    TempDir dir;
    const auto holder = open_lock(dir.path / "audit.lock");
    const auto first = open_lock(dir.path / "audit.lock");
    const auto second = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && first && second);
    ASSERT_TRUE(holder->lock_for(1s).value_or(false));
    std::mutex mutex;
    std::vector<std::string> served;
    const auto take_turn = [&](FileLock& lock, const std::string& name) {
        const Result<bool> held = lock.lock_for(20s);
        {
            std::lock_guard guard(mutex);
            served.push_back(held && held.value() ? name : name + " not served");
        }
        std::this_thread::sleep_for(20ms);  // a record's write
        lock.unlock();
    };
    std::thread a([&] { take_turn(*first, "first"); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 2));
    std::thread b([&] { take_turn(*second, "second"); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 3));
    holder->unlock();
    take_turn(*holder, "holder");
    a.join();
    b.join();
    EXPECT_EQ(served, (std::vector<std::string>{"first", "second", "holder"}));
}

// A writer that leaves the line, by giving up or by closing its handle (as a
// process that ends does), lets the one behind it move up, but never in
// while the lock is still held.
TEST(FileLock, AWriterLeavingTheLineLetsTheOneBehindMoveUpButNotIn) {
    TempDir dir;
    auto holder = open_lock(dir.path / "audit.lock");
    const auto quitter = open_lock(dir.path / "audit.lock");
    auto closer = open_lock(dir.path / "audit.lock");
    const auto last = open_lock(dir.path / "audit.lock");
    ASSERT_TRUE(holder && quitter && closer && last);
    ASSERT_TRUE(holder->lock_for(1s).value_or(false));
    std::promise<Result<bool>> quit;
    std::thread quitting([&] { quit.set_value(quitter->lock_for(300ms)); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 2));
    std::thread closing([&] { (void)closer->lock_for(60s); });
    EXPECT_TRUE(in_line(dir.path / "audit.lock", 3));
    std::promise<Result<bool>> got;
    std::atomic<bool> served{false};
    std::thread waiting([&] {
        got.set_value(last->lock_for(20s));
        served = true;
    });
    const Result<bool> gave_up = quit.get_future().get();
    quitting.join();
    ASSERT_TRUE(gave_up);
    EXPECT_FALSE(gave_up.value());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(served) << "in while the holder still holds the lock";
    holder->unlock();
    closing.join();  // served once the holder let go; it now holds the lock
    EXPECT_FALSE(served) << "in while the closer holds the lock";
    closer.reset();
    const Result<bool> held = got.get_future().get();
    waiting.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.value());
    EXPECT_FALSE(holder->try_lock().value_or(true));
}

TEST(NativeMessageBox, WrittenToStandardErrorAndStillRecorded) {
    sim::Desktop desk(sim::Desktop::Options{.boxes_to_stderr = true});
    testing::internal::CaptureStderr();
    const int answer = desk.os().system().message_box(0, u"Tessal Hub is already running (check the system tray).",
                                                      u"Tessal Hub", kMbOk | kMbIconWarning);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kIdOk);
    EXPECT_EQ(err, "Tessal Hub: Tessal Hub is already running (check the system tray).\n");
    ASSERT_EQ(desk.message_boxes().size(), 1u);

    sim::Desktop quiet;
    testing::internal::CaptureStderr();
    quiet.os().system().message_box(0, u"text", u"caption", kMbOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

namespace {

using Counter = tessal::test::CallCounter;

}  // namespace

TEST(InterruptWatch, ReportsEachSigintAndSigtermAndRestoresThePreviousActionAfter) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals; the Windows console's interrupts are tested in platform_win32_tests";
#else
    struct sigaction int_before = {}, term_before = {};
    ::sigaction(SIGINT, nullptr, &int_before);
    ::sigaction(SIGTERM, nullptr, &term_before);
    Counter counter;
    {
        InterruptWatch watch([&] { counter.bump(); });
        ASSERT_TRUE(watch.active());
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        ASSERT_TRUE(counter.wait_for(1));
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(counter.wait_for(2));
    }
    EXPECT_EQ(counter.calls, 2);
    struct sigaction now = {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, term_before.sa_handler);
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, int_before.sa_handler);
#endif
}

/*
 * Checks where a simulated desktop touches the real machine, and the native interrupt watch beside
 * it. The mutex tests go from the lock file's computed path, to two desktops contending for one
 * file, to a folder that cannot hold it, to the private table a desktop uses by default. The
 * message box test captures standard error with the option on and off. The signal test sends real
 * signals to its own process, so the watch must be active before the first one goes out.
 */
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

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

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
        // The random number keeps test runs on the same machine from sharing a folder, and so from
        // contending for one lock file.
        path = fs::temp_directory_path() / ("tessal-session-" + std::to_string(std::random_device()()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the whole test program.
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
    // The slash, the space and the backslash each become an underscore, so the mutex name stays a
    // single file name and cannot lead into another folder.
    EXPECT_EQ(sim::session_mutex_file(env, u"a/b c\\d").filename(), fs::path("a_b_c_d.lock"));

    // An empty variable counts as an unset one: the path falls back to the temporary folder
    // instead of starting from an empty folder name.
    env.set_variable(u"XDG_RUNTIME_DIR", u"");
#ifdef _WIN32  // the temporary folder is the user's own
    EXPECT_EQ(sim::session_mutex_file(env, u"TessalHub_SingleInstance"),
              fs::temp_directory_path() / "TessalHub_SingleInstance.lock");
#else
    // Users may share this temporary folder, so the user id in the name keeps one user's lock from
    // refusing another's.
    EXPECT_EQ(sim::session_mutex_file(env, u"TessalHub_SingleInstance"),
              fs::temp_directory_path() / ("TessalHub_SingleInstance-" + std::to_string(::getuid()) + ".lock"));
#endif
    // Path equality tells a folder with a closing separator from one without, so both sides get
    // the same last component before they are compared.
    env.unset_variable(u"XDG_RUNTIME_DIR");
    // Windows names its temporary folder with a closing backslash.
    EXPECT_EQ(sim::session_mutex_file(env, u"M").parent_path() / "x", fs::temp_directory_path() / "x");
}

// Two desktops stand for two processes of one session: the lock file is what
// they share, not either desktop's table.
TEST(SessionMutex, HeldAcrossDesktopsWhileTheHandleLivesAndFreeAfter) {
    // Declared before the desktops and the handles, so it is destroyed after them and the folder
    // is removed once the locks are gone.
    TempDir runtime;
    auto make = [&] {
        // Both desktops need the option and the same runtime folder; without the option each would
        // look in its own table and the second would never be refused.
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

    // A name in use is not an error: the call succeeds and hands out a handle that says so.
    // Callers must therefore look at already_existed(), not just at the result.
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
    // The same name is free on the second desktop although the first still holds it, so tests
    // running side by side do not disturb each other.
    auto elsewhere = b.os().system().create_mutex(u"TessalHub_SingleInstance");
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere.value()->already_existed());
    EXPECT_TRUE(a.system().mutex_held(u"TessalHub_SingleInstance"));
}

TEST(NativeMessageBox, WrittenToStandardErrorAndStillRecorded) {
    sim::Desktop desk(sim::Desktop::Options{.boxes_to_stderr = true});
    testing::internal::CaptureStderr();
    const int answer = desk.os().system().message_box(0, u"Tessal Hub is already running (check the system tray).",
                                                      u"Tessal Hub", kMbOk | kMbIconWarning);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kIdOk);
    // The box becomes one line: caption, colon, space, text and a newline. The button and icon
    // flags leave no trace in it, and the answer comes back at once as OK.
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
    // Passing null as the new action reads the present one without changing it. The saved values
    // are what the watch has to put back.
    struct sigaction int_before = {}, term_before = {};
    ::sigaction(SIGINT, nullptr, &int_before);
    ::sigaction(SIGTERM, nullptr, &term_before);
    Counter counter;
    {
        // The inner scope ends the watch before the handlers are read again; its destructor does
        // the restoring.
        InterruptWatch watch([&] { counter.bump(); });
        // Must stop the test if it fails: with the default action still in place, the SIGINT sent
        // next would end the test program.
        ASSERT_TRUE(watch.active());
        // Each signal is waited for before the next is sent, which ties a count of 1 to SIGINT and
        // a count of 2 to SIGTERM.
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

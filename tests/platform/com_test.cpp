/*
 * Checks two per-thread services of the simulated desktop: COM initialisation, which is counted
 * and can be told to fail, and thread naming. Worker threads are joined before their results are
 * read, so the checks need no locking.
 */
#include "platform/com.h"
#include "platform/sim/desktop.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include <thread>

using tessal::platform::sim::Desktop;

TEST(CountingCom, CountsPerThreadAndFailsOnRequest) {
    Desktop desk;
    auto& com = desk.os().com();
    EXPECT_TRUE(com.initialize_thread().ok);
    std::thread::id other;
    std::thread([&] {
        other = std::this_thread::get_id();
        com.initialize_thread();
        com.initialize_thread();
    }).join();
    // One call here and two on the worker make three calls on two threads.
    EXPECT_EQ(desk.counting_com().calls(), 3);
    EXPECT_EQ(desk.counting_com().threads(), 2);
    EXPECT_EQ(desk.counting_com().calls_on(other), 2);

    desk.counting_com().set_failure("RPC_E_CHANGED_MODE");
    const auto status = com.initialize_thread();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.error, "RPC_E_CHANGED_MODE");
    // Throwing wins over the failure status set above, which is still in place.
    desk.counting_com().set_throwing(true);
    EXPECT_THROW(com.initialize_thread(), std::runtime_error);
}

// Windows keeps the whole name (platform_win32_tests read it back).
TEST(ThreadRegistry, KeepsTheFullNameAndGivesTheKernelACutOne) {
    Desktop desk;
    std::thread::id id;
#ifndef _WIN32
    char kernel_name[32] = {};
#endif
    std::thread([&] {
        id = std::this_thread::get_id();
        desk.os().threads().set_current_name(u"tessalhub-jobs-dictation");
#ifndef _WIN32
        pthread_getname_np(pthread_self(), kernel_name, sizeof kernel_name);
#endif
    }).join();
    EXPECT_EQ(desk.thread_registry().name_of(id), u"tessalhub-jobs-dictation");
#ifndef _WIN32
    // Linux keeps 15 characters and a terminator, so the name is cut right after the second
    // hyphen.
    EXPECT_STREQ(kernel_name, "tessalhub-jobs-");
#endif
}

#pragma once

#include <QTest>

#include <gtest/gtest.h>

// Waits, serving Qt's events, until the condition holds or `ms` pass, then
// checks it through gtest. QTest's own QTRY_ macros report a failure to a
// QTest log nobody reads and simply return, so under gtest a wrong value
// passed silently.
#define ASSERT_EVENTUALLY(condition, ms)                                 \
    do {                                                                 \
        (void)QTest::qWaitFor([&] { return bool(condition); }, (ms));    \
        ASSERT_TRUE(condition);                                          \
    } while (0)

#define ASSERT_EVENTUALLY_EQ(actual, expected, ms)                       \
    do {                                                                 \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (ms)); \
        ASSERT_EQ(actual, expected);                                     \
    } while (0)

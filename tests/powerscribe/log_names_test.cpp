/*
 * Pins down how log names turn into keys and dates, and how file patterns match names. The keys
 * are integers with the year in front, so comparing two of them compares times, and a name that
 * does not fit gives nullopt instead of a key. The paths are plain strings, and the tests create
 * no files for them.
 */
#include "powerscribe/log_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessal::ps {
namespace {

// Shared by the app-log and day-log suites. A key of nullopt means that the name must be refused.
struct KeyCase {
    const char16_t* path;
    std::optional<LogKey> key;
};

class AppLogKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AppLogKey, ReadsTheStampFromTheName) {
    EXPECT_EQ(app_log_key(QStringView(GetParam().path)), GetParam().key);
}

// The twelve digits stand as month, day, two-digit year, then time, and the key moves the year to
// the front: 030926081500 becomes 20260309081500. Leading folders with either kind of slash are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Names, AppLogKey,
    ::testing::Values(KeyCase{u"PS360APP123125235959WS01.log", 20251231235959},
                      KeyCase{u"C:\\Logs\\App\\PS360APP010126000001RAD-WS.02.log", 20260101000001},
                      KeyCase{u"/logs/ps360app010126000001ws.LOG", 20260101000001},
                      KeyCase{u"PS360PERF030926081500X.log", 20260309081500},
                      KeyCase{u"PS360RAS030926081500X.log", 20260309081500},
                      KeyCase{u"PS360APP0309260815WS01.log", std::nullopt},   // ten digits
                      KeyCase{u"PS360APP030926081500.log", std::nullopt},     // no workstation
                      KeyCase{u"PS360APP030926081500WS01.txt", std::nullopt},
                      KeyCase{u"PS360XYZ030926081500WS01.log", std::nullopt},
                      KeyCase{u"APP030926081500WS01.log", std::nullopt}));

// After the common prefix the names go on with 01 and 12, so plain text order puts January 2026
// before December 2025. The keys start with 2026 and 2025 and give the true order.
TEST(AppLogKey, OrdersAcrossTheYearWhereTheNamesDoNot) {
    const auto december = app_log_key(u"PS360APP123125235959WS01.log");
    const auto january = app_log_key(u"PS360APP010126000001WS01.log");
    ASSERT_TRUE(december && january);
    EXPECT_GT(*january, *december);
    EXPECT_LT(QStringView(u"PS360APP010126000001WS01.log").compare(u"PS360APP123125235959WS01.log"), 0);
}

class DayLogKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DayLogKey, ReadsTheDayFromTheName) {
    EXPECT_EQ(day_log_key(QStringView(GetParam().path)), GetParam().key);
}

// Exactly eight digits must stand between the underscore and the extension: seven, nine, or a
// letter among them give nullopt.
INSTANTIATE_TEST_SUITE_P(Names, DayLogKey,
                         ::testing::Values(KeyCase{u"RadWhereCOM_20261001.log", 20261001},
                                           KeyCase{u"d:/x/radwherecom_20261001.LOG", 20261001},
                                           KeyCase{u"RadWhereAx_20250102.log", 20250102},
                                           KeyCase{u"PowerScribeXML_20260309.log", 20260309},
                                           KeyCase{u"RadWhereCOM_2026100.log", std::nullopt},
                                           KeyCase{u"RadWhereCOM_202610011.log", std::nullopt},
                                           KeyCase{u"RadWhereCOM-20261001.log", std::nullopt},
                                           KeyCase{u"RadWhereCOM_2026A001.log", std::nullopt},
                                           KeyCase{u"Other_20261001.log", std::nullopt}));

TEST(DayLogDate, IsTheIsoDateOfTheName) {
    EXPECT_EQ(day_log_date(u"RadWhereCOM_20261001.log"), QStringLiteral("2026-10-01"));
    EXPECT_EQ(day_log_date(u"C:\\PACS\\PowerScribeXML_20260309.log"), QStringLiteral("2026-03-09"));
    EXPECT_EQ(day_log_date(u"RadWhereCOM_latest.log"), std::nullopt);
}

struct PatternCase {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
};

class NameMatches : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NameMatches, IgnoresCaseOnEveryPlatform) {
    EXPECT_EQ(name_matches(GetParam().pattern, GetParam().name), GetParam().matches) << QString::fromUtf16(GetParam().name).toStdString();
}

// A pattern has to cover the whole name, so a trailing .bak or a leading X fails. The star may
// take nothing, or run past an earlier .log to reach the last one. The question mark takes exactly
// one character: in "ac" it uses up the c and leaves none for the pattern's own c.
INSTANTIATE_TEST_SUITE_P(Patterns, NameMatches,
                         ::testing::Values(PatternCase{u"PS360APP*.log", u"PS360APP0101.log", true},
                                           PatternCase{u"PS360APP*.log", u"ps360app0101.LOG", true},
                                           PatternCase{u"PS360APP*.log", u"PS360APP.log", true},
                                           PatternCase{u"PS360APP*.log", u"PS360APP0101.log.bak", false},
                                           PatternCase{u"PS360APP*.log", u"XPS360APP0101.log", false},
                                           PatternCase{u"RadWhereCOM_*.log", u"RadWhereCOM_1.log.log", true},
                                           PatternCase{u"a?c*", u"abcdef", true},
                                           PatternCase{u"a?c*", u"ac", false}));

}  // namespace
}  // namespace tessal::ps

#include "powerscribe/local_epoch.h"

#include "support/powerscribe_harness.h"

#include <QDateTime>

#include <algorithm>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

#ifdef _WIN32
// Qt's local time on Windows keeps the daylight-saving rules of the zone its
// process first read a local time in, whatever TZ says later: the executable
// is in New York before its first test, whichever test that is.
class NewYorkFromTheStart : public ::testing::Environment {
public:
    void SetUp() override { testing::use_new_york_time(); }
};
[[maybe_unused]] ::testing::Environment* const kNewYorkFromTheStart =
    ::testing::AddGlobalTestEnvironment(new NewYorkFromTheStart);
#endif

struct StampCase {
    const char* date;
    const char* time;
    int ms;
    double epoch;  // worked out by hand for America/New_York
};

void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.date << ' ' << c.time << '.' << c.ms;
}

class LocalEpochStamps : public ::testing::TestWithParam<StampCase> {
protected:
    void SetUp() override { testing::use_new_york_time(); }
};

TEST_P(LocalEpochStamps, ConvertsEachStampAsItsOwnLocalTime) {
    const StampCase& c = GetParam();
    LocalEpoch epoch;
    EXPECT_DOUBLE_EQ(epoch.seconds(c.date, c.time, c.ms), c.epoch) << c.date << ' ' << c.time;
    // Asked again, with the day now cached, it answers the same.
    EXPECT_DOUBLE_EQ(epoch.seconds(c.date, c.time, c.ms), c.epoch);
}

INSTANTIATE_TEST_SUITE_P(
    ChangeoverDays, LocalEpochStamps,
    ::testing::Values(
        // 8 March 2026: clocks go from 02:00 EST to 03:00 EDT.
        StampCase{"2026-03-08", "00:00:00", 0, 1772946000.0},      // 05:00Z
        StampCase{"2026-03-08", "01:59:59", 500, 1772953199.5},    // 06:59:59.5Z
        StampCase{"2026-03-08", "03:30:00", 0, 1772955000.0},      // 07:30Z
        StampCase{"2026-03-08", "12:00:00", 250, 1772985600.25},   // 16:00Z, not 17:00Z
        StampCase{"2026-03-08", "23:59:59", 0, 1773028799.0},      // 03:59:59Z next day
        // 1 November 2026: clocks go from 02:00 EDT back to 01:00 EST.
        StampCase{"2026-11-01", "00:30:00", 0, 1793507400.0},      // 04:30Z
        StampCase{"2026-11-01", "03:00:00", 0, 1793520000.0},      // 08:00Z
        StampCase{"2026-11-01", "12:00:00", 0, 1793552400.0},      // 17:00Z, not 16:00Z
        // Ordinary days either side.
        StampCase{"2026-03-07", "12:00:00", 0, 1772902800.0},      // 17:00Z
        StampCase{"2026-03-09", "12:00:00", 0, 1773072000.0}));    // 16:00Z

TEST(LocalEpoch, DatesThatDoNotConvertGiveZeroAndBadTimesMidnight) {
    testing::use_new_york_time();
    LocalEpoch epoch;
    EXPECT_EQ(epoch.seconds("2026-02-30", "12:00:00", 0), 0.0);
    EXPECT_EQ(epoch.seconds("2026-13-01", "12:00:00", 0), 0.0);
    EXPECT_EQ(epoch.seconds("20260301", "12:00:00", 0), 0.0);
    EXPECT_DOUBLE_EQ(epoch.seconds("2026-03-09", "25:00:00", 7), epoch.seconds("2026-03-09", "00:00:00", 7));
    EXPECT_DOUBLE_EQ(epoch.seconds("2026-03-09", "1x:00:00", 0), epoch.seconds("2026-03-09", "00:00:00", 0));
}

TEST(LocalEpoch, StaysRightPastItsDayCache) {
    testing::use_new_york_time();
    LocalEpoch epoch;
    QDate day(2026, 1, 1);
    for (int i = 0; i < 400; ++i, day = day.addDays(1)) {
        const QByteArray text = day.toString(Qt::ISODate).toLatin1();
        const double expected = static_cast<double>(QDateTime(day, QTime(2, 30, 0), Qt::LocalTime).toSecsSinceEpoch());
        if (day == QDate(2026, 3, 8)) {
            continue;  // 02:30 does not exist that day
        }
        ASSERT_DOUBLE_EQ(epoch.seconds(text.constData(), "02:30:00", 0), expected) << text.constData();
    }
}

TEST(LocalEpoch, ReadsASkippedWallTimeWithTheOffsetBeforeTheChange) {
    testing::use_new_york_time();
    LocalEpoch epoch;
    // 02:30 on 8 March 2026 never shows on a New York clock; read as EST it is 07:30Z.
    EXPECT_DOUBLE_EQ(epoch.seconds("2026-03-08", "02:30:00", 0), 1772955000.0);
}

}  // namespace
}  // namespace tessal::ps

namespace tessal::ps {
namespace {

struct ZoneDay {
    const char* zone;
    std::vector<StampCase> stamps;  // in time order; expectations from Python's zoneinfo, fold=0
};

// The repeated hour of the autumn change is the earlier instant, and the answer
// never depends on what was converted before: each day's stamps go through in
// time order and in reverse. `set_zone` puts the process in the day's zone.
template <class SetZone>
void expect_same_instants_in_any_order(const std::vector<ZoneDay>& days, SetZone set_zone) {
    for (const ZoneDay& day : days) {
        set_zone(day.zone);
        for (const bool reversed : {false, true}) {
            std::vector<StampCase> order = day.stamps;
            if (reversed) {
                std::reverse(order.begin(), order.end());
            }
            LocalEpoch epoch;
            for (const StampCase& c : order) {
                EXPECT_DOUBLE_EQ(epoch.seconds(c.date, c.time, c.ms), c.epoch)
                    << day.zone << ' ' << c.date << ' ' << c.time << (reversed ? " (reversed)" : "");
            }
        }
    }
    testing::use_new_york_time();
}

void set_tz(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

TEST(LocalEpoch, NewYorkChangeoverDaysGiveTheSameInstantsInAnyOrder) {
    expect_same_instants_in_any_order(
        {{"America/New_York",
          {{"2026-11-01", "00:59:59", 0, 1793509199.0}, {"2026-11-01", "01:00:00", 0, 1793509200.0},
           {"2026-11-01", "01:30:00", 0, 1793511000.0}, {"2026-11-01", "01:59:59", 0, 1793512799.0},
           {"2026-11-01", "02:00:00", 0, 1793516400.0}}},
         {"America/New_York",
          {{"2026-03-08", "01:59:59", 0, 1772953199.0}, {"2026-03-08", "02:30:00", 0, 1772955000.0},
           {"2026-03-08", "03:00:00", 0, 1772953200.0}}}},
        [](const char*) { testing::use_new_york_time(); });
}

TEST(LocalEpoch, BerlinChangeoverDaysGiveTheSameInstantsInAnyOrder) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C runtime, which Qt's local time uses there, sets a zone in-process "
                    "only with US daylight rules";
#endif
    expect_same_instants_in_any_order(
        {{"Europe/Berlin",
          {{"2026-10-25", "01:59:59", 0, 1792886399.0}, {"2026-10-25", "02:00:00", 0, 1792886400.0},
           {"2026-10-25", "02:30:00", 0, 1792888200.0}, {"2026-10-25", "02:59:59", 0, 1792889999.0},
           {"2026-10-25", "03:00:00", 0, 1792893600.0}}},
         {"Europe/Berlin",
          {{"2026-03-29", "01:59:59", 0, 1774745999.0}, {"2026-03-29", "02:30:00", 0, 1774747800.0},
           {"2026-03-29", "03:00:00", 0, 1774746000.0}}}},
        set_tz);
}

}  // namespace
}  // namespace tessal::ps

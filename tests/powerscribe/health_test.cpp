/*
 * Checks how the PowerScribe error log is turned into a "server offline" notice. Each test writes
 * a log made of exception blocks into a temporary folder, then asks last_server_error for the kind
 * and time of the newest server exception, or server_offline for a text with its age. The last
 * test covers where the log is looked for. Header times carry no zone, so the fixture fixes the
 * local one and expected times go through local_epoch_of.
 */
#include "powerscribe/health.h"

#include "platform/sim/desktop.h"
#include "support/powerscribe_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace tessal::ps {
namespace {

using testing::LogFolder;
using testing::local_epoch_of;

// One exception block as PowerScribe 360 writes it.
std::string block(const std::string& header, const std::string& exception_line) {
    // The header argument is just the time stamp. exception_line may hold several lines joined by
    // CR LF, which puts more than one exception in a block.
    return header + ": PowerScribe 360 | Reporting 4.0.7.1234\r\n" + exception_line +
           "\r\n   at Nuance.Client.Call()\r\n----------------------------------------\r\n";
}

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override { testing::use_new_york_time(); }
    QString path() const { return folder_.file(QStringLiteral("PS360Error.log")); }
    void write(const std::string& text) const { folder_.write(QStringLiteral("PS360Error.log"), text); }

    LogFolder folder_;
};

TEST_F(ErrorLog, ReportsARecentServerErrorWithItsAge) {
    write(block("12/15/2026 2:30:05 PM",
                "System.ServiceModel.EndpointNotFoundException: There was no endpoint listening"));
    const double at = local_epoch_of("2026-12-15 14:30:05");
    struct AgeCase {
        double age;
        std::optional<QString> expected;
    };
    // Ages are cut to whole seconds, so 40.9 gives 40. An error still counts at 75 seconds and no
    // longer at 80. A time stamp up to 30 seconds ahead of the clock shows as 0s, but one 61
    // seconds ahead is dropped.
    const AgeCase cases[] = {
        {40.0, QStringLiteral("EndpointNotFoundException 40s ago")},
        {40.9, QStringLiteral("EndpointNotFoundException 40s ago")},
        {75.0, QStringLiteral("EndpointNotFoundException 75s ago")},
        {80.0, std::nullopt},
        {-30.0, QStringLiteral("EndpointNotFoundException 0s ago")},  // a clock a little off
        {-61.0, std::nullopt},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(server_offline(path(), at + c.age), c.expected);
    }
}

TEST_F(ErrorLog, TakesTheNewestServerBlockAndOnlyItsFirstServerException) {
    // Time decides, not position. The 9:00:30 block is newer but names no server exception, and 30
    // February is not a date, so 9:00:20 wins over 9:00:00. Of its two exceptions the first gives
    // the kind. The stray line has no header and so no time.
    write("stray line before any header: SocketException\r\n" +
          block("12/15/2026 9:00:00 AM", "System.Net.Sockets.SocketException: connection refused") +
          block("12/15/2026 9:00:30 AM", "System.NullReferenceException: Object reference not set") +
          block("12/15/2026 9:00:20 AM", "System.TimeoutException: The request timed out\r\n"
                                         "System.Net.WebException: The operation has timed out") +
          block("2/30/2026 9:05:00 AM", "System.ServiceModel.CommunicationException: no such day"));
    const auto error = last_server_error(path());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, QStringLiteral("TimeoutException"));
    EXPECT_DOUBLE_EQ(error->ts, local_epoch_of("2026-12-15 09:00:20"));
}

TEST_F(ErrorLog, LaterBlockOfEqualTimeWinsAndKindsAreWholeWords) {
    // Both blocks have the same time, so the later one is taken. Its first line contains
    // "SocketException" inside a longer word; matching parts of words would give that kind
    // instead.
    write(block("12/15/2026 9:00:00 AM", "System.Net.WebException: failed") +
          block("12/15/2026 9:00:00 AM", "Custom.MySocketExceptionWrapper: noise\r\nServerTooBusyException: busy"));
    const auto error = last_server_error(path());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, QStringLiteral("ServerTooBusyException"));
}

TEST_F(ErrorLog, TwelveOClockHeaders) {
    // On a 12-hour clock 12 AM is hour 0 and 12 PM is hour 12, so adding 12 for every PM would be
    // wrong.
    write(block("12/15/2026 12:10:00 AM", "System.Net.WebException: x"));
    EXPECT_DOUBLE_EQ(last_server_error(path())->ts, local_epoch_of("2026-12-15 00:10:00"));
    write(block("12/15/2026 12:10:00 PM", "System.Net.WebException: x"));
    EXPECT_DOUBLE_EQ(last_server_error(path())->ts, local_epoch_of("2026-12-15 12:10:00"));
}

TEST_F(ErrorLog, ReadsOnlyTheTail) {
    // The newer block lies before the last 96000 bytes and is never seen.
    std::string text = block("12/15/2026 11:00:00 AM", "System.Net.WebException: early but newer");
    // This filler alone is longer than the 96000 bytes read, so the tail starts inside it and
    // holds just the 10:00 block. Reading the whole file would give WebException from 11:00.
    text += std::string(100000, 'x') + "\r\n";
    text += block("12/15/2026 10:00:00 AM", "System.Net.Sockets.SocketException: in the tail");
    write(text);
    const auto error = last_server_error(path());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, QStringLiteral("SocketException"));
}

TEST_F(ErrorLog, MissingLogOrNoServerErrorGivesNothing) {
    // No log has been written yet at this point, so these two calls meet a missing file.
    EXPECT_EQ(last_server_error(path()), std::nullopt);
    EXPECT_EQ(server_offline(path(), 0.0), std::nullopt);
    write(block("12/15/2026 9:00:00 AM", "System.NullReferenceException: not the server"));
    EXPECT_EQ(last_server_error(path()), std::nullopt);
}

TEST(ErrorLogPath, BesideTheAppFolderOrUnderLocalAppData) {
    platform::sim::Desktop desk;
    desk.scripted_environment().set_variable(u"LOCALAPPDATA", u"/home/rad/AppData/Local");
    auto& env = desk.os().environment();
    EXPECT_EQ(error_log_path(env, QString()),
              QStringLiteral("/home/rad/AppData/Local/Nuance/PowerScribe360/Logs/PS360Error.log"));
    // A folder of blanks counts as none and falls back to LOCALAPPDATA.
    EXPECT_EQ(error_log_path(env, QStringLiteral("  ")),
              QStringLiteral("/home/rad/AppData/Local/Nuance/PowerScribe360/Logs/PS360Error.log"));
    // The log lies in the parent of the given folder: the trailing backslash is ignored, App is
    // dropped, and the result uses forward slashes.
    EXPECT_EQ(error_log_path(env, QStringLiteral("D:\\PS\\Logs\\App\\")), QStringLiteral("D:/PS/Logs/PS360Error.log"));
}

}  // namespace
}  // namespace tessal::ps

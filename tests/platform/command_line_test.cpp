/*
 * Checks how arguments are quoted into a command line and split out of one again, by the Windows
 * rules in which a backslash is special only before a quote.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

using namespace tessal::platform;

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"plain", u"plain"},
        {u"", u"\"\""},
        {u"two words", u"\"two words\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"C:\\dir with space\\", u"\"C:\\dir with space\\\\\""},  // trailing backslash doubled
        {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},                   // backslashes before a quote doubled
        {u"C:\\no\\quotes", u"C:\\no\\quotes"},                 // backslashes alone stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_argument(c.in), c.out);
    }
}

// Covers spaces, embedded quotes, a trailing backslash, a tab and an empty argument, which would
// vanish if joined without quotes.
TEST(CommandLine, SplittingAJoinedLineGivesTheArgumentsBack) {
    const std::vector<std::u16string> argv{
        u"C:\\Program Files\\Edge\\msedge.exe",
        u"https://example.org/a?b=\"c\" --remote-debugging-port=9222",
        u"ends with backslash\\",
        u"",
        u"tab\there",
        u"\\\\server\\share\\\"x",
    };
    EXPECT_EQ(split_command_line(join_command_line(argv)), argv);
}

// In the program name the backslash before the closing quote stays literal. In later arguments two
// backslashes before a quote give one, and the quote still opens a quoted part.
TEST(CommandLine, FirstArgumentTakesBackslashesLiterally) {
    EXPECT_EQ(split_command_line(u"\"C:\\a b\\\" rest"), (std::vector<std::u16string>{u"C:\\a b\\", u"rest"}));
    EXPECT_EQ(split_command_line(u"prog  a\\\\\"b c\" d"), (std::vector<std::u16string>{u"prog", u"a\\b c", u"d"}));
}

#include "powerscribe/loggable_word.h"

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

struct WordCase {
    QString word;
    QString shown;
};

class LoggableWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(LoggableWord, CapsAndEscapes) {
    EXPECT_EQ(loggable_word(GetParam().word), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Words, LoggableWord,
    ::testing::Values(WordCase{"approved", "approved"}, WordCase{"", ""},
                      WordCase{QString(64, u'a'), QString(64, u'a')},
                      WordCase{QString(65, u'a'), QString(64, u'a') + "..."},
                      WordCase{QString(1000, u'b'), QString(64, u'b') + "..."},
                      // A forged second log line stays on this one.
                      WordCase{"x\r\n2026-03-09 09:00:00 app: forged", "x\\x0d\\x0a2026-03-09 09:00:00 app: forged"},
                      WordCase{QStringLiteral("a\tb\u0085c\u2028d\\"), "a\\x09b\\x85c\\u2028d\\\\"},
                      // A pair cut by the cap is dropped whole; a lone half is shown as a code.
                      WordCase{QString(63, u'c') + QStringLiteral("\U0001F600"), QString(63, u'c') + "..."},
                      WordCase{QStringLiteral("z\U0001F600"), QStringLiteral("z\U0001F600")},
                      WordCase{QString(QChar(0xD800)) + "x", "\\ud800x"}));

TEST(LoggableWord, TheCapCountsTheEscapesAndNeverCutsOne) {
    EXPECT_EQ(loggable_word(QString(200, u'\n')), QStringLiteral("\\x0a").repeated(16) + "...");
    EXPECT_EQ(loggable_word(QString(62, u'a') + "\t"), QString(62, u'a') + "...");
}

TEST(WordsLogged, EachWordOnceAndNeverUnbounded) {
    WordsLogged words;
    EXPECT_TRUE(words.first_time("approved"));
    EXPECT_FALSE(words.first_time("approved"));
    for (int i = 0; i < 10 * WordsLogged::MAX_WORDS; ++i) {
        words.first_time(QString::number(i));
    }
    // Starting over may log a word once more, but never on every read.
    EXPECT_TRUE(words.first_time("approved"));
    EXPECT_FALSE(words.first_time("approved"));
}

}  // namespace
}  // namespace tessal::ps

/*
 * Pins the rules for reading yes/no words, integers and floats from text and for writing a double
 * back as text, as tables of input and expected result. The two parsers return an optional, so a
 * refused text is compared with std::nullopt and an accepted one with its value. Inputs pass
 * through QString::fromUtf8 where a row may hold non-ASCII digits or blanks. The tests share no
 * state and can run in any order.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessal::core;

TEST(Numbers, SettingsWords) {
    // Case and surrounding blanks are ignored, so "  On\t" counts as "on".
    for (const char* yes : {"1", "true", "TRUE", "Yes", "on", "  On\t"}) {
        EXPECT_TRUE(is_true_word(QString::fromUtf8(yes))) << yes;
    }
    // A text outside the accepted words is false, not an error; "o n" shows that blanks inside a
    // word are kept.
    for (const char* no : {"0", "false", "no", "off", "", "y", "t", "2", "enabled", "1.0", "o n"}) {
        EXPECT_FALSE(is_true_word(QString::fromUtf8(no))) << no;
    }
}

TEST(Numbers, ParseIntAcceptsWhatPythonIntAccepts) {
    // The last two rows are the ends of the 64-bit range. The lower one has a magnitude of
    // 9223372036854775808, which does not fit as a positive value, so a parser must not build the
    // digits as a positive int64 and negate afterwards.
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+5", 5},
        {"007", 7},
        {"1_000", 1000},
        {"\t12\n", 12},
        {"-0", 0},
        {"\u0661\u0662", 12},  // Arabic-Indic digits
        {"\u00a012\u3000", 12},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_int(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(Numbers, ParseIntRefusesWhatPythonIntRefuses) {
    // The last two texts lie one past either end of the range: overflow gives no value instead of
    // clamping or wrapping. U+00B2 is a superscript two, which is not a decimal digit.
    for (const char* text : {"", "  ", "1.0", "1e3", "0x10", "1__0", "_1", "1_", "+ 5", "--1", "12a", "+",
                             "\u00b2", "1 2", "9223372036854775808", "-9223372036854775809"}) {
        EXPECT_EQ(parse_int(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

TEST(Numbers, ParseFloatAcceptsWhatPythonFloatAccepts) {
    // Leaving the double range is no parse failure here: "1e400" becomes infinity and "1e-400"
    // becomes zero. Underscores may also sit between exponent digits, so "1e1_0" is 1e10.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},     {" -2.5e3 ", -2500.0}, {"+.5", 0.5},      {"5.", 5.0},
        {"1_0.5", 10.5},  {"1e1_0", 1e10},        {"1E-2", 0.01},    {"0.1", 0.1},
        {"3", 3.0},       {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},  {"\u0663.5", 3.5},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        const auto v = parse_float(QString::fromUtf8(c.text));
        // Fatal on purpose, since the next line dereferences the optional.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    const auto tiny_negative = parse_float(u"-1e-400");
    ASSERT_TRUE(tiny_negative.has_value());
    // -0.0 == 0.0 holds, so the sign bit is needed to show that the minus survived the underflow.
    EXPECT_TRUE(*tiny_negative == 0.0 && std::signbit(*tiny_negative));
    const auto nan = parse_float(u" NaN ");
    ASSERT_TRUE(nan.has_value());
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(Numbers, ParseFloatRefusesWhatPythonFloatRefuses) {
    for (const char* text : {"", ".", "e5", "1e", "1.5.2", "1_.5", "1._5", "._5", "0x1p3", "1,5", "nan1", "in f",
                             "1e+", "--1", "1 .5", "infinit"}) {
        EXPECT_EQ(parse_float(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

TEST(Numbers, ParseFloatForDeadlinesRefusesNonFiniteValues) {
    // The refusal looks at the result as well as the spelling: "1e400" is written as an ordinary
    // number but overflows to infinity.
    for (const char* text : {"inf", "-Infinity", "nan", "1e400", "-1e999"}) {
        EXPECT_EQ(parse_float(QString::fromUtf8(text), NonFinite::Refuse), std::nullopt) << text;
    }
    EXPECT_EQ(parse_float(u"2.5", NonFinite::Refuse), 2.5);
}

TEST(Numbers, FloatTextIsPythonRepr) {
    // Neighbouring rows mark where the notation switches: 0.0001 stays fixed while 1e-05 takes an
    // exponent, and 9999999999999998.0 stays fixed while 1e16 takes one. Exponents have at least
    // two digits and a sign.
    const struct {
        double value;
        const char* repr;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100.0"},
        {2.5, "2.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e-05, "1e-05"},
        {1.25e-05, "1.25e-05"},
        {-1e-07, "-1e-07"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {1e22, "1e+22"},
        {123456789.123, "123456789.123"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        // Comparing text tells "-0.0" from "0.0" and lets nan share the table.
        EXPECT_EQ(float_text(c.value), QString::fromLatin1(c.repr)) << c.repr;
    }
}

/*
 * Checks the UTF-8 and UTF-16 conversions against each other and against fixed bytes, for
 * well-formed text and for malformed input in both directions.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using tessal::platform::utf16_to_utf8;
using tessal::platform::utf8_to_utf16;

TEST(Text, RoundTripsEveryPlane) {
    const std::u16string text = u"ascii é € 𝄞 中";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
    // The clef is U+1D11E, a surrogate pair in UTF-16; it must become one four-byte sequence, not
    // two three-byte ones.
    EXPECT_EQ(utf16_to_utf8(u"𝄞"), "\xF0\x9D\x84\x9E");
}

TEST(Text, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},       // stray byte
        {"\xC0\x80", u"\uFFFD\uFFFD"},    // overlong NUL
        {"\xE2\x82", u"\uFFFD"},          // truncated sequence
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.in), c.out);
    }
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

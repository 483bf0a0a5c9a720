#include "core/text_fold.h"

#include <gtest/gtest.h>

using tessal::core::find_folded;
using tessal::core::fold_case;

TEST(TextFold, CaseFoldingIsTheSameWhateverTheLocale) {
    struct Case {
        char16_t capital;
        char16_t small;
    };
    const Case cases[] = {
        {u'A', u'a'},       {u'Z', u'z'},       {u'\u00C9', u'\u00E9'}, {u'\u00DE', u'\u00FE'},
        {u'\u0100', u'\u0101'}, {u'\u0139', u'\u013A'}, {u'\u014A', u'\u014B'}, {u'\u0178', u'\u00FF'},
        {u'\u017D', u'\u017E'}, {u'\u0391', u'\u03B1'}, {u'\u0401', u'\u0451'}, {u'\u042F', u'\u044F'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_case(c.capital), c.small) << static_cast<int>(c.capital);
        EXPECT_EQ(fold_case(c.small), c.small) << static_cast<int>(c.small);
    }
    for (const char16_t same : {u'\u00D7', u'\u00DF', u'\u0130', u'\u0131', u'1', u'[', u'\u4E2D'}) {
        EXPECT_EQ(fold_case(same), same) << static_cast<int>(same);
    }
    EXPECT_EQ(find_folded(u"Findings: x\rFINDINGS: y", u"findings:", 1), 12u);
    EXPECT_EQ(find_folded(u"CAF\u00C9", u"caf\u00E9"), 0u);
    EXPECT_EQ(find_folded(u"abc", u""), std::u16string_view::npos);
    EXPECT_EQ(find_folded(u"abc", u"abcd"), std::u16string_view::npos);
    EXPECT_EQ(find_folded(u"abc", u"c", 4), std::u16string_view::npos);
}

/*
 * Checks how accession lists are cleaned up and compared. One function turns raw bytes or decoded
 * text into upper-case, trimmed pieces in their given order; the other turns a list into a key
 * that is equal for equal sets of accessions, whatever their order. Order therefore matters to the
 * first and not to the second.
 */
#include "powerscribe/accessions.h"

#include <gtest/gtest.h>

#include <string>

namespace tessal::ps {
namespace {

struct NormalizeCase {
    std::string input;
    QStringList expected;
};

class NormalizeAccessions : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeAccessions, SplitsTrimsUpperCasesAndDropsEmptyPieces) {
    const NormalizeCase& c = GetParam();
    // The `string_view` selects the overload that must decode raw bytes; the `QStringView` one is
    // tested separately below.
    EXPECT_EQ(normalize_accessions(std::string_view(c.input)), c.expected);
}

// In " acc1 , ,Acc2,\tb3 " the blank second piece disappears, and the space and tab around the
// others are trimmed. A lone byte E9 is not valid UTF-8, so it is read as one character and then
// upper-cased.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeAccessions,
    ::testing::Values(NormalizeCase{"", {}}, NormalizeCase{",", {}}, NormalizeCase{" , ,", {}},
                      NormalizeCase{"acc1", {"ACC1"}},
                      NormalizeCase{" acc1 , ,Acc2,\tb3 ", {"ACC1", "ACC2", "B3"}},
                      NormalizeCase{"Z9,a1", {"Z9", "A1"}},  // order kept: the first is the anchor
                      // Bytes that are not ASCII never collapse into one replacement character:
                      // UTF-8 when they are, else one character per byte.
                      NormalizeCase{"ab\xe9", {QStringLiteral("AB\u00C9")}},
                      NormalizeCase{"ab\xc3\xa9,ab\xc3\xb6", {QStringLiteral("AB\u00C9"), QStringLiteral("AB\u00D6")}},
                      NormalizeCase{"ct-2026-0001,mr.2026.0002,us_0003",
                                    {"CT-2026-0001", "MR.2026.0002", "US_0003"}}));

TEST(NormalizeAccessionsText, KeepsTextDecodedElsewhere) {
    EXPECT_EQ(normalize_accessions(QStringView(u" \u00e91 ,x")), (QStringList{QStringLiteral("\u00c91"), "X"}));
}

TEST(AccessionKey, IgnoresOrder) {
    EXPECT_EQ(accession_key({"B2", "A1", "C3"}), accession_key({"C3", "B2", "A1"}));
    // The key is the sorted list itself.
    EXPECT_EQ(accession_key({"B2", "A1"}), (QStringList{"A1", "B2"}));
    EXPECT_NE(accession_key({"A1"}), accession_key({"A1", "B2"}));
}

}  // namespace
}  // namespace tessal::ps

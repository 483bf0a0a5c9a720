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
    EXPECT_EQ(normalize_accessions(std::string_view(c.input)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeAccessions,
    ::testing::Values(NormalizeCase{"", {}}, NormalizeCase{",", {}}, NormalizeCase{" , ,", {}},
                      NormalizeCase{"acc1", {"ACC1"}},
                      NormalizeCase{" acc1 , ,Acc2,\tb3 ", {"ACC1", "ACC2", "B3"}},
                      NormalizeCase{"Z9,a1", {"Z9", "A1"}},  // order kept: the first is the anchor
                      NormalizeCase{"ab\xe9", {QStringLiteral("AB\uFFFD")}}));

TEST(NormalizeAccessionsText, KeepsTextDecodedElsewhere) {
    EXPECT_EQ(normalize_accessions(QStringView(u" \u00e91 ,x")), (QStringList{QStringLiteral("\u00c91"), "X"}));
}

TEST(AccessionKey, IgnoresOrder) {
    EXPECT_EQ(accession_key({"B2", "A1", "C3"}), accession_key({"C3", "B2", "A1"}));
    EXPECT_EQ(accession_key({"B2", "A1"}), (QStringList{"A1", "B2"}));
    EXPECT_NE(accession_key({"A1"}), accession_key({"A1", "B2"}));
}

}  // namespace
}  // namespace tessal::ps

/*
 * Pins how section headers are recognised in report text and what is derived from them. The tests
 * start with the name table and bare-name lookup through kind_of, go on to headers found in
 * running text by iter_headers and find_header, and end with the impression count, label-only
 * lines and text comparison. Header positions index the caller's own string, so the tests cut the
 * text with them to check what was matched.
 */
#include "core/report_headers.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessal::core;

namespace {

QString q(std::u16string_view s) {
    // The length is passed because a string_view need not end in a null. The cast relies on QChar
    // and char16_t both being one UTF-16 unit, and the constructor copies the data.
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

TEST(ReportHeaders, TableHoldsTwentyEightDistinctNamesOverEightKinds) {
    // Sets count distinct values, so names that share a kind add one kind between them. Adding a
    // name or kind to the table means changing the totals below.
    std::set<std::u16string_view> names;
    std::set<SectionKind> kinds;
    for (const auto& e : HEADER_NAMES) {
        names.insert(e.name);
        kinds.insert(e.kind);
    }
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(kinds.size(), 8u);
}

TEST(ReportHeaders, EveryNameIsAHeaderInEveryDecorationAndCase) {
    // The colon may stand inside or outside the closing marks, with blanks before it, and the last
    // form shows that text may follow on the same line.
    const QStringList forms = {"%1:", "<<%1:>>", "**%1:**", "**%1**:", "  %1 :", "<<%1>>:", "**%1 ** :",
                               "%1: first words of the section"};
    for (const auto& e : HEADER_NAMES) {
        const QString name = q(e.name);
        // Gives three spellings of a name, for example "FINDINGS", "findings" and "Findings".
        for (const QString& variant : {name, name.toLower(), name.left(1) + name.mid(1).toLower()}) {
            for (const auto& form : forms) {
                const QString line = form.arg(variant);
                const auto found = iter_headers(line);
                ASSERT_EQ(found.size(), 1u) << line.toStdString();
                EXPECT_EQ(found[0].kind, e.kind) << line.toStdString();
                // kind_of takes the bare name, without marks or colon, and must agree with the
                // kind found in the line.
                EXPECT_EQ(kind_of(variant), e.kind);
            }
        }
    }
}

TEST(ReportHeaders, NearMissesAreNoHeaders) {
    const QStringList misses = {
        "<<PRE-FINDINGS:>>",
        "PRE-FINDINGS:",
        "FINDINGS",                           // no colon
        "FINDINGS are unremarkable:",         // more words before the colon
        "The FINDINGS: as above",             // not at the line start
        "No acute IMPRESSION:",               // prose ending in a section word
        "FINDING:",                           // singular is not a name
        "FINDINGSX:",
        "***FINDINGS:",                       // three asterisks are no opening mark
        "< <FINDINGS:",
        "CLINICALHISTORY:",                   // words must be apart
        "REASON FOR EXAMS:",
        "- FINDINGS:",
    };
    for (const auto& line : misses) {
        EXPECT_TRUE(iter_headers(line).empty()) << line.toStdString();
    }
    // An unknown or empty name gives an empty optional, not a default kind.
    EXPECT_FALSE(kind_of("PRE-FINDINGS").has_value());
    EXPECT_FALSE(kind_of("").has_value());
}

TEST(ReportHeaders, CombinedAndSpelledOutNamesAcceptBlankRuns) {
    // Blanks around "/" and "&" are optional and may be tabs. The kind is checked as well as the
    // count, because a match on just one of the two words would give a single header of the wrong
    // kind.
    const QStringList lines = {"FINDINGS/IMPRESSION:", "FINDINGS / IMPRESSION:", "findings  /impression:",
                               "FINDINGS&IMPRESSION:", "FINDINGS \t& IMPRESSION:", "FINDINGS AND IMPRESSION:",
                               "Findings \t AND\t\tImpression:"};
    for (const auto& line : lines) {
        const auto found = iter_headers(line);
        ASSERT_EQ(found.size(), 1u) << line.toStdString();
        EXPECT_EQ(found[0].kind, SectionKind::findings_impression) << line.toStdString();
    }
    EXPECT_EQ(kind_of("findings  &  impression"), SectionKind::findings_impression);
    EXPECT_EQ(kind_of("Prior\tStudies"), SectionKind::comparison);
}

TEST(ReportHeaders, LongerNameWinsOverItsPrefix) {
    // Both names share one text, so the pattern must also match at the start of the second line.
    // The named group has to hold the full name, not a shorter one that it begins with.
    const QString text = "PRIOR STUDIES: none\nREASON FOR EXAMINATION: pain";
    const auto re = header_re();
    auto it = re.globalMatch(text);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(it.next().captured("name"), "PRIOR STUDIES");
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(it.next().captured("name"), "REASON FOR EXAMINATION");
}

TEST(ReportHeaders, OffsetsIndexTheInputWhateverItsLineEnds) {
    const QString text = "EXAM: CT head\r\n  <<FINDINGS:>> normal\r\nIMPRESSION: none";
    const auto found = iter_headers(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].kind, SectionKind::findings);
    // line_start includes the leading blanks while token_start skips them. The first line has 13
    // characters plus "\r\n", so here line_start is 15, token_start is 17 and token_end, which is
    // exclusive, is 30.
    EXPECT_EQ(found[1].line_start, text.indexOf("  <<"));
    EXPECT_EQ(text.mid(found[1].token_start, found[1].token_end - found[1].token_start), "<<FINDINGS:>>");
    EXPECT_EQ(text.mid(found[2].token_start, found[2].token_end - found[2].token_start), "IMPRESSION:");

    const QString lf = "EXAM: x\nFINDINGS: y\nIMPRESSION: z";
    // Swapping one line end character for another keeps the length, so whole results, offsets
    // included, must be equal.
    QString cr = lf;
    cr.replace('\n', '\r');
    QString vt = lf;
    vt.replace('\n', '\v');
    EXPECT_EQ(iter_headers(cr), iter_headers(lf));
    EXPECT_EQ(iter_headers(vt), iter_headers(lf));
    // The view used for line matching must keep the length of the input, or positions found in it
    // would not fit the original text.
    EXPECT_EQ(line_view(cr).size(), cr.size());
}

TEST(ReportHeaders, FindHeaderHonoursKindsAndStart) {
    const QString text = "FINDINGS: a\nIMPRESSION: b\nFINDINGS/IMPRESSION: c";
    const auto first = find_header(text, FINDINGS_KINDS);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start, 0);
    // Starting at 1 passes over the header at 0. IMPRESSION is not among the findings kinds, so
    // the combined header at offset 26 is next, and its start still counts from the beginning of
    // the text.
    const auto second = find_header(text, FINDINGS_KINDS, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, text.indexOf("FINDINGS/"));
    // Just the combined header is left from here, and it does not belong to the impression kinds.
    EXPECT_FALSE(find_header(text, IMPRESSION_KINDS, text.indexOf("FINDINGS/")));
    EXPECT_TRUE(has_findings("<<Findings:>>"));
    EXPECT_FALSE(has_findings("IMPRESSION: x"));
    EXPECT_TRUE(has_impression("**Impressions**:"));
}

TEST(ReportHeaders, ImpressionBodyCountStopsAtTheNextHeader) {
    struct Case {
        const char* text;
        int chars;
    };
    // Characters other than white space are counted up to the next header. In the fourth row "No
    // acute finding." gives 15, "RECOMMENDATION" 14 and "none" 4, which makes 33, because a word
    // without a place in the name table does not end the body.
    const Case cases[] = {
        {"FINDINGS: normal", 0},
        {"IMPRESSION:", 0},
        {"IMPRESSION:  \r\n\t\nCOMPARISON: none", 0},
        {"IMPRESSION: No acute finding.\nRECOMMENDATION none", 33},  // not a section name
        {"IMPRESSION: ab c\nFINDINGS: long text here", 3},
        {"IMPRESSION: FINDINGS: x", 0},  // a header right on the IMPRESSION line ends the body
        {"IMPRESSION: a\u3000b", 2},     // Unicode white space does not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(impression_body_chars(QString::fromUtf8(c.text)), c.chars) << c.text;
    }
}

TEST(ReportHeaders, LabelOnlyLines) {
    // Nothing has been dictated on these lines: after the label come at most blanks, empty
    // brackets, marks, underscores or punctuation.
    const QStringList label_only = {"", "   \t", "FINDINGS:", "  <<IMPRESSION:>>  ", "FINDINGS: [ ]",
                                    "IMPRESSION: <<>> ___", "Liver span (cm): ____", "Left kidney: [___]",
                                    "------------", "_____", "**Technique:** ;"};
    for (const auto& line : label_only) {
        EXPECT_TRUE(is_label_only_line(line)) << line.toStdString();
    }
    // A single word or number after the label is enough to count as dictated, even inside brackets
    // as in "[no] change". Parentheses are accepted within a label such as "Liver span (cm):", but
    // "(left):" does not pass as one.
    const QStringList dictated = {"FINDINGS: normal", "Liver span: 14 cm", "IMPRESSION: [no] change",
                                  "no acute abnormality", "(left): _"};
    for (const auto& line : dictated) {
        EXPECT_FALSE(is_label_only_line(line)) << line.toStdString();
    }
}

TEST(ReportHeaders, SameTextIgnoresOnlyLineEndStyleAndObjectPlaceholders) {
    EXPECT_TRUE(same_text("a\r\nb\rc\vd", "a\nb\nc\nd"));
    // U+FFFC, the object placeholder, is removed without leaving a blank behind.
    EXPECT_TRUE(same_text(QString::fromUtf8("a\uFFFCb"), "ab"));
    // "\r\n" is taken as one line end before a lone "\r" is converted, so "\r\r\n" gives two
    // newlines, not three.
    EXPECT_EQ(exact_form("a\r\r\nb"), "a\n\nb");
    // Trailing blanks and, two lines below, empty lines still count as differences.
    EXPECT_FALSE(same_text("a\nb ", "a\nb"));
    EXPECT_FALSE(same_text("a\nb", "a\nc"));
    EXPECT_FALSE(same_text("a\n\nb", "a\nb"));
}

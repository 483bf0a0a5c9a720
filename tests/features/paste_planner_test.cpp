/*
 * Checks the planner that decides which stretch of the editor's report a polished report replaces,
 * and with what text. A table of documents runs through a simulated editor: its text is read,
 * plan_paste turns it into anchors, an expected stretch and a new text, the stretch is selected,
 * and typing over it must give the listed document. A plan fits the text it was made from, so a
 * second suite edits the report after planning and wants the selection to fail. The remaining
 * tests work mostly on plain strings: reasons for refusal, the pattern for kept closing lines, and
 * the helpers for line ends and numbered items.
 */
#include "features/tessal/paste_planner.h"

#include "core/editor_read.h"
#include "platform/sim/fake_ps360.h"
#include "support/uia_rig.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessal;
using core::Anchor;
using features::PastePlan;
using features::plan_paste;
namespace sim = platform::sim;

namespace {

std::u16string u(const QString& s) {
    return s.toStdU16String();
}

// At 43 characters this is longer than the 40 that an end anchor takes from the closing lines, so
// the cut shows in the anchor checks below.
const QString kSig = QStringLiteral("Electronically signed by Dr X on 01/01/2026");

struct ApplyCase {
    // Becomes part of the test name, so it has to be unique and made of letters and digits.
    const char* name;
    QString editor;
    QString polished;
    QString mode;
    // What the editor holds after the plan's text was typed over the selection.
    QString after;
    const char* what;
    bool kept_header;
    bool kept_tail;
    // Zero-based number of the match that the start anchor means. The search ignores case: after
    // "Prior findings: stable nodule." the real FINDINGS header is match 1, and an anchor without
    // the count would start in the history.
    int start_occurrence = 0;
};

// The signature and 12 cc lines make 13 lines, one more than a closing block may have.
const QString kThirteenLineBlock = [] {
    QString block = QStringLiteral("Electronically signed by Dr X");
    for (int i = 1; i <= 12; ++i) {
        block += QStringLiteral("\rcc: clinic %1").arg(i);
    }
    return block;
}();
// 30 characters and 800 x make 830, past the 800 that a closing block may have, although it is a
// single line.
const QString kLongSignature = QStringLiteral("Electronically signed by Dr X ") + QString(800, u'x');

// The new text comes with \r\n while kept text retains the editor's own line ends, so the after
// column mixes both. In the first row the editor has \r\r above the signature: the first \r is
// replaced by the \r\n that ends the new text, and the second stays with the signature. The table
// uses the strings above, so it has to be defined after them.
const std::vector<ApplyCase> kApplyCases = {
    {"ScaffoldHeaderIsReplacedFromTheStart",
     "EXAM:\rCLINICAL HISTORY: ___\r\rFINDINGS: Old findings.\rIMPRESSION: Old.\r\r" + kSig,
     "EXAM: CT head\nFINDINGS: New.\nIMPRESSION: Fine.\n\nElectronically signed by Dr Page",
     "sections",
     "EXAM: CT head\r\nFINDINGS: New.\r\nIMPRESSION: Fine.\r\n\r" + kSig,
     "the report above the closing lines", false, true},
    {"DictatedHeaderIsKept",
     "EXAM: CT head\rHISTORY: Fall from ladder.\rFINDINGS: Old.\rIMPRESSION: Old.\r",
     "EXAM: CT head without contrast\nHISTORY: Fall.\nFINDINGS: New findings.\nIMPRESSION: New.",
     "sections",
     "EXAM: CT head\rHISTORY: Fall from ladder.\rFINDINGS: New findings.\r\nIMPRESSION: New.\r\n",
     "FINDINGS to the end", true, false},
    {"SignatureKeptAndThePolishedOneCut",
     "HISTORY: Headache.\rFINDINGS: Old.\rIMPRESSION: Old.\r\r" + kSig + "\rDictated by: Dr Y",
     "FINDINGS: New.\nIMPRESSION: New.\nElectronically signed by Dr Page\nDictated by: Page",
     "sections",
     "HISTORY: Headache.\rFINDINGS: New.\r\nIMPRESSION: New.\r\n\r" + kSig + "\rDictated by: Dr Y",
     "FINDINGS through the impression", true, true},
    {"CrLfKeepsTheSameTail",
     "HISTORY: Headache.\r\nFINDINGS: Old.\r\nIMPRESSION: Old.\r\n\r\n" + kSig + "\r\nDictated by: Dr Y",
     "FINDINGS: New.\nIMPRESSION: New.\nElectronically signed by Dr Page\nDictated by: Page",
     "sections",
     "HISTORY: Headache.\r\nFINDINGS: New.\r\nIMPRESSION: New.\r\n\r\n" + kSig + "\r\nDictated by: Dr Y",
     "FINDINGS through the impression", true, true},
    {"ThirteenLineBlockIsNoTail",
     "FINDINGS: Old.\rIMPRESSION: Old.\r\r" + kThirteenLineBlock,
     "FINDINGS: New.\nIMPRESSION: New.\nElectronically signed by Dr Page",
     "sections",
     "FINDINGS: New.\r\nIMPRESSION: New.\r\nElectronically signed by Dr Page",
     "the whole report", false, false},
    {"BlockOver800CharactersIsNoTail",
     "FINDINGS: Old.\rIMPRESSION: Old.\r" + kLongSignature + "\r",
     "FINDINGS: New.\nIMPRESSION: New.",
     "sections",
     "FINDINGS: New.\r\nIMPRESSION: New.\r\n",
     "the whole report", false, false},
    {"BlockFollowedByImpressionIsNoTail",
     "FINDINGS: Old.\r" + kSig + "\rIMPRESSION: Old.",
     "FINDINGS: New.\nIMPRESSION: New.",
     "sections",
     "FINDINGS: New.\r\nIMPRESSION: New.",
     "the whole report", false, false},
    {"FindingsEarlierInAnotherCase",
     "HISTORY: Prior findings: stable nodule.\rFINDINGS: Old.\rIMPRESSION: Old.",
     "FINDINGS: New.\nIMPRESSION: New.",
     "sections",
     "HISTORY: Prior findings: stable nodule.\rFINDINGS: New.\r\nIMPRESSION: New.",
     "FINDINGS to the end", true, false, 1},
    {"ImpressionInlineOverInline",
     "FINDINGS: Normal.\rIMPRESSION: Old impression.\r\r" + kSig,
     "FINDINGS: Normal.\nIMPRESSION: No acute findings.\nElectronically signed by Dr Page",
     "impression",
     "FINDINGS: Normal.\rIMPRESSION: No acute findings.\r\n\r" + kSig,
     "the impression", true, true},
    {"ImpressionListStartsOnANewLine",
     "FINDINGS: Normal.\rIMPRESSION: Old impression.",
     "FINDINGS: x\nIMPRESSION: 1. First.\n2. Second.",
     "impression",
     "FINDINGS: Normal.\rIMPRESSION:\r\n1. First.\r\n2. Second.",
     "the impression", true, false},
    {"ImpressionTwoLinesBelowItsHeader",
     "FINDINGS: Normal.\rIMPRESSION:\r\rOld impression.\r",
     "IMPRESSION: New impression.",
     "impression",
     "FINDINGS: Normal.\rIMPRESSION:\r\n\r\nNew impression.\r\n",
     "the impression", true, false},
    {"ImpressionLabelAboveFindingsIsNotTaken",
     "IMPRESSION: see below\rFINDINGS: Normal.\rImpression: Old.",
     "IMPRESSION: New.",
     "impression",
     "IMPRESSION: see below\rFINDINGS: Normal.\rImpression: New.",
     "the impression", true, false, 1},
    {"NewImpressionAppendedAfterABlankLine",
     "FINDINGS: Normal.",
     "FINDINGS: Normal.\nIMPRESSION: Stable.",
     "impression",
     "FINDINGS: Normal.\r\n\r\nIMPRESSION: Stable.",
     "a new IMPRESSION section", true, false},
    {"NewImpressionUsesTheLineEndAlreadyThere",
     "FINDINGS: Normal.\r",
     "IMPRESSION:\nStable.\nNo change.",
     "impression",
     "FINDINGS: Normal.\r\r\nIMPRESSION:\r\nStable.\r\nNo change.",
     "a new IMPRESSION section", true, false},
    {"NewImpressionGoesRightBeforeTheTail",
     "FINDINGS: Normal.\r\r" + kSig,
     "IMPRESSION: Stable.",
     "impression",
     "FINDINGS: Normal.\r\rIMPRESSION: Stable.\r\n\r\n" + kSig,
     "a new IMPRESSION section", true, true},
};

// Each case gets its own simulated editor, filled from the parameter before the test body runs.
class ApplyThePlan : public ::testing::TestWithParam<ApplyCase>, protected test::UiaRig {
protected:
    ApplyThePlan() {
        window = desk.launch(sim::FakePs360({.report = u(GetParam().editor)}));
        editor = desk.app<sim::FakePs360>(window)->editor();
    }
    platform::WindowId window = 0;
    sim::ElementPtr editor;
};

TEST_P(ApplyThePlan, SelectsExactlyTheExpectedTextAndTypingGivesTheDocument) {
    const ApplyCase& c = GetParam();
    const core::EditorRead read = core::read_editor_text(uia, window);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    // The plan counts matches in read.text, so the read has to return the document unchanged, line
    // ends included, before the later checks mean anything.
    ASSERT_EQ(read.text, c.editor);

    const PastePlan plan = plan_paste(read.text, c.polished, c.mode);
    ASSERT_TRUE(plan.ok) << plan.reason.toStdString();
    EXPECT_EQ(plan.mode, c.mode);
    EXPECT_EQ(plan.what, c.what);
    EXPECT_EQ(plan.kept_header, c.kept_header);
    EXPECT_EQ(plan.kept_tail, c.kept_tail);
    EXPECT_EQ(plan.chars, plan.text.size());
    // The occurrence matters just for an anchor that searches; a plan that starts elsewhere has no
    // match to count.
    if (plan.start.kind == Anchor::Kind::find) {
        EXPECT_EQ(plan.start.occurrence, c.start_occurrence);
    }

    ASSERT_TRUE(core::select_text_range(uia, read, plan.start, plan.end, plan.expected));
    const auto [from, to] = editor->selection();
    // Takes the stretch from the editor's own offsets, so a wrong anchor shows here even when the
    // call above reported success.
    EXPECT_EQ(QString::fromStdU16String(editor->text().substr(from, to - from)), plan.expected);

    // Typing replaces the selection, so the result also proves that the text around it was left
    // alone.
    editor->type_text(u(plan.text));
    EXPECT_EQ(QString::fromStdU16String(editor->text()), c.after);
}

// Only plans that replace text: an insertion has no text to compare.
class EditAfterPlanning : public ApplyThePlan {};

// The read and the plan are old by the time of the selection. The expected text is what reveals
// the edit: the anchors could still be found around the longer stretch, and a paste would then
// delete the dictated word.
TEST_P(EditAfterPlanning, MakesTheSelectionFail) {
    const ApplyCase& c = GetParam();
    const core::EditorRead read = core::read_editor_text(uia, window);
    ASSERT_TRUE(read.ok);
    const PastePlan plan = plan_paste(read.text, c.polished, c.mode);
    ASSERT_TRUE(plan.ok);
    // The edit below is placed in the middle of this text, so an empty stretch would give no
    // inside to edit.
    ASSERT_FALSE(plan.expected.isEmpty());
    // The radiologist dictates one more word into the stretch the plan replaces.
    const qsizetype at = read.text.lastIndexOf(plan.expected) + plan.expected.size() / 2;
    editor->insert_text(static_cast<std::size_t>(at), u"word ");
    const std::u16string before = editor->text();
    EXPECT_FALSE(core::select_text_range(uia, read, plan.start, plan.end, plan.expected));
    EXPECT_EQ(editor->text(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyThePlan, ::testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves out the cases that add a new IMPRESSION section. The string_view makes this a comparison
// of characters; two const char pointers would be compared by address.
std::vector<ApplyCase> replacing_cases() {
    std::vector<ApplyCase> out;
    for (const ApplyCase& c : kApplyCases) {
        if (std::string_view(c.what) != "a new IMPRESSION section") {
            out.push_back(c);
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, EditAfterPlanning, ::testing::ValuesIn(replacing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The addendum's 900 characters keep the first signature out of the closing block, so just the
// last line could be kept and the first signature would fall into the replaced stretch.
const QString kSignedTwice = QStringLiteral("FINDINGS: x\rIMPRESSION: y\rElectronically signed by Dr A\rADDENDUM: ") +
                             QString(900, u'a') + QStringLiteral("\rElectronically signed by Dr B");
const char kClosingInside[] =
    "the report holds closing lines above its last ones (a signature or an addendum) that the paste would remove";

// A refused plan must carry no text and no expected stretch, so there is nothing a caller could
// paste by mistake. The mode is handed back as given, even when it is unknown.
TEST(PastePlanner, FailureSentences) {
    struct Row {
        QString editor;
        QString polished;
        QString mode;
        const char* reason;
    };
    // A polished report that is nothing but a signature counts as empty, because its closing lines
    // are cut first. In the COMPARISON row the next header ends the impression, so its body is
    // empty although text follows.
    const Row rows[] = {
        {"FINDINGS: x", "FINDINGS: y", "replace", "replace is not a section mode"},
        {"FINDINGS: x", "FINDINGS: y", "", " is not a section mode"},
        {" \r\n\t ", "FINDINGS: y", "sections", "the editor is empty"},
        {"FINDINGS: x", "  \n ", "sections", "the polished report is empty"},
        {"FINDINGS: x\r" + kSig, "Electronically signed by Dr Page", "sections", "the polished report is empty"},
        {"FINDINGS: x", "Electronically signed by Dr Page", "impression", "the polished report is empty"},
        {"HISTORY: x\rIMPRESSION: y", "FINDINGS: y", "sections", "FINDINGS was not found in the editor"},
        {"FINDINGS: x\r" + kSig, "Findings are normal.", "sections", "FINDINGS was not found in the polished report"},
        {"FINDINGS: x", "FINDINGS: y", "impression", "the polished report has no IMPRESSION section"},
        {"FINDINGS: x", "FINDINGS: y\nIMPRESSION:   \n", "impression", "the polished impression is empty"},
        {"FINDINGS: x", "FINDINGS: y\nIMPRESSION:\r\n\r\nCOMPARISON: None.", "impression",
         "the polished impression is empty"},
        // A signature above an addendum too long to keep with it: the stretch
        // up to the last signature would take the first one and the addendum.
        {kSignedTwice, "FINDINGS: y\nIMPRESSION: z", "sections", kClosingInside},
        {kSignedTwice, "FINDINGS: y\nIMPRESSION: z", "impression", kClosingInside},
    };
    for (const Row& row : rows) {
        const PastePlan plan = plan_paste(row.editor, row.polished, row.mode);
        EXPECT_FALSE(plan.ok) << row.reason;
        EXPECT_EQ(plan.reason, row.reason);
        EXPECT_EQ(plan.mode, row.mode);
        EXPECT_TRUE(plan.text.isEmpty());
        EXPECT_TRUE(plan.expected.isEmpty());
    }
}

TEST(PastePlanner, NoKeptTailForABlankPatternAndTheEditorsForTheDefault) {
    const QString editor = "FINDINGS: Old.\r\r" + kSig;
    // A blank pattern switches the kept closing lines off, while leaving the argument out, as
    // further down, uses the default pattern. Without closing lines the stretch runs to the end of
    // the document.
    const PastePlan none = plan_paste(editor, "FINDINGS: New.", "sections", QString());
    ASSERT_TRUE(none.ok);
    EXPECT_FALSE(none.kept_tail);
    EXPECT_EQ(none.end.kind, Anchor::Kind::doc_end);

    const PastePlan kept = plan_paste(editor, "FINDINGS: New.", "sections");
    ASSERT_TRUE(kept.ok);
    EXPECT_TRUE(kept.kept_tail);
    EXPECT_EQ(kept.end.kind, Anchor::Kind::find);
    // The stretch ends before the editor's paragraph mark right above the tail.
    EXPECT_EQ(kept.end.needle, "\r" + kSig.left(40));
    EXPECT_EQ(kept.end.at, Anchor::At::start);
    // Of the two \r after "Old." the first belongs to the stretch and the second is the first
    // character of the end anchor. The new text ends in \r\n to make up for the one it replaces.
    EXPECT_EQ(kept.expected, "FINDINGS: Old.\r");
    EXPECT_EQ(kept.text, "FINDINGS: New.\r\n");
}

TEST(PastePlanner, TheTailAnchorNeverSplitsASurrogatePair) {
    // The emoji below takes two UTF-16 units, numbers 40 and 41 of the line. A cut at 40 would
    // leave half of it in the anchor, so the anchor stops at 39.
    const QString prefix = QStringLiteral("Electronically signed by Dr Aaaaaaaaaaa");  // 39 units
    ASSERT_EQ(prefix.size(), 39);
    const QString face = QString::fromUtf16(u"\U0001F600");
    const PastePlan plan = plan_paste("FINDINGS: Old.\r" + prefix + face + " end", "FINDINGS: New.", "sections");
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.end.needle, "\r" + prefix);
}

TEST(PastePlanner, PrintedFormLeavesTheTextsOut) {
    const PastePlan plan = plan_paste("HISTORY: CANARY-7f3a.\rFINDINGS: CANARY-7f3a old.\r" + kSig,
                                      "FINDINGS: CANARY-7f3a new.", "sections");
    ASSERT_TRUE(plan.ok);
    // The printed form gives lengths in place of the search texts: 9 characters for "FINDINGS:",
    // and 41 for the \r with the first 40 of the signature.
    const QString printed = features::describe(plan);
    EXPECT_FALSE(printed.contains("CANARY")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("Electronically")) << "needles are report text too";
    EXPECT_EQ(printed, QStringLiteral("PastePlan(ok=true, mode=sections, reason=-, start=find(occurrence=0, at=start, "
                                      "9 chars), end=find(occurrence=0, at=start, 41 chars), impression_body=false, "
                                      "kept_header=true, kept_tail=true, what=FINDINGS through the impression, "
                                      "chars=%1)")
                           .arg(plan.chars));
}

TEST(KeptTail, MatcherAndSearch) {
    struct Row {
        QString pattern;
        QString text;
        qsizetype at;  // -1: none
    };
    // 13 characters long, so the closing lines start at 13. In the first row two blanks come
    // before the signature and the result is 15: leading blanks are skipped, not included.
    const QString body = QStringLiteral("FINDINGS: x.\r");
    // A match counts just at the start of a line, blanks aside, so a sentence that mentions a
    // signature is no closing block. The last rows try the limit of 12 lines: the signature and 11
    // more lines pass, 12 more do not. \v ends a line too, and \r\n counts once, or the final row
    // would have 23 lines.
    const Row rows[] = {
        {"Electronically signed|Dictated by", body + "  electronically SIGNED by me", body.size() + 2},
        {"Electronically signed|Dictated by", body + "Dictated by Dr Y\rElectronically signed", body.size()},
        {"Electronically signed|Dictated by", body + "The report was electronically signed", -1},
        {"", body + "Electronically signed", -1},
        {"Signed (by|Dictated by", body + "signed (BY Dr X", body.size()},  // not an expression: literals
        {"Signed (by|Dictated by", body + "Signed by Dr X", -1},
        {"Signed)(by", body + "signed)(by Dr X", body.size()},  // invalid alone, though valid once wrapped
        {" | | ", body + "Signed", -1},
        // Empty alternatives are dropped: they would match at every line.
        {"Electronically signed|Dictated by|", body + "Dictated by Dr Y", body.size()},
        {"|Electronically signed||Dictated by", body + "Dictated by Dr Y", body.size()},
        {"(Signed|Dictated) by|", body + "Dictated by Dr Y", body.size()},
        {"[|]|Signed", body + "|Signed", body.size()},
        // Patterns that cannot be used give no matcher at all.
        {"(Signed|)", body + "Signed", -1},
        {"Dictated by|$", body + "Dictated by Dr Y", -1},
        {"\\QDictated by", body + "Dictated by Dr Y", -1},
        {"(?x)Dictated\\ by # the dictating doctor", body + "Dictated by Dr Y", -1},
        {"Sig(ned)?\\b", body + "Sig\r", body.size()},
        {"Electronically signed", body + "Electronically signed\r\r  \r", body.size()},
        {"Electronically signed", body + "Electronically signed\v" + QString("x\v").repeated(11), body.size()},
        {"Electronically signed", body + "Electronically signed\v" + QString("x\v").repeated(12), -1},
        {"Electronically signed", body + "Electronically signed\r\n" + QString("x\r\n").repeated(10) + "x",
         body.size()},
    };
    for (const Row& row : rows) {
        const auto matcher = features::compile_tail(row.pattern);
        const auto found = features::find_tail(row.text, matcher).at;
        // -1 stands for no match, as it cannot be a position in the text.
        EXPECT_EQ(found.value_or(-1), row.at) << row.pattern.toStdString() << " / " << row.text.toStdString();
    }
    EXPECT_FALSE(features::compile_tail(" "));
    EXPECT_FALSE(features::find_tail("", features::compile_tail("x")).at);
}

TEST(KeptTail, APatternThatCannotBeUsedSaysWhy) {
    // An empty problem means that the pattern can be used. \Q without its \E quotes the rest of
    // the expression, and under (?x) a # makes the rest a comment. Both swallow whatever is put
    // behind the pattern to tie it to a line start, such as a closing bracket.
    const std::pair<QString, const char*> rows[] = {
        {"", ""},
        {" | ", ""},
        {"Electronically signed|Dictated by", ""},
        {"Electronically signed|Dictated by|", ""},
        {"Signed (by|Dictated by", ""},  // not an expression: read as literals
        {"(Signed|)", "it matches every line"},
        {"Dictated by|$", "it matches every line"},
        {"Dictated|.*", "it matches every line"},
        {"\\QDr. Page (signed)", "it stops being a valid expression at a line start"},
        {"(?x)Dictated\\ by # the doctor", "it stops being a valid expression at a line start"},
    };
    for (const auto& [pattern, problem] : rows) {
        EXPECT_EQ(features::tail_pattern_problem(pattern), QString::fromLatin1(problem)) << pattern.toStdString();
    }
}

// Broad patterns also match the IMPRESSION header line itself; taken as the
// closing block, it would cut the impression out of both texts.
TEST(KeptTail, APatternMatchingTheHeaderLineKeepsOnlyTheLinesBelowTheLastSection) {
    const QString editor = QStringLiteral("FINDINGS: Old.\r\r  IMPRESSION: Old impression.\r\rSigned: Dr X");
    const QString polished = QStringLiteral("FINDINGS: New.\r\nIMPRESSION: New impression.\r\nSigned: Dr Page");
    // "[A-Z]+:" reaches "Signed:" because case is ignored.
    const QString patterns[] = {"\\b", "\\w", "[a-z]", "\\p{L}", "[A-Z]+:", "Electronically signed|\\b"};
    for (const QString& pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        // \b has no width, yet it needs a word character beside it and so does not match on a
        // blank line. That is why it passes where an empty group is refused.
        ASSERT_EQ(features::tail_pattern_problem(pattern), "");
        EXPECT_EQ(features::find_tail(editor, features::compile_tail(pattern)).at.value_or(-1), editor.indexOf("Signed"));

        const PastePlan impression = plan_paste(editor, polished, "impression", pattern);
        ASSERT_TRUE(impression.ok) << impression.reason.toStdString();
        EXPECT_TRUE(impression.impression_body);
        // The body starts right after the colon, so its blank belongs to the stretch, and the new
        // text brings its own blank. The page's closing line is cut from the new text.
        EXPECT_EQ(impression.expected, " Old impression.\r");
        EXPECT_EQ(impression.text, " New impression.\r\n");
        EXPECT_EQ(impression.end.needle, "\rSigned: Dr X");

        const PastePlan sections = plan_paste(editor, polished, "sections", pattern);
        ASSERT_TRUE(sections.ok) << sections.reason.toStdString();
        EXPECT_EQ(sections.expected, "FINDINGS: Old.\r\r  IMPRESSION: Old impression.\r");
        EXPECT_EQ(sections.text, "FINDINGS: New.\r\nIMPRESSION: New impression.\r\n");
    }
}

// A pattern that backtracks without end on one line makes the engine give up;
// read as "no closing block", the paste would run over the signature.
TEST(KeptTail, APatternThatHitsTheMatchLimitRefusesThePlan) {
    const QString pattern = QStringLiteral("(x+x+)+y|Electronically signed");
    // The check of the pattern alone finds nothing wrong; the limit shows up on a text with a long
    // run of x and no y. It therefore has to be caught again while searching.
    ASSERT_EQ(features::tail_pattern_problem(pattern), "");
    const QString editor = "FINDINGS: Old.\r" + QString(30, u'x') + "\r" + kSig;
    for (const char* mode : {"sections", "impression"}) {
        const PastePlan plan = plan_paste(editor, "FINDINGS: New.\nIMPRESSION: New.", mode, pattern);
        EXPECT_FALSE(plan.ok) << mode;
        EXPECT_EQ(plan.reason, "it exceeds the match limit of the expression engine") << mode;
        // Sets this refusal apart from the others, so a caller can name the setting that caused
        // it.
        EXPECT_TRUE(plan.bad_tail_pattern) << mode;
        EXPECT_TRUE(plan.text.isEmpty());
    }
    // The page's text is searched too.
    const PastePlan page = plan_paste("FINDINGS: Old.\r" + kSig,
                                      "FINDINGS: New.\n" + QString(30, u'x') + "\nIMPRESSION: New.", "sections",
                                      pattern);
    EXPECT_FALSE(page.ok);
    EXPECT_TRUE(page.bad_tail_pattern);
    // A search that gave up is reported as failed, apart from a search that found no closing
    // lines.
    EXPECT_TRUE(features::find_tail(editor, features::compile_tail(pattern)).failed);
    EXPECT_FALSE(plan_paste(editor, "FINDINGS: New.", "sections").bad_tail_pattern);
}

TEST(PlannerHelpers, LineEndsItemsAndScaffolds) {
    // \r, \n, \v and \r\n each become one \r\n. The final \n\r is two line ends, not a pair, and
    // gives two.
    EXPECT_EQ(features::crlf("a\rb\nc\r\nd\ve\n\r"), "a\r\nb\r\nc\r\nd\r\ne\r\n\r\n");
    EXPECT_EQ(features::count_breaks(u"\r\n"), 1);
    EXPECT_EQ(features::count_breaks(u"\n\r"), 2);
    // The breaks are \r, \r\n, \v and \n; the blanks around them do not count.
    EXPECT_EQ(features::count_breaks(u" \r\r\n\v\n "), 4);
    EXPECT_EQ(features::count_breaks(u""), 0);

    // The four are a, b, e and f. 3.c has no blank after its point, 123. has three digits, and 4.
    // has no body.
    EXPECT_EQ(features::numbered_items("1. a\r 2) b\n3.c\n123. d\n12. e\n4.  \n  7.\tf"), 4);
    const auto item = features::numbered_item("  12) Body text");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->number, 12);
    EXPECT_EQ(item->body, "Body text");

    EXPECT_TRUE(features::header_block_is_blank(""));
    // Labels followed by nothing or by underscores are an unfilled template and may be replaced.
    // One dictated value, as in the next line, makes the header worth keeping.
    EXPECT_TRUE(features::header_block_is_blank("EXAM:\rCLINICAL HISTORY: ___\r\n\r\n"));
    EXPECT_FALSE(features::header_block_is_blank("EXAM:\rHISTORY: Fall."));
}

}  // namespace

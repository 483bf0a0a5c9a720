#include "core/editor_read.h"

#include "platform/sim/desktop.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "support/log_capture.h"
#include "support/uia_rig.h"

#include <gtest/gtest.h>

using namespace tessal;
using core::Anchor;
using core::Candidate;
using core::EditorBinding;
using core::EditorRead;
using core::Uia;
using platform::Point;
using platform::Rect;
using platform::UiaPattern;
using platform::WindowId;
using platform::sim::ElementPtr;
using platform::sim::ElementSpec;
namespace ct = platform::control_type;
namespace sim = platform::sim;

namespace {

const std::u16string kReport = u"EXAM: CT head\rFINDINGS: No bleed.\rIMPRESSION: Normal.";

QString q(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

class EditorReadTest : public ::testing::Test, protected test::UiaRig {
protected:
    WindowId ps360(sim::Ps360Options options = {}) {
        if (options.report.empty()) {
            options.report = kReport;
        }
        return desk.launch(sim::FakePs360(options));
    }
    sim::FakePs360& ps360_app(WindowId w) { return *desk.app<sim::FakePs360>(w); }

    test::LogCapture log;
};

ElementSpec readable_control(std::int32_t type, std::u16string text, Rect rect = {0, 100, 800, 700},
                         std::u16string id = {}) {
    return {.control_type = type, .automation_id = std::move(id), .rect = rect,
            .patterns = {UiaPattern::text, UiaPattern::value}, .text = std::move(text)};
}

}  // namespace

// ---------------------------------------------------------------- each editor kind

TEST_F(EditorReadTest, ReadsThePowerScribe360Editor) {
    const auto w = ps360();
    const auto read = core::read_editor_text(uia, w);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.reason, "ok");
    EXPECT_EQ(read.text, q(kReport));
    EXPECT_EQ(read.chars, static_cast<int>(kReport.size()));
    EXPECT_TRUE(read.findings);
    EXPECT_TRUE(read.impression);
    EXPECT_EQ(read.control_type, "Document");
    EXPECT_EQ(read.automation_id, "rtbReport");
    EXPECT_EQ(read.class_name, q(sim::FakePs360::kEditorClass));
    EXPECT_EQ(read.pattern, "text");
    EXPECT_EQ(read.candidates, 1);
    EXPECT_EQ(read.score, 60 + 40 + 50 + 10);
    EXPECT_TRUE(log.contains("uia: editor read: Document id=rtbReport via text, " + QString::number(kReport.size()) +
                             " chars, FINDINGS yes, IMPRESSION yes, score 160 of 1 candidate(s), 0.00s"));
}

TEST_F(EditorReadTest, ReadsThePowerScribeOneEditorUnderItsToolbar) {
    const auto w = desk.launch(sim::FakePsOne({.report = kReport}));
    const auto read = core::read_editor_text(uia, w, "psone");
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.text, q(kReport));
    EXPECT_EQ(read.automation_id, "AutId_ReportEditor");
    // The prior-report viewer beside it is a candidate, never the choice.
    EXPECT_EQ(read.candidates, 2);
}

TEST_F(EditorReadTest, ReadsAnyEditorByScoreAndABoundOneByItsId) {
    const auto w = add_window();
    root(w)->add(readable_control(ct::kEdit, u"FINDINGS: Mild.", {0, 100, 800, 700}, u"noteEditor"));
    root(w)->add(readable_control(ct::kEdit, u"Patient history notes", {800, 100, 1000, 300}));
    const auto scored = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(scored.ok) << scored.reason.toStdString();
    EXPECT_EQ(scored.text, "FINDINGS: Mild.");

    const auto bound = core::read_editor_text(uia, w, "", EditorBinding{.automation_id = "noteEditor"});
    ASSERT_TRUE(bound.ok) << bound.reason.toStdString();
    EXPECT_EQ(bound.text, "FINDINGS: Mild.");
}

TEST_F(EditorReadTest, ReadsTheFocusedControlExactlyAsACopyWould) {
    const auto w = add_window();
    auto notes = root(w)->add(readable_control(ct::kEdit, u"short note", {0, 0, 40, 20}));
    desk.uia().focus(notes);
    const auto read = core::read_editor_text(uia, w, "", std::nullopt, true);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.text, "short note");
    EXPECT_EQ(read.score, 0);
    EXPECT_EQ(read.candidates, 1);
}

TEST_F(EditorReadTest, ReadsThroughTheValuePatternWhenThereIsNoTextPattern) {
    const auto w = add_window();
    root(w)->add({.control_type = ct::kEdit, .rect = {0, 0, 800, 600}, .patterns = {UiaPattern::value},
                  .text = u"FINDINGS: ok"});
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.pattern, "value");
}

// ---------------------------------------------------------------- refusals

TEST_F(EditorReadTest, PasswordFieldsAndUnreadableFlagsAreNeverRead) {
    for (const bool unreadable : {false, true}) {
        test::UiaRig rig;
        auto& d = rig.desk;
        auto& u = rig.uia;
        const auto w = d.launch(sim::FakePs360({.report = kReport}));
        auto editor = d.app<sim::FakePs360>(w)->editor();
        if (unreadable) {
            editor->fail_property(sim::ElementProperty::password);
        } else {
            auto spec = editor->spec();
            spec.password = true;
            auto parent = editor->parent();
            editor->remove();
            editor = parent->add(spec);
        }
        EXPECT_EQ(core::read_editor_text(u, w).reason, "no_text_control");
        EXPECT_EQ(core::read_editor_text(u, w, "", EditorBinding{.automation_id = "rtbReport"}).reason,
                  "control_not_found");
        d.uia().focus(editor);
        EXPECT_EQ(core::read_editor_text(u, w, "", std::nullopt, true).reason, "focus_not_text");
        EXPECT_EQ(editor->text_reads(), 0);
    }
}

TEST_F(EditorReadTest, RefusalCodesForEachWayTheEditorCanBeMissing) {
    struct Case {
        const char* name;
        std::function<void(sim::FakePs360&)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"missing pattern",
         [](sim::FakePs360& app) {
             app.editor()->remove_pattern(UiaPattern::text);
             app.editor()->remove_pattern(UiaPattern::value);
         },
         "no_text_pattern"},
        {"only a search box", [](sim::FakePs360& app) { app.editor()->remove(); }, "no_text_control"},
        {"blank editor", [](sim::FakePs360& app) { app.editor()->set_text(u" \r "); }, "empty"},
        {"unreadable text", [](sim::FakePs360& app) { app.editor()->fail_pattern(UiaPattern::text); }, "uia_error"},
        {"not the PowerScribe editor",
         [](sim::FakePs360& app) {
             app.editor()->set_automation_id(u"rtbNotes");
             app.editor()->set_text(u"Some notes without headers that are long enough to matter");
         },
         "not_ps_editor"},
    };
    for (const auto& c : cases) {
        test::UiaRig rig;
        auto& d = rig.desk;
        auto& u = rig.uia;
        const auto w = d.launch(sim::FakePs360({.report = kReport}));
        c.arrange(*d.app<sim::FakePs360>(w));
        const auto read = core::read_editor_text(u, w);
        EXPECT_EQ(read.reason, c.reason) << c.name;
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_TRUE(read.text.isEmpty()) << c.name;
    }
    EXPECT_EQ(core::read_editor_text(uia, 0).reason, "no_window");
    EXPECT_TRUE(log.contains("uia: editor read failed: 0x80004005"));
}

TEST_F(EditorReadTest, AFinishedPriorReportInTheLargestControlLosesToTheReportEditor) {
    const std::u16string prior =
        u"IMPRESSION: Prior study showed a small stable nodule in the right upper lobe, unchanged from before.";
    const auto w = ps360({.report = u"FINDINGS: New nodule.", .editor = {20, 120, 600, 700},
                          .prior_report = prior, .prior = {610, 60, 1590, 990}});
    const auto read = core::read_editor_text(uia, w);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.text, "FINDINGS: New nodule.");
}

TEST_F(EditorReadTest, PowerScribeOneRefusesWithoutItsBoldButtonOnScreen) {
    const auto w = desk.launch(sim::FakePsOne({.report = kReport, .bold_on_screen = false}));
    EXPECT_EQ(core::read_editor_text(uia, w, "psone").reason, "psone_editor_not_found");
}

TEST_F(EditorReadTest, AWalkPastItsDeadlineRefusesButALateLastReadCompletes) {
    const auto w = ps360();
    auto editor = ps360_app(w).editor();
    editor->set_delay(std::chrono::milliseconds(100));  // a read of it takes about a second
    EXPECT_TRUE(core::read_editor_text(uia, w).ok);

    auto pane = editor->parent();
    pane->add(readable_control(ct::kDocument, u"FINDINGS: other", {20, 120, 600, 700}));
    const auto read = core::read_editor_text(uia, w);
    EXPECT_EQ(read.reason, "budget");
    EXPECT_EQ(read.candidates, 1);
}

TEST_F(EditorReadTest, FocusedReadRefusals) {
    const auto w = add_window({0, 0, 600, 600});
    const auto other = add_window({600, 0, 1200, 600});
    auto blank = root(w)->add(readable_control(ct::kEdit, u"  "));
    auto button = root(w)->add({.control_type = ct::kButton, .patterns = {UiaPattern::invoke}});
    auto bare = root(w)->add({.control_type = ct::kDocument});
    auto elsewhere = root(other)->add(readable_control(ct::kEdit, u"FINDINGS: x"));
    struct Case {
        ElementPtr focus;
        const char* reason;
    };
    const Case cases[] = {{blank, "empty"}, {button, "focus_not_text"}, {bare, "no_text_pattern"},
                          {elsewhere, "focus_elsewhere"}};
    for (const auto& c : cases) {
        desk.uia().focus(c.focus);
        EXPECT_EQ(core::read_editor_text(uia, w, "", std::nullopt, true).reason, c.reason) << c.reason;
    }
    desk.windows().remove(other);
    desk.windows().remove(w);  // nothing in front now
    EXPECT_EQ(core::read_editor_text(uia, w, "", std::nullopt, true).reason, "focus_not_text");
}

// ---------------------------------------------------------------- bound reads

TEST_F(EditorReadTest, BoundReadsTakeALoneMatchTieOnTwoAndFallBackToTheClass) {
    const auto w = add_window();
    root(w)->add({.control_type = ct::kEdit, .automation_id = u"f3a1", .class_name = u"NotesBox",
                  .rect = {0, 0, 100, 30}, .patterns = {UiaPattern::value}, .text = u"tiny"});
    const auto lone = core::read_editor_text(uia, w, "", EditorBinding{.automation_id = "f3a1"});
    ASSERT_TRUE(lone.ok) << lone.reason.toStdString();
    EXPECT_LT(lone.score, core::EDITOR_MIN_SCORE);

    root(w)->add({.control_type = ct::kEdit, .automation_id = u"f3a1", .class_name = u"NotesBox",
                  .rect = {0, 40, 100, 70}, .patterns = {UiaPattern::value}, .text = u"tiny"});
    EXPECT_EQ(core::read_editor_text(uia, w, "", EditorBinding{.automation_id = "f3a1"}).reason, "tie");

    // An id made anew for each document finds nothing; the class (and type) still does.
    root(w)->add({.control_type = ct::kDocument, .automation_id = u"doc-9", .class_name = u"RichBox",
                  .rect = {200, 0, 900, 600}, .patterns = {UiaPattern::text}, .text = u"FINDINGS: bound"});
    root(w)->add({.control_type = ct::kPane, .class_name = u"RichBox", .rect = {0, 0, 10, 10},
                  .patterns = {UiaPattern::value}, .text = u"not me"});
    const EditorBinding by_class{.automation_id = "doc-1", .class_name = "RichBox", .control_type = " document "};
    const auto read = core::read_editor_text(uia, w, "", by_class);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.text, "FINDINGS: bound");
    EXPECT_EQ(core::read_editor_text(uia, w, "", EditorBinding{.class_name = "Missing"}).reason,
              "control_not_found");
}

// ---------------------------------------------------------------- choosing

TEST(ChooseEditor, TieMarginAndProductRules) {
    auto cand = [](std::int32_t type, QString text, Rect rect, QString id = {}) {
        Candidate c;
        c.control_type = type;
        c.text = std::move(text);
        c.rect = rect;
        c.automation_id = std::move(id);
        c.pattern = "text";
        return c;
    };
    const Rect big{0, 0, 800, 600};
    const Rect small{0, 0, 400, 300};
    // 100 against 75 + length bonus: 6 gives a margin of 19, 5 a margin of 20.
    const auto a = cand(ct::kEdit, "FINDINGS: a", big);
    const auto tied = cand(ct::kEdit, "FINDINGS: " + QString(1800, 'x'), small, "reportBox");
    const auto apart = cand(ct::kEdit, "FINDINGS: " + QString(1500, 'x'), small, "reportBox");
    EXPECT_EQ(core::score_candidate(tied, big.width() * big.height()), 81);
    const auto t = core::choose_editor({a, tied});
    EXPECT_EQ(t.reason, "tie");
    EXPECT_EQ(t.score, 100);
    const auto ok = core::choose_editor({apart, a});
    EXPECT_EQ(ok.reason, "ok");
    EXPECT_EQ(ok.chosen, 1u);

    const auto low = core::choose_editor({cand(ct::kEdit, "notes", big)});
    EXPECT_EQ(low.reason, "low_score");
    EXPECT_EQ(low.score, 40);
    EXPECT_EQ(core::choose_editor({cand(ct::kEdit, "notes", big)}, {}, std::nullopt, true).reason, "ok");

    // PowerScribe 360: a FINDINGS holder that is not the largest is not its editor.
    const auto largest = cand(ct::kDocument, "Plain words", big);
    const auto findings = cand(ct::kEdit, "FINDINGS: " + QString(3000, 'y'), small);
    EXPECT_EQ(core::choose_editor({largest, findings}, "ps360").reason, "not_ps_editor");
    EXPECT_EQ(core::choose_editor({largest, findings}, "").reason, "ok");

    // PowerScribe One: the chosen control must lie under the point below Bold.
    EXPECT_EQ(core::choose_editor({a}, "psone").reason, "psone_editor_not_found");
    EXPECT_EQ(core::choose_editor({a}, "psone", Point{10, 10}).reason, "ok");

    EXPECT_EQ(core::choose_editor({}).reason, "no_text_control");
    EXPECT_EQ(core::choose_editor({cand(ct::kEdit, " \r\n", big)}).reason, "empty");
}

TEST(ScoreCandidate, EachRuleCounts) {
    Candidate c;
    c.control_type = ct::kDocument;
    c.rect = {0, 0, 100, 100};
    c.text = "FINDINGS: x\nIMPRESSION: " + QString(61, 'z');
    c.automation_id = "rtbReport";
    c.class_name = "TemplatePreview";
    c.read_only = true;
    // +60 findings, -20 long impression, +40 largest, +50 rtbreport, -30 suspect,
    // -40 read-only, +50 anchor, +10 Document, +0 length.
    EXPECT_EQ(core::score_candidate(c, 10000, Point{50, 50}), 120);
    EXPECT_EQ(core::score_candidate(c, 20000, Point{100, 50}), 30);
    c.automation_id = "MainDocumentView";
    c.read_only.reset();
    c.class_name.clear();
    c.text = QString(4000, 'w');
    EXPECT_EQ(core::score_candidate(c, 0), 15 + 10 + 10);
}

// ---------------------------------------------------------------- ids and names

TEST(StableAutomationId, GeneratedIdsAreDropped) {
    struct Case {
        QString id;
        QString stable;
    };
    const Case cases[] = {
        {"  rtbReport ", "rtbReport"},
        {"", ""},
        {"editor_3F2504E0-4F89-11D3-9A0C-0305E82C3301", ""},
        {"3f2504e04f8911d39a0c0305e82c3301", ""},
        {"doc-3F2504E04F89-11D3-9A0C0305E82C3301", ""},
        {"run0123456789abcdef", ""},
        {"run0123456789abcde", "run0123456789abcde"},
        {"3F2504E0-4F89-11D3-9A0C", "3F2504E0-4F89-11D3-9A0C"},
        {QString(121, 'q'), QString(120, 'q')},
        // A cut never splits a surrogate pair.
        {QString(119, 'q') + QStringLiteral("\U0001F600"), QString(119, 'q')},
        {QString(118, 'q') + QStringLiteral("\U0001F600"), QString(118, 'q') + QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::stable_automation_id(c.id), c.stable) << c.id.toStdString();
    }
}

TEST(ControlTypeNames, RoundTripOverThePublishedRange) {
    EXPECT_EQ(core::control_type_name(ct::kButton), "Button");
    EXPECT_EQ(core::control_type_name(ct::kDocument), "Document");
    EXPECT_EQ(core::control_type_name(ct::kSeparator), "Separator");
    EXPECT_EQ(core::control_type_name(ct::kSemanticZoom), "#50039");
    EXPECT_EQ(core::control_type_name(0), "#0");
    for (std::int32_t id = ct::kButton; id <= ct::kSeparator; ++id) {
        EXPECT_EQ(core::control_type_id(core::control_type_name(id)), id);
    }
    EXPECT_EQ(core::control_type_id("  dataitem "), ct::kDataItem);
    EXPECT_EQ(core::control_type_id("#50030"), 0);
    EXPECT_EQ(core::control_type_id(""), 0);
}

TEST(EditorReadDescribe, RefusalLine) {
    EditorRead r;
    r.reason = "tie";
    r.candidates = 3;
    r.elapsed_s = 0.126;
    EXPECT_EQ(r.describe(), "refused (tie), 3 candidate(s), 0.13s");
}

TEST(EditorReadDescribe, AnAutomationIdHoldingAPlaceholderStaysAsWritten) {
    EditorRead r;
    r.ok = true;
    r.reason = "ok";
    r.control_type = "Document";
    r.automation_id = "report%1box";
    r.pattern = "text";
    r.chars = 42;
    r.findings = true;
    r.score = 110;
    r.candidates = 2;
    r.elapsed_s = 0.05;
    EXPECT_EQ(r.describe(),
              "Document id=report%1box via text, 42 chars, FINDINGS yes, IMPRESSION no, score 110 of 2 candidate(s), 0.05s");
}

// ---------------------------------------------------------------- exact selection

namespace {

const std::u16string kSections =
    u"FINDINGS: Lungs clear.\r\nIMPRESSION: First.\r\nADDENDUM\r\nImpression: Second one.\r\nEND";

Anchor find(QString needle, int occurrence = 0, Anchor::At at = Anchor::At::start) {
    return {Anchor::Kind::find, std::move(needle), occurrence, at};
}

}  // namespace

TEST_F(EditorReadTest, SelectsFromTheSecondHeaderWhateverItsCase) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok) << read.reason.toStdString();

    const QString expected = "Impression: Second one.\nEND";  // LF where the editor has CR LF
    const auto sel = core::select_text_range(uia, read, find("IMPRESSION:", 1), {Anchor::Kind::doc_end}, expected);
    ASSERT_TRUE(sel);
    const auto start = kSections.find(u"Impression: Second");
    EXPECT_EQ(editor->selection(), std::pair(start, kSections.size()));
    EXPECT_EQ(sel->font_name, "Arial");
    EXPECT_EQ(sel->font_size, 12.0);
}

TEST_F(EditorReadTest, SelectsTheSameStretchAfterTheTextChangedElsewhere) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    const QString planned = "IMPRESSION: First.\r\n";
    // The radiologist keeps dictating above the section meanwhile.
    editor->insert_text(0, u"EXAM: CT chest\r\n");
    sim::KeyDelivery typed;
    typed.token = u"x";
    desk.app<sim::FakePs360>(w)->on_key(typed);

    const auto sel = core::select_text_range(uia, read, find("impression:"), find("ADDENDUM"), planned);
    ASSERT_TRUE(sel);
    const std::u16string now = editor->text();
    const auto start = now.find(u"IMPRESSION: First.");
    EXPECT_EQ(editor->selection(), std::pair(start, now.find(u"ADDENDUM")));
}

TEST_F(EditorReadTest, AnythingButTheExpectedTextSelectsNothing) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    editor->select(0, 0);
    const auto before = editor->selection();

    EXPECT_FALSE(core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"), "IMPRESSION: First!\r\n"));
    EXPECT_TRUE(log.contains("uia: select: range holds 20 chars, planned on 20; not selected"));
    EXPECT_FALSE(core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"), "IMPRESSION: First.\r\n "));
    EXPECT_FALSE(core::select_text_range(uia, read, find("IMPRESSION:", 2), {Anchor::Kind::doc_end}, "x"));
    EXPECT_TRUE(log.contains("uia: select: anchor not found"));
    EXPECT_FALSE(core::select_text_range(uia, read, find(""), {Anchor::Kind::doc_end}, "x"));
    EXPECT_EQ(editor->selection(), before);

    EditorRead detached = read.detached();
    EXPECT_FALSE(core::select_text_range(uia, detached, {Anchor::Kind::doc_start}, {Anchor::Kind::doc_end}, q(kSections)));
    EXPECT_TRUE(detached.text.isEmpty());
}

TEST_F(EditorReadTest, AMixedFontIsTakenFromTheStartAnchor) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto at = kSections.find(u"IMPRESSION: First");
    editor->set_font(at, at + 11, u"Times New Roman", 14.0);  // the header in another font
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    const auto sel = core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"), "IMPRESSION: First.\n");
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->font_name, "Times New Roman");
    EXPECT_EQ(sel->font_size, 14.0);
}

TEST_F(EditorReadTest, SelectionRefusesAControlWithoutTextPatternAndAnotherThread) {
    const auto w = add_window();
    root(w)->add({.control_type = ct::kEdit, .rect = {0, 0, 800, 600}, .patterns = {UiaPattern::value},
                  .text = u"FINDINGS: x"});
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(core::select_text_range(uia, read, {Anchor::Kind::doc_start}, {Anchor::Kind::doc_end}, "FINDINGS: x"));
    EXPECT_TRUE(log.contains("uia: select: the editor has no TextPattern"));

    const auto w2 = ps360();
    const auto read2 = core::read_editor_text(uia, w2);
    ASSERT_TRUE(read2.ok);
    std::optional<core::TextSelection> elsewhere;
    std::thread([&] {
        elsewhere = core::select_text_range(uia, read2, {Anchor::Kind::doc_start}, {Anchor::Kind::doc_end}, q(kReport));
    }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(log.contains("uia: select failed: 0x8001010e"));
}

TEST_F(EditorReadTest, TheSelectionReadBackHoldsOnlyWhileItIsThePlannedStretch) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    const auto sel = core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"), "IMPRESSION: First.\n");
    ASSERT_TRUE(sel);
    EXPECT_TRUE(core::selection_holds(uia, *sel));

    const auto planned = editor->selection();
    struct Case {
        const char* name;
        std::pair<std::size_t, std::size_t> now;
    };
    for (const Case& c : {Case{"a click leaves the caret at the start", {0, 0}},
                          Case{"one character more", {planned.first, planned.second + 1}},
                          Case{"the caret where the stretch starts", {planned.first, planned.first}}}) {
        SCOPED_TRACE(c.name);
        editor->select(c.now.first, c.now.second);
        EXPECT_FALSE(core::selection_holds(uia, *sel));
    }
    editor->select(planned.first, planned.second);
    EXPECT_TRUE(core::selection_holds(uia, *sel));
    EXPECT_FALSE(core::selection_holds(uia, core::TextSelection{}));
    editor->fail_pattern(UiaPattern::text);
    EXPECT_FALSE(core::selection_holds(uia, *sel));
    EXPECT_TRUE(log.contains("uia: select check failed: 0x80004005"));
}

TEST_F(EditorReadTest, AFocusTheEditorRefusesSelectsNothing) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    editor->select(0, 0);
    editor->refuse_focus(1);
    EXPECT_FALSE(core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"), "IMPRESSION: First.\n"));
    EXPECT_EQ(editor->selection(), (std::pair<std::size_t, std::size_t>(0, 0)));
    EXPECT_TRUE(log.contains("uia: select: SetFocus failed (0x80004005); not selected"));
}

// A provider that stops answering costs each operation at most its budget
// plus one call's bound, never the system's 20 s a call.
TEST_F(EditorReadTest, ACallThatHangsEndsEachOperationWithinItsBudgetPlusOneCall) {
    const auto w = ps360({.report = kSections});
    auto editor = ps360_app(w).editor();
    const auto read = core::read_editor_text(uia, w, "");
    ASSERT_TRUE(read.ok);
    const auto selected = core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"),
                                                  "IMPRESSION: First.\n");
    ASSERT_TRUE(selected);
    const auto hang = std::chrono::seconds(30);
    struct Case {
        const char* name;
        double budget_s;
        std::function<void()> arrange;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the read", core::EDITOR_READ_BUDGET_S, [&] { editor->set_delay(hang); },
         [&] { EXPECT_EQ(core::read_editor_text(uia, w, "").reason, "budget"); }},
        {"the selection", core::SELECT_BUDGET_S, [&] { editor->set_delay(hang); },
         [&] {
             EXPECT_FALSE(core::select_text_range(uia, read, find("IMPRESSION:"), find("ADDENDUM"),
                                                  "IMPRESSION: First.\n"));
         }},
        {"the selection read back", core::SELECT_BUDGET_S, [&] { editor->set_delay(hang); },
         [&] { EXPECT_FALSE(core::selection_holds(uia, *selected)); }},
        {"the exam-name labels", 0.35, [&] { root(w)->set_delay(hang); },
         [&] { EXPECT_TRUE(uia.collect_element_names(w, 0.35).isEmpty()); }},
        {"the page addresses", 0.6, [&] { root(w)->set_delay(hang); },
         [&] { EXPECT_TRUE(uia.page_urls(w, 0.6).isEmpty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const double started = uia.now_s();
        c.act();
        EXPECT_LE(uia.now_s() - started, 2 * c.budget_s + 0.01);
        editor->set_delay(std::chrono::milliseconds(0));
        root(w)->set_delay(std::chrono::milliseconds(0));
    }
}

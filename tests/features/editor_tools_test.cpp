#include "features/tessal/editor_tools.h"

#include "core/config_snapshot.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/processes.h"
#include "platform/sim/uia.h"
#include "powerscribe/editor_target.h"
#include "support/log_capture.h"
#include "support/uia_rig.h"

#include <gtest/gtest.h>

using namespace tessal;
using core::ConfigSnapshot;
using platform::UiaPattern;
using platform::WindowId;
using platform::sim::ElementSpec;
namespace ct = platform::control_type;
namespace sim = platform::sim;

namespace {

// Planted in report text and clinical window titles; must never come back.
constexpr char16_t kCanary[] = u"CANARY-51f0-Doe^Jane";
const std::u16string kReport = std::u16string(u"EXAM: CT head ") + kCanary + u"\rFINDINGS: No bleed.\rIMPRESSION: Normal.";
constexpr char16_t kGuidId[] = u"Report_6F9619FF-8B86-D011-B42D-00C04FC964FF";

ConfigSnapshot dictation(std::initializer_list<std::pair<const char*, const char*>> values) {
    ConfigSnapshot s;
    for (const auto& [key, value] : values) {
        s = s.with_value("Dictation", key, value);
    }
    return s;
}

class EditorToolsTest : public ::testing::Test, protected test::UiaRig {
protected:
    EditorToolsTest() : editors(windows) {}

    // A reporting program of its own process, its editor a Document with
    // the given AutomationId (and patterns).
    WindowId editor_app(const char16_t* exe, std::u16string id = u"report",
                        std::set<UiaPattern> patterns = {UiaPattern::text, UiaPattern::value}) {
        const auto pid = desk.processes().add(sim::ProcessSpec{exe, {}});
        const WindowId w = desk.add_window({.title = std::u16string(u"Report for ") + kCanary,
                                            .class_name = u"RisMain", .rect = {0, 0, 1200, 900}, .pid = pid});
        editor = root(w)->add({.control_type = ct::kDocument, .automation_id = std::move(id), .class_name = u"RisEdit",
                               .rect = {10, 60, 1100, 850}, .patterns = std::move(patterns), .text = kReport});
        return w;
    }
    bool leaks(const QString& text) const { return text.contains(QString::fromUtf16(kCanary)); }
    void expect_clean_log() const {
        EXPECT_FALSE(log.contains(QString::fromUtf16(kCanary)));
        EXPECT_FALSE(log.contains("Doe^Jane"));
    }

    ps::EditorTargets editors;
    sim::ElementPtr editor;
    test::LogCapture log;
};

// ---------------------------------------------------------------- Detect my editor

TEST_F(EditorToolsTest, DetectRefusesTheTessalAIWindowWithNoValues) {
    const WindowId page = desk.launch(sim::FakeBrowser({.url = u"https://tessal.example/tessal-ai"}));
    desk.uia().focus(desk.app<sim::FakeBrowser>(page)->report_area());
    const auto result = features::detect_binding(ConfigSnapshot(), uia, page);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.values.empty());
    EXPECT_EQ(result.message, "Nothing was bound: that is the Tessal AI window, not your report editor. Click into "
                              "your report editor during the countdown and try again.");
}

TEST_F(EditorToolsTest, DetectInABrowserSaysSoAndStoresNoTitle) {
    const WindowId tab = desk.launch(sim::FakeBrowser({.url = u"https://ris.example/report", .page_title = kCanary,
                                                       .report = kReport}));
    desk.uia().focus(desk.app<sim::FakeBrowser>(tab)->report_area());
    const auto result = features::detect_binding(ConfigSnapshot(), uia, /*tessal_window=*/0);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("This is a web browser: keep the reporting page in its own window."));
    EXPECT_TRUE(result.message.startsWith("Bound to msedge.exe ("));
    ASSERT_EQ(result.values.size(), 8u);
    EXPECT_EQ(result.values[1], std::pair(QString("Processes"), QString("msedge.exe")));
    EXPECT_EQ(result.values[2], std::pair(QString("TitleFragments"), QString()));
    EXPECT_FALSE(leaks(result.message));
    for (const auto& [key, value] : result.values) {
        EXPECT_FALSE(leaks(value)) << key.toStdString();
    }
    expect_clean_log();
}

TEST_F(EditorToolsTest, DetectAControlWithoutTextPatternsSetsKeystrokeMode) {
    const WindowId w = editor_app(u"fluency.exe", u"canvas", {});
    desk.uia().focus(editor);
    const auto result = features::detect_binding(dictation({{"ReadMode", "uia"}}), uia);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.values.back(), std::pair(QString("ReadMode"), QString("keys")));
    EXPECT_EQ(result.message, "Bound to fluency.exe (Document, class RisEdit). It does not expose its text, so "
                              "keystroke mode will be used. Press Save to keep it.");
    (void)w;
}

TEST_F(EditorToolsTest, DetectDropsAPerDocumentIdAndKeepsTheReadMode) {
    editor_app(u"fluency.exe", kGuidId);
    desk.uia().focus(editor);
    struct Row {
        const char* configured;
        const char* stored;
    };
    for (const Row row : {Row{"keys", "shadow"}, Row{"uia", "uia"}, Row{"", "shadow"}}) {
        const auto result = features::detect_binding(dictation({{"ReadMode", row.configured}}), uia);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.values.back().second, row.stored) << row.configured;
        EXPECT_EQ(result.values[3], std::pair(QString("ControlAutomationId"), QString()));
        EXPECT_EQ(result.values[4], std::pair(QString("ControlClass"), QString("RisEdit")));
        EXPECT_EQ(result.message,
                  QString("Bound to fluency.exe (Document, class RisEdit). Its AutomationId changes per document, so "
                          "it is matched by class. Found %1 characters; FINDINGS found; IMPRESSION found. Press Save "
                          "to keep it.")
                      .arg(kReport.size()));
    }
    expect_clean_log();
}

// ---------------------------------------------------------------- Test read

TEST_F(EditorToolsTest, TestReadSentencesBySource) {
    editor_app(u"fluency.exe");
    const auto mstsc = desk.processes().add(sim::ProcessSpec{u"mstsc.exe", {}});
    desk.add_window({.title = u"Remote - reading room", .pid = mstsc});
    struct Row {
        ConfigSnapshot settings;
        QString sentence;
    };
    const QString found = QString("Found %1 characters; FINDINGS found; IMPRESSION found.").arg(kReport.size());
    const Row rows[] = {
        {dictation({{"Source", "Foreground"}}),
         "Foreground reads the control you click into when you press the hotkey, so there is nothing to test from "
         "here. Detect my editor binds one."},
        {dictation({}),
         "Test read failed: PowerScribe was not found. Open it, or choose Custom and use Detect my editor."},
        {dictation({{"Source", "PowerScribe"}}),
         "Test read failed: PowerScribe was not found. Open it, or choose Custom and use Detect my editor."},
        {dictation({{"Source", "custom"}}), "Test read failed: the editor window was not found."},
        {dictation({{"Source", "custom"}, {"Processes", "fluency.exe"}}),
         "Test read needs a bound control: use Detect my editor first."},
        {dictation({{"Source", "custom"}, {"Processes", "fluency.exe"}, {"ControlAutomationId", "report"}}),
         found},
        {dictation({{"Source", "custom"}, {"Processes", "fluency.exe"}, {"ControlAutomationId", "elsewhere"},
                    {"ControlClass", "Missing"}}),
         "No text could be read: the bound control was not found (run Detect my editor again)."},
        {dictation({{"Source", "custom"}, {"Processes", "mstsc.exe"}}),
         "No text could be read: the editor is in a Remote Desktop session. Keystroke mode will be used."},
    };
    for (const Row& row : rows) {
        const QString sentence = features::test_read(row.settings, uia, editors);
        EXPECT_EQ(sentence, row.sentence);
        EXPECT_FALSE(leaks(sentence));
    }
    expect_clean_log();
}

TEST_F(EditorToolsTest, TestReadUsesTheFormsUnsavedValuesOverTheFile) {
    editor_app(u"fluency.exe");
    // The file still binds another program; the form holds what the user just detected.
    const ConfigSnapshot file = dictation({{"Source", "Custom"}, {"Processes", "other.exe"},
                                           {"ControlAutomationId", "elsewhere"}, {"ControlClass", "Other"}});
    EXPECT_EQ(features::test_read(file, uia, editors), "Test read failed: the editor window was not found.");
    const features::FormValues form{{"processes", "fluency.exe"}, {"CONTROLAUTOMATIONID", "report"},
                                    {"ControlClass", ""}};
    EXPECT_EQ(features::test_read(file, uia, editors, form),
              QString("Found %1 characters; FINDINGS found; IMPRESSION found.").arg(kReport.size()));
    // A form switched to Foreground needs no test, whatever the file says.
    EXPECT_TRUE(features::test_read(file, uia, editors, {{"Source", "Foreground"}}).startsWith("Foreground reads"));
}

TEST_F(EditorToolsTest, TestReadPassesOverTheExcludedPageAndReadsPowerScribe) {
    const WindowId page = desk.launch(sim::FakeBrowser({.url = u"https://tessal.example/tessal-ai", .report = kReport}));
    const ConfigSnapshot custom = dictation({{"Source", "custom"}, {"TitleFragments", "tessal"},
                                             {"ControlAutomationId", "x"}});
    EXPECT_EQ(features::test_read(custom, uia, editors, {}, {}, {page, 0}),
              "Test read failed: the editor window was not found.");

    desk.launch(sim::FakePs360({.report = kReport}));
    const QString sentence = features::test_read(dictation({}), uia, editors, {}, "ps360", {page});
    EXPECT_EQ(sentence, QString("Found %1 characters; FINDINGS found; IMPRESSION found.").arg(kReport.size()));
    // Without a product from the watcher, the running one decides.
    EXPECT_EQ(features::test_read(dictation({}), uia, editors, {}, {}, {page}), sentence);
    expect_clean_log();
}

// ---------------------------------------------------------------- Probe

TEST_F(EditorToolsTest, ProbeLinesGoToTheLogWithoutText) {
    const WindowId w = desk.launch(sim::FakePs360({.report = kReport}));
    desk.uia().focus(desk.app<sim::FakePs360>(w)->editor());
    const QStringList lines = features::probe(uia, w);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith("Tessal Hub editor probe: "));
    EXPECT_EQ(lines[1], "Window: process nuance.powerscribe360.exe, class " +
                            QString::fromUtf16(sim::FakePs360::kWindowClass));
    EXPECT_TRUE(lines[2].startsWith("Focused control: Document 980x780, class "));
    EXPECT_TRUE(lines.contains(QString("Editor read: would read the Document id rtbReport (%1 characters, FINDINGS "
                                       "found, IMPRESSION found).")
                                   .arg(kReport.size())))
        << lines.join("\n").toStdString();
    EXPECT_EQ(log.messages("editor.probe"), lines);
    for (const QString& line : lines) {
        EXPECT_FALSE(leaks(line)) << line.toStdString();
    }
    expect_clean_log();

    EXPECT_EQ(features::probe(uia, 0, false).size(), features::probe(uia, 0, false).size());
    const auto before = log.messages("editor.probe").size();
    features::probe(uia, w, false);
    EXPECT_EQ(log.messages("editor.probe").size(), before);
}

}  // namespace

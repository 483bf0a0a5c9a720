/*
 * Checks the pieces that turn settings and key presses into what a settings page shows. humanise
 * makes a row label from a settings key, and spec_from_qt turns a Qt key press into chord text
 * such as "Ctrl+Alt+K". HotkeyEdit is driven with key events to show that presses reach its spec
 * and text, and SecretEdit is checked for hiding and revealing its value. The names a capture can
 * give are also fed to core::parse_hotkey, so the capturing side and the parsing side have to
 * agree. Tests that build widgets run on the UiTest fixture, while those of plain functions use
 * TEST.
 */
#include "core/hotkey_grammar.h"
#include "core/shipped_settings.h"
#include "support/ui_harness.h"
#include "ui/hotkey_edit.h"
#include "ui/humanise.h"
#include "ui/secret_edit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <optional>

namespace tessal::ui {
namespace {

using SettingsWidgetsTest = test::UiTest;

// Every key of the shipped table, as its row reads on the settings page.
const std::map<QStringView, QStringView>& golden_labels() {
    // Built on the first call and kept for the rest of the run. It must stay one static object,
    // because the caller compares find() from one call with end() from another, and iterators of
    // two different maps cannot be compared. The views point at string literals, which live as
    // long as the program, so the map owns no text. Lookup is case sensitive.
    static const std::map<QStringView, QStringView> table = {
        {u"ActivateTimeout", u"Activate timeout"},
        {u"AdvanceDelay", u"Advance delay"},
        {u"AllowNoTemplate", u"Allow no template"},
        {u"AlwaysOnTop", u"Always on top"},
        {u"ApiKey", u"API key"},
        {u"AppLogDir", u"App log dir"},
        {u"AuditTrail", u"Audit trail"},
        {u"AutoClear", u"Auto clear"},
        {u"AutoInstall", u"Auto install"},
        {u"AutoModality", u"Auto modality"},
        {u"AutoPaste", u"Auto paste"},
        {u"AutoSync", u"Auto sync"},
        {u"AutoSyncIdleWait", u"Auto sync idle wait"},
        {u"AutoSyncMinInterval", u"Auto sync min interval"},
        {u"AutoSyncOnDictationPause", u"Auto sync on dictation pause"},
        {u"AutoSyncOnOpen", u"Auto sync on open"},
        {u"AutoSyncOpenDelay", u"Auto sync open delay"},
        {u"AutoSyncStopDelay", u"Auto sync stop delay"},
        {u"AutoUpdate", u"Auto update"},
        {u"Batch", u"Batch"},
        {u"BmdPromptFile", u"BMD prompt file"},
        {u"BraveFlags", u"Brave flags"},
        {u"BrowserBrave", u"Browser brave"},
        {u"BrowserChrome", u"Browser chrome"},
        {u"BrowserEdge", u"Browser edge"},
        {u"CapsLockMode", u"Caps Lock mode"},
        {u"Capture", u"Capture"},
        {u"CaptureRect", u"Capture rect"},
        {u"Case", u"Case"},
        {u"Chime", u"Chime"},
        {u"ChromeFlags", u"Chrome flags"},
        {u"ClickPoint", u"Click point"},
        {u"ClipboardClearDelay", u"Clipboard clear delay"},
        {u"ClipboardPolicy", u"Clipboard policy"},
        {u"ConfirmAnswer", u"Confirm answer"},
        {u"ControlAutomationId", u"Control automation ID"},
        {u"ControlClass", u"Control class"},
        {u"ControlType", u"Control type"},
        {u"CopyButtonFraction", u"Copy button fraction"},
        {u"CopyChord", u"Copy chord"},
        {u"CtrlZScope", u"Ctrl Z scope"},
        {u"Current", u"Current"},
        {u"DialogWait", u"Dialog wait"},
        {u"Dictation", u"Dictation"},
        {u"DraftKeys", u"Draft keys"},
        {u"EdgeFlags", u"Edge flags"},
        {u"Email", u"Email"},
        {u"EnableCoordinateFallback", u"Enable coordinate fallback"},
        {u"Epic", u"Epic"},
        {u"EpicApprove", u"Epic approve"},
        {u"EpicOpenPdf", u"Epic open PDF"},
        {u"EpicSearch", u"Epic search"},
        {u"ExamNameSource", u"Exam name source"},
        {u"FallbackApiKey", u"Fallback API key"},
        {u"FallbackModel", u"Fallback model"},
        {u"FastClipRead", u"Fast clip read"},
        {u"FirstPageKeys", u"First page keys"},
        {u"Forward", u"Forward"},
        {u"ForwardAlias", u"Forward alias"},
        {u"ForwardFinal", u"Forward final"},
        {u"ForwardWithTemplate", u"Forward with template"},
        {u"Grab", u"Grab"},
        {u"HeaderCrop", u"Header crop"},
        {u"HistoryRect", u"History rect"},
        {u"HistoryTitleFragment", u"History title fragment"},
        {u"ImageTitleFragment", u"Image title fragment"},
        {u"ImpaxProcess", u"Impax process"},
        {u"ImpressionList", u"Impression list"},
        {u"InputPricePerM", u"Input price per M"},
        {u"Integrate", u"Integrate"},
        {u"IntegrateLeadingBlankLines", u"Integrate leading blank lines"},
        {u"IntegratePhrase", u"Integrate phrase"},
        {u"IntelliSpaceProcess", u"IntelliSpace process"},
        {u"JpegQuality", u"Jpeg quality"},
        {u"KeepTailPattern", u"Keep tail pattern"},
        {u"LegacyImportDone", u"Legacy import done"},
        {u"LocalDevOrigins", u"Local dev origins"},
        {u"ManifestUrl", u"Manifest URL"},
        {u"MaxCaptures", u"Max captures"},
        {u"MaxImages", u"Max images"},
        {u"MaxOutputTokens", u"Max output tokens"},
        {u"MaxPages", u"Max pages"},
        {u"MaxSide", u"Max side"},
        {u"MediaResolution", u"Media resolution"},
        {u"Mode", u"Mode"},
        {u"Model", u"Model"},
        {u"MonitorsOff", u"Monitors off"},
        {u"MultiPage", u"Multi page"},
        {u"Names", u"Names"},
        {u"NextKeys", u"Next keys"},
        {u"NextKeysGap", u"Next keys gap"},
        {u"Opaque", u"Opaque"},
        {u"OtherNextCaseKeys", u"Other next case keys"},
        {u"OtherProcess", u"Other process"},
        {u"OtherTitles", u"Other titles"},
        {u"OutputPricePerM", u"Output price per M"},
        {u"PacsArrow", u"PACS arrow"},
        {u"PacsCtrlAltK", u"PACS Ctrl Alt K"},
        {u"PacsCtrlK", u"PACS Ctrl K"},
        {u"PacsLogDir", u"PACS log dir"},
        {u"PacsMeasure", u"PACS measure"},
        {u"PacsWindow1", u"PACS window 1"},
        {u"PacsWindow2", u"PACS window 2"},
        {u"PacsWindow3", u"PACS window 3"},
        {u"PageDelay", u"Page delay"},
        {u"PasteChord", u"Paste chord"},
        {u"Processes", u"Processes"},
        {u"PromptFile", u"Prompt file"},
        {u"PsDeleteWord", u"PS delete word"},
        {u"PsEndOfLine", u"PS end of line"},
        {u"PsNextField", u"PS next field"},
        {u"PsOneLogDir", u"PS One log dir"},
        {u"PsPrevField", u"PS prev field"},
        {u"PsRecordToggle", u"PS record toggle"},
        {u"PsSign", u"PS sign"},
        {u"PsSignAdvance", u"PS sign advance"},
        {u"PsSignRouter", u"PS sign router"},
        {u"PsTab", u"PS tab"},
        {u"PsUndo", u"PS undo"},
        {u"QGendaPassword", u"QGenda password"},
        {u"ReadMode", u"Read mode"},
        {u"RemoteViewers", u"Remote viewers"},
        {u"Repaste", u"Repaste"},
        {u"Reverse", u"Reverse"},
        {u"ReverseAnyway", u"Reverse anyway"},
        {u"ReverseImpression", u"Reverse impression"},
        {u"ReverseMode", u"Reverse mode"},
        {u"RewindNotches", u"Rewind notches"},
        {u"RoundTrip", u"Round trip"},
        {u"SaveAnswer", u"Save answer"},
        {u"ScanTitle", u"Scan title"},
        {u"ScrubOverlay", u"Scrub overlay"},
        {u"SectraNextCaseKeys", u"Sectra next case keys"},
        {u"SectraProcess", u"Sectra process"},
        {u"SectraReadyTimeoutMs", u"Sectra ready timeout ms"},
        {u"SectraSendsAfterActivate", u"Sectra sends after activate"},
        {u"SectraSettleMs", u"Sectra settle ms"},
        {u"SectraTitles", u"Sectra titles"},
        {u"SelectAllChord", u"Select all chord"},
        {u"Send", u"Send"},
        {u"Settle", u"Settle"},
        {u"ShowDashboardOnStart", u"Show dashboard on start"},
        {u"ShowWidgetOnStart", u"Show widget on start"},
        {u"Site1", u"Site 1"},
        {u"Site2", u"Site 2"},
        {u"SitePassword", u"Site password"},
        {u"SiteToggle", u"Site toggle"},
        {u"SkipKeys", u"Skip keys"},
        {u"SkipWrongStudy", u"Skip wrong study"},
        {u"Source", u"Source"},
        {u"SourceFallbackForeground", u"Source fallback foreground"},
        {u"StartMinimized", u"Start minimized"},
        {u"StartWithWindows", u"Start with windows"},
        {u"StatusFile", u"Status file"},
        {u"SyncPort", u"Sync port"},
        {u"SyncServer", u"Sync server"},
        {u"Theme", u"Theme"},
        {u"ThinkingLevel", u"Thinking level"},
        {u"Title", u"Title"},
        {u"TitleFragment", u"Title fragment"},
        {u"TitleFragments", u"Title fragments"},
        {u"Transparent", u"Transparent"},
        {u"TriggerKey", u"Trigger key"},
        {u"TriggerKeyFinal", u"Trigger key final"},
        {u"TriggerKeyTemplate", u"Trigger key template"},
        {u"Type", u"Type"},
        {u"Url", u"URL"},
        {u"Utilities", u"Utilities"},
        {u"Wait", u"Wait"},
        {u"WindowInfo", u"Window info"},
        {u"WindowMinutes", u"Window minutes"},
        {u"WorkUrls", u"Work URLs"},
        {u"XrPromptFile", u"Xr prompt file"},
    };
    return table;
}

// The walk goes from the shipped table to the golden map, so a key added to core::DEFAULTS also
// needs a row in golden_labels. The labels are written out by hand there instead of being derived,
// so a change to the word rules in humanise shows up as a mismatch for each key it touches.
TEST(Humanise, EveryShippedKeyReadsAsItsGoldenLabel) {
    int keys = 0;
    for (const core::ShippedSection& section : core::DEFAULTS) {
        for (const core::ShippedKey& k : section.keys) {
            // The length is passed explicitly, so the text need not end in a null character. The
            // QString copy is a named local because find() takes a view of it, and that view has
            // to stay valid during the lookup.
            const QString key = QString::fromUtf16(k.key.data(), static_cast<qsizetype>(k.key.size()));
            auto it = golden_labels().find(key);
            // A missing row has to end the test here, since the next check dereferences the
            // iterator and end() must not be dereferenced. A wrong label only records a failure,
            // so one run lists the wrong labels up to the first missing row.
            ASSERT_NE(it, golden_labels().end()) << key.toStdString() << " has no golden label";
            EXPECT_EQ(humanise(key), it->second.toString()) << key.toStdString();
            ++keys;
        }
    }
    // Guards against a loop that checks nothing: with an empty shipped table the checks above
    // would all be skipped and the test would pass. It is a floor and not an exact count, so
    // adding keys does not break it. A key found in two sections counts twice.
    EXPECT_GT(keys, 150);
}

// Edge cases apart from the shipped table. "XR" comes out as an ordinary word, "Xr", so a key in
// capitals is not kept as an acronym just for that. In "CSVExport" the run of capitals ends before
// the one that starts "Export", giving "CSV export". "Orbell" and "Tessal" keep their capitals in
// mid-label, and "Urls" becomes "URLs". A key with no words in it, "__", is returned as it is
// instead of as an empty label.
TEST(Humanise, SpecialWordsAcronymsAndKeysWithoutWords) {
    EXPECT_EQ(humanise(u"XR"), QStringLiteral("Xr"));
    EXPECT_EQ(humanise(u"CSVExport"), QStringLiteral("CSV export"));
    EXPECT_EQ(humanise(u"OrbellTessalUrls"), QStringLiteral("Orbell Tessal URLs"));
    EXPECT_EQ(humanise(u"__"), QStringLiteral("__"));
}

// One key press and what should come of it. The chord has three outcomes: nullopt means the press
// gives no chord, an empty string means the chord is cleared, and other text is the chord itself.
// The first two must stay distinct, and std::optional keeps them so: nullopt does not compare
// equal to an optional holding an empty QString.
struct Press {
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<QString> chord;
};

// The same Qt key code can mean two physical keys, and only KeypadModifier tells them apart: Key_5
// gives "Numpad5" with it and "5" without. Keypad Enter is the exception and shares the name
// "Enter". A modifier pressed alone gives nullopt, as does key code 0. Qt reports Shift+Tab as
// Key_Backtab, which has to come back as "Shift+Tab". The last row fixes the order of modifiers in
// the text: Win, Ctrl, Alt, Shift, whatever the order of the flags.
TEST(SpecFromQt, KeysModifiersAndTheKeypad) {
    const Press cases[] = {
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
        {0, Qt::NoModifier, std::nullopt},
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("Ctrl+Alt+K")},
        {Qt::Key_5, Qt::KeypadModifier, QStringLiteral("Numpad5")},
        {Qt::Key_5, Qt::NoModifier, QStringLiteral("5")},
        {Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("NumpadSubtract")},
        {Qt::Key_Minus, Qt::NoModifier, QStringLiteral("Minus")},
        {Qt::Key_Period, Qt::KeypadModifier, QStringLiteral("NumpadDecimal")},
        {Qt::Key_Slash, Qt::KeypadModifier | Qt::ControlModifier, QStringLiteral("Ctrl+NumpadDivide")},
        {Qt::Key_Backspace, Qt::NoModifier, QString()},
        // Shift+8 and Shift+= are reported as the symbols they type: not the keypad's keys.
        {Qt::Key_Asterisk, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Plus, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("NumpadMultiply")},
        {Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, QStringLiteral("Ctrl+NumpadAdd")},
        {Qt::Key_Exclam, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_F24, Qt::NoModifier, QStringLiteral("F24")},
        {Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("Shift+Tab")},
        {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("Enter")},
        {Qt::Key_Menu, Qt::NoModifier, QStringLiteral("Apps")},
        {Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ControlModifier,
         QStringLiteral("Win+Ctrl+Alt+Shift+A")},
    };
    for (const Press& p : cases) {
        EXPECT_EQ(spec_from_qt(p.key, p.mods), p.chord) << "key " << p.key << " mods " << p.mods.toInt();
    }
}

// A chord captured by the edit box is of use only if the hotkey parser accepts its text. A name
// added to QT_KEY_NAMES that the grammar does not know fails here, before a user can pick a key
// that cannot be parsed.
TEST(SpecFromQt, EveryCapturedNameParsesByTheHotkeyGrammar) {
    for (const auto& [code, name] : QT_KEY_NAMES) {
        EXPECT_TRUE(core::parse_hotkey(name).has_value()) << name.toString().toStdString();
        // Tried again behind a modifier, since a name has to parse as the last part of a chord as
        // well as alone.
        EXPECT_TRUE(core::parse_hotkey(QStringLiteral("Ctrl+") + name.toString()).has_value()) << name.toString().toStdString();
    }
    // Keypad and function key names are checked by sample: Numpad0 stands for the digits, F24 for
    // the function keys.
    for (const QString& extra : {QStringLiteral("NumpadSubtract"), QStringLiteral("NumpadDecimal"),
                                QStringLiteral("NumpadDivide"), QStringLiteral("Numpad0"), QStringLiteral("F24")}) {
        EXPECT_TRUE(core::parse_hotkey(extra).has_value()) << extra.toStdString();
    }
}

// Windows names Ctrl+Shift+1 by the "!" it would type; the physical key is in
// the native virtual key. Where the native key only echoes the key code (X11
// key symbols), nothing changes.
TEST(SpecFromQt, AShiftedSymbolIsReadFromItsNativeVirtualKey) {
    // Like Press, with the native virtual key added.
    struct NativePress {
        int key;
        Qt::KeyboardModifiers mods;
        quint32 vk;
        std::optional<QString> chord;
    };
    // For the digits the virtual key equals the character code, so Key_Exclam with 0x31 reads as
    // "1" and gives "Ctrl+Shift+1". Shift stays in the chord because the physical key is named,
    // not the symbol. The last two rows must give nothing: a native key of 0 carries no
    // information, and one equal to the Qt code is only an echo. That echo is 0x21 for "!", which
    // as a Windows virtual key would be Page Up, so reading it would capture a key nobody pressed.
    const NativePress cases[] = {
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 0x31, QStringLiteral("Ctrl+Shift+1")},
        {Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, 0x33, QStringLiteral("Ctrl+Shift+3")},
        {Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier, 0x34, QStringLiteral("Ctrl+Shift+4")},
        {Qt::Key_Asterisk, Qt::ControlModifier | Qt::ShiftModifier, 0x38, QStringLiteral("Ctrl+Shift+8")},
        {Qt::Key_ParenLeft, Qt::ControlModifier | Qt::ShiftModifier, 0x39, QStringLiteral("Ctrl+Shift+9")},
        {Qt::Key_Underscore, Qt::AltModifier | Qt::ShiftModifier, 0xBD, QStringLiteral("Alt+Shift+Minus")},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, 0xC0, QStringLiteral("Shift+Backtick")},
        {Qt::Key_Exclam, Qt::ShiftModifier, Qt::Key_Exclam, std::nullopt},
        {Qt::Key_Exclam, Qt::ShiftModifier, 0, std::nullopt},
    };
    for (const NativePress& p : cases) {
        EXPECT_EQ(spec_from_qt(p.key, p.mods, {}, p.vk), p.chord) << "key " << p.key << " vk " << p.vk;
    }
}

// Takes the same case through the widget, to show that HotkeyEdit hands the event's native virtual
// key on to the conversion.
TEST_F(SettingsWidgetsTest, HotkeyEditReadsCtrlShiftDigitsByTheirPhysicalKey) {
    HotkeyEdit edit;
    // The event is built by hand because QTest::keyClick has no parameter for native codes. The
    // three numbers after the modifiers are the native scan code, virtual key and modifiers, and
    // 0x31 is the one that matters here.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 0x02, 0x31, 0,
                    QStringLiteral("!"));
    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine,
    // and the widget needs neither focus nor a visible window.
    QCoreApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.spec(), QStringLiteral("Ctrl+Shift+1"));
    // The event also carries the text "!", which must not end up typed in the box.
    EXPECT_EQ(edit.text(), QStringLiteral("Ctrl+Shift+1"));
}

TEST_F(SettingsWidgetsTest, HotkeyEditLetsTabMoveTheFocusAndEscRestoresTheChordFromBeforeTheClick) {
    QWidget window;
    // Both edits are children of the window, which deletes them. Their order of creation is also
    // the tab order, so Tab goes from edit to next.
    auto* edit = new HotkeyEdit(QStringLiteral("Ctrl+Alt+F"), &window);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A widget has focus only while its window is active, so the test waits for exposure and then
    // activation before calling setFocus. These are ASSERTs because the focus checks further down
    // would mean nothing without them.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("press keys… (Backspace clears, Esc cancels)"));
    // The spy starts after the edit has gained focus, so the counts below cover key handling and
    // later focus changes only.
    QSignalSpy changed(edit, &HotkeyEdit::specChanged);
    QTest::keyClick(edit, Qt::Key_Control, Qt::ControlModifier);
    // A modifier on its own is the start of a chord, not a chord, so nothing is announced.
    EXPECT_EQ(changed.count(), 0);
    // Tabbing through the form moves on and leaves the chord alone.
    QTest::keyClick(edit, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(edit->spec(), QStringLiteral("Ctrl+Alt+F"));
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->spec(), QStringLiteral("Ctrl+Alt+F"));
    // Still zero after leaving and coming back: gaining or losing focus does not announce a
    // change.
    EXPECT_EQ(changed.count(), 0);
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(edit->spec(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(edit->text(), QStringLiteral("Ctrl+Alt+K"));
    QTest::keyClick(edit, Qt::Key_Escape);
    // Escape goes back to the chord held when the edit last gained focus, here "Ctrl+Alt+F",
    // although "Ctrl+Alt+K" had already been taken as the spec. It also gives up the focus, which
    // brings the short placeholder back.
    EXPECT_EQ(edit->spec(), QStringLiteral("Ctrl+Alt+F"));
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("press keys…"));
    // Escape dropped the focus, so it is taken again before the next key. Backspace is not
    // captured as a key: it clears the chord.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->spec(), QString());
    EXPECT_EQ(edit->text(), QString());
    // The signal's first argument is the new spec, so clearing is announced with an empty string.
    EXPECT_EQ(changed.last().at(0).toString(), QString());
}

// The button's text names what the next click will do, not the present state: "Reveal" while the
// value is hidden, "Hide" while it shows. Clicking changes only how the line edit displays its
// text.
TEST_F(SettingsWidgetsTest, SecretEditShowsDotsUntilReveal) {
    SecretEdit secret(QStringLiteral("canary-7f3a"));
    EXPECT_EQ(secret.line_edit()->echoMode(), QLineEdit::Password);
    EXPECT_NE(secret.line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    EXPECT_EQ(secret.reveal_button()->text(), QStringLiteral("Reveal"));
    secret.reveal_button()->click();
    EXPECT_EQ(secret.line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    EXPECT_EQ(secret.reveal_button()->text(), QStringLiteral("Hide"));
    secret.reveal_button()->click();
    EXPECT_EQ(secret.line_edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret.reveal_button()->text(), QStringLiteral("Reveal"));
    secret.setText(QStringLiteral("other"));
    // Read while the value is hidden, so text() must return the real value and not the dots on
    // display.
    EXPECT_EQ(secret.text(), QStringLiteral("other"));
}

}  // namespace
}  // namespace tessal::ui

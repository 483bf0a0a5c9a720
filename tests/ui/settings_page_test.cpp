/*
 * Drives a settings form over a simulated desktop and checks what reaches the widgets, the ini
 * file, the registry and the action handlers. A typical test seeds a UiRig with ini text, takes a
 * UiContext from it, puts handlers into context.actions, builds a SettingsPage, edits its fields
 * and calls save(). What was written is then judged through a second core::Config loaded from the
 * same path, or through the raw file text, so a value held just in memory cannot pass. Tests that
 * depend on the edition construct a BoundEnvironment before the rig and the page, and keep it
 * alive until the test ends. The hotkey tests also press chords on the simulated desktop and watch
 * whether the registered callback or the editor in front receives them.
 */
#include "ui/pages/settings_page.h"

#include "core/config.h"
#include "core/install.h"
#include "core/shipped_settings.h"
#include "features/editions/module_settings.h"
#include "platform/sim/environments.h"
#include "platform/sim/registry.h"
#include "support/bound_environment.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/detect_answer.h"
#include "ui/editor_tool_dialogs.h"
#include "ui/hotkey_edit.h"
#include "ui/secret_edit.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "support/qt_eventually.h"
#include "support/sim_keyboard.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace tessal::ui {
namespace {

using SettingsPageTest = test::UiTest;

// Opens without text mode, so the \r\n line ends survive and can be matched literally. A file that
// cannot be opened gives a null string, in which nothing is found: a check that some text is
// present then fails, but a check that it is absent passes, so such a check needs other proof that
// the file exists.
QString read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Hands back the whole style sheet of the label, not a parsed colour. Callers look for the text of
// a theme token in it, so other style rules on the label do not disturb the check.
QString colour_of(const QLabel* label) { return label->styleSheet(); }

// A build that carries every module an edition may ship.
constexpr features::BuiltModules ALL_MODULES{.tarvik = true, .autosync = true, .browser_login = true};

// The rows a user should find: the shipped table less what the edition leaves
// out, the switches of [HotkeyGroups] and the two keys with their own place.
std::set<core::SectionKey> expected_rows() {
    // Takes no edition as a parameter: what is left out comes from core::skipped_sections() and
    // core::skipped_keys(), so callers bind the edition first and call this while it is still
    // bound. The result is an ordered set, which makes it comparable with the page's keys whatever
    // order the page lays them out in.
    std::set<core::SectionKey> rows;
    const QSet<QString> sections = core::skipped_sections();
    const QSet<core::SectionKey> keys = core::skipped_keys();
    for (const core::ShippedSection& s : core::DEFAULTS) {
        // The length is passed along with the pointer, so the conversion does not depend on a
        // terminating zero after the name.
        const QString section = QString::fromUtf16(s.name.data(), static_cast<qsizetype>(s.name.size()));
        if (sections.contains(section)) {
            continue;
        }
        for (const core::ShippedKey& k : s.keys) {
            const QString key = QString::fromUtf16(k.key.data(), static_cast<qsizetype>(k.key.size()));
            // A key is skipped by its section and name together, so the same key name in another
            // section still counts as a row.
            if (!keys.contains({section, key})) {
                rows.insert({section, key});
            }
        }
    }
    // Neither key has an ordinary row: StartWithWindows, for one, is reached through
    // start_with_windows_box(). Erasing a key that is not in the set does nothing, so this also
    // holds for an edition that has already skipped them.
    rows.erase({QStringLiteral("General"), QStringLiteral("LegacyImportDone")});
    rows.erase({QStringLiteral("General"), QStringLiteral("StartWithWindows")});
    return rows;
}

// One round of the edition test: the name to bind and the sections that must not appear on the
// page under it. An empty list, as for personal, asks for no absence beyond what expected_rows()
// already implies.
struct Edition {
    std::u16string name;
    QStringList absent;
};

// Runs the whole path once per edition: compare the rows, type a chord, save, read the file back.
// The seeded text holds two comments and a single key, so a save that rebuilt the file from the
// form, rather than changing the one line, would lose the comments or add keys.
TEST_F(SettingsPageTest, EveryEditionShowsItsRowsAndSavesATypedChordWithTheComments) {
    for (const Edition& edition : {Edition{u"personal", {}}, Edition{u"portable", {QStringLiteral("Gemini")}},
                                   Edition{u"hipaa", {"Credentials", "Gemini", "Sites", "Tarvik", "XR", "Browsers"}}}) {
        SCOPED_TRACE(QString::fromStdU16String(edition.name).toStdString());
        test::BoundEnvironment bound(edition.name);
        test::UiRig rig("; my own note\r\n[Hotkeys]\r\n; forward note\r\nForward = Ctrl+Alt+1\r\n");
        UiContext context = rig.context();
        int reloads = 0;
        // Counts the reloads, so the test can tell that a successful save asks for exactly one.
        // Returning std::nullopt is the answer the handlers here give when they accept a request;
        // a handler that refuses returns false, as in the tool test near the end.
        context.actions[QStringLiteral("app.reload")] = [&](const ActionArgs&) -> ActionResult {
            ++reloads;
            return std::nullopt;
        };
        SettingsPage page(context, nullptr, ALL_MODULES);
        test::GrabOnFailure grab(&page);

        std::set<core::SectionKey> shown;
        for (const core::SectionKey& key : page.values().keys()) {
            shown.insert(key);
        }
        // Compares whole sets, so a missing row and a surplus row both fail. A key added to the
        // shipped table is expected here without an edit to the test, unless the edition skips it.
        EXPECT_EQ(shown, expected_rows());
        for (const QString& section : edition.absent) {
            EXPECT_FALSE(page.shown_sections().contains(section)) << section.toStdString();
        }
        EXPECT_TRUE(page.shown_sections().contains(QStringLiteral("Hotkeys")));
        EXPECT_FALSE(page.shown_sections().contains(QStringLiteral("HotkeyGroups")));

        page.show();
        HotkeyEdit* field = page.hotkey_field(QStringLiteral("Forward"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->spec(), QStringLiteral("Ctrl+Alt+1"));
        // The field captures a chord from key events, so it takes the focus first. Ctrl+Alt+Q
        // replaces the loaded Ctrl+Alt+1 as a whole; it is not appended to it.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(page.is_dirty());
        ASSERT_TRUE(page.save()) << page.status_label()->text().toStdString() << page.hotkey_errors().toStdString();
        EXPECT_EQ(reloads, 1);
        EXPECT_FALSE(page.is_dirty());

        // A separate Config reads the path afresh, which proves the chord is on disk and not
        // merely in the rig's own settings object.
        core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
        ASSERT_TRUE(reread.load().ok());
        EXPECT_EQ(reread.get(u"Hotkeys", u"Forward"), QStringLiteral("Ctrl+Alt+Q"));
        // A save writes what was changed here, no other shown key.
        EXPECT_FALSE(reread.has(u"Tessal", u"SyncPort"));
        // The comments are checked in the raw text because they are not values that a Config
        // lookup returns.
        const QString text = read_file(rig.settings_path());
        EXPECT_TRUE(text.contains(QStringLiteral("; my own note")));
        // The changed line is written without blanks round the equals sign: "Forward = Ctrl+Alt+1"
        // becomes "Forward=Ctrl+Alt+Q". The match includes the comment and its line end, so the
        // key must also have kept its place directly below its own note.
        EXPECT_TRUE(text.contains(QStringLiteral("; forward note\r\nForward=Ctrl+Alt+Q"))) << text.left(300).toStdString();
        EXPECT_EQ(page.status_label()->text(), QStringLiteral("Saved. Reloading services…"));
    }
}

// The fields of a module this build lacks would edit nothing: they are left
// out in every edition, and the values the file holds for them stay.
TEST_F(SettingsPageTest, TheFieldsOfModulesThisBuildLacksAreLeftOutAndTheirValuesKept) {
    for (const std::u16string edition : {u"personal", u"portable", u"hipaa"}) {
        SCOPED_TRACE(QString::fromStdU16String(edition).toStdString());
        test::BoundEnvironment bound(edition);
        // Three values that belong to modules the page is told it lacks. They sit in different
        // sections, and [Tessal] is a section that stays on the page, so the test covers whole
        // sections left out as well as single keys.
        test::UiRig rig("[Velox]\r\nDialogWait = 7\r\n[Tessal]\r\nAutoSyncStopDelay = 4\r\n"
                        "[Browsers]\r\nEdgeFlags = --kiosk\r\n");
        UiContext context = rig.context();
        context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
        SettingsPage page(context, nullptr, features::BuiltModules{});
        std::set<core::SectionKey> expected;
        // Starts from the rows of the edition and drops those that
        // features::absent_module_setting() assigns to a missing module. Both filters apply, so a
        // key skipped by the edition does not come back because of the module rule.
        for (const core::SectionKey& row : expected_rows()) {
            if (!features::absent_module_setting(row.first, row.second, features::BuiltModules{})) {
                expected.insert(row);
            }
        }
        std::set<core::SectionKey> shown;
        for (const core::SectionKey& key : page.values().keys()) {
            shown.insert(key);
        }
        EXPECT_EQ(shown, expected);
        // The set above leans on absent_module_setting() itself, so a wrong answer there could
        // agree with the page. The names spelled out here and below do not depend on that function
        // and pin the result for sections, hotkeys and single fields.
        for (const char* section : {"Velox", "BMD", "XR", "Batch", "Tarvik", "Gemini", "Browsers", "QGenda"}) {
            EXPECT_FALSE(page.shown_sections().contains(QString::fromUtf8(section))) << section;
        }
        for (const char* key : {"Capture", "Batch", "BrowserChrome", "BrowserEdge"}) {
            EXPECT_EQ(page.hotkey_field(QString::fromUtf8(key)), nullptr) << key;
        }
        EXPECT_EQ(page.field(QStringLiteral("Tessal"), QStringLiteral("AutoSync")), nullptr);
        EXPECT_EQ(page.field(QStringLiteral("PowerScribe"), QStringLiteral("DraftKeys")), nullptr);
        EXPECT_EQ(page.field(QStringLiteral("Credentials"), QStringLiteral("QGendaPassword")), nullptr);
        // The counterpart of the absences: [Tessal] loses AutoSync but keeps SyncPort, and Hotkeys
        // loses Capture but keeps Forward. A rule that dropped whole sections too eagerly would
        // fail here.
        EXPECT_NE(page.field(QStringLiteral("Tessal"), QStringLiteral("SyncPort")), nullptr);
        EXPECT_NE(page.hotkey_field(QStringLiteral("Forward")), nullptr);
        // Saves with no field edited. The hidden values must come through this untouched, and no
        // default may be added for a key the page does not show.
        ASSERT_TRUE(page.save()) << page.status_label()->text().toStdString();
        core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
        ASSERT_TRUE(reread.load().ok());
        EXPECT_EQ(reread.value(u"Velox", u"DialogWait"), QStringLiteral("7"));
        EXPECT_EQ(reread.value(u"Tessal", u"AutoSyncStopDelay"), QStringLiteral("4"));
        EXPECT_EQ(reread.value(u"Browsers", u"EdgeFlags"), QStringLiteral("--kiosk"));
        EXPECT_FALSE(reread.has(u"Velox", u"MultiPage")) << "no key of a missing module is added";
    }
}

// Looks at a page built from a file with one drop-down value outside its list and one secret, and
// checks the kind of editor, the label and the tooltip of several rows. It then saves without an
// edit to show that the odd value neither blocks the save nor is replaced.
TEST_F(SettingsPageTest, RowsTheirFieldsAndTooltips) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig("[PACS]\r\nType = carestream\r\n[Credentials]\r\nSite1 = canary-7f3a\r\n");
    UiContext context = rig.context();
    SettingsPage page(context);
    // A key in no group sits in the trailing form of the Hotkeys box.
    ASSERT_NE(page.hotkey_field(QStringLiteral("RoundTrip")), nullptr);
    auto* type = qobject_cast<QComboBox*>(page.field(QStringLiteral("PACS"), QStringLiteral("Type")));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->currentText(), QStringLiteral("carestream"));
    EXPECT_EQ(type->count(), 6);
    // The cast yields null for a widget of another class as well as for a missing one, so this
    // checks that the setting is edited by a check box, not just that a field exists.
    EXPECT_NE(qobject_cast<QCheckBox*>(page.field(QStringLiteral("General"), QStringLiteral("StartMinimized"))), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("SyncPort"))), nullptr);
    // The label is the key name in words: ClipboardClearDelay is shown as "Clipboard clear delay",
    // with a capital on the first word only.
    EXPECT_EQ(page.field_label(QStringLiteral("Privacy"), QStringLiteral("ClipboardClearDelay"))->text(),
              QStringLiteral("Clipboard clear delay"));
    // The default is asked from core::edition_default() rather than written out, so the expected
    // text follows the bound edition and a change in the shipped table.
    EXPECT_EQ(page.field_label(QStringLiteral("Tessal"), QStringLiteral("SyncPort"))->toolTip(),
              QStringLiteral("[Tessal] SyncPort\ndefault: ") + core::edition_default(u"Tessal", u"SyncPort"));
    // The local development pages: a switch, off, whose tooltip says what turning it on admits.
    auto* local_pages = qobject_cast<QCheckBox*>(page.field(QStringLiteral("Tessal"), QStringLiteral("LocalDevOrigins")));
    ASSERT_NE(local_pages, nullptr);
    EXPECT_FALSE(local_pages->isChecked());
    EXPECT_EQ(page.field_label(QStringLiteral("Tessal"), QStringLiteral("LocalDevOrigins"))->toolTip(),
              QStringLiteral("On: pages served from this computer (localhost or 127.0.0.1, any port) may read the open "
                             "study's accessions from the state feed and post its ready pings, as the Tessal AI site "
                             "may. Only for developing the page; off by default, since any program here can serve "
                             "such a page.\n[Tessal] LocalDevOrigins\ndefault: off"));
    auto* secret = qobject_cast<SecretEdit*>(page.field(QStringLiteral("Credentials"), QStringLiteral("Site1")));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->text(), QStringLiteral("canary-7f3a"));
    // The tooltip of a secret ends in dots where other settings name their default, so hovering
    // over the label discloses no value.
    EXPECT_TRUE(page.field_label(QStringLiteral("Credentials"), QStringLiteral("Site1"))->toolTip().endsWith(QStringLiteral("default: •••")));
    // The switch is found by the lower-case group name, while its label is found under the ini key
    // [HotkeyGroups] Dictation; the two spellings are not interchangeable in these calls.
    QCheckBox* dictation = page.group_switch(QStringLiteral("dictation"));
    ASSERT_NE(dictation, nullptr);
    EXPECT_EQ(page.field_label(QStringLiteral("HotkeyGroups"), QStringLiteral("Dictation"))->text(), QStringLiteral("Use these keys"));
    // A drop-down value outside its list is marked and left in the file as written.
    EXPECT_FALSE(page.field_message(QStringLiteral("PACS"), QStringLiteral("Type"))->isHidden());
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    ASSERT_TRUE(page.save());
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    reread.load();
    // "carestream" was there when the page loaded and nobody edited it, so save() succeeded around
    // it and the file still holds it as a refused value. A value typed into the form is treated
    // differently: there an unreadable one stops the save.
    EXPECT_EQ(reread.refused_text(u"PACS", u"Type"), QStringLiteral("carestream"));
}

// A setting with a single choice shows its value without offering a list of
// one: its drop-down is off and its tooltip says why. Every other list still
// opens on its choices and takes a typed value. A value outside the one
// choice, written into the file by hand, is shown and saved as it stands.
TEST_F(SettingsPageTest, ASettingWithOneChoiceIsShownButNotOffered) {
    // The edition and ALL_MODULES are both fixed because the number of drop-downs counted below
    // depends on which rows are shown.
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig("[General]\r\nTheme = light\r\nStartMinimized = on\r\n");
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context, nullptr, ALL_MODULES);
    page.show();
    test::drain_events();

    const core::SectionKey theme_key{QStringLiteral("General"), QStringLiteral("Theme")};
    QStringList lists;
    // Finds the drop-downs by trying the cast on the field of each shown key, so a new one is
    // checked for its choices without being named here. Theme is passed over because it is the
    // exception judged further down.
    for (const core::SectionKey& key : page.values().keys()) {
        auto* combo = qobject_cast<QComboBox*>(page.field(key.first, key.second));
        if (combo == nullptr || key == theme_key) {
            continue;
        }
        lists << key.first + QLatin1Char('/') + key.second;
        EXPECT_TRUE(combo->isEnabled()) << key.second.toStdString();
        EXPECT_TRUE(combo->isEditable()) << key.second.toStdString();
        EXPECT_GE(combo->count(), 2) << key.second.toStdString();
    }
    // Keeps the loop from passing without having met a single drop-down, and its failure text
    // lists those that were found. A setting that gains or loses a list in this edition changes
    // this number.
    EXPECT_EQ(lists.size(), 12) << lists.join(u' ').toStdString();

    auto* theme = qobject_cast<QComboBox*>(page.field(theme_key.first, theme_key.second));
    ASSERT_NE(theme, nullptr);
    EXPECT_FALSE(theme->isEnabled()) << "a list of one offers nothing to choose";
    EXPECT_EQ(theme->currentText(), QStringLiteral("light"));
    EXPECT_EQ(theme->toolTip(), QStringLiteral("Colour theme; dark is the only theme that ships."));
    EXPECT_TRUE(page.field_label(theme_key.first, theme_key.second)
                    ->toolTip()
                    .startsWith(QStringLiteral("Colour theme; dark is the only theme that ships.\n[General] Theme\n")));
    // Aims 8 pixels inside the right edge at half height, where a drop-down would open its list.
    // The box is disabled, so the click must neither open the list nor mark the form as changed.
    QTest::mouseClick(theme, Qt::LeftButton, {}, QPoint(theme->width() - 8, theme->height() / 2));  // its arrow
    EXPECT_FALSE(theme->view()->isVisible()) << "no list opens";
    EXPECT_FALSE(page.is_dirty());

    // A change to another field in the same section, so that this save really writes to [General]
    // while Theme must keep its "light".
    qobject_cast<QCheckBox*>(page.field(QStringLiteral("General"), QStringLiteral("StartMinimized")))->setChecked(false);
    ASSERT_TRUE(page.save()) << page.status_label()->text().toStdString();
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_FALSE(reread.on(u"General", u"StartMinimized"));
    EXPECT_EQ(reread.value(u"General", u"Theme"), QStringLiteral("light"));
}

// Duplicates are judged from the form as it stands, together with the group switches. PsSign and
// PsUndo both load as Ctrl+Alt+9, so the later one, PsUndo, carries the mark and save() is
// refused. Unticking the group takes both out of the check, and ticking it again brings the mark
// back although neither chord was touched.
TEST_F(SettingsPageTest, DuplicatesMarkTheLaterKeyAndAnUntickedGroupDropsItsErrors) {
    test::BoundEnvironment personal(u"personal");
    // The group is switched on in the file, so the test does not depend on whether the edition
    // ships it on.
    test::UiRig rig("[HotkeyGroups]\r\nDictation = on\r\n[Hotkeys]\r\nPsSign = Ctrl+Alt+9\r\nPsUndo = Ctrl+Alt+9\r\n");
    UiContext context = rig.context();
    SettingsPage page(context);
    HotkeyEdit* sign = page.hotkey_field(QStringLiteral("PsSign"));
    HotkeyEdit* undo = page.hotkey_field(QStringLiteral("PsUndo"));
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(page.hotkey_errors(),
              QStringLiteral("PsUndo and PsSign use the same hotkey (Ctrl+Alt+9). Hotkeys must be different."));
    EXPECT_TRUE(undo->property("invalid").toBool());
    EXPECT_FALSE(sign->property("invalid").toBool());
    EXPECT_FALSE(page.save());
    EXPECT_EQ(page.status_label()->text(), QStringLiteral("Fix the hotkey errors before saving."));

    page.group_switch(QStringLiteral("dictation"))->setChecked(false);
    EXPECT_FALSE(sign->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(page.hotkey_errors().isEmpty());
    EXPECT_FALSE(undo->property("invalid").toBool());
    // Forward does not belong to the dictation group, so switching that group off must not disable
    // it.
    EXPECT_TRUE(page.hotkey_field(QStringLiteral("Forward"))->isEnabled());
    page.group_switch(QStringLiteral("dictation"))->setChecked(true);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(undo->property("invalid").toBool());
}

// A chord typed into a field that another field already holds is said under
// the field typed into, whichever of the two comes first on the page; as
// loaded, only the later one carries it.
TEST_F(SettingsPageTest, AClashIsMarkedOnTheFieldJustEdited) {
    // Each row edits one field of a freshly loaded page. PsSign starts at Ctrl+Alt+9 and PsUndo at
    // Ctrl+Alt+8, so there is no clash until the edit makes one.
    test::BoundEnvironment personal(u"personal");
    const QString clash = QStringLiteral("PsUndo and PsSign use the same hotkey (%1). Hotkeys must be different.");
    const struct {
        const char* what;
        const char* field;
        const char* chord;
        // Hotkey name to the message expected below it. A name missing from the map means that its
        // field must be unmarked and its message hidden.
        std::map<QString, QString> shown;
    } rows[] = {
        {"the earlier field takes the later's chord", "PsSign", "Ctrl+Alt+8",
         {{"PsSign", clash.arg(QStringLiteral("Ctrl+Alt+8"))}, {"PsUndo", clash.arg(QStringLiteral("Ctrl+Alt+8"))}}},
        {"the later field takes the earlier's chord", "PsUndo", "Ctrl+Alt+9",
         {{"PsUndo", clash.arg(QStringLiteral("Ctrl+Alt+9"))}}},
        {"an edit that clashes with nothing", "PsSign", "Ctrl+Alt+7", {}},
    };
    // The rig and the page are built anew for each row, so a chord set by one row cannot cause or
    // hide a clash in the next. In the first row PsSign moves to 8 and both fields are marked,
    // PsSign as the edited one and PsUndo as the later one. In the second PsUndo moves to 9 and is
    // both at once, so it alone is marked. In the third 7 meets nothing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::UiRig rig("[HotkeyGroups]\r\nDictation = on\r\n[Hotkeys]\r\nPsSign = Ctrl+Alt+9\r\nPsUndo = Ctrl+Alt+8\r\n");
        UiContext context = rig.context();
        SettingsPage page(context);
        page.resize(900, 700);
        page.show();
        // isVisible() is true only when the window and the parents in between are shown, so the
        // page has to be on screen before the messages can be judged by it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // A clash already present at load would make the later marks prove nothing about the edit.
        ASSERT_TRUE(page.hotkey_errors().isEmpty());
        page.hotkey_field(QString::fromLatin1(row.field))->set_spec(QString::fromLatin1(row.chord));
        test::drain_events();
        for (const char* key : {"PsSign", "PsUndo"}) {
            const QString name = QString::fromLatin1(key);
            const auto want = row.shown.find(name);
            QLabel* message = page.hotkey_message(name);
            // Mark and message are checked together: a field flagged without a reason below it
            // fails, and so does a reason below a field that is not flagged.
            EXPECT_EQ(page.hotkey_field(name)->property("invalid").toBool(), want != row.shown.end()) << key;
            EXPECT_EQ(message->isVisible(), want != row.shown.end()) << key;
            if (want != row.shown.end()) {
                EXPECT_EQ(message->text(), want->second) << key;
            }
        }
    }
}

// A refused chord is said under its own field, where the user looks, not at
// the end of the Hotkeys box; the chords the Hub sends are read from the form
// as it stands, saved or not.
TEST_F(SettingsPageTest, ARefusalIsShownUnderItsOwnFieldAsTheFormStands) {
    // Three kinds of refusal are loaded at once: Forward is a bare editing key, ForwardAlias
    // equals the copy chord the Hub sends, and PsSign and PsUndo are duplicates. The steps then
    // change the form without saving, which shows that the judgement follows the fields and not
    // the file.
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig("[HotkeyGroups]\r\nDictation = on\r\n[Hotkeys]\r\nForward = Delete\r\nForwardAlias = Ctrl+Insert\r\n"
                    "PsSign = Ctrl+Alt+9\r\nPsUndo = Ctrl+Alt+9\r\n[Tessal]\r\nCopyChord = Ctrl+Insert\r\n");
    UiContext context = rig.context();
    SettingsPage page(context);
    test::GrabOnFailure grab(&page);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* copy_chord = qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("CopyChord")));
    ASSERT_NE(copy_chord, nullptr);

    // Collects the messages the user can see, keyed by hotkey name. It asks for a message by the
    // key name of every shown row; rows that are not hotkeys have none and drop out through the
    // null check. Comparing the whole map also catches a message that appears where none is
    // expected.
    const auto shown_messages = [&page] {
        std::map<QString, QString> shown;
        for (const core::SectionKey& key : page.values().keys()) {
            if (QLabel* message = page.hotkey_message(key.second); message != nullptr && message->isVisible()) {
                shown[key.second] = message->text();
            }
        }
        return shown;
    };
    // An action on the form and the messages that must be visible after it. The steps run in order
    // on the same page, so each one starts from the state the one before it left.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::map<QString, QString> shown;
    };
    const Step steps[] = {
        {"as loaded", [] {},
         {{"Forward", "Delete edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
          {"ForwardAlias", "Ctrl+Insert is sent by the Hub itself to select, copy and paste reports. Choose a different hotkey."},
          {"PsUndo", "PsUndo and PsSign use the same hotkey (Ctrl+Alt+9). Hotkeys must be different."}}},
        {"the copy chord moved in the form",
         [&] {
             // QLineEdit::setText() does not emit editingFinished(), so the signal is sent by hand
             // as if the user had left the field. With the copy chord now Ctrl+Alt+9, Ctrl+Insert
             // is free again and ForwardAlias loses its message. PsSign and PsUndo now both
             // collide with the Hub's own chord, and that reason takes the place of the duplicate
             // message on PsUndo.
             copy_chord->setText(QStringLiteral("Ctrl+Alt+9"));
             emit copy_chord->editingFinished();
         },
         {{"Forward", "Delete edits text or moves through it in every program. Choose a key with Ctrl, Alt or Win, or an F key."},
          {"PsSign", "Ctrl+Alt+9 is sent by the Hub itself to select, copy and paste reports. Choose a different hotkey."},
          {"PsUndo", "Ctrl+Alt+9 is sent by the Hub itself to select, copy and paste reports. Choose a different hotkey."}}},
        {"chords mended", [&] {
             // F9, F15 and Ctrl+Z differ from one another and from the copy chord, which is still
             // Ctrl+Alt+9 from the step before, so no message is left.
             page.hotkey_field(QStringLiteral("Forward"))->set_spec(QStringLiteral("F9"));
             page.hotkey_field(QStringLiteral("PsSign"))->set_spec(QStringLiteral("F15"));
             page.hotkey_field(QStringLiteral("PsUndo"))->set_spec(QStringLiteral("Ctrl+Z"));
         },
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        test::drain_events();  // the layout makes room for the messages shown
        // Checked only after the events are drained, because the positions and heights measured
        // below are those of the layout that has made room for the messages.
        EXPECT_EQ(shown_messages(), step.shown);
        for (const auto& [key, text] : step.shown) {
            HotkeyEdit* field = page.hotkey_field(key);
            QLabel* message = page.hotkey_message(key);
            EXPECT_TRUE(field->property("invalid").toBool()) << key.toStdString();
            // Right under the field, in its column.
            const QPoint field_corner = field->mapTo(&page, QPoint(0, field->height()));
            const QPoint message_corner = message->mapTo(&page, QPoint(0, 0));
            // Both corners are mapped into the page first, since the positions of widgets with
            // different parents cannot be compared directly. The message must start in the column
            // of the field and 0 to 12 pixels below its lower edge: with that edge at 200, a top
            // from 200 to 212 passes.
            EXPECT_EQ(message_corner.x(), field_corner.x()) << key.toStdString();
            EXPECT_GE(message_corner.y(), field_corner.y()) << key.toStdString();
            EXPECT_LE(message_corner.y(), field_corner.y() + 12) << key.toStdString();
            // No blank band below the text before the next row.
            EXPECT_EQ(message->height(), message->heightForWidth(message->width())) << key.toStdString();
        }
    }
    EXPECT_FALSE(page.hotkey_field(QStringLiteral("Forward"))->property("invalid").toBool());
    EXPECT_TRUE(page.hotkey_errors().isEmpty());
}

// While a hotkey field has the focus, the chords the program registered
// reach the focused program instead of their actions, so pressing a
// registered chord in the field captures it; every way the field lets go of
// the focus gives the hotkeys back.
TEST_F(SettingsPageTest, AFocusedHotkeyFieldSuspendsTheHotkeysUntilItLetsGo) {
    // What can follow a release. FocusBack means the page is still there and the field can take
    // the focus once more; Gone means the page was hidden, closed or destroyed and the round ends.
    enum class After { FocusBack, Gone };
    struct Release {
        const char* how;
        // Receives the owning pointer by reference, so that one of the releases can destroy the
        // page itself.
        std::function<void(std::unique_ptr<SettingsPage>&, QLineEdit&)> act;
        After after;
    };
    const Release releases[] = {
        {"the focus moves on", [](auto&, QLineEdit& other) { other.setFocus(); }, After::FocusBack},
        {"the window is hidden", [](auto& page, QLineEdit&) { page->hide(); }, After::Gone},
        {"the window closes", [](auto& page, QLineEdit&) { page->close(); }, After::Gone},
        {"the page is destroyed", [](auto& page, QLineEdit&) { page.reset(); }, After::Gone},
    };
    // Each way of letting go runs against its own rig, page and counter, so the counts start from
    // zero and a hold left over by one release cannot affect the next.
    for (const Release& release : releases) {
        SCOPED_TRACE(release.how);
        test::UiRig rig;
        const auto editor = test::launch_editor_in_front(rig.desk);
        // Atomic because the callback may run on the hotkey thread while the test reads the
        // counter on its own.
        std::atomic<int> runs{0};
        ASSERT_TRUE(rig.hotkeys.register_hotkey(QStringLiteral("tessal.forward"), QStringLiteral("Ctrl+Alt+K"),
                                                [&runs] { ++runs; }));
        // 17 and 18 are the Windows virtual-key codes of Ctrl and Alt, so this is the Ctrl+Alt+K
        // registered above. It goes through the simulated desktop and not through Qt, as a
        // system-wide hotkey would.
        const auto press = [&rig] { test::press_chord(rig.desk, {17, 18}, 'K'); };
        UiContext context = rig.context();
        auto page = std::make_unique<SettingsPage>(context);
        // The order matters: a widget gets the focus only in an active window, and a window can be
        // active only once it is on screen. The ASSERT macros leave just this lambda when they
        // fail, which is why the callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test
        // as well.
        const auto focus_in = [&page](QWidget* widget) {
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            page->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
            widget->setFocus();
            ASSERT_TRUE(widget->hasFocus());
        };
        auto* other = qobject_cast<QLineEdit*>(page->field(QStringLiteral("Tessal"), QStringLiteral("SyncPort")));
        ASSERT_NE(other, nullptr);
        HotkeyEdit* field = page->hotkey_field(QStringLiteral("Forward"));
        ASSERT_NO_FATAL_FAILURE(focus_in(field));

        press();
        // The simulated editor records what reaches it. With the hotkeys suspended, the
        // registration does not swallow the chord, so it arrives there.
        EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Alt+K}") << "the chord passes to the program in front";
        // Proving that something did not happen needs a point by which it would have happened.
        // This call goes through the hotkey thread and back, so a callback set off by the press
        // has had its turn before the counter is read as 0.
        rig.hotkeys.set_group_enabled(QStringLiteral("zz-settle"), true);  // a round trip through the hotkey thread
        EXPECT_EQ(runs.load(), 0);

        // After the release that destroys the page, field and other point to deleted widgets. The
        // FocusBack branch below is the only later use of field, and that release keeps the page
        // alive.
        release.act(page, *other);
        press();
        // The callback runs asynchronously, so the count is awaited for up to two seconds instead
        // of being read at once.
        ASSERT_EVENTUALLY_EQ(runs.load(), 1, 2000);
        // Still a single chord in the editor: the second press went to the registered action and
        // did not reach the program in front as well.
        EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Alt+K}") << "the registration takes the chord again";
        if (release.after == After::FocusBack) {
            // Coming back to the field suspends them again.
            ASSERT_NO_FATAL_FAILURE(focus_in(field));
            press();
            EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Alt+K}{Ctrl+Alt+K}");
            EXPECT_EQ(runs.load(), 1);
        }
    }
}

// The hold lasts only while the user can type into the field: a window of
// ours in front of it, or a focus-in that reaches it once hidden (a late
// event on a busy machine), leaves the hotkeys working.
TEST_F(SettingsPageTest, AFieldInTheBackgroundOrHiddenHoldsNoHotkeys) {
    // Goes through three states with one registered chord: field focused in the active window,
    // window active no longer, page hidden. The first press must reach the editor and the next two
    // must run the action, so the counter goes 0, 1, 2 while the editor's text stays at one chord.
    test::UiRig rig;
    const auto editor = test::launch_editor_in_front(rig.desk);
    std::atomic<int> runs{0};
    ASSERT_TRUE(rig.hotkeys.register_hotkey(QStringLiteral("tessal.forward"), QStringLiteral("Ctrl+Alt+K"),
                                            [&runs] { ++runs; }));
    // Every press ends with the round trip through the hotkey thread, so the check for zero runs
    // below is made after the press has been dealt with.
    const auto press = [&rig] {
        test::press_chord(rig.desk, {17, 18}, 'K');
        rig.hotkeys.set_group_enabled(QStringLiteral("zz-settle"), true);  // a round trip through the hotkey thread
    };
    UiContext context = rig.context();
    SettingsPage page(context);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    HotkeyEdit* field = page.hotkey_field(QStringLiteral("Forward"));
    field->setFocus();
    press();
    EXPECT_EQ(runs.load(), 0) << "held while the field is in front";

    // A second top-level window of the same process. Activating it takes the settings window out
    // of the foreground although the program itself has not been left.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    press();
    ASSERT_EVENTUALLY_EQ(runs.load(), 1, 2000);  // the settings window went to the background

    page.hide();
    // Builds the late event by hand. sendEvent() delivers it straight to the field and returns
    // when it has been handled, so the field sees a focus-in while its page is hidden, without any
    // wait for the window system.
    QFocusEvent late(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(field, &late);
    press();
    ASSERT_EVENTUALLY_EQ(runs.load(), 2, 2000);  // a focus-in on the hidden field took no hold
    // The one chord here comes from the first press; the two later ones were taken by the
    // registration.
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Alt+K}");
}

// Moving from one hotkey field to the next never makes the hotkeys live in between.
TEST_F(SettingsPageTest, TheHotkeysStaySuspendedFromOneHotkeyFieldToTheNext) {
    // Declared ahead of the rig and the page, so it captures from before they start and is
    // destroyed after them.
    test::LogCapture log;
    test::UiRig rig;
    const auto editor = test::launch_editor_in_front(rig.desk);
    std::atomic<int> runs{0};
    ASSERT_TRUE(rig.hotkeys.register_hotkey(QStringLiteral("tessal.forward"), QStringLiteral("Ctrl+Alt+K"),
                                            [&runs] { ++runs; }));
    UiContext context = rig.context();
    SettingsPage page(context);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.hotkey_field(QStringLiteral("Forward"))->setFocus();
    // The focus leaves Forward and enters Reverse in one call. Releasing on the first event and
    // holding again on the second would open a gap in which a chord could fire its action.
    page.hotkey_field(QStringLiteral("Reverse"))->setFocus();
    // Lets work queued by the focus change run before the chord is pressed, so a resume that was
    // merely postponed would show up as well.
    QCoreApplication::processEvents();
    test::press_chord(rig.desk, {17, 18}, 'K');
    rig.hotkeys.set_group_enabled(QStringLiteral("zz-settle"), true);  // a round trip through the hotkey thread
    EXPECT_EQ(rig.desk.typed_text(editor), u"{Ctrl+Alt+K}");
    EXPECT_EQ(runs.load(), 0);
    // The press above is made after the move has ended, so it cannot tell whether the hotkeys were
    // live for a moment in between. The log can, because a resume leaves a line there.
    EXPECT_FALSE(log.contains(QStringLiteral("hotkeys resumed"))) << log.lines().join(u'\n').toStdString();
}

// A validator that throws must count as an error and not as a clean result. The page turns the
// exception into one error line made of a fixed prefix and the exception's text, and that line
// blocks save() before anything is written or reloaded.
TEST_F(SettingsPageTest, AThrowingValidatorBlocksSaveWithItsErrorLine) {
    test::UiRig rig;
    UiContext context = rig.context();
    int reloads = 0;
    context.actions[QStringLiteral("app.reload")] = [&](const ActionArgs&) -> ActionResult {
        ++reloads;
        return std::nullopt;
    };
    SettingsPage page(context);
    page.set_validator([](const std::vector<std::pair<QString, QString>>&) -> QStringList {
        throw std::runtime_error("grammar table missing");
    });
    EXPECT_EQ(page.hotkey_errors(), QStringLiteral("validator unavailable: grammar table missing"));
    EXPECT_FALSE(page.save());
    EXPECT_EQ(reloads, 0);
    // Passes when the file does not exist and also when it exists without the key, since either
    // shows that the save wrote no settings.
    EXPECT_FALSE(QFile::exists(rig.settings_path()) && read_file(rig.settings_path()).contains(QStringLiteral("SyncPort")));
}

// Runs the same tick and save twice, once with a writable Run key and once with a key that refuses
// writes. The box, the file and the registry must agree afterwards in both rounds, and the save
// itself succeeds in both.
TEST_F(SettingsPageTest, TheRunValueIsWrittenOrARefusalShowsTheRegistryStateAndStillSaves) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "written");
        test::UiRig rig;
        // Makes the running program the installed copy. From any other path the page declines to
        // set the sign-in start, as the next test shows, and the registry write under test would
        // not be tried.
        rig.desk.scripted_environment().set_executable_path(
            core::installed_exe(rig.desk.os().environment()).toStdU16String());
        if (refused) {
            // Refuses writes to the current user's Run key alone, so the page can still read it to
            // find the state in force.
            rig.desk.registry().refuse_writes(platform::RegistryHive::current_user, std::u16string(core::RUN_KEY));
        }
        UiContext context = rig.context();
        int reloads = 0;
        context.actions[QStringLiteral("app.reload")] = [&](const ActionArgs&) -> ActionResult {
            ++reloads;
            return std::nullopt;
        };
        SettingsPage page(context);
        ASSERT_FALSE(page.start_with_windows_box()->isChecked());
        page.start_with_windows_box()->setChecked(true);
        ASSERT_TRUE(page.save());
        // On a refusal the tick is taken back, because the box shows what the registry holds and
        // not what was asked for.
        EXPECT_EQ(page.start_with_windows_box()->isChecked(), !refused);
        EXPECT_EQ(core::read_start_with_windows(rig.desk.os()), !refused);
        EXPECT_EQ(page.status_label()->text(),
                  refused ? QStringLiteral("Saved, but 'Start with Windows' could not be written to the registry (HKCU "
                                           "Run key). Reloading services…")
                          : QStringLiteral("Saved. Reloading services…"));
        // A save that succeeded in part is shown in the error colour, so the status stands out
        // although save() returned true.
        EXPECT_TRUE(colour_of(page.status_label()).contains(token(refused ? u"ERR" : u"OK")));
        core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
        reread.load();
        // The file follows the registry too: after a refusal it says "off" although the user
        // ticked the box, so the two do not contradict each other on the next start.
        EXPECT_EQ(reread.get(u"General", u"StartWithWindows"), refused ? QStringLiteral("off") : QStringLiteral("on"));
        // The other settings were saved either way, so the services are reloaded once in both
        // rounds.
        EXPECT_EQ(reloads, 1);
    }
}

// Only the installed copy points the sign-in start at itself: a Save from a
// copy in Downloads leaves the Run value as it was, whether the box was
// touched or not, and says why when it was.
TEST_F(SettingsPageTest, ACopyOutsideTheInstallFolderNeverRewritesTheRunValue) {
    test::UiRig rig;
    platform::sim::ScriptedEnvironment& env = rig.desk.scripted_environment();
    const QString installed = core::installed_exe(rig.desk.os().environment());
    // Puts a genuine Run value for the installed copy in place before the page exists. Its exact
    // command is kept in before, so a rewrite with the same on state but another path would be
    // noticed.
    ASSERT_TRUE(core::write_start_with_windows(rig.desk.os(), true, core::startup_command(rig.desk.os().environment(), installed)));
    const QString before = core::read_start_command(rig.desk.os());
    // From here on the program appears to run from outside the install folder. The page is built
    // after this, and its box is still ticked because it reads the Run value, which has not
    // changed.
    env.set_executable_path(u"/home/rad/Downloads/TessalHub.exe");
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context);
    ASSERT_TRUE(page.start_with_windows_box()->isChecked());
    qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("TitleFragment")))
        ->setText(QStringLiteral("Tessal Work"));
    ASSERT_TRUE(page.save());
    EXPECT_EQ(core::read_start_command(rig.desk.os()), before) << "an untouched box writes nothing";
    EXPECT_EQ(page.status_label()->text(), QStringLiteral("Saved. Reloading services…"));

    // Now the box is touched. The save succeeds for the rest of the form, but the registry is left
    // alone, the box returns to ticked and the status gives the reason.
    page.start_with_windows_box()->setChecked(false);
    ASSERT_TRUE(page.save());
    EXPECT_EQ(core::read_start_command(rig.desk.os()), before);
    EXPECT_TRUE(page.start_with_windows_box()->isChecked()) << "the box shows the Run value in force";
    EXPECT_EQ(page.status_label()->text(),
              QStringLiteral("Saved, but 'Start with Windows' is set only by the installed copy of Tessal Hub; this copy "
                             "runs from outside its install folder. Reloading services…"));
}

// Services must not reload when the settings did not reach the disk, since they would start again
// from something other than what the form shows. The write is made to fail by putting a folder at
// the file's path after the page has loaded.
TEST_F(SettingsPageTest, AnUnwritableFileIsReportedAndNothingReloads) {
    test::UiRig rig("[General]\r\nStartMinimized = on\r\n");
    UiContext context = rig.context();
    int reloads = 0;
    context.actions[QStringLiteral("app.reload")] = [&](const ActionArgs&) -> ActionResult {
        ++reloads;
        return std::nullopt;
    };
    SettingsPage page(context);
    // The file's place is taken by a folder: it can be neither read nor replaced.
    ASSERT_TRUE(QFile::remove(rig.settings_path()));
    // Creates a folder with the very name of the settings file. This gets in the way of a write
    // without relying on file permissions, which may not bind the account that runs the tests.
    ASSERT_TRUE(QDir().mkpath(rig.settings_path()));
    EXPECT_FALSE(page.save());
    EXPECT_TRUE(page.status_label()->text().startsWith(QStringLiteral("Could not save settings: ")))
        << page.status_label()->text().toStdString();
    EXPECT_TRUE(colour_of(page.status_label()).contains(token(u"ERR")));
    EXPECT_EQ(reloads, 0);
}

// Names in [Sites] is split at the comma, which gives a credential row for "North" and one for
// "A=B". The second cannot be a key in an ini file, where the first equals sign ends the key:
// "A=B=pw" would read as key A. The save must go on for the rest and name the row it left out.
TEST_F(SettingsPageTest, ASiteNameTheFileCannotHoldIsNotCountedAsSaved) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig("[Sites]\r\nNames = North, A=B\r\n");
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    test::LogCapture log;
    SettingsPage page(context);
    ASSERT_NE(page.field(QStringLiteral("Credentials"), QStringLiteral("A=B")), nullptr);
    // The rows changed here are written (and the group switches the file
    // lacks, pinned as shown) but the one the file cannot hold.
    qobject_cast<SecretEdit*>(page.field(QStringLiteral("Credentials"), QStringLiteral("North")))
        ->setText(QStringLiteral("pw-north"));
    qobject_cast<SecretEdit*>(page.field(QStringLiteral("Credentials"), QStringLiteral("A=B")))
        ->setText(QStringLiteral("pw-ab"));
    // Works out the number the log line must report: one for North, plus one for each of the three
    // group switches that the page shows, as the file has no [HotkeyGroups] section. With all
    // three present that is 1 + 3 = 4. A=B was edited as well but must not be counted.
    int changed = 1;
    for (const char* group : {"dictation", "epic", "utility"}) {
        changed += page.group_switch(QString::fromUtf8(group)) != nullptr ? 1 : 0;
    }
    ASSERT_TRUE(page.save());
    EXPECT_EQ(page.status_label()->text(),
              QStringLiteral("Saved, except [Credentials] A=B, which the settings file cannot hold (rename the site in "
                             "[Sites] Names). Reloading services…"));
    // save() returned true, yet one row was not stored, so the status takes the error colour.
    EXPECT_TRUE(colour_of(page.status_label()).contains(token(u"ERR")));
    EXPECT_TRUE(log.messages(QStringLiteral("ui.settings"))
                    .contains(QStringLiteral("settings saved (%1 value(s) changed)").arg(changed)))
        << log.text().toStdString();
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_TRUE(reread.has(u"Credentials", u"North"));
}

// Values the program would misread are refused beside their fields with the
// reason, and the form saves nothing until they are mended: the file keeps
// every value it had.
TEST_F(SettingsPageTest, ValuesTheProgramWouldMisreadAreRefusedBesideTheirFieldsAndNothingIsSaved) {
    // One good edit is mixed with four bad ones. The save is all or nothing, so the good title
    // must be held back too until the bad values are mended.
    test::UiRig rig("[Tessal]\r\nSyncPort = 8765\r\n[Privacy]\r\nClipboardClearDelay = 20\r\nClipboardPolicy = block\r\n"
                    "[RoundTrip]\r\nWindowMinutes = 10\r\n");
    UiContext context = rig.context();
    int reloads = 0;
    context.actions[QStringLiteral("app.reload")] = [&reloads](const ActionArgs&) -> ActionResult {
        ++reloads;
        return std::nullopt;
    };
    SettingsPage page(context);
    // Short access to a field that is a plain line edit. It gives null for other kinds of widget,
    // so it is used just for settings that have one; the clipboard policy is a drop-down and is
    // reached by its own cast.
    const auto line = [&page](const char* section, const char* key) {
        return qobject_cast<QLineEdit*>(page.field(QString::fromUtf8(section), QString::fromUtf8(key)));
    };
    // Four ways to be unreadable: a fraction where a whole number is due, a number with a unit
    // behind it, a comma as decimal sign, and a word that is not in the list.
    line("Tessal", "SyncPort")->setText(QStringLiteral("8080.5"));
    line("Privacy", "ClipboardClearDelay")->setText(QStringLiteral("20s"));
    line("RoundTrip", "WindowMinutes")->setText(QStringLiteral("0,75"));
    qobject_cast<QComboBox*>(page.field(QStringLiteral("Privacy"), QStringLiteral("ClipboardPolicy")))
        ->setCurrentText(QStringLiteral("blok"));
    line("Tessal", "TitleFragment")->setText(QStringLiteral("Tessal Work"));
    EXPECT_FALSE(page.save());
    EXPECT_EQ(reloads, 0);
    // The message expected beside each bad field. The table is used twice: first to see the
    // messages appear, and after the mending to see the same ones go.
    const struct {
        const char* section;
        const char* key;
        const char* message;
    } refused[] = {
        {"Tessal", "SyncPort", "must be a whole number from 1 to 65535"},
        {"Privacy", "ClipboardClearDelay", "must be a number of seconds from 0 to 86400"},
        {"Privacy", "ClipboardPolicy", "must be one of block, strict, warn"},
        {"RoundTrip", "WindowMinutes", "must be a number of minutes from 1 to 30"},
    };
    for (const auto& r : refused) {
        QLabel* message = page.field_message(QString::fromUtf8(r.section), QString::fromUtf8(r.key));
        ASSERT_NE(message, nullptr) << r.key;
        EXPECT_FALSE(message->isHidden()) << r.key;
        EXPECT_EQ(message->text(), QString::fromUtf8(r.message));
    }
    // A field that was left alone has a message label as well, but it stays hidden, so the marks
    // do not spread to the rest of the section.
    EXPECT_TRUE(page.field_message(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"))->isHidden());
    EXPECT_TRUE(colour_of(page.status_label()).contains(token(u"ERR")));
    // The title was valid by itself. Its absence from the file shows that nothing was written, and
    // the old port and policy read back below confirm that the file is there and intact.
    EXPECT_FALSE(read_file(rig.settings_path()).contains(QStringLiteral("Tessal Work"))) << "nothing is saved";
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Tessal", u"SyncPort"), QStringLiteral("8765"));
    EXPECT_EQ(reread.value(u"Privacy", u"ClipboardPolicy"), QStringLiteral("block"));

    // Mended, the form saves, and the messages go.
    line("Tessal", "SyncPort")->setText(QStringLiteral("+8080"));
    line("Privacy", "ClipboardClearDelay")->setText(QStringLiteral("2.5"));
    // Unusual spellings that still read as numbers are accepted: 1e1 is 10, which lies within 1 to
    // 30, and the port typed as "+8080" reads back as 8080 below.
    line("RoundTrip", "WindowMinutes")->setText(QStringLiteral("1e1"));
    qobject_cast<QComboBox*>(page.field(QStringLiteral("Privacy"), QStringLiteral("ClipboardPolicy")))
        ->setCurrentText(QStringLiteral("Strict"));
    EXPECT_TRUE(page.save());
    EXPECT_EQ(reloads, 1);
    for (const auto& r : refused) {
        EXPECT_TRUE(page.field_message(QString::fromUtf8(r.section), QString::fromUtf8(r.key))->isHidden()) << r.key;
    }
    // Loads the same Config object again, which picks up the file as the second save left it.
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Tessal", u"TitleFragment"), QStringLiteral("Tessal Work"));
    EXPECT_EQ(reread.number(u"Tessal", u"SyncPort"), 8080.0);
}

// The page shows each field through the setting rule: a blank switch shows
// the Secure edition's "on" that runs, a refused value shows as the file
// holds it, marked beside its field. A save of another field writes neither,
// so the protections stay on and the warning about the refused value stays.
TEST_F(SettingsPageTest, BlankSwitchesShowTheValueInForceAndARefusedValueStaysAsWritten) {
    // Bound to hipaa, where both switches are on by default, so a blank value read as "off" would
    // be seen at once as an unticked box.
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig("[Privacy]\r\nAuditTrail =\r\nClipboardClearDelay = 15 s\r\n[Update]\r\nAutoUpdate =\r\n"
                    "[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context);
    // Section and key are packed into one string with a slash and split here, which gives where[0]
    // as the section and where[1] as the key.
    for (const char* key : {"Privacy/AuditTrail", "Update/AutoUpdate"}) {
        const QStringList where = QString::fromUtf8(key).split(u'/');
        auto* box = qobject_cast<QCheckBox*>(page.field(where[0], where[1]));
        ASSERT_NE(box, nullptr) << key;
        EXPECT_TRUE(box->isChecked()) << key << ": the edition's default is in force";
    }
    auto* delay = qobject_cast<QLineEdit*>(page.field(QStringLiteral("Privacy"), QStringLiteral("ClipboardClearDelay")));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->text(), QStringLiteral("15 s"));
    QLabel* mark = page.field_message(QStringLiteral("Privacy"), QStringLiteral("ClipboardClearDelay"));
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(mark->text(), QStringLiteral("must be a number of seconds from 0 to 86400"));
    // Showing a default for a blank switch, or a refused value with its mark, is not an edit. If
    // it made the form dirty, a save would write values the user never chose.
    EXPECT_FALSE(page.is_dirty());

    qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("TitleFragment")))
        ->setText(QStringLiteral("Tessal Work"));
    // The refused "15 s" is still in its field, yet the save goes through, because a value that
    // stands as it was loaded does not block the others.
    ASSERT_TRUE(page.save()) << page.status_label()->text().toStdString();
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Tessal", u"TitleFragment"), QStringLiteral("Tessal Work"));
    EXPECT_TRUE(reread.on(u"Privacy", u"AuditTrail"));
    EXPECT_TRUE(reread.on(u"Update", u"AutoUpdate"));
    EXPECT_EQ(reread.refused_text(u"Privacy", u"ClipboardClearDelay"), QStringLiteral("15 s"))
        << "the refused value is left for the user to mend";
    // Just the delay counts as refused. The two blank switches are read as unset, which leaves the
    // default in force without a warning.
    EXPECT_EQ(reread.refused_values().size(), 1);

    // Changed by the user, the field is judged and saved like any other.
    delay->setText(QStringLiteral("25"));
    // The field now differs from what was loaded, so it is judged and written. The new value
    // replaces the refused one in the file, and the list of refused values becomes empty.
    ASSERT_TRUE(page.save());
    ASSERT_TRUE(reread.load().ok());
    EXPECT_EQ(reread.value(u"Privacy", u"ClipboardClearDelay"), QStringLiteral("25"));
    EXPECT_TRUE(reread.refused_values().isEmpty());
}

// A Secure switch whose word the load refused keeps its protection on: the
// page shows it on, marked with the word in the file, and a save of another
// field leaves that word for the user to mend. Switched by hand, the mark goes
// and the new value is saved.
TEST_F(SettingsPageTest, ARefusedSecureSwitchShowsTheValueInForceMarkedWithTheFilesWord) {
    // A check box cannot show a word such as "onn" the way a line edit shows "15 s", so the
    // message has to carry both the word in the file and the state that is in effect.
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig("[Privacy]\r\nAuditTrail = onn\r\n[Update]\r\nAutoUpdate = of\r\n"
                    "[Tessal]\r\nTitleFragment = Tessal AI\r\n");
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context);
    const struct {
        const char* section;
        const char* key;
        const char* mark;
    } rows[] = {
        {"Privacy", "AuditTrail", "\"onn\" in TessalHub.ini is refused (must be on or off); on is in effect"},
        {"Update", "AutoUpdate", "\"of\" in TessalHub.ini is refused (must be on or off); on is in effect"},
    };
    for (const auto& r : rows) {
        auto* box = qobject_cast<QCheckBox*>(page.field(QString::fromUtf8(r.section), QString::fromUtf8(r.key)));
        ASSERT_NE(box, nullptr) << r.key;
        EXPECT_TRUE(box->isChecked()) << r.key << ": the protection is on";
        QLabel* mark = page.field_message(QString::fromUtf8(r.section), QString::fromUtf8(r.key));
        ASSERT_NE(mark, nullptr) << r.key;
        EXPECT_FALSE(mark->isHidden()) << r.key;
        EXPECT_EQ(mark->text(), QString::fromUtf8(r.mark));
    }
    // Box and file differ here from the start, on against "onn", and that alone must not count as
    // a change by the user.
    EXPECT_FALSE(page.is_dirty());
    qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("TitleFragment")))
        ->setText(QStringLiteral("Tessal Work"));
    ASSERT_TRUE(page.save()) << page.status_label()->text().toStdString();
    // The raw lines still have their blanks round the equals sign, while a line that save() writes
    // has none. So this proves that the two lines were left alone and not written again with the
    // same word.
    EXPECT_TRUE(read_file(rig.settings_path()).contains(QStringLiteral("AuditTrail = onn")));
    EXPECT_TRUE(read_file(rig.settings_path()).contains(QStringLiteral("AutoUpdate = of")));

    auto* audit = qobject_cast<QCheckBox*>(page.field(QStringLiteral("Privacy"), QStringLiteral("AuditTrail")));
    audit->setChecked(false);
    // The mark goes as soon as the box is switched, before the save, because the word in the file
    // no longer decides what will be stored.
    EXPECT_TRUE(page.field_message(QStringLiteral("Privacy"), QStringLiteral("AuditTrail"))->isHidden());
    ASSERT_TRUE(page.save());
    core::Config reread(rig.settings_path(), rig.desk.os().data_protection());
    ASSERT_TRUE(reread.load().ok());
    // Off is stored even though the edition's default is on: the default fills in for blank and
    // refused words, but a clear choice by the user wins.
    EXPECT_FALSE(reread.on(u"Privacy", u"AuditTrail"));
    // AutoUpdate was never touched, so its refused word has outlasted both saves.
    EXPECT_EQ(reread.refused_text(u"Update", u"AutoUpdate"), QStringLiteral("of"));
}

// Needs no page and no fixture, since it calls core::read_setting() directly. It pins the limits
// of each rule, so a change of range shows up here apart from the form.
TEST(SettingRefusal, AcceptsWhatTheReadersReadAndRefusesTheRest) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool refused;
    };
    // Each range is tried on both sides of its edge: port 65535 passes and 65536 does not, a delay
    // of 86400 passes and 100000 does not. Zero is a valid delay but not a valid port. An empty
    // port is accepted, " Strict " passes despite its blanks and capital, and numbers too large
    // for the range, such as 1e308, are refused like any other. TitleFragment stands for free
    // text.
    const Case cases[] = {
        {"Tessal", "SyncPort", "17870", false},  {"Tessal", "SyncPort", "65535", false},
        {"Tessal", "SyncPort", "65536", true},   {"Tessal", "SyncPort", "0", true},
        {"Tessal", "SyncPort", "", false},        {"Tessal", "SyncPort", "80.5", true},
        {"Privacy", "ClipboardClearDelay", "0", false},   {"Privacy", "ClipboardClearDelay", "2.5", false},
        {"Privacy", "ClipboardClearDelay", "inf", true},  {"Privacy", "ClipboardClearDelay", "-1", true},
        {"Privacy", "ClipboardClearDelay", "20s", true},  {"Privacy", "ClipboardClearDelay", "86400", false},
        {"Privacy", "ClipboardClearDelay", "100000", true}, {"Privacy", "ClipboardClearDelay", "1e6", true},
        {"Privacy", "ClipboardClearDelay", "1e308", true}, {"Tessal", "SyncPort", "99999999999999999999", true},
        {"Tessal", "SyncPort", "-17870", true},          {"Privacy", "ClipboardPolicy", " Strict ", false},
        {"Privacy", "ClipboardPolicy", "blok", true},     {"Tessal", "TitleFragment", "anything", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!core::read_setting(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)).ok(),
                  c.refused)
            << c.section << " " << c.key << " " << c.value;
    }
}

// Follows one recognisable secret from typing through save and reload to the reveal, then searches
// the places it could have leaked to. The log is captured from before the page is built, so lines
// written while it loads are covered too.
TEST_F(SettingsPageTest, ASecretNeverReachesALogLineTheStatusOrTheFileInClear) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig;
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    test::LogCapture log;
    SettingsPage page(context);
    auto* secret = qobject_cast<SecretEdit*>(page.field(QStringLiteral("Credentials"), QStringLiteral("Site2")));
    ASSERT_NE(secret, nullptr);
    secret->setText(QStringLiteral("canary-7f3a"));
    // text() gives the real value and displayText() what is drawn on screen, so this compares the
    // masked form and not the content.
    EXPECT_NE(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    ASSERT_TRUE(page.save());
    // Reading the file back into the form shows that the stored secret can be recovered, which a
    // file that simply lacked the value could not do. It also gives weight to the last check,
    // since read_file() would return an empty text for a missing file.
    page.reload_from_disk();
    EXPECT_EQ(secret->text(), QStringLiteral("canary-7f3a"));
    EXPECT_NE(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    secret->reveal_button()->click();
    EXPECT_EQ(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    // Searches for the first part of the secret rather than the whole, so a shortened or cut-off
    // copy would be found as well.
    EXPECT_FALSE(log.contains(QStringLiteral("canary")));
    EXPECT_FALSE(page.status_label()->text().contains(QStringLiteral("canary")));
    EXPECT_FALSE(read_file(rig.settings_path()).contains(QStringLiteral("canary")));
}

// In the narrowest window the header's controls wrap to a second row, and
// each stays whole: "Start with Windows" keeps the height of its text.
TEST_F(SettingsPageTest, TheHeaderControlsStayWholeAtTheMinimumWindow) {
    for (const char16_t* edition : {u"personal", u"hipaa"}) {
        SCOPED_TRACE(QString::fromUtf16(edition).toStdString());
        test::BoundEnvironment bound(edition);
        test::UiRig rig;
        UiContext context = rig.context();
        SettingsPage page(context);
        // Gives 732 x 508 pixels, which leaves the rest of the smallest window to what surrounds
        // the page.
        page.resize(900 - 168, 560 - 52);  // the page's share of a 900 x 560 window
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        test::drain_events();
        QCheckBox* start = page.start_with_windows_box();
        ASSERT_NE(start, nullptr);
        // The widget's own size does not tell whether a parent cuts part of it off. The visible
        // region is what remains after such clipping, so both are held against the size hint.
        const QRect seen = start->visibleRegion().boundingRect();
        EXPECT_GE(start->height(), start->sizeHint().height());
        EXPECT_GE(seen.height(), start->sizeHint().height()) << "seen " << seen.height() << " of " << start->height();
        EXPECT_GE(seen.width(), start->sizeHint().width());
    }
}

// A secret revealed to type it is masked again by Save and when the page is
// left.
TEST_F(SettingsPageTest, ARevealedSecretIsMaskedAgainOnSaveAndWhenThePageIsLeft) {
    // Covers the two moments at which a revealed secret must be hidden again without a click: a
    // successful save and the hiding of the page.
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig;
    UiContext context = rig.context();
    context.actions[QStringLiteral("app.reload")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    SettingsPage page(context);
    page.resize(1000, 700);
    page.show();
    auto* secret = qobject_cast<SecretEdit*>(page.field(QStringLiteral("Credentials"), QStringLiteral("Site2")));
    ASSERT_NE(secret, nullptr);
    secret->setText(QStringLiteral("canary-7f3a"));
    secret->reveal_button()->click();
    // The secret must really be readable at this point; otherwise the masked text after the save
    // would prove nothing. The same check is repeated before the page is hidden.
    ASSERT_EQ(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    ASSERT_TRUE(page.save());
    EXPECT_NE(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a")) << "after Save";
    // The button has to return to its first caption together with the masking, or the next click
    // would do the opposite of what it says.
    EXPECT_EQ(secret->reveal_button()->text(), QStringLiteral("Reveal"));
    secret->reveal_button()->click();
    ASSERT_EQ(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a"));
    page.hide();  // another page shown in its place
    EXPECT_NE(secret->line_edit()->displayText(), QStringLiteral("canary-7f3a")) << "after leaving the page";
    EXPECT_EQ(secret->reveal_button()->text(), QStringLiteral("Reveal"));
}

// Separates the two ways of taking in the settings. sync_from_cfg() yields to unsaved edits and
// merely tells the user, while reload_from_disk() is the explicit request that throws them away.
// Nothing is saved in between, so the port goes from 9000 back to the 8765 of the file.
TEST_F(SettingsPageTest, AReloadElsewhereKeepsUnsavedEditsUntilReload) {
    test::UiRig rig("[Tessal]\r\nSyncPort = 8765\r\n");
    UiContext context = rig.context();
    SettingsPage page(context);
    auto* port = qobject_cast<QLineEdit*>(page.field(QStringLiteral("Tessal"), QStringLiteral("SyncPort")));
    ASSERT_NE(port, nullptr);
    port->setText(QStringLiteral("9000"));
    page.sync_from_cfg();
    EXPECT_EQ(port->text(), QStringLiteral("9000"));
    EXPECT_EQ(page.status_label()->text(),
              QStringLiteral("Settings file reloaded; this form has unsaved edits (press Reload to discard them)."));
    page.reload_from_disk();
    EXPECT_EQ(port->text(), QStringLiteral("8765"));
    EXPECT_EQ(page.status_label()->text(), QStringLiteral("Reloaded from disk."));
    EXPECT_FALSE(page.is_dirty());
}

TEST_F(SettingsPageTest, AnImportFromDownloadsFillsTheFormUnsaved) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig;
    QTemporaryDir home;
    // The search for old files starts from the simulated home folder. A temporary one keeps the
    // test away from real files of whoever runs it, and it is empty for the first import, which
    // must find nothing.
    rig.desk.scripted_environment().set_home_dir(home.path().toStdU16String());
    UiContext context = rig.context();
    SettingsPage page(context);
    page.import_legacy();
    EXPECT_EQ(page.status_label()->text(), QStringLiteral("No legacy settings found (Tarvik.ini / TessalBridge.ini)."));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
    QFile old(home.filePath(QStringLiteral("Downloads/TessalBridge.ini")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[Hotkeys]\nForward = F9\n");
    // Closing flushes the text to disk; the import opens the file by itself and could otherwise
    // find it empty.
    old.close();
    page.import_legacy();
    EXPECT_EQ(page.status_label()->text(),
              QStringLiteral("Imported 1 value(s): TessalBridge.ini: [Hotkeys] Forward — press Save to keep them."));
    EXPECT_EQ(page.hotkey_field(QStringLiteral("Forward"))->spec(), QStringLiteral("F9"));
    // The import ends in the form. The page is dirty and the settings file does not hold the new
    // chord until the user presses Save.
    EXPECT_TRUE(page.is_dirty());
    EXPECT_FALSE(QFile::exists(rig.settings_path()) && read_file(rig.settings_path()).contains(QStringLiteral("F9")));
}

// An old chord no hotkey may take stays behind, and the status says which
// and why, next to what was imported.
TEST_F(SettingsPageTest, AnImportSaysWhichChordsItLeftBehind) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig;
    QTemporaryDir home;
    rig.desk.scripted_environment().set_home_dir(home.path().toStdU16String());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
    QFile old(home.filePath(QStringLiteral("Downloads/TessalBridge.ini")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // One chord that may be a hotkey and one that may not: Delete alone edits text. They show that
    // the import decides key by key and does not drop the whole file over a single bad line.
    old.write("[Hotkeys]\nForward = F9\nReverse = Delete\n");
    old.close();
    UiContext context = rig.context();
    SettingsPage page(context);
    page.import_legacy();
    EXPECT_EQ(page.status_label()->text(),
              QStringLiteral("Imported 1 value(s): TessalBridge.ini: [Hotkeys] Forward — press Save to keep them. Not "
                             "imported: TessalBridge.ini: [Hotkeys] Reverse (Delete edits text or moves through it in "
                             "every program. Choose a key with Ctrl, Alt or Win, or an F key)."));
    EXPECT_TRUE(colour_of(page.status_label()).contains(token(u"ERR")));
    // Reverse keeps its default, so the refused chord never entered the form, and no hotkey error
    // is left that would block a later save.
    EXPECT_EQ(page.hotkey_field(QStringLiteral("Reverse"))->spec(), core::edition_default(u"Hotkeys", u"Reverse"));
    EXPECT_TRUE(page.hotkey_errors().isEmpty());
}

TEST_F(SettingsPageTest, DetectFromAWorkerFillsTheDictationFieldsUnsaved) {
    test::UiRig rig;
    UiContext context = rig.context();
    // Keeps the callback of the request, so the test can answer when it chooses and from the
    // thread it chooses.
    std::function<void(QVariant)> done;
    context.actions[QStringLiteral("editor.detect")] = [&](const ActionArgs& args) -> ActionResult {
        done = args.done;
        return std::nullopt;
    };
    SettingsPage page(context);
    ASSERT_TRUE(page.tool_button(QStringLiteral("Detect my editor"))->isEnabled());
    // The context is given a handler for editor.detect but none for the setup check, and the
    // button without one stays disabled.
    EXPECT_FALSE(page.tool_button(QStringLiteral("Check my setup"))->isEnabled());
    page.tool_button(QStringLiteral("Detect my editor"))->click();
    EXPECT_EQ(page.tool_status_label()->text(), QStringLiteral("Waiting for you to click into your report editor..."));
    ASSERT_NE(page.countdown(), nullptr);
    // The countdown gives the user time to click into the editor before the detection starts. Five
    // ticks by hand run it out without waiting in real time, and the request must have arrived by
    // then.
    for (int i = 0; i < 5; ++i) {
        page.countdown()->tick();
    }
    ASSERT_TRUE(done);
    // Answers from another thread, as a real tool would, while the fields belong to the UI thread.
    // The status is therefore awaited, which lets the event loop hand the answer over.
    std::thread worker([&] {
        done(QVariant::fromValue(features::DetectResult{
            .ok = true,
            .message = QStringLiteral("Bound: notepad.exe, Edit control."),
            .values = {{QStringLiteral("Source"), QStringLiteral("Custom")},
                       {QStringLiteral("ControlClass"), QStringLiteral("Edit")}}}));
    });
    worker.join();
    ASSERT_EVENTUALLY_EQ(page.tool_status_label()->text(), QStringLiteral("Bound: notepad.exe, Edit control."), 2000);
    EXPECT_EQ(page.dictation_form_values().value(QStringLiteral("Source")), QStringLiteral("Custom"));
    EXPECT_EQ(page.dictation_form_values().value(QStringLiteral("ControlClass")), QStringLiteral("Edit"));
    EXPECT_TRUE(page.is_dirty());
    // The detected values are in the form but not in the settings object, so leaving without Save
    // would change nothing.
    EXPECT_FALSE(rig.config.has(u"Dictation", u"ControlClass"));
}

TEST_F(SettingsPageTest, TestReadSendsTheUnsavedFormAndJudgesTheAnswer) {
    test::UiRig rig;
    UiContext context = rig.context();
    QMap<QString, QString> form;
    context.actions[QStringLiteral("editor.detect")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
    context.actions[QStringLiteral("editor.test_read")] = [&](const ActionArgs& args) -> ActionResult {
        // Copies the form sent along with the request. It must hold the drop-down value chosen a
        // moment ago, which lets a user try a setting before saving it.
        form = args.form;
        // Answers at once on the UI thread, before the handler has returned, so the page has to
        // cope with an answer that overtakes the end of its own request.
        args.done(QStringLiteral("No editor found."));
        return std::nullopt;
    };
    SettingsPage page(context);
    qobject_cast<QComboBox*>(page.field(QStringLiteral("Dictation"), QStringLiteral("ReadMode")))->setCurrentText(QStringLiteral("uia"));
    page.tool_button(QStringLiteral("Test read"))->click();
    EXPECT_EQ(form.value(QStringLiteral("ReadMode")), QStringLiteral("uia"));
    ASSERT_EVENTUALLY_EQ(page.tool_status_label()->text(), QStringLiteral("No editor found."), 2000);
    // The answer is plain text with no success flag, so the page judges the wording: finding no
    // editor is shown in the error colour.
    EXPECT_TRUE(colour_of(page.tool_status_label()).contains(token(u"ERR")));
}

// A tool the runner refuses says so at once; one that failed on the worker
// says why; either way the next press runs and shows its answer.
TEST_F(SettingsPageTest, ARefusedOrFailedToolSaysWhyAtOnceAndRunsAgainOnTheNextPress) {
    // Describes one tool button: its caption, the action it asks for, whether a countdown comes
    // before the request, the value a good run answers with and the status text that must result.
    struct Tool {
        const char* button;
        const char* action;
        bool countdown;
        QVariant answer;
        QString shown;
    };
    const std::vector<Tool> tools = {
        {"Detect my editor", "editor.detect", true,
         QVariant::fromValue(features::DetectResult{.ok = true, .message = QStringLiteral("Bound: notepad.exe."), .values = {}}),
         QStringLiteral("Bound: notepad.exe.")},
        {"Test read", "editor.test_read", false, QStringLiteral("Found 12 characters."),
         QStringLiteral("Found 12 characters.")},
        {"Probe editor", "editor.probe", true, QStringList{QStringLiteral("Document")},
         QStringLiteral("Editor probe done; the lines are also in the log.")},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.button);
        test::UiRig rig;
        UiContext context = rig.context();
        // The handler captures this by reference, so one page can be led through refusal, failure
        // and success by changing it between presses.
        enum class Mode { Refuse, Fail, Answer } mode = Mode::Refuse;
        context.actions[QStringLiteral("editor.detect")] = [](const ActionArgs&) -> ActionResult { return std::nullopt; };
        // For the detect tool this replaces the plain handler set on the line above, as both use
        // the same key in the map.
        context.actions[QString::fromUtf8(tool.action)] = [&](const ActionArgs& args) -> ActionResult {
            if (mode == Mode::Refuse) {
                return false;  // and done never comes
            }
            const QVariant result =
                mode == Mode::Fail ? QVariant::fromValue(ActionFailure{QStringLiteral("Failed: no editor window")})
                                   : tool.answer;
            // The answer comes from a separate thread, and the join makes sure it has been given
            // before the handler returns. The callback and the result are captured by copy, so the
            // thread does not depend on the arguments of the request.
            std::thread([done = args.done, result] { done(result); }).join();
            return std::nullopt;
        };
        SettingsPage page(context);
        // Brings a tool to the point where its action is asked for: the click is enough for a tool
        // without a countdown, while the others need the five ticks as well.
        const auto press = [&] {
            page.tool_button(QString::fromUtf8(tool.button))->click();
            if (tool.countdown) {
                ASSERT_NE(page.countdown(), nullptr);
                for (int i = 0; i < 5; ++i) {
                    page.countdown()->tick();
                }
            }
        };
        press();
        // Read without waiting, because no answer will ever come after a refusal. A page that
        // waited for done would stay on its waiting text.
        EXPECT_EQ(page.tool_status_label()->text(), QString::fromUtf16(TOOL_BUSY_TEXT)) << "at once";
        EXPECT_TRUE(colour_of(page.tool_status_label()).contains(token(u"ERR")));
        mode = Mode::Fail;
        // That this press reaches the handler at all shows that the refusal did not leave the tool
        // locked as still running.
        press();
        ASSERT_EVENTUALLY_EQ(page.tool_status_label()->text(), QStringLiteral("Failed: no editor window"), 2000);
        EXPECT_TRUE(colour_of(page.tool_status_label()).contains(token(u"ERR")));
        EXPECT_TRUE(page.findChildren<ProbeDialog*>().isEmpty()) << "a failed probe opens no empty list";
        mode = Mode::Answer;
        EXPECT_TRUE(page.tool_button(QString::fromUtf8(tool.button))->isEnabled());
        press();
        ASSERT_EVENTUALLY_EQ(page.tool_status_label()->text(), tool.shown, 2000);
        // A good probe opens a dialog that belongs to the page. It is closed and its events are
        // drained while page and context still exist, so nothing pending is carried into the next
        // tool's round.
        for (ProbeDialog* dialog : page.findChildren<ProbeDialog*>()) {
            dialog->close();
        }
        test::drain_events();
    }
}

}  // namespace
}  // namespace tessal::ui

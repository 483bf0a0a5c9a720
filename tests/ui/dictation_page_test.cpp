/*
 * Checks which cards, captions and switches DictationPage shows for an edition, a set of built
 * modules and a configuration, and that its buttons reach the right action. Each test sets up the
 * edition and the rig's configuration first, then the context's actions, and builds the page last,
 * since the page reads them during construction. Site tests add a real DictationActions over a
 * JSON file, so a choice runs from the button through the dict.site.set action into the store.
 * Layout tests show the page and wait for its events before they compare card positions.
 */
#include "ui/pages/dictation_page.h"

#include "core/log.h"
#include "features/dictation/dictation_actions.h"
#include "features/dictation/json_state_store.h"
#include "support/bound_environment.h"
#include "support/ui_harness.h"
#include "support/ui_rig.h"
#include "ui/pages/settings_page.h"
#include "ui/switch.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QLabel>
#include <QPushButton>

namespace tessal::ui {
namespace {

using DictationPageTest = test::UiTest;

// Real dictation actions over the rig's simulated services, with the report source fixed to
// sectra. The state file lies in the rig's directory, so the rig must outlive this object.
struct Dictation {
    explicit Dictation(test::UiRig& rig)
        : store(std::make_shared<features::JsonStateStore>(rig.dir.filePath(QStringLiteral("dictation.json")))),
          actions(rig.config, rig.toasts.notifier(), rig.jobs, [] { return QStringLiteral("sectra"); }, store,
                  features::DictationServices{rig.desk.os(), rig.windows, rig.input, rig.clipboard}) {}
    // Declared before actions because members are initialised in declaration order and actions is
    // constructed from store. Swapped, actions would be given a pointer that is not constructed
    // yet.
    std::shared_ptr<features::JsonStateStore> store;
    features::DictationActions actions;
};

// Follows one click to its end: the page runs dict.site.set with the site's name, set_site stores
// it, and both the checked button and the state file show the new site.
TEST_F(DictationPageTest, ClickingASiteSelectsThatSite) {
    test::BoundEnvironment personal(u"personal");  // sites ship with the login feature
    // The order of Names is the order of the buttons, and with no choice made yet the first name,
    // Alpha, is checked.
    test::UiRig rig("[Sites]\r\nNames = Alpha, Bravo, Charlie\r\n");
    Dictation dictation(rig);
    UiContext context = rig.context();
    context.dictation = &dictation.actions;
    context.actions[QStringLiteral("dict.site.set")] = [&](const ActionArgs& args) -> ActionResult {
        dictation.actions.set_site(args.text);
        return std::nullopt;
    };
    DictationPage page(context);
    EXPECT_EQ(page.site_buttons(), (QStringList{"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(page.checked_site(), QStringLiteral("Alpha"));
    page.click_site(QStringLiteral("Charlie"));
    EXPECT_EQ(page.checked_site(), QStringLiteral("Charlie"));
    // Reading the file back proves that the choice was saved and not just displayed. The match
    // includes the blank after the colon, so the file's formatting counts too.
    QFile file(dictation.store->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"site\": \"Charlie\""));
}

// The keyboard reaches every site, not just the checked one, and Space
// picks the site Tab reached.
TEST_F(DictationPageTest, TheKeyboardReachesAndPicksEverySite) {
    test::BoundEnvironment personal(u"personal");
    test::UiRig rig("[Sites]\r\nNames = Alpha, Bravo, Charlie\r\n");
    Dictation dictation(rig);
    UiContext context = rig.context();
    context.dictation = &dictation.actions;
    context.actions[QStringLiteral("dict.site.set")] = [&](const ActionArgs& args) -> ActionResult {
        dictation.actions.set_site(args.text);
        return std::nullopt;
    };
    DictationPage page(context);
    page.resize(1000, 800);
    page.show();
    // Keyboard focus works only in the active window, so the page is activated and waited for
    // before any key is sent.
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.site_button(QStringLiteral("Alpha"))->setFocus();
    // Qt takes the unchecked buttons of an exclusive group out of the Tab order. These two steps
    // fail if the page leaves that default in place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page.site_button(QStringLiteral("Bravo")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page.site_button(QStringLiteral("Charlie")));
    // Space clicks the focused button, so the choice goes through the same dict.site.set action as
    // a mouse click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(page.checked_site(), QStringLiteral("Charlie"));
    EXPECT_FALSE(page.site_button(QStringLiteral("Alpha"))->isChecked());
}

TEST_F(DictationPageTest, SecureEditionNamesTheReportSourceInsteadOfSites) {
    test::BoundEnvironment secure(u"hipaa");
    test::UiRig rig;
    UiContext context = rig.context();
    DictationPage page(context);
    EXPECT_FALSE(page.has_site_card());
    // Lookups for controls this edition does not have return null, both here and for the login
    // switch below.
    EXPECT_EQ(page.key_button(QStringLiteral("dict.browser.chrome")), nullptr);
    EXPECT_TRUE(page.editor_card_text().startsWith(QStringLiteral("Report source: PowerScribe, else foreground window.")));
    EXPECT_EQ(page.group_switch(QStringLiteral("login")), nullptr);
    // A reload that picks another source reaches the card on the next refresh.
    rig.config.set(QStringLiteral("Dictation"), QStringLiteral("Source"), QStringLiteral("Foreground"));
    // The card's text has to be derived from the configuration again at this point; a source
    // remembered from construction would still name PowerScribe first.
    page.refresh();
    EXPECT_TRUE(page.editor_card_text().startsWith(QStringLiteral("Report source: Foreground window.")))
        << page.editor_card_text().toStdString();
}

namespace {

// The card whose title reads `title`.
QWidget* card_titled(const QWidget& page, const QString& title) {
    // Takes the first label with this exact text that sits directly in a widget named card. A null
    // result means the page has no such card, which callers use as a check in its own right.
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text() == title && label->parentWidget() && label->parentWidget()->objectName() == u"card") {
            return label->parentWidget();
        }
    }
    return nullptr;
}

}  // namespace

// Without the browser card the Secure page leaves no hole: Epic and the window
// utilities share the first row, the hotkey groups take the whole second.
// Its Last actions card says why it stays empty while the Dictation keys are off.
TEST_F(DictationPageTest, TheSecurePageHasNoHoleAndSaysWhyLastActionsIsEmpty) {
    test::BoundEnvironment secure(u"hipaa");
    core::reset_log();  // no dictation line of an earlier test
    // The group is off before the page is built, because the note is already expected on the new
    // page.
    test::UiRig rig("[HotkeyGroups]\r\nDictation = off\r\n");
    UiContext context = rig.context();
    DictationPage page(context);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Card positions mean nothing until the layout has run, which happens while these events are
    // handled.
    test::drain_events();
    QWidget* epic = card_titled(page, QStringLiteral("Epic helpers"));
    QWidget* utilities = card_titled(page, QStringLiteral("Window utilities"));
    QWidget* groups = card_titled(page, QStringLiteral("Hotkey groups"));
    ASSERT_TRUE(epic && utilities && groups);
    // An equal top edge means the same row. The groups card begins at Epic's left edge and ends at
    // the utilities' right edge, so it spans the full width below them.
    EXPECT_EQ(utilities->geometry().top(), epic->geometry().top());
    EXPECT_GT(utilities->geometry().left(), epic->geometry().right());
    EXPECT_GT(groups->geometry().top(), epic->geometry().bottom());
    EXPECT_EQ(groups->geometry().left(), epic->geometry().left());
    EXPECT_EQ(groups->geometry().right(), utilities->geometry().right());

    // The note belongs to an empty feed, so the feed must be empty before its text is checked.
    ASSERT_TRUE(page.feed().isEmpty());
    EXPECT_TRUE(page.feed_note().startsWith(QStringLiteral("The Dictation keys are off")));
    page.append_log_line(QStringLiteral("2026-12-15 08:00:01 dictation: F1 -> Epic: open pdf"));
    EXPECT_EQ(page.feed_note(), QString()) << "a listed key needs no note";

    rig.config.set(QStringLiteral("HotkeyGroups"), QStringLiteral("Dictation"), QStringLiteral("on"));
    // The line above went to the first page only, so this page's feed is empty as well. Its
    // missing note therefore comes from the keys being on.
    DictationPage keys_on(context);
    EXPECT_EQ(keys_on.feed_note(), QString());
}

// The browser logins need their module. The Dictation page asks what the
// Settings page asks of the browser keys, so the two always agree: a build
// without the module shows no Browser login card (no buttons naming keys that
// are never registered) and leaves no hole, and one with it shows the card.
TEST_F(DictationPageTest, TheBrowserCardAsksTheBuildsModulesAsTheSettingsPageDoes) {
    // One case: the edition to bind, whether the browser login module is built in, and whether the
    // card is expected.
    struct Row {
        const char16_t* edition;
        bool module;
        bool card;
    };
    // The card needs both the module and an edition that offers it: personal shows it only with
    // the module, and hipaa does not show it even then.
    for (const Row& row : {Row{u"personal", false, false}, Row{u"portable", false, false}, Row{u"personal", true, true},
                           Row{u"hipaa", true, false}}) {
        SCOPED_TRACE(QString::fromUtf16(row.edition).toStdString() + (row.module ? " with" : " without") + " module");
        test::BoundEnvironment edition(row.edition);
        test::UiRig rig;
        UiContext context = rig.context();
        // Starts from the modules of the real build and overrides only browser_login, so both
        // cases run however the tests were built.
        features::BuiltModules modules = features::built_modules();
        modules.browser_login = row.module;
        DictationPage page(context, nullptr, modules);
        // Gets the same edition, context and modules as the page above, so a difference between
        // the two pages can only come from their own rules.
        SettingsPage settings(context, nullptr, modules);
        page.resize(1000, 800);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        test::drain_events();
        EXPECT_EQ(card_titled(page, QStringLiteral("Browser login (QGenda + work tabs)")) != nullptr, row.card);
        for (const char* key : {"BrowserChrome", "BrowserBrave", "BrowserEdge"}) {
            // Skips the seven letters of "Browser" and lowers the rest: BrowserChrome becomes
            // dict.browser.chrome. The Dictation page is asked by action id, the Settings page by
            // configuration key.
            const QString action = QStringLiteral("dict.browser.") + QString::fromLatin1(key + 7).toLower();
            EXPECT_EQ(page.key_button(action) != nullptr, row.card) << key;
            EXPECT_EQ(settings.hotkey_field(QString::fromLatin1(key)) != nullptr, row.card) << key;
        }
        QWidget* epic = card_titled(page, QStringLiteral("Epic helpers"));
        QWidget* utilities = card_titled(page, QStringLiteral("Window utilities"));
        ASSERT_TRUE(epic && utilities);
        // Without the card Epic and the utilities share the first row.
        EXPECT_EQ(utilities->geometry().top() == epic->geometry().top(), !row.card);
    }
}

TEST_F(DictationPageTest, SwitchedOffSetsGiveBareCaptionsAndHiddenSwitches) {
    // One set is off and one is on with a key bound, so both kinds of caption appear on the same
    // page.
    test::UiRig rig("[HotkeyGroups]\r\nEpic = off\r\nUtilities = on\r\n[Hotkeys]\r\nAlwaysOnTop = Ctrl+Alt+T\r\n");
    UiContext context = rig.context();
    int searches = 0;
    context.actions[QStringLiteral("dict.epic.search")] = [&](const ActionArgs&) -> ActionResult {
        ++searches;
        return std::nullopt;
    };
    DictationPage page(context);
    page.show();
    // With its set off the button drops the key from its caption, as pressing that key would do
    // nothing. The Utilities button below keeps its "(Ctrl+Alt+T)".
    EXPECT_EQ(page.key_button(QStringLiteral("dict.epic.search"))->text(), QStringLiteral("Search"));
    // Switching a set off affects its hotkeys and not its buttons: a click still runs the action.
    page.key_button(QStringLiteral("dict.epic.search"))->click();
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(page.key_button(QStringLiteral("util.topmost"))->text(), QStringLiteral("Always on top (Ctrl+Alt+T)"));
    // The switch exists but is hidden, unlike a group the edition lacks, whose lookup returns
    // null.
    ASSERT_NE(page.group_switch(QStringLiteral("epic")), nullptr);
    EXPECT_TRUE(page.group_switch(QStringLiteral("epic"))->isHidden());
    EXPECT_FALSE(page.group_switch(QStringLiteral("tessal"))->isHidden());
}

// The switches show whether a group's keys work at the moment, so a global pause turns them off
// while each group's own setting stays as it was.
TEST_F(DictationPageTest, PausingAllTurnsEverySwitchOffWithoutTouchingGroups) {
    test::UiRig rig;
    UiContext context = rig.context();
    DictationPage page(context);
    rig.hotkeys.set_all_enabled(false);
    page.refresh();
    for (const char16_t* group : {u"tessal", u"dictation"}) {
        EXPECT_FALSE(page.group_switch(QString::fromUtf16(group))->isChecked());
    }
    // Lifting the pause is enough to find the group enabled again, which would fail if the refresh
    // during the pause had written the switches' off state back to the group.
    rig.hotkeys.set_all_enabled(true);
    EXPECT_TRUE(rig.hotkeys.group_enabled(QStringLiteral("dictation")));  // nothing called set_group_enabled
}

TEST_F(DictationPageTest, OnlyDictationLinesEnterTheFeed) {
    test::UiRig rig;
    UiContext context = rig.context();
    DictationPage page(context);
    // The page is built over the shared log, which may hold dictation lines of earlier tests, so
    // the count is compared with this start value and not with 1.
    const int before = static_cast<int>(page.feed().size());
    // The component is ui.dictation, which must not pass for dictation although the word is in it.
    // Of the two lines only the second enters the feed.
    page.append_log_line(QStringLiteral("2026-12-15 08:00:00 ui.dictation: hotkey group epic disabled"));
    page.append_log_line(QStringLiteral("2026-12-15 08:00:01 dictation: F18 -> Sectra: q"));
    EXPECT_EQ(page.feed().size(), before + 1);
    EXPECT_TRUE(page.feed().back().endsWith(QStringLiteral("F18 -> Sectra: q")));
}

}  // namespace
}  // namespace tessal::ui

/*
 * Starts the Hub on simulated desktops and checks the data it builds from its settings: hotkey
 * rows, the action table, registered bindings, tray sections and the notices shown after some
 * actions. Settings, module factories and simulated processes have to be put on the rig before
 * start(), because the tests read what that start produced. After it, a test runs an action or
 * changes a setting, then compares the app's own tables with what the rig's fake UI and log
 * recorded. Tray checks switch on rig.ui.widgets before they ask for the sections or rebuild the
 * menu.
 */
#include "app/hub_app.h"

#include "app/pacs_detector.h"
#include "core/config.h"
#include "core/edition.h"
#include "core/hotkeys.h"
#include "core/shipped_settings.h"
#include "fake_editions.h"
#include "features/orbell/pace_tracker.h"
#include "hub_rig.h"
#include "platform/sim/message_loop.h"
#include "platform/sim/processes.h"
#include "support/qt_print.h"
#include "ui/ui_context.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessal;
using test::HubRig;

namespace {

// One start of the app and the table sizes expected from it. The first three fields are inputs;
// rows counts the hotkey table and actions the entries of the action table, so adding a hotkey or
// an action means new numbers here.
struct TableCase {
    const char16_t* edition;
    bool tarvik;
    bool velox;
    std::size_t rows;
    std::size_t actions;
};

// The factories of a rig: a fake worksheet module or none.
app::HubFactories factories_for(bool tarvik) {
    // Without the worksheet module the factory stays empty and app.tarvik() is expected to be
    // null, which is how the tests tell the two builds apart.
    app::HubFactories f;
    if (tarvik) {
        f.tarvik = [](app::HubApp&) { return std::make_unique<test::FakeTarvik>(); };
    }
    return f;
}

// Writes the PACS type into the rig's settings, so it has to run before start() for the first
// registration to see it.
void choose_pacs(HubRig& rig, bool velox) {
    rig.set("PACS", "Type", velox ? QStringLiteral("Velox") : QStringLiteral("Sectra"));
}

// A set drops repeats, so comparing its size with the row count shows a duplicate id: 43 rows with
// one id used twice would give 42.
std::set<QString> ids_of(const std::vector<app::HotkeyTableRow>& rows) {
    std::set<QString> out;
    for (const auto& r : rows) {
        out.insert(r.id);
    }
    return out;
}

// Labels in row order, separators included as "-", so callers can compare by index. A row with a
// key keeps its chord after a tab.
std::vector<QString> labels(const ui::MenuSection& section) {
    std::vector<QString> out;
    for (const auto& r : section.rows) {
        out.push_back(r.label);
    }
    return out;
}

// Returns the first section with this header, or nullptr if none matches. The pointer leads into
// the caller's menu, so it lasts no longer than that menu's sections do and should be looked up
// again after a rebuild.
const ui::MenuSection* section(const ui::Menu& menu, const QString& header) {
    for (const auto& s : menu) {
        if (s.header == header) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

// Each edition's table, with and without the worksheet module, on Velox and not.
// The three browser login keys are never rows: this build lacks their module.
TEST(HubTables, RowsAndActionKeysOverTheEditions) {
    // The numbers show what each input adds. On personal, leaving Velox takes three rows away (43
    // to 40) but no actions, while leaving out the worksheet module takes seven rows (43 to 36)
    // and nine actions (47 to 38). On hipaa both inputs change nothing, because the module is not
    // enabled there.
    const TableCase cases[] = {
        {u"personal", true, true, 43, 47},  {u"personal", true, false, 40, 47}, {u"personal", false, true, 36, 38},
        {u"portable", true, true, 43, 47},  {u"hipaa", false, false, 34, 33},   {u"hipaa", true, true, 34, 33},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.edition).toStdString() + (c.tarvik ? " tarvik" : "") + (c.velox ? " velox" : ""));
        HubRig rig(c.edition);
        // The type must be set before the start on the next line, since the row count depends on
        // it.
        choose_pacs(rig, c.velox);
        auto& app = rig.start(factories_for(c.tarvik));

        // A factory is only asked where the edition ships the module.
        EXPECT_EQ(app.tarvik() != nullptr, c.tarvik && core::feature_enabled(u"tarvik"));
        const auto rows = app.hotkey_table();
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(ids_of(rows).size(), rows.size()) << "binding ids are unique";

        const core::Edition edition = core::current_edition();
        // The skipped keys are read once per edition and checked against each row as well as
        // shipped_key(), so the two ways of asking what ships have to agree.
        const QSet<core::SectionKey> skipped = core::skipped_keys(edition);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.id.toStdString());
            // Each row's key ships in the edition, and so does its group.
            EXPECT_TRUE(core::shipped_key(u"Hotkeys", row.key)) << row.key.toStdString();
            EXPECT_FALSE(skipped.contains({QStringLiteral("Hotkeys"), row.key})) << row.key.toStdString();
            EXPECT_TRUE(core::feature_enabled(row.group, edition)) << row.group.toStdString();
            EXPECT_TRUE(row.callback);
            // Every row asks "auto": the service hooks what would take a chord this program sends.
            for (const core::Binding& b : app.hotkeys()->bindings()) {
                // The binding is found by id, as the table row itself does not give the mode. A
                // row with no binding has no mode to compare.
                if (b.id == row.id) {
                    EXPECT_EQ(b.mode, QStringLiteral("auto"));
                }
            }
            // An equality, not an implication: these two ids must pass their key through and any
            // other row must not, so a new passthrough key has to be added here.
            EXPECT_EQ(row.passthrough, row.id == u"dict.undo" || row.id == u"dict.capslock");
        }

        const ui::ActionTable& actions = app.actions();
        EXPECT_EQ(actions.size(), c.actions);
        for (const QString& key : ui::required_action_keys(edition)) {
            if (key.startsWith(u"tvk.") && !app.tarvik()) {
                continue;  // the worksheet keys exist only with the module built
            }
            // count() comes first because at() throws on a missing key. The second half then
            // rejects an entry that is present but holds an empty function.
            EXPECT_TRUE(actions.count(key) && actions.at(key)) << key.toStdString();
        }
        rig.ui.widgets = true;
        for (const auto& s : app.tray_sections()) {
            for (const auto& r : s.rows) {
                // A row may lack a callback only if it is a separator or greyed out; an enabled
                // row that does nothing when clicked fails here.
                EXPECT_TRUE(r.label == u"-" || r.has_callback() || !r.enabled) << r.label.toStdString();
            }
        }
    }
}

// Runs the tray rows for real instead of only checking that they have a callback, since a callback
// can still name an action that the table does not hold. Such a miss shows up only in the log.
TEST(HubTables, EveryTrayRowActionIsWired) {
    HubRig rig(u"personal");
    choose_pacs(rig, true);
    auto& app = rig.start(factories_for(true));
    rig.ui.widgets = true;
    // Every row reaches an action that exists: none logs "action not wired".
    for (auto& s : app.tray_sections()) {
        for (auto& r : s.rows) {
            // These two rows are left out by label, so renaming either in the menu would make this
            // loop run it. Rows with nothing to call are skipped as well.
            if (r.label == u"Exit" || r.label == u"Reload settings" || !r.has_callback()) {
                continue;
            }
            // A checkable row is asked for the opposite of its present state, as a click would do;
            // a plain row is simply called.
            if (r.toggled) {
                r.toggled(!r.checked);
            } else {
                r.callback();
            }
        }
    }
    // Checked once after the loop, so one unwired row anywhere in the menu is enough to fail.
    EXPECT_FALSE(rig.logs.contains(QStringLiteral("action not wired")));
}

// Follows three ways a setting removes a binding: a blank key, a group switched off, and a PACS
// type that the binding does not belong to. The last is changed after the start, so it also covers
// registering again.
TEST(HubTables, RegistrationFollowsTheSettings) {
    HubRig rig(u"personal");
    choose_pacs(rig, true);
    rig.set("Hotkeys", "Forward", QString());
    rig.set("HotkeyGroups", "Epic", QStringLiteral("off"));
    auto* tarvik = new test::FakeTarvik;
    app::HubFactories f;
    // The factory hands the raw pointer to a unique_ptr, so the app owns it from then on. It may
    // be called only once, as a second call would give the same object two owners.
    f.tarvik = [tarvik](app::HubApp&) { return std::unique_ptr<features::TarvikPipelines>(tarvik); };
    auto& app = rig.start(f);

    std::set<QString> registered;
    for (const auto& b : app.hotkeys()->bindings()) {
        registered.insert(b.id);
    }
    EXPECT_FALSE(registered.count(QStringLiteral("tessal.forward"))) << "a blank key switches it off";
    EXPECT_TRUE(registered.count(QStringLiteral("tessal.reverse")));
    // Switching the group off takes out its bindings together, although none of their own keys was
    // changed.
    for (const char* epic : {"epic.f1", "epic.f2", "epic.search"}) {
        EXPECT_FALSE(registered.count(QString::fromUtf8(epic))) << epic;
    }
    for (const char* velox : {"tvk.case", "tvk.grab", "tvk.batch"}) {
        EXPECT_TRUE(registered.count(QString::fromUtf8(velox))) << velox;
    }
    // Takes the first registration line, the one from the start, and checks its ending. The group
    // is logged as "epic" although the setting is written "Epic".
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hotkeys registered: ")).first().endsWith(
        QStringLiteral("groups off: epic")));

    // The menu row of the blank key shows no key.
    rig.ui.widgets = true;
    const auto menu = app.tray_sections();
    ASSERT_TRUE(section(menu, QStringLiteral("Tessal AI")));
    // With a key set, the label would go on with a tab and the chord, as in "Send draft to Tessal
    // AI\tCtrl+Alt+F"; the exact comparison proves that neither is left behind.
    EXPECT_EQ(section(menu, QStringLiteral("Tessal AI"))->rows.at(0).label, QStringLiteral("Send draft to Tessal AI"));

    // Leaving Velox drops the three Velox bindings at the next registration.
    app.cfg()->set(QStringLiteral("PACS"), QStringLiteral("Type"), QStringLiteral("Sectra"));
    // The order matters: the setting first, then the detector, then the registration, so that the
    // registration works from the new type.
    app.pacs()->refresh();
    app.register_hotkeys();
    // The set is reused, so without this the ids from the first registration would still be in it
    // and the checks below would fail.
    registered.clear();
    for (const auto& b : app.hotkeys()->bindings()) {
        registered.insert(b.id);
    }
    for (const char* velox : {"tvk.case", "tvk.grab", "tvk.batch"}) {
        EXPECT_FALSE(registered.count(QString::fromUtf8(velox))) << velox;
    }
    // A key of the same module that does not depend on Velox stays registered, so the module was
    // not dropped as a whole.
    EXPECT_TRUE(registered.count(QStringLiteral("tvk.capture")));
}

TEST(HubTables, ChordOwnedElsewhereFallsBackAndWithoutHooksIsAFailure) {
    // Modifier bits joined with |, so Ctrl+Alt is 2 | 1 = 3. They must describe the same chord as
    // the "Ctrl+Alt+R" setting, or the clash would not happen.
    constexpr unsigned kCtrl = 2, kAlt = 1;
    {
        HubRig rig(u"personal");
        rig.set("Hotkeys", "Reverse", QStringLiteral("Ctrl+Alt+R"));
        // The chord is taken before start(), so the very first registration already meets the
        // clash.
        rig.desk.message_loop().take_hotkey_elsewhere(kCtrl | kAlt, 'R');
        auto& app = rig.start();
        // Holds a copy of the binding, so it can be checked after the loop, and stays empty if the
        // id was not registered at all.
        std::optional<core::Binding> reverse;
        for (const auto& b : app.hotkeys()->bindings()) {
            if (b.id == u"tessal.reverse") {
                reverse = b;
            }
        }
        ASSERT_TRUE(reverse);
        EXPECT_TRUE(reverse->ok);
        EXPECT_EQ(reverse->active_mode, QStringLiteral("hook"));
        // Registering again must come to the same result: a binding that works through the hook is
        // not reported as a failure.
        EXPECT_TRUE(app.register_hotkeys().empty());
        // The semicolon is part of the match, so a count such as 12 would not pass for 1.
        EXPECT_TRUE(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hook fallback: 1;")).size() >= 1);
    }
    {
        HubRig rig(u"personal");
        rig.set("Hotkeys", "Reverse", QStringLiteral("Ctrl+Alt+R"));
        rig.desk.message_loop().take_hotkey_elsewhere(kCtrl | kAlt, 'R');
        // With the chord taken and hooks refused, neither way of getting the key is left, so the
        // binding has to come back as a failure.
        rig.desk.message_loop().refuse_hooks(true);
        auto& app = rig.start();
        const auto failures = app.register_hotkeys();
        const auto it = std::find_if(failures.begin(), failures.end(),
                                     [](const core::HotkeyFailure& f) { return f.id == u"tessal.reverse"; });
        ASSERT_NE(it, failures.end());
        // The failure carries the chord as the setting spells it, so a message can show the user
        // what was configured.
        EXPECT_EQ(it->spec, QStringLiteral("Ctrl+Alt+R"));
    }
}

// Personal with the worksheet module on Velox and the automatic sync, and the
// Secure edition: what each section holds.
TEST(HubTables, TraySectionsAsData) {
    {
        HubRig rig(u"personal");
        choose_pacs(rig, true);
        rig.set("Hotkeys", "Forward", QStringLiteral("Ctrl+Alt+F"));
        auto* tarvik = new test::FakeTarvik;
        // Set on the fake before the start and read back at the end of the worksheet rows, where
        // the batch row must be ticked.
        tarvik->batch = true;
        auto* sync = new test::FakeAutoSync;
        sync->on = true;
        app::HubFactories f;
        f.tarvik = [tarvik](app::HubApp&) { return std::unique_ptr<features::TarvikPipelines>(tarvik); };
        // Both raw pointers stay usable for the checks because the app, which owns the objects,
        // lives until the end of this block.
        f.autosync = [sync](app::HubApp&) { return std::unique_ptr<features::AutoSync>(sync); };
        auto& app = rig.start(f);
        EXPECT_TRUE(sync->started);
        rig.ui.widgets = true;
        rig.ui.pace_visible = true;
        app.rebuild_tray_menu();
        // A reference, not a copy, so later rebuilds show through it. Pointers and references to
        // single rows do not have that protection.
        const ui::Menu& menu = rig.ui.menu;

        std::vector<QString> headers;
        for (const auto& s : menu) {
            headers.push_back(s.header);
        }
        EXPECT_EQ(headers, (std::vector<QString>{"", "Tessal AI", "Tarvik", "Productivity Timer", "Dictation", ""}));
        EXPECT_FALSE(menu.at(0).rows.at(0).enabled);
        EXPECT_TRUE(menu.at(0).rows.at(0).label.startsWith(QStringLiteral("Tessal Hub 1.3.27 · PowerScribe not running · PACS Velox")))
            << menu.at(0).rows.at(0).label.toStdString();

        const auto& tessal = *section(menu, QStringLiteral("Tessal AI"));
        EXPECT_EQ(tessal.rows.at(0).label, QStringLiteral("Send draft to Tessal AI\tCtrl+Alt+F"));
        EXPECT_EQ(tessal.rows.back().label, QStringLiteral("Auto-sync"));
        EXPECT_TRUE(tessal.rows.back().checkable && tessal.rows.back().checked);

        const auto tarvik_rows = labels(*section(menu, QStringLiteral("Tarvik")));
        // Stops the block if the count is off, because the fixed indexes below go up to 9.
        ASSERT_EQ(tarvik_rows.size(), 10u);
        EXPECT_EQ(tarvik_rows[2], QStringLiteral("Clear captures"));
        EXPECT_EQ(tarvik_rows[5], QStringLiteral("-"));
        EXPECT_EQ(tarvik_rows[8], QStringLiteral("Preview worksheet grab"));
        EXPECT_TRUE(tarvik_rows[9].startsWith(QStringLiteral("Batch mode\t")));
        EXPECT_TRUE(section(menu, QStringLiteral("Tarvik"))->rows.back().checked);

        // The first label follows pace_visible, set to true above, and "Pause" shows that the
        // timer is running. The second block turns both round and expects "Show widget" and
        // "Resume".
        EXPECT_EQ(labels(*section(menu, QStringLiteral("Productivity Timer"))),
                  (std::vector<QString>{"Hide widget", "+ Case", "Pause"}));
        EXPECT_TRUE(labels(*section(menu, QStringLiteral("Dictation"))).at(0).startsWith(QStringLiteral("Password site: ")));
        EXPECT_EQ(labels(menu.back()), (std::vector<QString>{"Pause all hotkeys", "Open dashboard", "Open log",
                                                             "Open settings file", "Reload settings", "Exit"}));

        // Ticking the sync off goes through its action.
        section(menu, QStringLiteral("Tessal AI"))->rows.back().toggled(false);
        EXPECT_FALSE(sync->on);
        // Looked up again in the rig's menu instead of through `tessal`, since the rebuild may
        // have replaced the rows that reference points to.
        EXPECT_FALSE(section(rig.ui.menu, QStringLiteral("Tessal AI"))->rows.back().checked) << "rebuilt";
    }
    {
        HubRig rig(u"hipaa");
        auto& app = rig.start();
        // The compliance row shows a count of warnings, so the start-up check has to finish before
        // the menu is built and read.
        ASSERT_TRUE(test::compliance_settled(app));
        rig.ui.widgets = true;
        rig.ui.pace_visible = false;
        // Pausing comes before the rebuild, as the menu takes its "Resume" label from the
        // tracker's state at that moment.
        app.tracker()->toggle_pause();
        app.rebuild_tray_menu();
        const ui::Menu& menu = rig.ui.menu;
        std::vector<QString> headers;
        for (const auto& s : menu) {
            headers.push_back(s.header);
        }
        EXPECT_EQ(headers, (std::vector<QString>{"", "Tessal AI", "Productivity Timer", "Compliance", ""}));
        EXPECT_TRUE(menu.at(0).rows.at(0).label.startsWith(QStringLiteral("Tessal Hub 1.3.27 · Secure (HIPAA) · ")));
        EXPECT_EQ(section(menu, QStringLiteral("Tessal AI"))->rows.size(), 4u) << "no automatic sync";
        EXPECT_EQ(labels(*section(menu, QStringLiteral("Productivity Timer"))),
                  (std::vector<QString>{"Show widget", "+ Case", "Resume"}));
        EXPECT_EQ(labels(*section(menu, QStringLiteral("Compliance"))),
                  (std::vector<QString>{"Compliance: 1 warning", "Open audit folder"}))
            << "checked by the start-up notices";

        // The compliance row opens the Compliance page.
        section(menu, QStringLiteral("Compliance"))->rows.at(0).callback();
        // Looks only at the last two recorded calls, whatever the start-up did before: with ten
        // calls, mid(8) gives the ninth and tenth. Their order counts too, the page first and then
        // the window.
        EXPECT_EQ(rig.ui.calls.mid(rig.ui.calls.size() - 2),
                  (QStringList{QStringLiteral("show_page compliance"), QStringLiteral("bring_to_front")}));
    }
}

TEST(HubTables, PauseAllPausesEveryBindingGreysTheTrayAndSaysSo) {
    HubRig rig(u"personal");
    auto& app = rig.start();
    rig.ui.widgets = true;
    // Goes through the same action table as the tray row; the flag asks for the paused state
    // outright instead of flipping the present one.
    app.act(QStringLiteral("app.pause_all"), ui::ActionArgs{.flag = true});
    EXPECT_TRUE(app.hotkeys_paused());
    EXPECT_TRUE(rig.ui.tray_paused);
    for (const auto& b : app.hotkeys()->bindings()) {
        // Pausing leaves the bindings in the list and only disables them, so they can still be
        // enumerated here.
        EXPECT_FALSE(b.enabled) << b.id.toStdString();
    }
    const auto messages = rig.ui.notifier->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, QStringLiteral("Hotkeys paused. Right-click for the menu."));
    EXPECT_EQ(messages.back().level, QStringLiteral("warn"));
    // The first row of the last section is "Pause all hotkeys", and its tick must follow the new
    // state.
    EXPECT_TRUE(rig.ui.menu.back().rows.at(0).checked);
    app.refresh_tray_tooltip();
    EXPECT_EQ(rig.ui.tooltip, QStringLiteral("Tessal Hub · hotkeys paused"));
}

// An older tool that cannot be ended (one started as administrator) is named
// as still running; nothing claims the hotkeys are now the Hub's.
TEST(HubTables, ExitThemForMeNamesTheOlderToolsItCouldNotEnd) {
    struct Row {
        const char* what;
        bool also_endable;
        QString text;
    };
    const Row rows[] = {
        {"only one that cannot be ended", false, "autohotkeyu64.exe could not be ended; close it yourself."},
        {"beside one that ends", true,
         "Terminated 1 process(es), but autohotkeyu64.exe could not be ended; close it yourself."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HubRig rig(u"personal");
        // The last field marks a process that refuses to end. The name is given in mixed case
        // here, while the notice and the log line show it in lower case.
        rig.desk.processes().add(platform::sim::ProcessSpec{u"AutoHotkeyU64.exe", {}, true});
        if (row.also_endable) {
            // This one can be ended, so the notice has to report both results in one text: one
            // process ended and the other still running.
            rig.desk.processes().add(platform::sim::ProcessSpec{u"Tarvik.exe", {}});
        }
        auto& app = rig.start();
        app.act(QStringLiteral("app.kill_legacy"));
        const auto messages = rig.ui.notifier->messages();
        ASSERT_FALSE(messages.empty());
        // The title stays the same in both cases: one tool left running outweighs one that was
        // ended.
        EXPECT_EQ(messages.back().title, QStringLiteral("Legacy apps still running"));
        EXPECT_EQ(messages.back().text, row.text);
        EXPECT_EQ(messages.back().level, QStringLiteral("warn"));
        EXPECT_TRUE(rig.logs.messages(QStringLiteral("app"))
                        .contains(QStringLiteral("legacy cut-over: still running: autohotkeyu64.exe")));
    }
}

TEST(HubTables, ExitThemForMeWithNothingRunning) {
    HubRig rig(u"personal");
    auto& app = rig.start();
    // Counted before the action, because the start has already logged a registration. The same
    // count afterwards proves that nothing was registered again when there was nothing to end.
    const int registrations = rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hotkeys registered")).size();
    app.act(QStringLiteral("app.kill_legacy"));
    const auto messages = rig.ui.notifier->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().title, QStringLiteral("Nothing to close"));
    EXPECT_EQ(messages.back().level, QStringLiteral("info"));
    EXPECT_EQ(rig.logs.messages(QStringLiteral("app")).filter(QStringLiteral("hotkeys registered")).size(), registrations);
    // contains() on the list wants a whole line equal to this text, so all three parts of the
    // summary are fixed here.
    EXPECT_TRUE(rig.logs.messages(QStringLiteral("app")).contains(
        QStringLiteral("legacy cut-over: terminated 0, moved none, hotkey failures 0")));
}

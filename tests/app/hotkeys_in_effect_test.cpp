#include "app/hotkeys_in_effect.h"

#include "core/config_snapshot.h"
#include "support/bound_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace tessal;
using app::HotkeyState;
using app::PlannedHotkey;

namespace {

core::ConfigSnapshot settings_of(const std::map<QString, std::map<QString, QString>>& values) {
    std::vector<core::ConfigSnapshot::Section> sections;
    for (const auto& [name, keys] : values) {
        core::ConfigSnapshot::Section section{name, {}};
        for (const auto& [key, value] : keys) {
            section.entries.push_back({key.toLower(), value});
        }
        sections.push_back(std::move(section));
    }
    return core::ConfigSnapshot(std::move(sections), std::nullopt);
}

std::map<QString, PlannedHotkey> by_key(std::vector<PlannedHotkey> rows) {
    std::map<QString, PlannedHotkey> out;
    for (PlannedHotkey& row : rows) {
        out[row.key] = std::move(row);
    }
    return out;
}

}  // namespace

// Each way a key leaves the registration, each read from the settings, the
// modules and the PACS type; a refused chord stays in effect and carries why.
TEST(PlannedHotkeys, EachKeyTakesItsStateFromTheSettingsAndThePacs) {
    test::BoundEnvironment env(u"personal");
    const auto settings = settings_of({{"Hotkeys", {{"Forward", ""}, {"Integrate", "Delete"}, {"Mode", " Ctrl+Alt+J "}}},
                                       {"HotkeyGroups", {{"Epic", "off"}}}});
    struct Case {
        const char* key;
        QStringView pacs;
        HotkeyState state;
        const char* spec;
    };
    const Case cases[] = {
        {"Forward", u"sectra", HotkeyState::blank, ""},
        {"EpicApprove", u"sectra", HotkeyState::group_off, "F2"},
        {"Case", u"sectra", HotkeyState::inactive, "Shift+Pause"},
        {"Case", u"velox", HotkeyState::in_effect, "Shift+Pause"},
        {"Capture", u"sectra", HotkeyState::in_effect, "Pause"},
        {"Mode", u"", HotkeyState::in_effect, "Ctrl+Alt+J"},
        {"Reverse", u"sectra", HotkeyState::in_effect, "Ctrl+Backtick"},
        {"Integrate", u"sectra", HotkeyState::in_effect, "Delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " on " + QString(c.pacs.toString()).toStdString());
        const auto rows = by_key(app::planned_hotkeys(settings, features::BuiltModules{.tarvik = true}, c.pacs));
        ASSERT_TRUE(rows.count(QString::fromLatin1(c.key)));
        const PlannedHotkey& row = rows.at(QString::fromLatin1(c.key));
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.spec, QString::fromLatin1(c.spec));
        EXPECT_EQ(row.refused.isEmpty(), row.key != u"Integrate") << row.refused.toStdString();
    }
}

// Only PsUndo and PsTab let their chord through to this program's own
// windows, each with the keys sent there in its place.
TEST(PlannedHotkeys, OnlyUndoAndCapsLockPassThroughWithTheirOwnKeys) {
    test::BoundEnvironment env(u"personal");
    std::map<QString, QString> passing;
    for (const PlannedHotkey& row : app::planned_hotkeys(settings_of({}), features::BuiltModules{}, u"")) {
        EXPECT_EQ(row.passthrough, !row.own_window_keys.isEmpty()) << row.key.toStdString();
        if (row.passthrough) {
            passing[row.id] = row.own_window_keys;
        }
    }
    EXPECT_EQ(passing, (std::map<QString, QString>{{"dict.undo", "Ctrl+Z"}, {"dict.capslock", "Tab"}}));
}

// The rows follow the edition and the modules the build carries; ids are
// unique and every key is listed once.
TEST(PlannedHotkeys, RowsFollowTheEditionAndTheModules) {
    struct Case {
        std::u16string edition;
        features::BuiltModules modules;
        std::size_t rows;
        std::size_t in_effect;
    };
    const Case cases[] = {
        {u"personal", {}, 36, 35},  // RoundTrip ships blank
        {u"personal", {.tarvik = true}, 43, 39},  // and the three Velox keys wait for Velox
        {u"personal", {.tarvik = true, .browser_login = true}, 46, 42},
        {u"hipaa", {.tarvik = true, .browser_login = true}, 34, 8},  // three groups ship off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.edition).toStdString() + " " + std::to_string(c.rows));
        test::BoundEnvironment env(c.edition);
        const auto rows = app::planned_hotkeys(settings_of({}), c.modules, u"sectra");
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(by_key(rows).size(), rows.size());
        std::set<QString> ids;
        std::size_t in_effect = 0;
        for (const PlannedHotkey& row : rows) {
            ids.insert(row.id);
            in_effect += row.state == HotkeyState::in_effect ? 1 : 0;
        }
        EXPECT_EQ(ids.size(), rows.size());
        EXPECT_EQ(in_effect, c.in_effect);
    }
}

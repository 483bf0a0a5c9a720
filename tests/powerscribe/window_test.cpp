#include "powerscribe/window.h"

#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/ps_screens.h"
#include "platform/sim/processes.h"
#include "platform/sim/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessal::ps {
namespace {

using platform::sim::Desktop;
using platform::sim::ProcessSpec;
using platform::sim::WindowSpec;

// One window of a scenario, listed bottom first (each new window opens on top).
struct Win {
    std::u16string title;
    std::u16string exe;  // u"self": this program's own process
    bool owned = false;
    std::u16string class_name = u"SimWindow";
};

class Screen {
public:
    Screen() : input_(desk_.os()), windows_(desk_.os(), input_), lookup_(desk_.os(), windows_) {}

    WindowId open(const Win& w) {
        WindowSpec spec;
        spec.title = w.title;
        spec.class_name = w.class_name;
        spec.pid = w.exe == u"self" ? desk_.self_pid() : desk_.processes().add(ProcessSpec{w.exe, {}});
        if (w.owned) {
            spec.owner = owner();
        }
        return desk_.add_window(std::move(spec));
    }
    std::vector<WindowId> open_all(const std::vector<Win>& wins) {
        std::vector<WindowId> ids;
        for (const Win& w : wins) {
            ids.push_back(open(w));
        }
        return ids;
    }

    Desktop& desk() { return desk_; }
    PsWindowLookup& lookup() { return lookup_; }
    PsWindowLookup fresh_lookup() { return PsWindowLookup(desk_.os(), windows_); }

private:
    // An unrelated window standing as the owner of owned ones.
    WindowId owner() {
        if (!owner_) {
            WindowSpec spec;
            spec.visible = false;
            owner_ = desk_.add_window(std::move(spec));
        }
        return owner_;
    }

    Desktop desk_;
    core::Input input_;
    core::Windows windows_;
    PsWindowLookup lookup_;
    WindowId owner_ = 0;
};

struct LookupCase {
    const char* what;
    std::vector<Win> windows;  // bottom first
    int expected;              // index into windows, -1 for none
    std::optional<QString> processes_setting = std::nullopt;
    std::optional<QString> fragment_setting = std::nullopt;
};

TEST(PsWindowLookup, FindsTheReportWindowAcrossProductsAndTitleForms) {
    const std::vector<LookupCase> cases = {
        {"PowerScribe 360 main window", {{u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"}}, 0},
        {"PowerScribe One main window", {{u"PowerScribe One", u"Nuance.PSOne.exe"}}, 0},
        {"hosted under Citrix, found by its title", {{u"PowerScribe 360 | Reporting - Citrix", u"wfica32.exe"}}, 0},
        {"a changed title, found by its process", {{u"Reporting client", u"nuance.nms.ui.exe"}}, 0},
        {"speech menu on top of the main window",
         {{u"PowerScribe One", u"Nuance.PSOne.exe"}, {u"Speech Menu - PowerScribe One", u"Nuance.PSOne.exe"}},
         0},
        {"What You Can Say and explorer windows on top",
         {{u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"},
          {u"What You Can Say - PowerScribe", u"Nuance.PowerScribe360.exe"},
          {u"PowerScribe Explorer", u"Nuance.PowerScribe360.exe"}},
         0},
        {"an owned window naming the product is only a fallback",
         {{u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"},
          {u"PowerScribe 360 - Find", u"Nuance.PowerScribe360.exe", true}},
         0},
        {"a worklist alone is the title fallback", {{u"PowerScribe 360 | Worklist", u"Nuance.PowerScribe360.exe"}}, 0},
        {"title fallback beats process fallback",
         {{u"Untitled", u"Nuance.PowerScribe360.exe"}, {u"PowerScribe - Sign Report", u"Nuance.PowerScribe360.exe"}},
         1},
        {"a browser tab naming PowerScribe above it",
         {{u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"},
          {u"PowerScribe tips - Microsoft Edge", u"msedge.exe"}},
         0},
        {"a browser tab alone", {{u"PowerScribe 360 | Reporting - Google Chrome", u"chrome.exe"}}, -1},
        {"a browser the user named as PowerScribe",
         {{u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"},
          {u"PowerScribe web - Microsoft Edge", u"msedge.exe"}},
         1,
         QStringLiteral("msedge.exe, nuance.powerscribe360.exe")},
        {"this program's own window", {{u"PowerScribe helper", u"self"}}, -1},
        {"blank fragment: only the process counts",
         {{u"Citrix", u"Nuance.PowerScribe360.exe"}, {u"PowerScribe 360 | Reporting", u"wfica32.exe"}},
         0,
         std::nullopt,
         QStringLiteral("  ")},
        {"blank process list: the built-in names", {{u"Reporting client", u"Nuance.PSOne.exe"}}, 0,
         QStringLiteral(" , ")},
        {"nothing of PowerScribe", {{u"Notepad", u"notepad.exe"}}, -1},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        const auto ids = screen.open_all(c.windows);
        const auto settings = PsWindowSettings::from(c.processes_setting, c.fragment_setting);
        const auto found = screen.lookup().find_ps_window(settings);
        if (c.expected < 0) {
            EXPECT_EQ(found, std::nullopt);
        } else {
            EXPECT_EQ(found, ids[static_cast<std::size_t>(c.expected)]);
        }
    }
}

TEST(PsWindowLookup, RevalidatesTheLastHitAndWalksAgainWhenItFails) {
    Screen screen;
    const PsWindowSettings settings;
    const WindowId worklist = screen.open({u"PowerScribe 360 | Worklist", u"Nuance.PowerScribe360.exe"});
    EXPECT_EQ(screen.lookup().find_ps_window(settings), worklist);
    EXPECT_EQ(screen.lookup().last_hit(), worklist);

    // The cached worklist is dropped and the new main window found under it.
    const WindowId main = screen.open({u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"});
    screen.desk().windows().set_foreground(worklist);
    EXPECT_EQ(screen.lookup().find_ps_window(settings), main);

    // A valid hit is kept even when another candidate lies above it.
    screen.open({u"PowerScribe 360 | Reporting (2)", u"Nuance.PowerScribe360.exe"});
    EXPECT_EQ(screen.lookup().find_ps_window(settings), main);

    // The editor turning into a dialog, or going away, sends the lookup walking.
    screen.desk().windows().set_title(main, u"PowerScribe 360 - Discard report?");
    const auto after_title = screen.lookup().find_ps_window(settings);
    EXPECT_NE(after_title, main);
    ASSERT_TRUE(after_title.has_value());
    screen.desk().windows().remove(*after_title);
    screen.desk().windows().remove(main);
    screen.desk().windows().remove(worklist);
    EXPECT_EQ(screen.lookup().find_ps_window(settings), std::nullopt);
    EXPECT_EQ(screen.lookup().last_hit(), 0u);
}

TEST(PsWindowLookup, CachedHitOfABrowserIsDroppedWhenItIsNoLongerAllowed) {
    Screen screen;
    const WindowId edge = screen.open({u"PowerScribe web - Microsoft Edge", u"msedge.exe"});
    const auto with_edge = PsWindowSettings::from(QStringLiteral("msedge.exe"), std::nullopt);
    EXPECT_EQ(screen.lookup().find_ps_window(with_edge), edge);
    EXPECT_EQ(screen.lookup().find_ps_window(PsWindowSettings{}), std::nullopt);
}

TEST(PsWindowLookup, FindsPowerScribesDialogButNotABrowsersOrAStrangersOne) {
    Screen screen;
    screen.open({u"PowerScribe 360 | Reporting", u"Nuance.PowerScribe360.exe"});
    screen.open({u"Save changes?", u"notepad.exe", false, u"#32770"});
    screen.open({u"PowerScribe - Message from webpage", u"chrome.exe", false, u"#32770"});
    EXPECT_EQ(screen.lookup().find_ps_dialog(PsWindowSettings{}), std::nullopt);

    const WindowId by_process = screen.open({u"Question", u"Nuance.PowerScribe360.exe", false, u"#32770"});
    EXPECT_EQ(screen.lookup().find_ps_dialog(PsWindowSettings{}), by_process);
    screen.desk().windows().remove(by_process);

    const WindowId by_title = screen.open({u"PowerScribe 360", u"wfica32.exe", false, u"#32770"});
    EXPECT_EQ(screen.lookup().find_ps_dialog(PsWindowSettings{}), by_title);
}

TEST(PsWindowLookup, TheSaveQuestionOverTheEditorIsTheDialogNotTheEditor) {
    for (const bool psone : {false, true}) {
        SCOPED_TRACE(psone ? "PowerScribe One" : "PowerScribe 360");
        Screen screen;
        const WindowId main = psone ? screen.desk().launch(platform::sim::FakePsOne{})
                                    : screen.desk().launch(platform::sim::FakePs360{});
        EXPECT_EQ(screen.lookup().find_ps_dialog(PsWindowSettings{}), std::nullopt);
        const WindowId question = platform::sim::open_ps_message_box(
            screen.desk(), *screen.desk().app_of_window(main), psone ? u"PowerScribe One" : u"PowerScribe 360");
        EXPECT_EQ(screen.lookup().find_ps_dialog(PsWindowSettings{}), question);
        EXPECT_EQ(screen.fresh_lookup().find_ps_window(PsWindowSettings{}), main);
    }
}

TEST(PsWindowLookup, TitleMatchRefusesBrowsersAndOwnWindowsUnlessConfigured) {
    Screen screen;
    const WindowId chrome = screen.open({u"PowerScribe", u"chrome.exe"});
    const WindowId own = screen.open({u"PowerScribe", u"self"});
    const WindowId host = screen.open({u"PowerScribe", u"wfica32.exe"});
    EXPECT_FALSE(screen.lookup().title_match_allowed(chrome, PS_PROCESSES));
    EXPECT_TRUE(screen.lookup().title_match_allowed(chrome, {QStringLiteral("chrome.exe")}));
    EXPECT_FALSE(screen.lookup().title_match_allowed(own, {QStringLiteral("chrome.exe")}));
    EXPECT_TRUE(screen.lookup().title_match_allowed(host, PS_PROCESSES));
    // A given name is trusted over the lookup.
    EXPECT_FALSE(screen.lookup().title_match_allowed(host, PS_PROCESSES, QStringLiteral("Firefox.exe")));
}

TEST(PsWindowLookup, ProductOfTheProcessList) {
    EXPECT_EQ(ps_product({QStringLiteral("Nuance.PowerScribe360.exe"), QStringLiteral("NUANCE.PSONE.EXE")}),
              Product::psone);
    EXPECT_EQ(ps_product({QStringLiteral("nuance.powerscribe360.exe")}), Product::ps360);
    EXPECT_EQ(ps_product({QStringLiteral("nuance.nms.ui.exe"), QStringLiteral("explorer.exe")}), Product::none);

    Screen screen;
    screen.desk().processes().add(ProcessSpec{u"Nuance.PSOne.exe", {}});
    EXPECT_EQ(screen.lookup().running_product(), Product::psone);
}

TEST(PsWindowLookup, NonEditorTitlesInAnyCase) {
    EXPECT_TRUE(is_non_editor_title(u"PowerScribe - SIGN REPORT"));
    EXPECT_TRUE(is_non_editor_title(u"Peer Review"));
    EXPECT_TRUE(is_non_editor_title(u"what you can say"));
    EXPECT_FALSE(is_non_editor_title(u"PowerScribe 360 | Reporting"));
}

TEST(PsWindowLookup, SettingsAreCleanedAndDefaulted) {
    EXPECT_EQ(configured_processes(std::nullopt), PS_PROCESSES);
    EXPECT_EQ(configured_processes(QStringLiteral("")), PS_PROCESSES);
    EXPECT_EQ(configured_processes(QStringLiteral(" WFICA32.exe ,, Nuance.PSOne.exe ")),
              (QStringList{QStringLiteral("wfica32.exe"), QStringLiteral("nuance.psone.exe")}));
    EXPECT_EQ(title_fragment(std::nullopt), QStringLiteral("powerscribe"));
    EXPECT_EQ(title_fragment(QStringLiteral("  PS One ")), QStringLiteral("ps one"));
    EXPECT_EQ(title_fragment(QStringLiteral("   ")), QString());
}

}  // namespace
}  // namespace tessal::ps

/*
 * Pins how a list of process names becomes a PowerScribe product, which window titles are ruled
 * out as the editor, and how the process and title settings are normalised. Most checks call the
 * functions directly with literals. One goes through a simulated desktop, so that the names come
 * from a running process.
 */
#include "powerscribe/window.h"

#include "core/input.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessal::ps {
namespace {

using platform::sim::Desktop;
using platform::sim::ProcessSpec;

TEST(PsWindow, ProductOfTheProcessList) {
    EXPECT_EQ(ps_product({QStringLiteral("Nuance.PowerScribe360.exe"), QStringLiteral("NUANCE.PSONE.EXE")}),
              Product::psone);
    EXPECT_EQ(ps_product({QStringLiteral("nuance.powerscribe360.exe")}), Product::ps360);
    EXPECT_EQ(ps_product({QStringLiteral("nuance.nms.ui.exe"), QStringLiteral("explorer.exe")}), Product::none);

    // The process is added after Windows was built, so the process list has to be read at the call
    // and not kept from construction.
    Desktop desk;
    core::Input input(desk.os());
    core::Windows windows(desk.os(), input);
    desk.processes().add(ProcessSpec{u"Nuance.PSOne.exe", {}});
    EXPECT_EQ(running_product(windows), Product::psone);
}

TEST(PsWindow, NonEditorTitlesInAnyCase) {
    EXPECT_TRUE(is_non_editor_title(u"PowerScribe - SIGN REPORT"));
    EXPECT_TRUE(is_non_editor_title(u"Peer Review"));
    EXPECT_TRUE(is_non_editor_title(u"what you can say"));
    EXPECT_FALSE(is_non_editor_title(u"PowerScribe 360 | Reporting"));
}

TEST(PsWindow, SettingsAreCleanedAndDefaulted) {
    EXPECT_EQ(configured_processes(std::nullopt), PS_PROCESSES);
    EXPECT_EQ(configured_processes(QStringLiteral("")), PS_PROCESSES);
    EXPECT_EQ(configured_processes(QStringLiteral(" WFICA32.exe ,, Nuance.PSOne.exe ")),
              (QStringList{QStringLiteral("wfica32.exe"), QStringLiteral("nuance.psone.exe")}));
    EXPECT_EQ(title_fragment(std::nullopt), QStringLiteral("powerscribe"));
    EXPECT_EQ(title_fragment(QStringLiteral("  PS One ")), QStringLiteral("ps one"));
    // A blank fragment stays empty, and only an absent one gives the default. The process setting
    // above falls back to its default for absent and empty alike.
    EXPECT_EQ(title_fragment(QStringLiteral("   ")), QString());
}

}  // namespace
}  // namespace tessal::ps

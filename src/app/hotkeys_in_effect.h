#pragma once

#include "features/editions/edition_modules.h"  // BuiltModules

#include <QString>
#include <QStringView>

#include <vector>

namespace tessal::core {
class ConfigSnapshot;
}

namespace tessal::app {

// Why a listed hotkey is or is not registered.
enum class HotkeyState {
    in_effect,
    blank,      // its [Hotkeys] value is blank: switched off
    group_off,  // its [HotkeyGroups] switch is off
    inactive,   // it only works with another PACS type
};

// One hotkey this build and edition has, as the settings make it.
struct PlannedHotkey {
    QString id;
    QString key;    // [Hotkeys] key
    QString group;  // also the edition feature and the hotkey group
    QString spec;   // the chord as set, trimmed
    QString refused;  // why no binding may take the chord; blank when it may
    // The chord sent in its place while a window of this program is in
    // front; blank for a key this program always takes.
    QString own_window_keys;
    bool passthrough = false;  // has own_window_keys
    HotkeyState state = HotkeyState::in_effect;
};

// Every hotkey of the transfer, worksheet and dictation tables whose group the
// running edition ships and whose module `modules` carries, in the order they
// register, each with its state under `settings` and the detected PACS type.
// The registration and --check both take their rows from here.
std::vector<PlannedHotkey> planned_hotkeys(const core::ConfigSnapshot& settings, const features::BuiltModules& modules,
                                           QStringView pacs_type);

}  // namespace tessal::app

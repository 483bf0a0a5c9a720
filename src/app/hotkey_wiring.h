#pragma once

#include "app/hotkeys_in_effect.h"
#include "core/hotkeys.h"  // HotkeyCallback, HotkeyFailure

#include <QString>

#include <map>
#include <vector>

namespace tessal::app {

class HubApp;

// One row of the hotkey table: what register_hotkeys hands the hotkey service.
struct HotkeyTableRow : PlannedHotkey {
    core::HotkeyCallback callback;
};

// Where each hotkey of the running program gets its callback. The rows of
// planned_hotkeys this run can register, each with the callback that submits
// its job; a key for another PACS type is left out.
std::vector<HotkeyTableRow> hotkey_table(HubApp& app);
// Binding id -> what a passthrough key does while this program's own window
// is in front: its own keys are sent there as a dictation job, and the pace
// widget takes its undo itself (asked on the GUI thread).
std::map<QString, core::HotkeyCallback> own_process_callbacks(HubApp& app);
// The rows in effect registered, every other binding taken out; the failures,
// and a log line of the counts and the modes.
std::vector<core::HotkeyFailure> register_hotkeys(HubApp& app);

}  // namespace tessal::app

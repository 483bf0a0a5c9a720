#pragma once

#include "core/sent_chords.h"

#include <QStringView>

#include <array>
#include <vector>

namespace tessal::features {

// One dictation hotkey: its binding id, its [Hotkeys] key (whose shipped value
// is the default chord), the DictationActions method it runs, its group (both
// the edition feature that ships it and the [HotkeyGroups] switch), and every
// chord the method may inject, as a core::SentColumn. A literal after a setting
// is the method's own fallback when the setting is blank. Typed text is left
// out: Unicode key events carry no key code, so no binding can take them.
// A row with own_window_keys lets its chord through to this program's own
// windows: while one is in front those keys are sent in its place instead.
struct HotkeyRow {
    QStringView id;
    QStringView key;
    QStringView method;
    QStringView group;
    core::SentColumn sends;
    QStringView own_window_keys = {};
};

// The sign-off's chords: F12 to the editor, then the PACS's next-case chord.
inline constexpr char16_t SIGN_OFF_SENDS[] = u"F12|[PACS] SectraNextCaseKeys|Ctrl+Numpad0|[PACS] OtherNextCaseKeys";

// There is no F20 row: F20 belongs to the report transfer keys.
inline constexpr std::array<HotkeyRow, 30> HOTKEY_TABLE{{
    {u"dict.f13", u"PsPrevField", u"ps_prev_field", u"dictation", u"Shift+Tab"},
    {u"dict.f14", u"PsNextField", u"ps_next_field", u"dictation", u"Tab"},
    {u"dict.f15", u"PsSign", u"ps_sign", u"dictation", u"F12"},
    {u"dict.f16", u"PsRecordToggle", u"ps_record_toggle", u"dictation", u"F4"},
    {u"dict.f17", u"PsDeleteWord", u"ps_delete_word", u"dictation", u"Ctrl+Backspace"},
    {u"dict.f24", u"PsEndOfLine", u"ps_end_of_line", u"dictation", u"End"},
    {u"dict.undo", u"PsUndo", u"ps_undo", u"dictation", u"Ctrl+Z", u"Ctrl+Z"},
    {u"dict.capslock", u"PsTab", u"capslock", u"dictation", u"Tab|CapsLock", u"Tab"},
    {u"dict.f12", u"PsSignRouter", u"f12_router", u"dictation", SIGN_OFF_SENDS},
    {u"dict.ctrlf12", u"PsSignAdvance", u"sign_off_and_advance", u"dictation", SIGN_OFF_SENDS},
    {u"dict.f18", u"PacsMeasure", u"pacs_measure", u"dictation", u"q"},
    {u"dict.f19", u"PacsArrow", u"pacs_arrow", u"dictation", u"a"},
    {u"dict.f21", u"PacsWindow1", u"pacs_window1", u"dictation", u"1"},
    {u"dict.f22", u"PacsWindow2", u"pacs_window2", u"dictation", u"2"},
    {u"dict.f23", u"PacsWindow3", u"pacs_window3", u"dictation", u"3"},
    {u"dict.ctrlk", u"PacsCtrlK", u"pacs_ctrl_k", u"dictation", u"Ctrl+K"},
    {u"dict.ctrlaltk", u"PacsCtrlAltK", u"pacs_ctrl_alt_k", u"dictation", u"Ctrl+Alt+K"},
    {u"epic.f1", u"EpicOpenPdf", u"epic_open_pdf", u"epic", u"Ctrl+K|PgDn|Alt+O"},
    {u"epic.f2", u"EpicApprove", u"epic_approve", u"epic", u"Alt+Shift+A"},
    {u"epic.search", u"EpicSearch", u"epic_search", u"epic", u"Ctrl+C|Ctrl+2|Ctrl+V|Enter"},
    {u"login.password", u"SitePassword", u"site_password", u"login", u"Enter"},
    {u"login.chrome", u"BrowserChrome", u"browser_chrome", u"login", u""},
    {u"login.brave", u"BrowserBrave", u"browser_brave", u"login", u""},
    {u"login.edge", u"BrowserEdge", u"browser_edge", u"login", u""},
    {u"login.site", u"SiteToggle", u"site_toggle", u"login", u""},
    {u"util.wininfo", u"WindowInfo", u"window_info", u"utility", u""},
    {u"util.topmost", u"AlwaysOnTop", u"always_on_top", u"utility", u""},
    {u"util.monitors", u"MonitorsOff", u"monitors_off", u"utility", u""},
    {u"util.transparent", u"Transparent", u"transparent", u"utility", u""},
    {u"util.opaque", u"Opaque", u"opaque", u"utility", u""},
}};

// Every chord a dictation method may inject, under the current settings.
inline std::vector<core::ParsedSpec> dictation_sent_chords(const core::ConfigSnapshot& settings) {
    std::vector<core::ParsedSpec> out;
    for (const HotkeyRow& row : HOTKEY_TABLE) {
        for (const core::ParsedSpec& chord : core::sent_chords(row.sends, settings)) {
            out.push_back(chord);
        }
    }
    return out;
}

}  // namespace tessal::features

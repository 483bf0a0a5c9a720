#pragma once

#include "core/hotkeys.h"  // Binding
#include "features/tessal/editor_settings.h"  // ViewerLabel
#include "platform/types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tessal::core {
class Browsers;
class Clipboard;
class Config;
class Input;
class Uia;
class Windows;
}  // namespace tessal::core
namespace tessal::platform {
class Os;
}
namespace tessal::ps {
class EditorTargets;
class StateServer;
}  // namespace tessal::ps

namespace tessal::features {
class TessalPipelines;
}

// Check my setup: a dry run of the next send and paste-back. It only
// inspects: the one key it presses is the keyboard probe's private chord,
// which no window receives; it activates nothing, clicks nothing and never
// touches the clipboard. Its items are wording and counts, never report text
// and never a window title.
namespace tessal::features::setup_check {

using platform::ProcessId;

inline const QString OK = QStringLiteral("ok");
inline const QString WARN = QStringLiteral("warn");
inline const QString FAIL = QStringLiteral("fail");
inline const QString INFO = QStringLiteral("info");
// "[OK]", "[!]", "[X]", "[i]"; "[?]" for any other level.
QString mark(const QString& level);

inline constexpr std::uint16_t VK_OEM_3 = 192;        // Backtick
inline constexpr std::uint16_t US_BACKTICK_SCAN = 41;  // left of 1 on a US layout

inline constexpr ViewerLabel CLIPBOARD_TOOLS[] = {
    {u"ditto.exe", u"Ditto"},
    {u"clipx.exe", u"ClipX"},
    {u"clipboardfusion.exe", u"ClipboardFusion"},
    {u"clipclip.exe", u"ClipClip"},
    {u"1clipboard.exe", u"1Clipboard"},
    {u"copyq.exe", u"CopyQ"},
    {u"clipjump.exe", u"Clipjump"},
    {u"arsclip.exe", u"ArsClip"},
    {u"clipmate.exe", u"ClipMate"},
    {u"phraseexpander.exe", u"PhraseExpander"},
    {u"autohotkey.exe", u"AutoHotkey"},
    {u"autohotkey64.exe", u"AutoHotkey"},
    {u"autohotkeyu64.exe", u"AutoHotkey"},
    {u"autohotkey32.exe", u"AutoHotkey"},
};

struct Item {
    QString level;
    QString title;
    QString detail{};
    QString fix{};
    // "<mark> <title>[: <detail>][ -> <fix>]"
    QString line() const;
    friend bool operator==(const Item&, const Item&) = default;
};

// What the checks look at.
struct Env {
    core::Config& cfg;
    core::Windows& win;
    core::Input& input;  // the keyboard probe's half of the Win32 service
    core::Uia& ui;
    ps::EditorTargets& editors;
    TessalPipelines* pipelines = nullptr;
    std::vector<core::Binding> bindings{};
    ps::StateServer* server = nullptr;
    core::Clipboard* clip = nullptr;
    std::function<std::set<QString>()> process_names{};
    std::function<std::optional<bool>(ProcessId)> elevated{};
    std::function<std::uint16_t()> backtick_scan{};
    ProcessId own_pid = 0;
    bool in_app = true;
};

struct EnvOptions {
    TessalPipelines* pipelines = nullptr;
    std::vector<core::Binding> bindings{};
    ps::StateServer* server = nullptr;
    bool in_app = true;
};

// Over the program's services: a fresh process snapshot for each call,
// process_elevated and backtick_scan_code on the input's system.
Env default_env(core::Config& cfg, core::Windows& win, core::Input& input, core::Uia& ui, ps::EditorTargets& editors,
                core::Clipboard* clip, EnvOptions options = {});

// Every check's items in CHECKS order; a check that throws gives one "could
// not run" item and the next one still runs.
std::vector<Item> run(Env& env);
QString summary(const std::vector<Item>& items);

// A run's log lines: LOG_PREFIX and the summary, then LOG_PREFIX and each
// item's line. is_item_log tells an item's message from the summary's, so a
// view that shows one line per run can leave the items to the log.
inline const QString LOG_PREFIX = QStringLiteral("setup check: ");
bool is_item_log(QStringView message);

std::optional<bool> process_elevated(platform::Os& os, ProcessId pid);
std::uint16_t backtick_scan_code(platform::Os& os);

std::vector<Item> check_hotkeys(Env& env);
std::vector<Item> check_keyboard(Env& env);
std::vector<Item> check_layout(Env& env);
std::vector<Item> check_editor(Env& env);
std::vector<Item> check_tessal(Env& env);
std::vector<Item> check_feed(Env& env);
std::vector<Item> check_clipboard(Env& env);
std::vector<Item> check_vm_consoles(Env& env);

struct CheckEntry {
    const char16_t* name;  // as a "could not run" line names it
    std::vector<Item> (*check)(Env&);
};
inline constexpr CheckEntry CHECKS[] = {
    {u"hotkeys", check_hotkeys},
    {u"keyboard", check_keyboard},
    {u"layout", check_layout},
    {u"editor", check_editor},
    {u"Tessal AI", check_tessal},
    {u"study feed", check_feed},
    {u"clipboard", check_clipboard},
    {u"virtual machines", check_vm_consoles},
};

}  // namespace tessal::features::setup_check

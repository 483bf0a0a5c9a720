#pragma once

#include "core/editor_read.h"  // EditorBinding
#include "powerscribe/editor_target.h"  // the remote hosts

#include <QString>
#include <QStringList>

#include <map>
#include <vector>
#include <optional>
#include <utility>

namespace tessal::core {
class ConfigSnapshot;
struct EditorInfo;
}

namespace tessal::features {

// The [Dictation] keys of the editor read: read mode, paste-back mode,
// impression list mode, kept tail, remote viewers and the bound control.
// Every reader falls back to its default rather than failing.

inline const QStringList READ_MODES{QStringLiteral("keys"), QStringLiteral("shadow"), QStringLiteral("uia")};
inline const QString DEFAULT_READ_MODE = QStringLiteral("shadow");

using ps::REMOTE_VIEWER_LABELS;
using ps::ViewerLabel;
using ps::VM_CONSOLES;
inline const QString REMOTE_SESSION_LABEL = QStringLiteral("Remote session");
inline constexpr double REMOTE_SETTLE_SLOW = 0.4;  // VMware, VirtualBox, Hyper-V
inline constexpr double REMOTE_SETTLE_DEFAULT = 0.2;

// The Settings form's unsaved [Dictation] values (key -> value, any case).
using FormValues = std::map<QString, QString>;
// The settings with the form's values laid over them; a blank form value
// stays present (and blank).
core::ConfigSnapshot form_overlay(const core::ConfigSnapshot& settings, const FormValues& form);

QString read_mode(const core::ConfigSnapshot& settings);
QString configured_reverse_mode(const core::ConfigSnapshot& settings);
// product: "ps360", "psone" or blank.
QString effective_reverse_mode(const core::ConfigSnapshot& settings, bool is_powerscribe, const QString& product);
QString impression_list_mode(const core::ConfigSnapshot& settings, bool is_powerscribe, const QString& product);
// Blank: no kept tail (a present blank key); a missing key: the shipped pattern.
QString keep_tail_pattern(const core::ConfigSnapshot& settings);
// The viewer label of a process, or blank when it is no remote viewer.
QString remote_viewer(const core::ConfigSnapshot& settings, const QString& process_name);
// The executables that write a copy made in a viewer of this label: the
// viewer's own and its known engines (Citrix's desktop viewer copies through
// its ICA engine), and every name RemoteViewers gives the same label.
QStringList remote_copy_processes(const core::ConfigSnapshot& settings, const QString& label);
double remote_settle(const QString& label);
// "x, y" as fractions 0..1 of the window's width and height.
std::optional<std::pair<double, double>> parse_click_point(const QString& text);
// Nothing when neither an AutomationId nor a class is set.
std::optional<core::EditorBinding> binding_from_cfg(const core::ConfigSnapshot& settings);

// The [Dictation] keys Detect my editor fills, in this order.
inline const QStringList BINDING_KEYS{
    QStringLiteral("Source"),       QStringLiteral("Processes"),   QStringLiteral("TitleFragments"),
    QStringLiteral("ControlAutomationId"), QStringLiteral("ControlClass"), QStringLiteral("ControlType"),
    QStringLiteral("ClickPoint"),   QStringLiteral("ReadMode"),
};
using BindingValues = std::vector<std::pair<QString, QString>>;

// The values of BINDING_KEYS for a detected control. TitleFragments stays
// blank: window titles may hold patient names, so detection stores none.
BindingValues binding_values(const core::EditorInfo& info, const QString& current_read_mode = DEFAULT_READ_MODE);

}  // namespace tessal::features

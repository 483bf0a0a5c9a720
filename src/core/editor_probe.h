#pragma once

#include "core/editor_read.h"
#include "core/uia.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tessal::core {

// Two diagnostics that help a user connect an editor the program does not
// know: Detect my editor (what identifies the focused control) and the editor
// probe (what UI Automation exposes in a window). Besides the process name and
// window class they keep counts, flags, pattern names, control types, class
// names and stable AutomationIds only: never titles, Names or text.

inline constexpr double DETECT_BUDGET_S = 1.5;
inline constexpr double DETECT_MIN_BUDGET_S = 0.2;
inline constexpr int PROBE_MAX_CONTROLS = 40;
inline constexpr double PROBE_BUDGET_S = 3.0;
inline constexpr double PROBE_MIN_BUDGET_S = 0.5;
inline constexpr int PROBE_FOCUS_ANCESTORS = 8;
inline constexpr int PROBE_TOOLBAR_ANCESTORS = 4;

// What Detect my editor found.
struct EditorInfo {
    bool ok = false;
    // ok, nothing_focused, no_window, own_window, no_text_control, uia_error
    QString reason = QStringLiteral("ok");
    platform::WindowId hwnd = 0;
    QString process;       // executable, lower case
    QString window_class;  // cut to 120
    QString control_type;
    QString automation_id;  // stable form
    bool automation_id_dropped = false;
    QString class_name;  // cut to 120
    std::optional<std::pair<double, double>> click_point;  // fractions of the window, three decimals
    bool has_text_pattern = false;
    bool has_value_pattern = false;
    int chars = 0;
    bool findings = false;
    bool impression = false;
    std::optional<bool> read_only;
};

// One control as the probe lists it.
struct ControlFacts {
    QString control_type;
    QString class_name;
    QString automation_id;  // stable form
    bool automation_id_dropped = false;
    QStringList patterns;  // among the probed ones, in probe order
    std::optional<int> text_chars;
    std::optional<int> value_chars;
    std::optional<int> legacy_chars;
    int name_chars = 0;  // the Name itself is never kept
    int width = 0;
    int height = 0;
    std::optional<bool> read_only;
    bool findings = false;
    bool impression = false;
    bool focused = false;
};

struct ProbeReport {
    bool ok = false;
    QString reason;  // ok, no_window, uia_error
    QString process;
    QString window_class;
    std::optional<ControlFacts> focused;
    std::vector<ControlFacts> focused_ancestors;
    bool psone_toolbar = false;
    std::vector<ControlFacts> under_toolbar;
    std::vector<ControlFacts> controls;
    bool truncated = false;
    std::optional<EditorRead> decision;  // without element, client or text
    double elapsed_s = 0.0;
};

// own_pid: this process when not given.
EditorInfo focused_editor_info(Uia& uia, std::optional<platform::ProcessId> own_pid = std::nullopt,
                               double budget_s = DETECT_BUDGET_S);

// window 0: the window of the focused control. product: blank, "ps360" or "psone".
ProbeReport probe_editor(Uia& uia, platform::WindowId window = 0, const QString& product = {},
                         double budget_s = PROBE_BUDGET_S);

}  // namespace tessal::core

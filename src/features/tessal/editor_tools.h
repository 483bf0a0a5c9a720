#pragma once

#include "features/tessal/editor_settings.h"
#include "features/tessal/report_window.h"

#include <QString>
#include <QStringList>

#include <set>

namespace tessal::core {
class ConfigSnapshot;
class Uia;
class Windows;
}  // namespace tessal::core

namespace tessal::features {

// The three editor tools of the Settings page and the command line. Each is
// a plain function the application runs on a job worker (automation calls
// block); each answers with a sentence or lines, never with report text or a
// window title, and none writes the settings file.

struct DetectResult {
    bool ok = false;
    QString message;
    BindingValues values;  // empty when not ok
};

// Binds the control that has the focus. tessal_window: the Tessal AI
// window (0: none), which is never bound.
DetectResult detect_binding(const core::ConfigSnapshot& settings, core::Uia& uia, WindowId tessal_window = 0);

// Reads the editor as a send would, over the Settings form's unsaved values.
// product: the watcher's ("ps360", "psone" or blank). The text read is
// blanked and the element released on this thread before it returns.
QString test_read(const core::ConfigSnapshot& settings, core::Uia& uia, ps::EditorTargets& editors,
                  const FormValues& form = {}, const QString& product = {}, const std::set<WindowId>& exclude = {});

// Probes the window (0: the focused one's) and, with log_lines, writes each
// line to the log under "editor.probe".
QStringList probe(core::Uia& uia, WindowId window = 0, bool log_lines = true);

}  // namespace tessal::features

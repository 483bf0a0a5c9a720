#pragma once

#include "core/config.h"            // ConfigResult
#include "core/shipped_settings.h"  // SectionKey

#include <QString>

#include <optional>
#include <vector>

namespace tessal::ui {

// One field of the settings form: its value now and as the form was filled.
struct FormValue {
    QString section;
    QString key;
    QString value;
    QString loaded;
};

// What Save writes: only what the user changed here, so a key edited in the
// file since the form was filled keeps its edit; and a group switch the file
// lacks, so the state in force stays as shown.
std::vector<FormValue> values_to_save(const std::vector<FormValue>& form, const core::Config& cfg);

struct WrittenValues {
    int changed = 0;
    // The first key the file cannot hold (a site renamed to "A=B" makes such
    // a [Credentials] key); such keys are not counted as saved.
    std::optional<core::SectionKey> refused;
};
// Sets each value in `cfg` (not yet saved to the file).
WrittenValues set_values(core::Config& cfg, const std::vector<FormValue>& values);

// How a Save ended, for its status line.
struct SaveOutcome {
    core::ConfigResult written;
    std::optional<core::SectionKey> refused;  // as set_values found it
    bool run_elsewhere = false;  // Start with Windows asked of a copy outside its install folder
    bool run_ok = true;          // the Run value, where asked, was written
};
struct StatusLine {
    QString text;
    QString colour_token;
};
// The page's line after a Save that wrote the file, whole or all but the
// keys it names.
StatusLine save_status(const SaveOutcome& outcome);

}  // namespace tessal::ui

/*
 * Carries a Save from the form to its status line: values_to_save picks the fields, set_values
 * puts them into the config in memory, and save_status words the result. The file and the registry
 * are written elsewhere, and what came of that reaches save_status in a SaveOutcome.
 */
#include "ui/pages/settings_save.h"

#include "core/app_info.h"

namespace tessal::ui {

std::vector<FormValue> values_to_save(const std::vector<FormValue>& form, const core::Config& cfg) {
    std::vector<FormValue> out;
    for (const FormValue& v : form) {
        const bool pinned_switch = v.section == u"HotkeyGroups" && !cfg.has(v.section, v.key);
        if (v.value != v.loaded || pinned_switch) {
            out.push_back(v);
        }
    }
    return out;
}

WrittenValues set_values(core::Config& cfg, const std::vector<FormValue>& values) {
    WrittenValues out;
    for (const FormValue& v : values) {
        // A refused key does not end the loop: the later values are still tried, and the first
        // refusal is the one kept for the status line.
        if (cfg.set(v.section, v.key, v.value)) {
            ++out.changed;
        } else if (!out.refused) {
            out.refused = core::SectionKey{v.section, v.key};
        }
    }
    return out;
}

StatusLine save_status(const SaveOutcome& outcome) {
    const QString err = QStringLiteral("ERR");
    // The order of these tests is their rank, since one line is shown: a refused key hides a
    // failed file write, which in turn hides trouble with the Run value.
    if (outcome.refused) {
        return {QStringLiteral("Saved, except [%1] %2, which the settings file cannot hold (rename the site in [Sites] "
                               "Names). Reloading services…")
                    .arg(outcome.refused->first, outcome.refused->second),
                err};
    }
    if (!outcome.written.ok()) {
        return {QStringLiteral("Saved, except %1. Reloading services…").arg(outcome.written.error), err};
    }
    if (outcome.run_elsewhere) {
        return {QStringLiteral("Saved, but 'Start with Windows' is set only by the installed copy of %1; this copy "
                               "runs from outside its install folder. Reloading services…")
                    .arg(QString::fromUtf16(core::APP_NAME)),
                err};
    }
    if (!outcome.run_ok) {
        return {QStringLiteral("Saved, but 'Start with Windows' could not be written to the registry (HKCU Run key). "
                               "Reloading services…"),
                err};
    }
    return {QStringLiteral("Saved. Reloading services…"), QStringLiteral("OK")};
}

}  // namespace tessal::ui

#include "app/hub_tables.h"

#include "core/sent_chords.h"
#include "features/dictation/hotkey_table.h"
#include "features/tessal/pipelines.h"

namespace tessal::app {

std::vector<core::ParsedSpec> program_sent_chords(const core::ConfigSnapshot& settings) {
    std::vector<core::ParsedSpec> chords = features::dictation_sent_chords(settings);
    for (const core::ParsedSpec& chord : core::sent_chords(features::TRANSFER_SENDS, settings)) {
        chords.push_back(chord);
    }
    return chords;
}

std::map<QString, QString> hotkey_refusals(const core::ConfigSnapshot& settings) {
    std::map<QString, QString> out;
    for (const auto& [key, reason] : core::refused_hotkeys(settings)) {
        out[key.toLower()] = reason;
    }
    return out;
}

core::BusyMessage tessal_busy() {
    return {QStringLiteral("Still working"),
            QStringLiteral("Tessal Hub is finishing the last transfer. Press the key again in a moment.")};
}

core::BusyMessage tarvik_busy() {
    return {QStringLiteral("Tarvik is busy"), QStringLiteral("Still working on the previous action. Try again in a moment.")};
}

}  // namespace tessal::app

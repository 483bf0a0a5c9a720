/*
 * Turns a column of chords and setting references into a list of parsed chords, and decides
 * whether a registered chord would catch a sent one.
 */
#include "core/sent_chords.h"

#include "core/config_snapshot.h"

#include <algorithm>

namespace tessal::core {

std::vector<ParsedSpec> sent_chords(SentColumn column, const ConfigSnapshot& settings) {
    std::vector<ParsedSpec> out;
    for (const QStringView cell : column.split(u'|')) {
        QStringView text = cell.trimmed();
        // Declared outside the if because text becomes a view into it and is still read by
        // parse_spec below.
        QString held;
        if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            if (close < 0) {
                continue;
            }
            held = settings.value(text.mid(1, close - 1).trimmed(), text.mid(close + 1).trimmed());
            text = held;
        }
        // Cells that do not parse are dropped, and a repeated chord is kept once, at its first
        // place.
        if (const auto chord = parse_spec(text); chord && std::find(out.begin(), out.end(), *chord) == out.end()) {
            out.push_back(*chord);
        }
    }
    return out;
}

bool takes(const ParsedSpec& bound, const ParsedSpec& sent) {
    // Ctrl+F12 takes a sent F12, but F12 does not take a sent Ctrl+F12.
    return bound.vk == sent.vk && (bound.mods & sent.mods) == sent.mods;
}

}  // namespace tessal::core

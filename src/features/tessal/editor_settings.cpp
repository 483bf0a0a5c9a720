/*
 * Turns the text of the [Dictation] settings into modes, labels, delays and an editor binding, and
 * turns a detected control back into such text. The mode readers lower-case a word and test it
 * against the known ones; where the fallback depends on the editor, the PowerScribe product picks
 * it. A process name becomes a viewer label, which then selects the processes that may write a
 * copy and the settle delay. Nothing is kept between calls, so the same readers work on saved
 * settings and on a form's overlay.
 */
#include "features/tessal/editor_settings.h"

#include "core/config_snapshot.h"
#include "core/editor_probe.h"
#include "core/numbers.h"
#include "features/tessal/paste_planner.h"

namespace tessal::features {

namespace {

constexpr char16_t kSection[] = u"Dictation";

// The [Dictation] value, trimmed; blank gives the caller's default.
QString dictation(const core::ConfigSnapshot& settings, QStringView key, const QString& fallback = {}) {
    const QString value = settings.value(kSection, key).trimmed();
    return value.isEmpty() ? fallback : value;
}

// The match is exact in case, so remote_viewer lower-cases the name first; the first matching row
// wins.
QString label_in(const ViewerLabel* begin, const ViewerLabel* end, const QString& exe) {
    for (const ViewerLabel* row = begin; row != end; ++row) {
        if (exe == QStringView(row->exe)) {
            return QString::fromUtf16(row->label);
        }
    }
    return {};
}

bool ps360_window(bool is_powerscribe, const QString& product) {
    return is_powerscribe && product == u"ps360";
}

}  // namespace

core::ConfigSnapshot form_overlay(const core::ConfigSnapshot& settings, const FormValues& form) {
    core::ConfigSnapshot overlay = settings;
    for (const auto& [key, value] : form) {
        // Each result replaces the overlay, so the entries add up while the caller's snapshot
        // stays as it was.
        overlay = overlay.with_value(QString::fromUtf16(kSection), key, value);
    }
    return overlay;
}

QString read_mode(const core::ConfigSnapshot& settings) {
    const QString mode = settings.word(kSection, u"ReadMode").toLower();
    return READ_MODES.contains(mode) ? mode : DEFAULT_READ_MODE;
}

QString configured_reverse_mode(const core::ConfigSnapshot& settings) {
    const QString mode = settings.word(kSection, u"ReverseMode").toLower();
    // An unknown word becomes "auto", so effective_reverse_mode chooses by product instead of
    // passing the word on.
    return REVERSE_MODES.contains(mode) ? mode : QStringLiteral("auto");
}

QString effective_reverse_mode(const core::ConfigSnapshot& settings, bool is_powerscribe, const QString& product) {
    const QString mode = configured_reverse_mode(settings);
    if (mode != u"auto") {
        return mode;
    }
    // PowerScribe One and editors the program does not know get the whole report.
    return ps360_window(is_powerscribe, product) ? QStringLiteral("sections") : QStringLiteral("replace");
}

QString impression_list_mode(const core::ConfigSnapshot& settings, bool is_powerscribe, const QString& product) {
    const QString mode = settings.word(kSection, u"ImpressionList").toLower();
    if (mode == u"rtf" || mode == u"plain") {
        return mode;
    }
    return ps360_window(is_powerscribe, product) ? QStringLiteral("rtf") : QStringLiteral("plain");
}

QString keep_tail_pattern(const core::ConfigSnapshot& settings) {
    // A blank value must stay apart from a missing key: dictation() would treat both alike and
    // bring back the pattern a user had blanked.
    if (!settings.has(kSection, u"KeepTailPattern")) {
        return DEFAULT_KEEP_TAIL;
    }
    return settings.get(kSection, u"KeepTailPattern").trimmed();
}

QString remote_viewer(const core::ConfigSnapshot& settings, const QString& process_name) {
    const QString exe = process_name.trimmed().toLower();
    if (exe.isEmpty()) {
        return {};
    }
    // Consoles come first, so they get their label even when the configured remote hosts don't
    // list them.
    if (const QString console = label_in(std::begin(VM_CONSOLES), std::end(VM_CONSOLES), exe); !console.isEmpty()) {
        return console;
    }
    if (ps::remote_hosts(settings).contains(exe)) {
        const QString label = label_in(std::begin(REMOTE_VIEWER_LABELS), std::end(REMOTE_VIEWER_LABELS), exe);
        return label.isEmpty() ? REMOTE_SESSION_LABEL : label;
    }
    return {};
}

QStringList remote_copy_processes(const core::ConfigSnapshot& settings, const QString& label) {
    QStringList out;
    if (label.isEmpty()) {
        return out;
    }
    const auto add_labelled = [&](const auto& table) {
        for (const ViewerLabel& row : table) {
            if (label == QStringView(row.label) && !out.contains(QString::fromUtf16(row.exe))) {
                out << QString::fromUtf16(row.exe);
            }
        }
    };
    add_labelled(REMOTE_VIEWER_LABELS);
    add_labelled(VM_CONSOLES);
    for (const QString& exe : ps::remote_hosts(settings)) {
        // Asking remote_viewer again also catches configured hosts with no row in the tables: for
        // the label "Remote session" these are the only source.
        if (!out.contains(exe) && remote_viewer(settings, exe) == label) {
            out << exe;
        }
    }
    return out;
}

double remote_settle(const QString& label) {
    return label == u"VMware" || label == u"VirtualBox" || label == u"Hyper-V" ? REMOTE_SETTLE_SLOW
                                                                               : REMOTE_SETTLE_DEFAULT;
}

std::optional<std::pair<double, double>> parse_click_point(const QString& text) {
    // "0.5, 0.25" gives two parts and is read; "0,5,0,25", with decimal commas, gives four and is
    // refused.
    const QStringList parts = text.split(u',');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    double values[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        // Non-finite numbers must be refused here, because NaN compares false with both bounds and
        // would pass the range test below.
        const auto value = core::parse_float(parts[i].trimmed(), core::NonFinite::Refuse);
        if (!value || *value < 0.0 || *value > 1.0) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    return std::pair(values[0], values[1]);
}

std::optional<core::EditorBinding> binding_from_cfg(const core::ConfigSnapshot& settings) {
    // A click point that doesn't parse leaves only that field empty; the rest of the binding still
    // stands.
    core::EditorBinding binding{dictation(settings, u"ControlAutomationId"), dictation(settings, u"ControlClass"),
                                dictation(settings, u"ControlType"),
                                parse_click_point(dictation(settings, u"ClickPoint"))};
    if (!binding.is_set()) {
        return std::nullopt;
    }
    return binding;
}

BindingValues binding_values(const core::EditorInfo& info, const QString& current_read_mode) {
    const bool readable = info.has_text_pattern || info.has_value_pattern;
    // A control with neither pattern gets "keys" whatever the current mode. A readable one keeps
    // "shadow" or "uia", while "keys" moves to the default, "shadow".
    const QString mode = !readable                                                     ? QStringLiteral("keys")
                         : current_read_mode == u"shadow" || current_read_mode == u"uia" ? current_read_mode
                                                                                         : DEFAULT_READ_MODE;
    QString click;
    if (info.click_point) {
        // QString::number writes a period in every locale, so the comma stays the only separator
        // parse_click_point sees; 0.12345 is stored as 0.123.
        click = QString::number(info.click_point->first, 'f', 3) + u',' +
                QString::number(info.click_point->second, 'f', 3);
    }
    // Values pair with BINDING_KEYS by position, so a key added or moved there needs the same
    // change here, or the loop reads a wrong or absent entry.
    const QString values[] = {QStringLiteral("Custom"), info.process, QString(), info.automation_id,
                              info.class_name, info.control_type, click, mode};
    BindingValues out;
    for (qsizetype i = 0; i < BINDING_KEYS.size(); ++i) {
        out.emplace_back(BINDING_KEYS[i], values[i]);
    }
    return out;
}

}  // namespace tessal::features

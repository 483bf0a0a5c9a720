// The PACS viewer's keys.

#include "features/dictation/dictation_actions.h"

#include "core/windows.h"
#include "features/dictation/action_settings.h"

#include <vector>

namespace tessal::features {

using namespace actions;

namespace {

constexpr double kRepeatGapS = 0.12;

}  // namespace

Route DictationActions::send_to_pacs(const QString& keys, const QString& key_name, bool chord) {
    mark();
    const PacsTarget target = pacs_target();
    const bool in_front = pacs_is_foreground();
    // Activating a viewer already in front would raise its first window, which
    // need not be the pane the user works in; so only when behind.
    const auto viewer = activate_pacs();
    if (!viewer) {
        const QString text = target.label + QStringLiteral(" not found");
        tip(text);
        return finish({key_name, QStringLiteral("none"), text, {}});
    }
    if (!in_front) {
        sleep(static_cast<double>(pacs_whole(u"SectraSettleMs")) / 1000.0);
        mark(QStringLiteral("settle"));
        // Not ready in time is no error: the key still goes, but only to the
        // viewer (the sequence asks the front before it).
        (void)desk_.windows.wait_input_ready(viewer->window,
                                             static_cast<double>(pacs_whole(u"SectraReadyTimeoutMs")) / 1000.0);
        mark(QStringLiteral("ready"));
    }
    Route route{key_name, QStringLiteral("pacs"),
                in_front ? QStringLiteral("foreground") : QStringLiteral("activated"), {}};
    std::vector<core::KeyStep> steps{{keys, 0}};
    // Toggle commands (measure, arrow) would switch straight off again if
    // repeated, so only plain keys after an activation, and only when asked.
    if (!in_front && !chord) {
        for (qint64 i = 1; i < pacs_whole(u"SectraSendsAfterActivate"); ++i) {
            steps.push_back({keys, kRepeatGapS});
        }
    }
    (void)send_keys(viewer_keys_target(*viewer, target.rule), steps, route, target.label);
    mark(QStringLiteral("send"));
    return finish(std::move(route));
}

Route DictationActions::pacs_measure() {
    return send_to_pacs(QStringLiteral("q"), QStringLiteral("F18"), false);
}

Route DictationActions::pacs_arrow() {
    return send_to_pacs(QStringLiteral("a"), QStringLiteral("F19"), false);
}

Route DictationActions::pacs_window1() {
    return send_to_pacs(QStringLiteral("1"), QStringLiteral("F21"), false);
}

Route DictationActions::pacs_window2() {
    return send_to_pacs(QStringLiteral("2"), QStringLiteral("F22"), false);
}

Route DictationActions::pacs_window3() {
    return send_to_pacs(QStringLiteral("3"), QStringLiteral("F23"), false);
}

Route DictationActions::pacs_ctrl_k() {
    return send_to_pacs(QStringLiteral("Ctrl+K"), QStringLiteral("Ctrl+K"), true);
}

Route DictationActions::pacs_ctrl_alt_k() {
    return send_to_pacs(QStringLiteral("Ctrl+Alt+K"), QStringLiteral("Ctrl+Alt+K"), true);
}

}  // namespace tessal::features

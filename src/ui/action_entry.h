#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

namespace tessal::ui {

// What a button, a tray row or a hotkey passes to an action.
struct ActionArgs {
    std::optional<bool> flag{};           // a switch's new state
    QString text{};                      // a site name, a page key, ...
    QMap<QString, QString> form{};        // unsaved form values laid over the settings
    std::function<void(QVariant)> done{};  // where a producer delivers its result
};

// An action answers false when the job runner refused it and nothing when it
// was accepted (or ran at once).
using ActionResult = std::optional<bool>;
using Action = std::function<ActionResult(const ActionArgs&)>;
using ActionTable = std::map<QString, Action>;

// What a producer's done receives when its work never ran (refused, or dropped
// while it waited) or failed: why, in words for the user.
struct ActionFailure {
    QString reason;
};

}  // namespace tessal::ui

Q_DECLARE_METATYPE(tessal::ui::ActionFailure)

namespace tessal::ui {

// The reason a result carries, or nothing for a real result.
inline std::optional<QString> failure_of(const QVariant& result) {
    if (result.metaType() == QMetaType::fromType<ActionFailure>()) {
        return result.value<ActionFailure>().reason;
    }
    return std::nullopt;
}
// Said when the job runner refused a tool's short job or dropped it unrun.
inline constexpr char16_t TOOL_BUSY_TEXT[] = u"Not run: the Hub was busy with another task. Try again in a moment.";

}  // namespace tessal::ui

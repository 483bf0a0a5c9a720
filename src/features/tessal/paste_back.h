#pragma once

#include "features/tessal/paste_planner.h"
#include "platform/types.h"

#include <QString>

#include <optional>
#include <utility>

namespace tessal::features {

// What a paste-back put into the editor, for its success toast.
struct PasteOutcome {
    QString mode;                     // the mode used: "replace" after a fallback
    std::optional<PastePlan> plan{};  // a section placement that went through
    bool fallback = false;
    QString fallback_reason{};
    int copied_chars = 0;  // the polished text as the page copied it
};
// The success toast's body.
QString pasted_body(const PasteOutcome& outcome);

// How the paste-back key is named in a toast: the chord as the user sees
// it; `when_blank` for a blank value, `when_unreadable` when it gives no name.
QString reverse_key_name(const QString& hotkey, const QString& when_blank = QStringLiteral("The paste-back key"),
                         const QString& when_unreadable = QStringLiteral("The paste-back key"));
// The page's copy button by its place in the window: each product rounded
// to the nearest pixel, halves to even.
std::pair<int, int> coordinate_click_point(const platform::Rect& rect, double fx, double fy);

}  // namespace tessal::features

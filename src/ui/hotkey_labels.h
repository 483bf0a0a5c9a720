#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <utility>

namespace tessal::core {
class Config;
}

namespace tessal::ui {

// Plain-language label and tooltip of one binding id; {editor} is the only
// placeholder and stands for the report editor's name.
struct HotkeyText {
    QStringView id;
    QStringView label;
    QStringView tooltip;
};

extern const std::array<HotkeyText, 46> HOTKEY_TEXT;

inline constexpr QStringView POWERSCRIBE = u"PowerScribe";
inline constexpr QStringView OTHER_EDITOR = u"the editor";

// "the editor" when [Dictation] Source is foreground or custom, else PowerScribe.
QString editor_name(const core::Config* settings);
// (label, tooltip) with {editor} filled in; an unknown id gets its fallback
// label and a blank tooltip.
std::pair<QString, QString> describe(QStringView binding_id, QStringView editor = POWERSCRIBE);
// The part after the last dot, underscores as blanks, first letter raised; the
// whole id when that part is empty.
QString fallback_label(QStringView binding_id);

}  // namespace tessal::ui

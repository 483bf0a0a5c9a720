#pragma once

#include "platform/types.h"
#include "powerscribe/window.h"  // MAIL_PROCESSES, caption_may_name

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessal::core {
class ConfigSnapshot;
class Windows;
}  // namespace tessal::core

namespace tessal::ps {

using platform::WindowId;

// Caption fragments that pick PowerScribe's report window among its windows.
inline const QStringList PS_TITLE_FALLBACKS{QStringLiteral("PowerScribe"), QStringLiteral("PowerScribe One"),
                                            QStringLiteral("PowerScribe 360")};

// A comma-separated setting's items, trimmed, blanks dropped; lower-cased
// when asked (process names).
QStringList split_list(const QString& text, bool lower);

// How a program that takes this program's keys is known: by its processes;
// its caption fragments only pick among their windows, unless the user gave
// captions alone (titles_anywhere).
struct WindowRule {
    QStringList processes;  // lower-case executable names, in the order they are tried
    QStringList titles;     // caption fragments, any case
    bool titles_anywhere = false;
    // A viewer keeps panes, toolbars and dialogs owned by its main window: those
    // only when the process shows no unowned window.
    bool skip_owned = false;
};

// One window of such a program, and how it was recognised.
struct TargetWindow {
    enum class Found { by_process, by_process_and_caption, by_caption_only, foreground };
    WindowId window = 0;
    platform::ProcessId process = 0;
    QString process_name;  // lower case
    Found found = Found::by_process;

    bool caption_only() const { return found == Found::by_caption_only; }
};

// Finds a program's windows by a WindowRule. Never throws: a window-layer
// failure counts as no match.
class TargetWindows {
public:
    explicit TargetWindows(core::Windows& windows);

    // The rule's windows in the order to try them: its processes in list
    // order, each in z-order with a captioned window first; then the caption
    // matches of other processes, where the rule allows them.
    std::vector<TargetWindow> candidates(const WindowRule& rule);
    // The window as the rule sees it; nothing when it is not the program's.
    std::optional<TargetWindow> judge(WindowId window, const WindowRule& rule);
    // The window in front, when it is the program's.
    std::optional<TargetWindow> in_front(const WindowRule& rule);
    // Whether a caption may make this window another program's: never a mail
    // client's, a browser's or this program's own.
    bool caption_may_count(WindowId window, const QString& process_name);

    core::Windows& windows() { return windows_; }

private:
    core::Windows& windows_;
};

// Which window is the report editor: the one rule the editor keys, the
// sign-off and the transfers ask.
struct EditorRule {
    QString mode;  // auto, powerscribe, foreground or custom ([Dictation] Source)
    WindowRule windows;

    bool is_powerscribe() const { return mode == u"auto" || mode == u"powerscribe"; }
    static EditorRule from(const core::ConfigSnapshot& settings);
};

class EditorTargets {
public:
    explicit EditorTargets(core::Windows& windows);

    // When a window of any editor process is in front, that one: the user
    // dictates where they look. In foreground mode whatever is in front (never
    // this program's own window).
    std::optional<TargetWindow> in_front(const EditorRule& rule);
    // The editor's windows in the order an activation tries them (the one in
    // front first when there is one).
    std::vector<TargetWindow> candidates(const EditorRule& rule);
    std::optional<TargetWindow> find(const EditorRule& rule);
    bool is_editor(WindowId window, const EditorRule& rule);
    // A modal dialog (class #32770) of the given process is up.
    bool dialog_of(platform::ProcessId process);

    TargetWindows& windows() { return targets_; }

private:
    TargetWindows targets_;
};

}  // namespace tessal::ps

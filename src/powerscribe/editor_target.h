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

struct ViewerLabel {
    const char16_t* exe;
    const char16_t* label;
};

// Executables of remote-session viewers (remote-app hosts) and their labels.
inline constexpr ViewerLabel REMOTE_VIEWER_LABELS[] = {
    {u"wfica32.exe", u"Citrix"},           {u"cdviewer.exe", u"Citrix"},
    {u"mstsc.exe", u"Remote Desktop"},     {u"msrdc.exe", u"Remote Desktop"},
    {u"msrdcw.exe", u"Remote Desktop"},    {u"vmware-view.exe", u"Horizon"},
    {u"vmware-remotemks.exe", u"Horizon"}, {u"horizon-client.exe", u"Horizon"},
};
// Virtual machine consoles: always remote, whatever RemoteViewers says.
inline constexpr ViewerLabel VM_CONSOLES[] = {
    {u"vmware.exe", u"VMware"},         {u"vmplayer.exe", u"VMware"},
    {u"vmconnect.exe", u"Hyper-V"},     {u"virtualboxvm.exe", u"VirtualBox"},
    {u"msrdcw.exe", u"Remote Desktop"},
};
// The remote-app hosts of the settings, lower case: the virtual machine
// consoles and [Dictation] RemoteViewers (the shipped list when blank).
QStringList remote_hosts(const core::ConfigSnapshot& settings);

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
    // Remote-app hosts (lower case): one process draws every remote program, so
    // its windows are the program's only when their caption names it.
    QStringList caption_required{};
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
    // A message box (class #32770) of the process is in front: keys sent to
    // the program now would answer it.
    bool message_box_in_front(platform::ProcessId process);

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

// What the user is told when the editor shows a window of its own over its
// report (a message box, a spelling window): nothing was sent.
QString dialog_words(const EditorRule& rule);

class EditorTargets {
public:
    explicit EditorTargets(core::Windows& windows);

    // When a window of any editor process is in front, that editor's report
    // window: the user dictates where they look (a dialog of its own in front
    // stands for the report it is over). In foreground mode whatever is in
    // front (never this program's own window).
    std::optional<TargetWindow> in_front(const EditorRule& rule);
    // The same for a window the caller saw in front (at the key press).
    std::optional<TargetWindow> editor_of(WindowId window, const EditorRule& rule);
    // The editor's report windows in the order an activation tries them: the
    // one in front first, then the most recently active; a minimised one only
    // when no other editor window is open, so one is never restored over
    // another the user works in.
    std::vector<TargetWindow> candidates(const EditorRule& rule);
    std::optional<TargetWindow> find(const EditorRule& rule);
    // A report window of the editor: never one of its dialogs.
    bool is_editor(WindowId window, const EditorRule& rule);
    // A window of the given process other than a report window (owned, or a
    // message box) is up: keys sent now would go to it, or to a report its
    // modal box has disabled.
    bool dialog_of(platform::ProcessId process);
    // The same for the editor as a key sequence sees it; never in foreground mode,
    // where the target is whatever the user has in front.
    bool dialog_over(const TargetWindow& editor, const EditorRule& rule);

    TargetWindows& windows() { return targets_; }

private:
    TargetWindows targets_;
};

}  // namespace tessal::ps

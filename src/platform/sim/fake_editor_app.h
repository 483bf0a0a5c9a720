#pragma once

#include "platform/sim/fake_app.h"
#include "platform/sim/uia.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessal::platform::sim {

// A fake application whose window holds one report text control that takes
// the keys typed into the window while it has the keyboard focus: characters
// at its selection, Enter as a paragraph end (a bare carriage return, as rich
// edit controls keep them), Ctrl+A, Backspace and Delete, Right, End and
// Ctrl+End, Ctrl+Z. Ctrl+C offers the selection (Unicode text and rich text)
// for delayed rendering `copy_delay` later; Ctrl+V reads the clipboard
// `paste_delay` later, rich text first, and puts its text over the selection
// in one undo step. A UI Automation range selection moves the same selection.
//
// Launched as it is, it is a generic editor: one Document filling the window,
// focused at start. The PowerScribe fakes and the browser build their own tree.
class FakeEditorApp : public FakeApp {
public:
    using FakeApp::FakeApp;

    void on_launch() override;
    void on_key(const KeyDelivery& key) override;

    // The control that takes the keys; null before launch.
    const ElementPtr& text_target() const { return text_target_; }
    // The window's own automation element (after launch).
    ElementPtr window_element() const;
    // True while the window's keyboard focus is on the report control (or inside it).
    bool report_has_focus() const;

    void set_copy_delay(std::chrono::nanoseconds delay) { copy_delay_ = delay; }
    void set_paste_delay(std::chrono::nanoseconds delay) { paste_delay_ = delay; }
    // An editor that ignores Ctrl+C (a busy or locked-down program).
    void set_copies(bool on) { copies_ = on; }
    // Its copies are written by another process's window (a remote session's
    // engine, a hosted page's web process); 0: its own window.
    void set_copies_through(WindowId helper) { copies_through_ = helper; }
    // Real time a reader waits for the copy's delayed rendering (0: at once).
    void set_render_time(std::chrono::milliseconds time) { render_time_ = time; }

    // The rich text of the last paste as the clipboard held it (ASCII), when it held any.
    std::optional<std::string> last_paste_rtf() const { return last_paste_rtf_; }
    int pastes() const { return pastes_; }
    // How many undo steps Ctrl+Z could take back.
    std::size_t undo_depth() const { return undo_.size(); }

    // A dialog of the editor's own process (a message box, a spelling
    // window), owned by its main window, comes in front. Keys delivered to it
    // stay in it, as a modal dialog keeps them from its owner.
    WindowId open_dialog(WindowSpec spec);
    // The user answers it: it goes, and the main window is in front again.
    void close_dialog(WindowId dialog);
    bool dialog_open(WindowId dialog) const;
    // What each dialog received, as typed tokens (also once it closed).
    const std::vector<std::pair<WindowId, std::u16string>>& dialog_keys() const { return dialog_keys_; }

protected:
    // Puts the window's focus on the report without bringing it in front.
    void focus_report_quietly();
    // Runs `action` `delay` from now on the desktop's virtual clock (at once on real time).
    void later(std::chrono::nanoseconds delay, std::function<void()> action);
    // The window the clipboard names as owner of the editor's copies.
    virtual WindowId clipboard_window() const { return copies_through_ != 0 ? copies_through_ : main_window(); }
    // Keys act without the focus check (a remote viewer forwards them all).
    bool keys_need_focus_ = true;

    ElementPtr text_target_;

private:
    void copy_selection();
    void paste_clipboard();
    void keep_undo_step();

    std::chrono::nanoseconds copy_delay_{0};
    std::chrono::nanoseconds paste_delay_ = std::chrono::seconds(2);
    std::chrono::milliseconds render_time_{0};
    bool copies_ = true;
    WindowId copies_through_ = 0;
    std::optional<std::string> last_paste_rtf_;
    int pastes_ = 0;
    struct Snapshot {
        std::u16string text;
        std::pair<std::size_t, std::size_t> selection;
    };
    std::vector<Snapshot> undo_;
    std::vector<WindowId> dialogs_;
    std::vector<std::pair<WindowId, std::u16string>> dialog_keys_;
};

}  // namespace tessal::platform::sim

/*
 * Settles what a window shows from its title first, then from whether it can be looked into, and
 * asks UI Automation last.
 */
#include "features/tessal/editor_screen.h"

#include "core/windows.h"
#include "powerscribe/window.h"

namespace tessal::features {

EditorScreen editor_screen(core::Windows& windows, core::Uia& uia, platform::WindowId window, const QString& product,
                           bool local, bool look_inside) {
    EditorScreen screen;
    try {
        if (ps::is_non_editor_title(windows.window_title(window))) {
            screen.kind = EditorScreen::Kind::other_screen;
            return screen;
        }
        // These windows count as the editor with looked left false, so a caller can tell a verdict
        // by title from a found editor.
        if (!look_inside || !local || windows.is_iconic(window)) {
            screen.kind = EditorScreen::Kind::editor;
            return screen;
        }
        screen.looked = true;
        bool found = false;
        if (product == u"psone") {
            screen.psone = uia.psone_editor(window);
            // Keyboard focus in the report is enough, even with no point to click.
            found = screen.psone->focused || !screen.psone->points.empty();
        } else {
            found = uia.editor_click_point(window, product).has_value();
        }
        screen.kind = found ? EditorScreen::Kind::editor : EditorScreen::Kind::no_editor;
    } catch (...) {
        // A throw from any check, the title included, ends as no_editor.
        screen.kind = EditorScreen::Kind::no_editor;
    }
    return screen;
}

}  // namespace tessal::features

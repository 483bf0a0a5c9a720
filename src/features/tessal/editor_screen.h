#pragma once

#include "core/uia.h"  // PsOneEditor
#include "platform/types.h"

#include <QString>

#include <optional>

namespace tessal::core {
class Windows;
}

namespace tessal::features {

// Is PowerScribe on its report editor? Never while its title names a
// worklist or dialog; on this computer, when asked to look inside, only once
// the editor itself is found (PowerScribe One's report focused or with a safe
// point to click, PowerScribe 360's report control at a point a click
// reaches). A window a remote viewer draws, or one minimized, shows nothing
// to look into: its title alone decides. The one rule every transfer, the
// round trip and Check my setup ask; a transfer asks before it brings the
// window forward and looks inside with its focus placement once it has.
struct EditorScreen {
    enum class Kind { editor, other_screen, no_editor };
    Kind kind = Kind::no_editor;
    bool looked = false;  // the editor itself was looked for, not the title alone
    std::optional<core::PsOneEditor> psone{};  // what the look at PowerScribe One found

    bool showing() const { return kind == Kind::editor; }
};

// `product`: "psone" or "ps360"; `local`: the window's process is PowerScribe itself.
EditorScreen editor_screen(core::Windows& windows, core::Uia& uia, platform::WindowId window, const QString& product,
                           bool local, bool look_inside = true);

}  // namespace tessal::features

#pragma once

#include "platform/sim/desktop.h"
#include "platform/sim/fake_app.h"

#include <initializer_list>

namespace tessal::test {

// The modifier keys' virtual-key codes, as the tests press them.
inline constexpr int kCtrl = 17;
inline constexpr int kAlt = 18;

// The user presses a chord on the simulated keyboard: modifiers down in
// order, the key down and up, modifiers up in the same order.
inline void press_chord(platform::sim::Desktop& desk, std::initializer_list<int> modifiers, int key) {
    for (int m : modifiers) {
        desk.user_key(m, true);
    }
    desk.user_key(key, true);
    desk.user_key(key, false);
    for (int m : modifiers) {
        desk.user_key(m, false);
    }
}

// A plain application window of another program, brought in front.
inline platform::WindowId launch_editor_in_front(platform::sim::Desktop& desk) {
    const auto window = desk.launch(
        platform::sim::FakeApp(platform::sim::AppSpec{u"editor.exe", {}, platform::sim::WindowSpec{.title = u"Editor"}}));
    desk.set_foreground(window);
    return window;
}

}  // namespace tessal::test

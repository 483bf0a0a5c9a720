#pragma once

#include "core/input.h"
#include "core/uia.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"
#include "platform/sim/uia.h"

#include <string>

namespace tessal::test {

// A simulated desktop with the automation service on it, as the program wires them.
struct UiaRig {
    explicit UiaRig(platform::sim::Desktop::Options options = {})
        : desk(options), input(desk.os()), windows(desk.os(), input), uia(desk.os(), windows) {}

    // A plain top-level window of a process of its own ("app.exe"), or of `pid`.
    platform::WindowId add_window(platform::Rect rect = {0, 0, 1200, 900}, std::u16string class_name = u"AppWindow",
                                  platform::ProcessId pid = 0) {
        platform::sim::WindowSpec spec;
        spec.title = u"Window";
        spec.class_name = std::move(class_name);
        spec.rect = rect;
        spec.pid = pid;
        return desk.add_window(spec);
    }
    // The window's own automation element.
    platform::sim::ElementPtr root(platform::WindowId window) { return desk.uia().root(window); }

    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::Uia uia;
};

}  // namespace tessal::test

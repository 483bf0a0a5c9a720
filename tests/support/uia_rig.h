#pragma once

#include "core/input.h"
#include "core/uia.h"
#include "core/windows.h"
#include "platform/sim/desktop.h"

namespace tessal::test {

// A simulated desktop with the automation service on it, as the program wires them.
struct UiaRig {
    explicit UiaRig(platform::sim::Desktop::Options options = {})
        : desk(options), input(desk.os()), windows(desk.os(), input), uia(desk.os(), windows) {}

    platform::sim::Desktop desk;
    core::Input input;
    core::Windows windows;
    core::Uia uia;
};

}  // namespace tessal::test

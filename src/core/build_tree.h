#pragma once

namespace tessal::core {

// The build tree an executable was built in and the sources it was built
// from, so that a build can run from its sources. Both are null in the
// executable built to ship: it carries no folder of the machine that built it.
// Which of the two definitions an executable gets is chosen when it is linked.
struct BuildTree {
    const char16_t* binary_dir = nullptr;
    const char16_t* source_dir = nullptr;
};

BuildTree build_tree();

}  // namespace tessal::core

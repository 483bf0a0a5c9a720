#pragma once

#include "platform/shell.h"

#include <string>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

// Records what the shell was asked to open; opens nothing.
class Shell final : public platform::Shell {
public:
    explicit Shell(Desktop& desktop);

    Status open(std::u16string_view target) override;

    // Faults: the next `count` opens fail (no application associated).
    void fail_opens(int count);
    std::vector<std::u16string> opens() const;

private:
    Desktop& desktop_;
    std::vector<std::u16string> opens_;
    int fail_ = 0;
};

}  // namespace tessal::platform::sim

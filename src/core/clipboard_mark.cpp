#include "core/clipboard_mark.h"

#include <algorithm>
#include <utility>

namespace tessal::core {

ClipboardMark ClipboardMark::written(std::uint32_t sequence) {
    return ClipboardMark{sequence, {}, true};
}

ClipboardMark ClipboardMark::awaited(std::uint32_t before, std::vector<platform::ProcessId> owners) {
    return ClipboardMark{before, std::move(owners), false};
}

ClipboardMark ClipboardMark::or_copied_by(const std::vector<platform::ProcessId>& more) const {
    ClipboardMark out = *this;
    for (const platform::ProcessId owner : more) {
        if (std::find(out.owners.begin(), out.owners.end(), owner) == out.owners.end()) {
            out.owners.push_back(owner);
        }
    }
    return out;
}

std::optional<ClipboardMark> ClipboardMark::holds(const ClipboardLook& now) const {
    if (now.sequence == sequence) {
        return landed ? std::optional<ClipboardMark>(*this) : std::nullopt;
    }
    if (now.owner != 0 && std::find(owners.begin(), owners.end(), now.owner) != owners.end()) {
        return ClipboardMark{now.sequence, owners, true};
    }
    return std::nullopt;
}

}  // namespace tessal::core

#pragma once

#include "platform/types.h"  // ProcessId

#include <cstdint>
#include <optional>
#include <vector>

namespace tessal::core {

// The clipboard as seen without opening it, so no delayed format is rendered.
struct ClipboardLook {
    std::uint32_t sequence = 0;
    platform::ProcessId owner = 0;  // 0: no owner window (this program's own writes too)
};

// What a transfer left on the clipboard, or asked a program to put there. It
// never reads the content. `owners` are the processes whose later copy is the
// same text: the editor answering a retried copy chord, the page writing its
// report twice. Owner 0 never counts as one of them.
struct ClipboardMark {
    std::uint32_t sequence = 0;
    std::vector<platform::ProcessId> owners{};
    bool landed = true;  // false: `sequence` is the one before a copy still awaited

    // This program's own write; `sequence` is read before the clipboard closes.
    static ClipboardMark written(std::uint32_t sequence);
    // A copy asked of `owners` while the sequence was `before`.
    static ClipboardMark awaited(std::uint32_t before, std::vector<platform::ProcessId> owners);
    // The same mark, also followed onto a later copy by `more`.
    ClipboardMark or_copied_by(const std::vector<platform::ProcessId>& more) const;

    // Is the clipboard still what we left there? The mark as it stands now
    // (moved onto an owner's later copy), or nothing: another program wrote,
    // or the awaited copy is not in yet. Only the mark and `now` decide, so a
    // foreign write followed by an owner's copy counts as the owner's.
    std::optional<ClipboardMark> holds(const ClipboardLook& now) const;
};

}  // namespace tessal::core

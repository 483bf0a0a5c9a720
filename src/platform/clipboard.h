#pragma once

#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {

using ClipboardFormat = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;

// Predefined format ids, as the system numbers them.
inline constexpr ClipboardFormat FORMAT_TEXT = 1;
inline constexpr ClipboardFormat FORMAT_BITMAP = 2;
inline constexpr ClipboardFormat FORMAT_METAFILEPICT = 3;
inline constexpr ClipboardFormat FORMAT_OEMTEXT = 7;
inline constexpr ClipboardFormat FORMAT_DIB = 8;
inline constexpr ClipboardFormat FORMAT_UNICODE_TEXT = 13;
inline constexpr ClipboardFormat FORMAT_ENHMETAFILE = 14;
inline constexpr ClipboardFormat FORMAT_HDROP = 15;
inline constexpr ClipboardFormat FORMAT_LOCALE = 16;
inline constexpr ClipboardFormat FORMAT_DIBV5 = 17;
// Registered formats are numbered from here up.
inline constexpr ClipboardFormat FIRST_REGISTERED_FORMAT = 0xC000;

// One format's data as read from the open clipboard. `bytes` is the whole
// memory block (its allocated size, so text may carry padding after its NUL);
// nothing when the format is absent or its owner rendered nothing.
struct ClipboardData {
    std::optional<Bytes> bytes;
    std::u16string error;  // set when a platform call failed, blank otherwise
};

// The Unicode text read through the OLE clipboard, which asks the owner's data
// object without holding the classic clipboard open while it renders.
struct OleTextRead {
    enum class Step {
        none,               // read completed; `bytes` holds the block (or nothing)
        initialize,         // OleInitialize refused; `code` is its HRESULT
        get_clipboard,      // OleGetClipboard refused or gave no object; `code`
        get_data,           // the data object refused Unicode text; `code`
        unexpected_medium,  // not a global-memory block; `code` is the medium type
        other,              // any other platform error, described by `error`
    };
    Step failed_at = Step::none;
    std::optional<Bytes> bytes;
    std::uint32_t code = 0;
    std::u16string error;
};

// The system clipboard at the level of its primitives. Opening is per thread:
// the thread that opened it reads, empties, places and closes. Retries, budgets
// and leases live above this interface. Every call may come from any thread;
// get_data and ole_unicode_text may block for as long as the owner takes to
// render a delayed format.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // One try, no waiting: false while anyone (this or another program) holds it.
    virtual bool open(WindowId owner_window) = 0;
    virtual void close() = 0;
    // Only on the thread that opened it. Makes the opener the owner.
    virtual bool empty() = 0;
    // Places one format (a movable block of exactly these bytes). False when
    // the clipboard refuses the hand-over or the block cannot be allocated.
    virtual bool set_data(ClipboardFormat format, const Bytes& bytes) = 0;
    // Asks the owner to render a delayed format first; may block.
    virtual ClipboardData get_data(ClipboardFormat format) = 0;

    // Same name (case-insensitive) gives the same id; 0 when refused.
    virtual ClipboardFormat register_format(std::u16string_view name) = 0;
    // The registered name of an id at or above FIRST_REGISTERED_FORMAT.
    virtual std::optional<std::u16string> format_name(ClipboardFormat format) = 0;

    // None of these opens the clipboard, so none triggers delayed rendering.
    virtual std::uint32_t sequence_number() = 0;
    virtual WindowId owner() = 0;  // 0 when none
    virtual bool is_format_available(ClipboardFormat format) = 0;
    // Every offered format, in offer order; nothing when the list cannot be read.
    virtual std::optional<std::vector<ClipboardFormat>> available_formats() = 0;

    // Unicode text through the OLE clipboard. Initialises OLE on the calling
    // thread, so callers run it on a thread of its own.
    virtual OleTextRead ole_unicode_text() = 0;
};

}  // namespace tessal::platform

#pragma once

#include "platform/clipboard.h"

namespace tessal::platform::win32 {

// The system clipboard through the classic calls, and the OLE clipboard for
// the text read that does not keep the classic clipboard open.
class Clipboard final : public platform::Clipboard {
public:
    bool open(WindowId owner_window) override;
    void close() override;
    bool empty() override;
    bool set_data(ClipboardFormat format, const Bytes& bytes) override;
    ClipboardData get_data(ClipboardFormat format) override;
    ClipboardFormat register_format(std::u16string_view name) override;
    std::optional<std::u16string> format_name(ClipboardFormat format) override;
    std::uint32_t sequence_number() override;
    WindowId owner() override;
    bool is_format_available(ClipboardFormat format) override;
    std::optional<std::vector<ClipboardFormat>> available_formats() override;
    OleTextRead ole_unicode_text() override;
};

}  // namespace tessal::platform::win32

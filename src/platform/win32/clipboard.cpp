#include "platform/win32/clipboard.h"

#include <windows.h>
#include <ole2.h>

#include "platform/win32/wide.h"

#include <cstring>

namespace tessal::platform::win32 {

namespace {

// The bytes of a global memory block, bounded by the block's own size.
std::optional<Bytes> block_bytes(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    const void* data = GlobalLock(block);
    if (!data) {
        return std::nullopt;
    }
    Bytes out(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    GlobalUnlock(block);
    return out;
}

}  // namespace

bool Clipboard::open(WindowId owner_window) {
    return OpenClipboard(to_hwnd(owner_window)) != FALSE;
}

void Clipboard::close() {
    CloseClipboard();
}

bool Clipboard::empty() {
    return EmptyClipboard() != FALSE;
}

bool Clipboard::set_data(ClipboardFormat format, const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!block) {
        return false;
    }
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return false;
    }
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);  // still ours when the hand-over is refused
        return false;
    }
    return true;
}

ClipboardData Clipboard::get_data(ClipboardFormat format) {
    SetLastError(0);
    HANDLE handle = GetClipboardData(format);
    if (!handle) {
        const DWORD code = GetLastError();
        if (code == ERROR_CLIPBOARD_NOT_OPEN) {
            return {std::nullopt, os_error(code).text()};
        }
        return {};
    }
    return {block_bytes(static_cast<HGLOBAL>(handle)), {}};
}

ClipboardFormat Clipboard::register_format(std::u16string_view name) {
    return RegisterClipboardFormatW(wide(name).c_str());
}

std::optional<std::u16string> Clipboard::format_name(ClipboardFormat format) {
    wchar_t buffer[128];
    const int n = GetClipboardFormatNameW(format, buffer, 128);
    if (n <= 0) {
        return std::nullopt;
    }
    return narrow16(std::wstring_view(buffer, static_cast<std::size_t>(n)));
}

std::uint32_t Clipboard::sequence_number() {
    return GetClipboardSequenceNumber();
}

WindowId Clipboard::owner() {
    return from_hwnd(GetClipboardOwner());
}

bool Clipboard::is_format_available(ClipboardFormat format) {
    return IsClipboardFormatAvailable(format) != FALSE;
}

std::optional<std::vector<ClipboardFormat>> Clipboard::available_formats() {
    std::vector<UINT> formats(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        UINT count = 0;
        if (GetUpdatedClipboardFormats(formats.data(), static_cast<UINT>(formats.size()), &count)) {
            return std::vector<ClipboardFormat>(formats.begin(), formats.begin() + count);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
        formats.resize(formats.size() * 4);
    }
    return std::nullopt;
}

OleTextRead Clipboard::ole_unicode_text() {
    OleTextRead read;
    const HRESULT init = OleInitialize(nullptr);
    if (init != S_OK && init != S_FALSE) {
        read.failed_at = OleTextRead::Step::initialize;
        read.code = static_cast<std::uint32_t>(init);
        return read;
    }
    IDataObject* object = nullptr;
    const HRESULT got = OleGetClipboard(&object);
    if (FAILED(got) || !object) {
        read.failed_at = OleTextRead::Step::get_clipboard;
        read.code = static_cast<std::uint32_t>(got);
    } else {
        FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        const HRESULT data = object->GetData(&format, &medium);
        if (FAILED(data)) {
            read.failed_at = OleTextRead::Step::get_data;
            read.code = static_cast<std::uint32_t>(data);
        } else {
            if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
                read.failed_at = OleTextRead::Step::unexpected_medium;
                read.code = static_cast<std::uint32_t>(medium.tymed);
            } else {
                read.bytes = block_bytes(medium.hGlobal);
            }
            ReleaseStgMedium(&medium);
        }
        object->Release();
    }
    OleUninitialize();
    return read;
}

}  // namespace tessal::platform::win32

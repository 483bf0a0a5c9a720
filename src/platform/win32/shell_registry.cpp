/*
 * Starts a target with the shell's "open" verb, and reads, writes and deletes single registry
 * values. Each registry operation converts its UTF-16 arguments, opens the key with only the
 * access right it needs, and leaves closing to a guard object whichever return is taken. Hive and
 * view together choose which copy of a path is addressed. A read reports any failure simply as no
 * value, while writing and removing pass on the system's error code.
 */
#include "platform/win32/facets.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

#include <cstring>
#include <vector>

namespace tessal::platform::win32 {

namespace {

HKEY root_of(RegistryHive hive) {
    return hive == RegistryHive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The default view adds no flag, so Windows applies the process's own: a 32-bit program then sees
// the redirected 32-bit side of a path such as HKLM\Software.
REGSAM view_flag(RegistryView view) {
    switch (view) {
        case RegistryView::view_64: return KEY_WOW64_64KEY;
        case RegistryView::view_32: return KEY_WOW64_32KEY;
        case RegistryView::default_view: break;
    }
    return 0;
}

// Owns one opened key. It cannot be copied, since two copies would close the same handle twice,
// and out() does not close an earlier handle, so use each Key for a single open.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_) {
            RegCloseKey(key_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

Status Shell::open(std::u16string_view target) {
    const std::wstring what = wide(target);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", what.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) {
        return ok_status();
    }
    // Values up to 32 are the shell's own error codes; most match system codes.
    const DWORD code = GetLastError();
    // The thread's last error is preferred and the returned number fills in when that is zero: a
    // result of 2 with no last error becomes system error 2, file not found.
    return os_error(code != ERROR_SUCCESS ? code : static_cast<DWORD>(result));
}

std::optional<RegistryValue> Registry::read(RegistryHive hive, RegistryView view, std::u16string_view key,
                                            std::u16string_view name) {
    Key handle;
    const std::wstring path = wide(key);
    if (RegOpenKeyExW(root_of(hive), path.c_str(), 0, KEY_QUERY_VALUE | view_flag(view), handle.out()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring value_name = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // Passing no buffer asks only for the type and the size in bytes.
    if (RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The extra two bytes keep the buffer non-empty for a zero-length value. The second query is
    // still told only `size` bytes, so a value that grew in between fails there and reads as
    // absent.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    DWORD got = size;
    if (RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(got);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Stored strings may carry no terminator, one or several. "ab" stored in 6 bytes gives
        // three characters, and the loop then drops the final null.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return type == REG_SZ ? RegistryValue::string(narrow16(text)) : RegistryValue::expand_string(narrow16(text));
    }
    if (type == REG_DWORD && got >= 4) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), 4);
        return RegistryValue::dword(number);
    }
    // Other types, and a REG_DWORD shorter than 4 bytes, come back as raw bytes without their
    // original type.
    return RegistryValue::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
}

Status Registry::write(RegistryHive hive, RegistryView view, std::u16string_view key, std::u16string_view name,
                       const RegistryValue& value) {
    Key handle;
    const std::wstring path = wide(key);
    // Opens the key or creates it, missing parent keys included. Registry functions return their
    // error directly, so `rc` is used and not GetLastError.
    LSTATUS rc = RegCreateKeyExW(root_of(hive), path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_flag(view), nullptr,
                                 handle.out(), nullptr);
    if (rc != ERROR_SUCCESS) {
        return os_error(static_cast<DWORD>(rc));
    }
    const std::wstring value_name = wide(name);
    switch (value.type) {
        case RegistryValue::Type::string:
        case RegistryValue::Type::expand_string: {
            // The size is in bytes and must count the terminator: "ab" is written as (2 + 1) * 2 =
            // 6 bytes.
            const std::wstring text = wide(value.text);
            rc = RegSetValueExW(handle.get(), value_name.c_str(), 0,
                                value.type == RegistryValue::Type::string ? REG_SZ : REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
            break;
        }
        case RegistryValue::Type::dword: {
            const DWORD number = value.number;
            rc = RegSetValueExW(handle.get(), value_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof(number));
            break;
        }
        case RegistryValue::Type::binary:
            rc = RegSetValueExW(handle.get(), value_name.c_str(), 0, REG_BINARY, value.bytes.data(),
                                static_cast<DWORD>(value.bytes.size()));
            break;
    }
    return rc == ERROR_SUCCESS ? ok_status() : Status(os_error(static_cast<DWORD>(rc)));
}

Status Registry::remove(RegistryHive hive, RegistryView view, std::u16string_view key, std::u16string_view name) {
    Key handle;
    const std::wstring path = wide(key);
    LSTATUS rc = RegOpenKeyExW(root_of(hive), path.c_str(), 0, KEY_SET_VALUE | view_flag(view), handle.out());
    if (rc == ERROR_SUCCESS) {
        const std::wstring value_name = wide(name);
        // Deletes the value but leaves its key. A value that does not exist is reported as an
        // error.
        rc = RegDeleteValueW(handle.get(), value_name.c_str());
    }
    return rc == ERROR_SUCCESS ? ok_status() : Status(os_error(static_cast<DWORD>(rc)));
}

}  // namespace tessal::platform::win32

#pragma once

// Where COM finds CUIAutomation's in-process server, read from the class
// registry as CoCreateInstance reads it (on Windows the per-user classes
// over the machine's, under Wine the prefix's own), and whether that server
// is the test's stand-in (uia_stand_in.h).

#include <windows.h>
#include <objbase.h>

#include "platform/win32/uia_client_decls.h"
#include "uia_stand_in.h"

#include <optional>
#include <string>

namespace tessal::test::uia_stand_in {

// The registered file; empty when the class is not registered.
inline std::wstring registered_automation_server() {
    wchar_t clsid[40] = {};
    StringFromGUID2(tessal::platform::win32::uia::CLSID_CUIAutomation, clsid, 40);
    const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return path;
}

// The registered file when it is the stand-in server.
inline std::optional<std::wstring> registered_stand_in() {
    const std::wstring path = registered_automation_server();
    const auto slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.empty() || CompareStringOrdinal(name.c_str(), -1, kFileName, -1, TRUE) != CSTR_EQUAL) {
        return std::nullopt;
    }
    return path;
}

}  // namespace tessal::test::uia_stand_in

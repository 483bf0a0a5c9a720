#include "platform/win32/dpapi_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <limits>

namespace tessal::platform::win32 {

namespace {

// DPAPI hands back LocalAlloc'd memory: copy it out, wipe it, free it.
DataProtection::Bytes take_blob(DATA_BLOB& blob) {
    DataProtection::Bytes out(blob.pbData, blob.pbData + blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    blob.pbData = nullptr;
    return out;
}

bool to_blob(std::span<const std::uint8_t> bytes, DATA_BLOB& blob) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    // DPAPI refuses a null pointer even for no bytes; its input is declared
    // non-const but is only read.
    static BYTE empty = 0;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = bytes.empty() ? &empty : const_cast<BYTE*>(reinterpret_cast<const BYTE*>(bytes.data()));
    return true;
}

}  // namespace

std::optional<DataProtection::Bytes> DpapiProtection::protect(std::span<const std::uint8_t> clear) {
    DATA_BLOB in{};
    DATA_BLOB out{};
    if (!to_blob(clear, in) ||
        !CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    return take_blob(out);
}

std::optional<DataProtection::Bytes> DpapiProtection::unprotect(std::span<const std::uint8_t> protected_bytes) {
    DATA_BLOB in{};
    DATA_BLOB out{};
    if (protected_bytes.empty() || !to_blob(protected_bytes, in) ||
        !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    return take_blob(out);
}

}  // namespace tessal::platform::win32

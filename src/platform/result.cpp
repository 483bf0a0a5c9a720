#include "platform/result.h"

#include <cstdio>

namespace tessal::platform {

std::u16string OsError::text() const {
    if (code == 0) {
        return message.empty() ? std::u16string(u"unknown error") : message;
    }
    // A failed HRESULT (top bit set) in hex, as its owners write it: in
    // decimal it is a ten-digit run that the log masks as an identifier.
    char digits[16];
    if (code & 0x80000000u) {
        std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(code));
    } else {
        std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(code));
    }
    std::u16string out = u"error ";
    for (const char* c = digits; *c != '\0'; ++c) {
        out += static_cast<char16_t>(*c);
    }
    if (!message.empty()) {
        out += u": ";
        out += message;
    }
    return out;
}

}  // namespace tessal::platform

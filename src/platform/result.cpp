#include "platform/result.h"

namespace tessal::platform {

std::u16string OsError::text() const {
    if (code == 0) {
        return message.empty() ? std::u16string(u"unknown error") : message;
    }
    std::u16string out = u"error ";
    for (char c : std::to_string(code)) {
        out += static_cast<char16_t>(c);
    }
    if (!message.empty()) {
        out += u": ";
        out += message;
    }
    return out;
}

}  // namespace tessal::platform

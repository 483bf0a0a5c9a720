#pragma once

#include <string>
#include <string_view>

namespace tessal::platform {

// Text crosses the boundary as UTF-16. These convert at the edges that speak
// UTF-8 (POSIX environment, file names on Linux). Invalid input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

}  // namespace tessal::platform

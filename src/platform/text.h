#pragma once

#include <string>
#include <string_view>

namespace tessal::platform {

// Text crosses the boundary as UTF-16. These convert at the edges that speak
// UTF-8 (POSIX environment, file names on Linux). Invalid input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
// How many leading bytes are well-formed UTF-8: the whole size when all are.
std::size_t valid_utf8_prefix(std::string_view utf8);

}  // namespace tessal::platform

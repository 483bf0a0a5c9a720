#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {

// Windows command lines. A program started with a command line receives its
// arguments as the C runtime (and CommandLineToArgvW) splits them, so every
// argument the program passes is quoted for that split.

// One argument, quoted only when it needs it (blank, white space or a quote);
// backslashes before a quote or the closing quote are doubled.
std::u16string quote_argument(std::u16string_view argument);
// The arguments quoted and joined by single spaces.
std::u16string join_command_line(const std::vector<std::u16string>& arguments);
// The reverse: argument 0 runs to the next white space, or between quotes
// taken literally; later arguments follow the backslash and quote rules.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

}  // namespace tessal::platform

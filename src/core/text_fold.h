#pragma once

#include <string_view>

namespace tessal::core {

// The case rule the paste planner counts occurrences by, so that the
// editor's case-insensitive search (the automation FindText) lands on the
// piece the planner chose: each UTF-16 unit on its own, the capital letters of
// Basic Latin, Latin-1, Latin Extended-A, Greek and Cyrillic to their small
// letters. Independent of the C locale.
char16_t fold_case(char16_t unit);
bool equal_folded(std::u16string_view a, std::u16string_view b);
// The first match of `needle` at or after `from`, compared by fold_case;
// npos when none or when the needle is empty.
std::size_t find_folded(std::u16string_view text, std::u16string_view needle, std::size_t from = 0);

}  // namespace tessal::core

/*
 * Folds capitals to small letters one UTF-16 unit at a time by range arithmetic, then builds an
 * equality test and a left-to-right search on that single rule, with no state kept between calls.
 */
#include "core/text_fold.h"

namespace tessal::core {

char16_t fold_case(char16_t unit) {
    const unsigned c = unit;
    // 0xD7 is the multiplication sign, so adding 0x20 would wrongly equate it with the division
    // sign 0xF7.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capital and small letter as even and odd, except
        // in the stretches where the pairing shifts by one.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return unit;
        }
        if (c == 0x178) {
            return 0xFF;
        }
        // In the shifted stretches the odd unit is the capital: 0x139 becomes 0x13A, while
        // elsewhere 0x100 becomes 0x101.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool capital = shifted ? (c % 2 == 1) : (c % 2 == 0);
        return capital ? static_cast<char16_t>(c + 1) : unit;
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    return unit;
}

bool equal_folded(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_case(a[i]) != fold_case(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t find_folded(std::u16string_view text, std::u16string_view needle, std::size_t from) {
    // The test of `from` comes before the subtraction, which would otherwise wrap round to a huge
    // unsigned value.
    if (needle.empty() || from > text.size() || text.size() - from < needle.size()) {
        return std::u16string_view::npos;
    }
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (equal_folded(text.substr(at, needle.size()), needle)) {
            return at;
        }
    }
    return std::u16string_view::npos;
}

}  // namespace tessal::core

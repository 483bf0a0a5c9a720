/*
 * Converts between UTF-8 and UTF-16 one code point at a time and measures how much of a byte
 * string is well-formed UTF-8. decode_utf8 is the one judge of validity: utf8_to_utf16 turns its
 * refusals into U+FFFD, while valid_utf8_prefix stops at the first. In the other direction
 * utf16_to_utf8 joins surrogate pairs itself and replaces unpaired halves before encoding.
 */
#include "platform/text.h"

namespace tessal::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The length a lead byte announces; 0 for a byte that cannot start a sequence.
std::size_t sequence_length(unsigned char b0) {
    if (b0 < 0x80) {
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        return 2;
    }
    if ((b0 & 0xF0) == 0xE0) {
        return 3;
    }
    if ((b0 & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

// The well-formed sequence at i (no overlong form, surrogate or value beyond
// U+10FFFF): its length, with its code point in cp; 0 when there is none.
std::size_t decode_utf8(std::string_view in, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    const std::size_t len = sequence_length(b0);
    // Checked before the loop below, which reads len - 1 bytes past i without a bounds test of its
    // own.
    if (len == 0 || i + len > in.size()) {
        return 0;
    }
    // Indexed by sequence length; strips the length bits from the lead byte. Entry 0 is a filler,
    // as length 0 has returned by now.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    cp = b0 & kLeadMask[len];
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(in[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 AF, for instance, decodes to 0x2F, which fits in one byte, so it is refused.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view in) {
    std::u16string out;
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes (four
    // bytes give two units).
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(in, i, cp);
        if (len == 0) {
            out += static_cast<char16_t>(kReplacement);
            // A sequence cut short by the end of the input is one replacement.
            if (i + sequence_length(static_cast<unsigned char>(in[i])) > in.size()) {
                break;
            }
            // Steps over one byte, not the announced length, so that valid text after a bad lead
            // byte survives: E2 28 41 gives U+FFFD, then "(A".
            ++i;
            continue;
        }
        append_utf16(out, cp);
        i += len;
    }
    return out;
}

std::size_t valid_utf8_prefix(std::string_view utf8) {
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < utf8.size()) {
        // Most text is ASCII: a run of it needs no decoding.
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = decode_utf8(utf8, i, cp);
        if (len == 0) {
            // A sequence cut off at the end is left out too: "ab" followed by E2 82 gives 2.
            break;
        }
        i += len;
    }
    return i;
}

std::string utf16_to_utf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                // The low half is used up here; otherwise the next turn would take it for an
                // unpaired one and add U+FFFD.
                ++i;
            } else {
                // The unit that follows is not consumed; the next turn handles it by itself.
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace tessal::platform

#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// Log lines are bytes: PowerScribe's logs are not reliably in one encoding, so the
// parsers match ASCII structure on the raw bytes and decode only the pieces they keep.
namespace tessal::ps::bytes {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
// White space as regular expressions count it in bytes: space, \t, \n, \v, \f, \r.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of text made only of digits; -1 when it is empty or holds anything else.
int digits_value(std::string_view text);

bool starts_with_nocase(std::string_view text, std::string_view prefix);
// Position of needle in text at or after from, ignoring ASCII case; npos when absent.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from = 0);

// Length of the run at the start of text whose bytes all satisfy pred.
template <typename Pred>
std::size_t run_length(std::string_view text, Pred pred) {
    std::size_t n = 0;
    while (n < text.size() && pred(text[n])) {
        ++n;
    }
    return n;
}

// ASCII decoding: every byte above 0x7F becomes U+FFFD.
QString ascii_text(std::string_view text);

}  // namespace tessal::ps::bytes

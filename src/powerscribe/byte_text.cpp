/*
 * Helpers for parsing log bytes: they read short numbers, compare and search without regard to
 * case, and turn bytes into a QString.
 */
#include "powerscribe/byte_text.h"

namespace tessal::ps::bytes {

int digits_value(std::string_view text) {
    // Nine digits give at most 999999999, which fits a 32-bit int; ten could overflow. As valid
    // values are never negative, -1 can mark failure.
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) {
        return from <= text.size() ? from : std::string_view::npos;
    }
    // Must precede the subtraction below, which is unsigned and would wrap. A from beyond the last
    // possible start skips the loop and gives npos.
    if (text.size() < needle.size()) {
        return std::string_view::npos;
    }
    const char first = lower(needle.front());
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (lower(text[i]) == first && starts_with_nocase(text.substr(i), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

QString ascii_text(std::string_view text) {
    // One QChar per byte, so positions in the result match those in the input.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = b < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

}  // namespace tessal::ps::bytes

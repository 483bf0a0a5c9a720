#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tessal::core {

namespace {

// The characters Python's str.strip() and int()/float() treat as white space.
bool is_space(char16_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView strip(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_space(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// A decimal digit of any script (Unicode category Nd), as its value; -1 otherwise.
int digit_value(QChar c) {
    if (c.unicode() >= u'0' && c.unicode() <= u'9') {
        return c.unicode() - u'0';
    }
    return c.isDigit() ? c.digitValue() : -1;
}

// Reads digits with single underscores between them from text[pos], appending
// them as ASCII to out. Returns false on a misplaced underscore; reads nothing
// (and returns true) when text[pos] is no digit.
bool read_digits(QStringView text, qsizetype& pos, std::string& out) {
    bool after_digit = false;
    while (pos < text.size()) {
        const int d = digit_value(text[pos]);
        if (d >= 0) {
            out += static_cast<char>('0' + d);
            after_digit = true;
            ++pos;
        } else if (text[pos] == u'_') {
            if (!after_digit || pos + 1 >= text.size() || digit_value(text[pos + 1]) < 0) {
                return false;
            }
            after_digit = false;
            ++pos;
        } else {
            break;
        }
    }
    return true;
}

// Skips one leading sign; true when it was a minus.
bool read_sign(QStringView text, qsizetype& pos) {
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        return text[pos++] == u'-';
    }
    return false;
}

bool equals_ascii_ci(QStringView text, QLatin1StringView word) {
    return text.compare(word, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<bool> switch_word(QStringView text) {
    const QStringView word = strip(text);
    const auto is = [word](const char* w) { return equals_ascii_ci(word, QLatin1StringView(w)); };
    if (word == u"1" || is("true") || is("yes") || is("on")) {
        return true;
    }
    if (word == u"0" || is("false") || is("no") || is("off")) {
        return false;
    }
    return std::nullopt;
}

bool is_true_word(QStringView text) {
    return switch_word(text).value_or(false);
}

std::optional<std::int64_t> parse_int(QStringView text) {
    const QStringView s = strip(text);
    qsizetype pos = 0;
    const bool negative = read_sign(s, pos);
    std::string digits;
    if (!read_digits(s, pos, digits) || digits.empty() || pos != s.size()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (const char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - d) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + d;
    }
    if (negative) {
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_float(QStringView text, NonFinite non_finite) {
    const QStringView s = strip(text);
    qsizetype pos = 0;
    const bool negative = read_sign(s, pos);
    const QStringView rest = s.sliced(pos);
    const bool refuse = non_finite == NonFinite::Refuse;
    if (equals_ascii_ci(rest, QLatin1StringView("inf")) || equals_ascii_ci(rest, QLatin1StringView("infinity"))) {
        if (refuse) {
            return std::nullopt;
        }
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ascii_ci(rest, QLatin1StringView("nan"))) {
        if (refuse) {
            return std::nullopt;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }

    std::string ascii;
    std::string int_part;
    std::string frac_part;
    if (!read_digits(s, pos, int_part)) {
        return std::nullopt;
    }
    ascii += int_part;
    if (pos < s.size() && s[pos] == u'.') {
        ++pos;
        if (pos < s.size() && s[pos] == u'_') {
            return std::nullopt;
        }
        if (!read_digits(s, pos, frac_part)) {
            return std::nullopt;
        }
        ascii += '.';
        ascii += frac_part;
    }
    if (int_part.empty() && frac_part.empty()) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (pos < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
        ++pos;
        std::string exp_digits;
        const bool exp_negative = read_sign(s, pos);
        if (!read_digits(s, pos, exp_digits) || exp_digits.empty()) {
            return std::nullopt;
        }
        ascii += 'e';
        if (exp_negative) {
            ascii += '-';
        }
        ascii += exp_digits;
        // Only the sign of the decimal exponent matters past this size.
        exponent = exp_digits.size() > 9 ? 1'000'000'000LL : std::stoll(exp_digits);
        if (exp_negative) {
            exponent = -exponent;
        }
    }
    if (pos != s.size()) {
        return std::nullopt;
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Python rounds to infinity or zero; which one depends on where the
        // first significant digit stands.
        const auto lead = int_part.find_first_not_of('0');
        long long order = 0;
        if (lead != std::string::npos) {
            order = static_cast<long long>(int_part.size() - lead) + exponent;
        } else {
            const auto frac_lead = frac_part.find_first_not_of('0');
            order = frac_lead == std::string::npos ? -1 : exponent - static_cast<long long>(frac_lead);
        }
        value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    if (refuse && !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string float_text_utf8(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-05".
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, result.ptr);

    std::string out;
    std::size_t i = 0;
    if (sci[i] == '-') {
        out += '-';
        ++i;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t k = i; k < e_pos; ++k) {
        if (sci[k] != '.') {
            digits += sci[k];
        }
    }
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point

    if (point > 16 || point < -3) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
        if (e.size() < 2) {
            out += '0';
        }
        out += e;
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

QString float_text(double value) {
    return QString::fromLatin1(float_text_utf8(value));
}

std::chrono::nanoseconds saturating_ns(double seconds) {
    constexpr double kMaxSeconds = 1e9;
    if (!(seconds > 0)) {
        return std::chrono::nanoseconds(0);
    }
    if (seconds >= kMaxSeconds) {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(kMaxSeconds) * 1'000'000'000);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace tessal::core

/*
 * Turns ordered_json values into text laid out the way Python's json module writes them, and reads
 * JSON text back into values. Writing goes through a Writer, which walks the value recursively and
 * appends to one output string; reading goes through a Reader, a recursive descent parser that
 * moves one cursor over the text. Options fixed when the Writer is built decide escaping, key
 * order and layout at all depths. Reading yields nothing at the first error, never a partial
 * value. Its strings copy raw bytes unchecked, so the text must be known to be valid UTF-8 before
 * a Reader sees it.
 */
#include "core/json_text.h"

#include "core/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessal::core {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, char32_t unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// The escape of an ASCII character that is not written as it is; nothing for
// the ones that are.
const char* short_escape(char c) {
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return nullptr;
    }
}

// Python escapes UTF-16 code units, so a character above U+FFFF comes out as
// its surrogate pair. This road decodes what is not valid UTF-8 as U+FFFD.
void append_string_via_utf16(std::string& out, const std::string& s, bool ensure_ascii) {
    const std::u16string text = platform::utf8_to_utf16(s);
    std::u16string plain;  // characters written as they are, encoded at the end of a run
    // Plain units are converted a run at a time, because a surrogate pair converted one unit at a
    // time would lose its character. The run has to be flushed before an escape is appended, or
    // the output would come out of order.
    const auto flush_plain = [&] {
        if (!plain.empty()) {
            out += platform::utf16_to_utf8(plain);
            plain.clear();
        }
    };
    out += '"';
    for (const char16_t c : text) {
        // The range test must come before the cast: U+0122 cut down to one byte would be 0x22 and
        // be escaped as a quote.
        const char* escape = c < 0x80 ? short_escape(static_cast<char>(c)) : nullptr;
        if (escape != nullptr) {
            flush_plain();
            out += escape;
        } else if (c < 0x20 || (ensure_ascii && c >= 0x7F)) {
            flush_plain();
            append_u_escape(out, c);
        } else {
            plain += c;
        }
    }
    flush_plain();
    out += '"';
}

// The same text straight from valid UTF-8, a run of plain bytes at a time: the
// audit trail writes every record it verifies this way.
void append_string(std::string& out, const std::string& s, bool ensure_ascii) {
    // Pure ASCII is valid UTF-8 already, so the validity check is spared for it. Invalid input
    // takes the UTF-16 road, since the loop below trusts lead bytes and would read past the end on
    // a cut-off sequence.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && platform::valid_utf8_prefix(s) != s.size()) {
        append_string_via_utf16(out, s, ensure_ascii);
        return;
    }
    out += '"';
    std::size_t plain = 0;  // where the run of bytes written as they are began
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // With ensure_ascii even DEL (0x7F) is escaped; without it, bytes from 0x80 up pass
        // through one by one, which keeps whole sequences intact because none of their bytes is
        // ever treated specially.
        const bool as_is = c >= 0x80 ? !ensure_ascii : (c >= 0x20 && c != '"' && c != '\\' && (c != 0x7F || !ensure_ascii));
        if (as_is) {
            ++i;
            continue;
        }
        // Copies the run that ended just before this character; it may be empty when two escapes
        // follow each other.
        out.append(s, plain, i - plain);
        if (c < 0x80) {
            if (const char* escape = short_escape(static_cast<char>(c))) {
                out += escape;
            } else {
                append_u_escape(out, c);
            }
            ++i;
        } else {
            // Valid UTF-8: the lead byte gives the length.
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // Keeps the payload bits of the lead byte; each continuation byte then adds six. For
            // C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
            char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
            for (std::size_t k = 1; k < length; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            }
            if (cp > 0xFFFF) {
                // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
                // 0x3D give D83D and whose low ten bits 0x200 give DE00.
                cp -= 0x10000;
                append_u_escape(out, 0xD800 + (cp >> 10));
                append_u_escape(out, 0xDC00 + (cp & 0x3FF));
            } else {
                append_u_escape(out, cp);
            }
            i += length;
        }
        // The next plain run starts after the escaped character; the append behind the loop writes
        // whatever run is still open at the end.
        plain = i;
    }
    out.append(s, plain, s.size() - plain);
    out += '"';
}

// NaN and the infinities have no form in standard JSON; these are Python's words for them, and the
// Reader below accepts the same ones.
void append_float(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
    } else {
        out += float_text_utf8(v);
    }
}

// Builds the text of one value. It is used once: write() from depth 0, then take(), which moves
// the text out. Depth counts the enclosing containers and drives both the indentation and the
// omission of a top member.
class Writer {
public:
    explicit Writer(const JsonTextOptions& o)
        : ensure_ascii_(o.ensure_ascii),
          sort_keys_(o.sort_keys),
          indented_(o.indent.has_value()),
          indent_(static_cast<std::size_t>(std::max(0, o.indent.value_or(0)))),
          item_sep_(o.item_separator.value_or(o.indent ? "," : ", ")),
          key_sep_(o.key_separator.value_or(": ")) {}

    // Members named `omit` of the outermost object are left out.
    void omit_top_member(std::string_view name) { omit_ = name; }

    // Appends v at the current end of the output and recurses through write_array and
    // write_object. The caller has already placed any line break, indentation or key in front of
    // it.
    void write(const nlohmann::ordered_json& v, std::size_t depth) {
        using T = nlohmann::ordered_json::value_t;
        switch (v.type()) {
        case T::null:
        case T::discarded: out_ += "null"; break;
        case T::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
        case T::number_integer: out_ += std::to_string(v.get<std::int64_t>()); break;
        case T::number_unsigned: out_ += std::to_string(v.get<std::uint64_t>()); break;
        case T::number_float: append_float(out_, v.get<double>()); break;
        case T::string: append_string(out_, v.get_ref<const std::string&>(), ensure_ascii_); break;
        case T::array: write_array(v, depth); break;
        case T::object: write_object(v, depth); break;
        case T::binary: write_binary(v, depth); break;
        }
    }

    std::string take() { return std::move(out_); }

private:
    // Puts the separator before each item but the first, so no trailing separator has to be
    // removed. With an indent of 2, [1,2] becomes "[", a line with two spaces and "1,", a line
    // with two spaces and "2", then "]" on its own line.
    void open_item(std::size_t depth, bool first) {
        if (!first) {
            out_ += item_sep_;
        }
        newline(depth);
    }

    void newline(std::size_t depth) {
        if (indented_) {
            out_ += '\n';
            out_.append(indent_ * depth, ' ');
        }
    }

    void write_array(const nlohmann::ordered_json& v, std::size_t depth) {
        // An empty container stays on one line even when indenting.
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : v) {
            open_item(depth + 1, first);
            first = false;
            write(item, depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void write_object(const nlohmann::ordered_json& v, std::size_t depth) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        // Iterators are collected instead of members, so filtering and sorting neither copy the
        // values nor touch the object.
        std::vector<nlohmann::ordered_json::const_iterator> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Only depth 0 is filtered, so a member of the same name in a nested object is kept.
            // When the outermost value is an array, its objects are at depth 1 and nothing is left
            // out.
            if (depth != 0 || !omit_ || it.key() != *omit_) {
                members.push_back(it);
            }
        }
        // Leaving out the sole member must give the same text as an object that was empty from the
        // start, not braces with a line break between them.
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        // Without sorting, members keep the order in which the ordered_json holds them.
        if (sort_keys_) {
            // Byte order of UTF-8 is code point order, which is how Python sorts.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        out_ += '{';
        bool first = true;
        for (const auto& it : members) {
            open_item(depth + 1, first);
            first = false;
            append_string(out_, it.key(), ensure_ascii_);
            out_ += key_sep_;
            write(it.value(), depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    // Python has no byte-string JSON form; bytes are written as a list of numbers.
    void write_binary(const nlohmann::ordered_json& v, std::size_t depth) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto byte : v.get_binary()) {
            list.push_back(byte);
        }
        write_array(list, depth);
    }

    bool ensure_ascii_;
    bool sort_keys_;
    // Kept apart from the width because an indent of 0, or a negative one clamped to 0, still
    // breaks lines, just without leading spaces.
    bool indented_;
    std::size_t indent_;
    std::string item_sep_;
    std::string key_sep_;
    // A view, not a copy: the name must stay alive until write() has finished.
    std::optional<std::string_view> omit_;
    std::string out_;
};

}  // namespace

std::string json_text(const nlohmann::ordered_json& value, const JsonTextOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

// Leaves the passed object unchanged and skips the member while writing: {"a":1,"b":2} without "b"
// gives {"a": 1} under the default separators. If the member is absent, the result equals that of
// json_text.
std::string json_text_without(const nlohmann::ordered_json& object, std::string_view member,
                              const JsonTextOptions& options) {
    Writer writer(options);
    writer.omit_top_member(member);
    writer.write(object, 0);
    return writer.take();
}

}  // namespace tessal::core

namespace tessal::core {

namespace {

// Bounds the recursion, and with it the stack that nested input can use. 512 containers inside one
// another are read; a 513th makes the whole text fail.
constexpr int kMaxDepth = 512;

// The cursor i_ never passes the end of the text. A read method starts with i_ on the first
// character of its item and, on success, leaves it just behind the last one. After a failure the
// position and the output mean nothing, and callers just pass the false upwards.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // Exactly one value may stand in the text, with white space around it. Empty text and
    // leftovers such as "1 2" give nullopt, which differs from the null value that the text "null"
    // yields.
    std::optional<nlohmann::ordered_json> document() {
        nlohmann::ordered_json value;
        skip_space();
        if (!read_value(value, 0)) {
            return std::nullopt;
        }
        skip_space();
        if (i_ != s_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }

    // Leaves the cursor where it was when the word does not match, so read_number can try
    // "-Infinity" and then go on with digits.
    bool take_word(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) {
            return false;
        }
        i_ += word.size();
        return true;
    }

    // The first character alone decides the kind of value. The word cases set out before checking
    // the rest, which does no harm because out counts only when true is returned. Any other
    // character goes to read_number, which refuses it unless a number starts there.
    bool read_value(nlohmann::ordered_json& out, int depth) {
        if (i_ >= s_.size()) {
            return false;
        }
        switch (s_[i_]) {
        case '{': return depth < kMaxDepth && read_object(out, depth + 1);
        case '[': return depth < kMaxDepth && read_array(out, depth + 1);
        case '"': {
            std::string text;
            if (!read_string(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case 't': out = true; return take_word("true");
        case 'f': out = false; return take_word("false");
        case 'n': out = nullptr; return take_word("null");
        case 'N': out = std::numeric_limits<double>::quiet_NaN(); return take_word("NaN");
        case 'I': out = std::numeric_limits<double>::infinity(); return take_word("Infinity");
        default: return read_number(out);
        }
    }

    // The items of an object or array up to its closing character, each read
    // by item(), separated by commas.
    template <class Item>
    bool read_items(char close, Item item) {
        ++i_;  // the opening character
        skip_space();
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            return true;
        }
        // After a comma another item is required, so "[1,]" fails: item() meets the closing
        // bracket and finds no value.
        while (true) {
            skip_space();
            if (!item()) {
                return false;
            }
            skip_space();
            if (i_ >= s_.size()) {
                return false;
            }
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] != close) {
                return false;
            }
            ++i_;
            return true;
        }
    }

    bool read_object(nlohmann::ordered_json& out, int depth) {
        out = nlohmann::ordered_json::object();
        return read_items('}', [&] {
            std::string key;
            // The quote is checked here because read_string skips its first character without
            // looking at it.
            if (i_ >= s_.size() || s_[i_] != '"' || !read_string(key)) {
                return false;
            }
            skip_space();
            if (i_ >= s_.size() || s_[i_] != ':') {
                return false;
            }
            ++i_;
            skip_space();
            nlohmann::ordered_json value;
            if (!read_value(value, depth)) {
                return false;
            }
            out[key] = std::move(value);  // a repeated key keeps its place and takes the later value
            return true;
        });
    }

    bool read_array(nlohmann::ordered_json& out, int depth) {
        out = nlohmann::ordered_json::array();
        return read_items(']', [&] {
            nlohmann::ordered_json value;
            if (!read_value(value, depth)) {
                return false;
            }
            out.push_back(std::move(value));
            return true;
        });
    }

    // Reads exactly four hex digits in either case, shifting in four bits each: "00e9" gives 0xE9.
    bool read_hex4(char32_t& out) {
        if (s_.size() - i_ < 4) {
            return false;
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Appends the decoded string to out, from the opening quote to the closing one. Control
    // characters below 0x20 must be written as escapes, so a raw line break fails, as does text
    // that ends before the closing quote.
    bool read_string(std::string& out) {
        ++i_;  // opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                // A run of plain characters at once.
                std::size_t end = i_ + 1;
                while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && static_cast<unsigned char>(s_[end]) >= 0x20) {
                    ++end;
                }
                out.append(s_.data() + i_, end - i_);
                i_ = end;
                continue;
            }
            ++i_;
            if (i_ >= s_.size()) {
                return false;
            }
            const char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t unit = 0;
                if (!read_hex4(unit)) {
                    return false;
                }
                std::u16string units{static_cast<char16_t>(unit)};
                if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
                    const std::size_t back = i_;
                    i_ += 2;
                    char32_t low = 0;
                    if (!read_hex4(low)) {
                        return false;
                    }
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        units += static_cast<char16_t>(low);
                    } else {
                        i_ = back;  // the second escape stands on its own
                    }
                }
                // A lone surrogate has no UTF-8 form; it reads as U+FFFD.
                out += platform::utf16_to_utf8(units);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON number grammar by hand first, then hands the exact range to from_chars.
    // Numbers without a point or exponent become integers, the others doubles.
    bool read_number(nlohmann::ordered_json& out) {
        const std::size_t start = i_;
        bool negative = false;
        if (s_[i_] == '-') {
            negative = true;
            ++i_;
            if (take_word("Infinity")) {
                out = -std::numeric_limits<double>::infinity();
                return true;
            }
        }
        if (i_ >= s_.size() || !is_digit(s_[i_])) {
            return false;
        }
        // Where the first significant digit stands relative to the point, for
        // telling an overflow from an underflow.
        long magnitude = 0;
        bool significant = false;
        // A leading zero ends the integer part. For "01" the 1 is left over, and the caller
        // refuses it as neither a separator nor an end.
        if (s_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < s_.size() && is_digit(s_[i_])) {
                ++i_;
                ++magnitude;
            }
            significant = true;
        }
        bool is_float = false;
        if (i_ < s_.size() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (i_ >= s_.size() || !is_digit(s_[i_])) {
                return false;
            }
            while (i_ < s_.size() && is_digit(s_[i_])) {
                if (!significant) {
                    if (s_[i_] == '0') {
                        // Zeros between the point and the first significant digit lower the
                        // magnitude: 0.001 ends at -2, being 0.1 times 10 to the power -2, while
                        // 123 stands at 3.
                        --magnitude;
                    } else {
                        significant = true;
                    }
                }
                ++i_;
            }
        }
        long exponent = 0;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            ++i_;
            bool exp_negative = false;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) {
                exp_negative = s_[i_] == '-';
                ++i_;
            }
            if (i_ >= s_.size() || !is_digit(s_[i_])) {
                return false;
            }
            while (i_ < s_.size() && is_digit(s_[i_])) {
                // The cap keeps a long run of exponent digits from overflowing the long, yet lies
                // far beyond the range of a double. It affects only the choice between infinity
                // and zero; from_chars reads the real digits.
                exponent = std::min(exponent * 10 + (s_[i_] - '0'), 100'000L);
                ++i_;
            }
            if (exp_negative) {
                exponent = -exponent;
            }
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        // Signed 64 bits are tried first, then unsigned for values from 9223372036854775808 to
        // 18446744073709551615. An integer outside both ranges fails the whole text rather than
        // losing digits as a double.
        if (!is_float) {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                out = value;
                return true;
            }
            std::uint64_t big = 0;
            if (!negative && std::from_chars(first, last, big).ec == std::errc{}) {
                out = big;
                return true;
            }
            return false;
        }
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        // from_chars reports overflow and underflow with the same code, so the sum decides: 1e400
        // has 1 + 400 = 401 and becomes infinity, 1e-400 has 1 - 400 = -399 and becomes zero. The
        // sign is put on afterwards, since -1e400 must give negative infinity.
        if (result.ec == std::errc::result_out_of_range) {
            // As Python: too large a value is infinite, too small a zero.
            value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            value = negative ? -value : value;
        } else if (result.ec != std::errc{} || result.ptr != last) {
            return false;
        }
        out = value;
        return true;
    }

    // The text is only viewed and must outlive the Reader; the parsed values own their strings.
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text) {
    // Checked once here, so strings copy their non-ASCII bytes as they are.
    if (platform::valid_utf8_prefix(text) != text.size()) {
        return std::nullopt;
    }
    return parse_checked_json_text(text);
}

// For callers that already know the text is valid UTF-8 and want to spare the second pass. Nothing
// here checks that again: invalid bytes inside a string would be copied into the result.
std::optional<nlohmann::ordered_json> parse_checked_json_text(std::string_view valid_utf8) {
    return Reader(valid_utf8).document();
}

}  // namespace tessal::core

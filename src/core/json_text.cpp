#include "core/json_text.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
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

// Next code point of UTF-8 text; an invalid sequence yields U+FFFD and skips one byte.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

void append_string(std::string& out, const std::string& s, bool ensure_ascii) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = next_code_point(s, i);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (cp < 0x20) {
            append_u_escape(out, cp);
        } else if (!ensure_ascii || cp < 0x7F) {
            append_utf8(out, cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

void append_float(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
    } else {
        out += float_text_utf8(v);
    }
}

class Writer {
public:
    explicit Writer(const JsonTextOptions& o)
        : ensure_ascii_(o.ensure_ascii),
          sort_keys_(o.sort_keys),
          indented_(o.indent.has_value()),
          indent_(static_cast<std::size_t>(std::max(0, o.indent.value_or(0)))),
          item_sep_(o.item_separator.value_or(o.indent ? "," : ", ")),
          key_sep_(o.key_separator.value_or(": ")) {}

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
        std::vector<nlohmann::ordered_json::const_iterator> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            members.push_back(it);
        }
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
    bool indented_;
    std::size_t indent_;
    std::string item_sep_;
    std::string key_sep_;
    std::string out_;
};

}  // namespace

std::string json_text(const nlohmann::ordered_json& value, const JsonTextOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace tessal::core

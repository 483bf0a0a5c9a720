#include "core/json_text.h"

#include "core/numbers.h"
#include "platform/text.h"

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

// Python escapes UTF-16 code units, so a character above U+FFFF comes out as
// its surrogate pair.
void append_string(std::string& out, const std::string& s, bool ensure_ascii) {
    const std::u16string text = platform::utf8_to_utf16(s);
    std::u16string plain;  // characters written as they are, encoded at the end of a run
    const auto flush_plain = [&] {
        if (!plain.empty()) {
            out += platform::utf16_to_utf8(plain);
            plain.clear();
        }
    };
    out += '"';
    for (const char16_t c : text) {
        const char* escape = nullptr;
        switch (c) {
        case u'"': escape = "\\\""; break;
        case u'\\': escape = "\\\\"; break;
        case u'\n': escape = "\\n"; break;
        case u'\r': escape = "\\r"; break;
        case u'\t': escape = "\\t"; break;
        case u'\b': escape = "\\b"; break;
        case u'\f': escape = "\\f"; break;
        default: break;
        }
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

#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tessal::core {

// How a value is written, with the meanings of Python's json.dumps arguments.
struct JsonTextOptions {
    bool ensure_ascii = true;        // non-ASCII as \uXXXX (surrogate pairs above U+FFFF)
    bool sort_keys = false;          // object members by code point order of their keys
    std::optional<int> indent;       // nothing: one line; n: a line per item, n spaces a level
    // Nothing: ", " and ": " on one line, "," and ": " when indented.
    std::optional<std::string> item_separator;
    std::optional<std::string> key_separator;

    // separators=(",", ":")
    static JsonTextOptions compact() {
        JsonTextOptions o;
        o.item_separator = ",";
        o.key_separator = ":";
        return o;
    }
};

// The exact text Python's json.dumps gives for the value: its escapes, its
// separators and indentation, float text as Python's repr (NaN, Infinity and
// -Infinity for the non-finite ones). Invalid UTF-8 in a string is written as
// U+FFFD.
std::string json_text(const nlohmann::ordered_json& value, const JsonTextOptions& options = {});
// The same for an object without its member `member` (nothing left out
// deeper down), without copying the object.
std::string json_text_without(const nlohmann::ordered_json& object, std::string_view member,
                              const JsonTextOptions& options = {});

// Reads JSON text as Python's json.loads does, so whatever json_text wrote
// reads back to a value that writes the same bytes: NaN, Infinity and
// -Infinity are numbers; integers and floats stay apart; of two equal keys the
// last value wins (at the first one's place). Nothing for invalid UTF-8, a raw
// control character in a string, text after the value, an integer beyond 64
// bits or nesting deeper than 512 levels.
std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text);
// The same for text the caller has already found to be valid UTF-8 (a whole
// file checked once, read a line at a time).
std::optional<nlohmann::ordered_json> parse_checked_json_text(std::string_view valid_utf8);

}  // namespace tessal::core

/*
 * Checks a ready ping and gives back its study key and kind, or nothing. parse_ready_ping()
 * narrows step by step, from syntax and repeated members to the member names, their types and the
 * token's form. The check of the declared media type is separate, and neither function keeps state
 * between calls.
 */
#include "powerscribe/ready_ping.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace tessal::ps {

namespace {

// The cast matters because isxdigit is undefined for negative char values.
bool is_hex_token(const std::string& s) {
    return s.size() >= 16 && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool is_version_one(const nlohmann::json& v) {
    // The JSON value true is not the number 1.
    if (v.is_number_integer()) {
        return v.get<std::int64_t>() == READY_PING_VERSION;
    }
    if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() == static_cast<std::uint64_t>(READY_PING_VERSION);
    }
    if (v.is_number_float()) {
        // A whole number written as a float passes: 1.0 is accepted, 1.5 is not.
        return v.get<double>() == static_cast<double>(READY_PING_VERSION);
    }
    return false;
}

}  // namespace

std::optional<ReadyPing> parse_ready_ping(std::string_view body) {
    // A member given twice is refused: the parser would keep the last value
    // only, so a ping could show a reader one thing and this program another.
    std::set<std::string> names;
    bool repeated = false;
    const auto note_member = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Depth 1 means the keys of the outermost object. They arrive with escapes decoded, so a
        // name spelled with an escape still counts as a repeat.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && !names.insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        // Returning false would drop the element and falsify the member count below.
        return true;
    };
    // The parser rejects ill-formed UTF-8 inside strings.
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), note_member, false);
    // With exceptions off, a syntax error yields a discarded value. Exactly three members,
    // together with the three lookups below, rule out an extra one.
    if (repeated || doc.is_discarded() || !doc.is_object() || doc.size() != 3) {
        return std::nullopt;
    }
    const auto v = doc.find("v");
    const auto kind = doc.find("kind");
    const auto key = doc.find("studyKey");
    if (v == doc.end() || kind == doc.end() || key == doc.end()) {
        return std::nullopt;
    }
    if (!is_version_one(*v) || !kind->is_string() || !key->is_string()) {
        return std::nullopt;
    }
    if (kind->get_ref<const std::string&>() != READY_KIND_POLISHED) {
        return std::nullopt;
    }
    std::string token = key->get<std::string>();
    if (!is_hex_token(token)) {
        return std::nullopt;
    }
    // Pings that differ only in the case of their digits give the same key.
    std::transform(token.begin(), token.end(), token.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return ReadyPing{std::move(token), std::string(READY_KIND_POLISHED)};
}

bool ready_content_type_accepted(std::string_view content_type) {
    // Without a ";" the whole value is taken. "Text/Plain ; charset=utf-8" ends up as
    // "text/plain".
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) {
        type.remove_prefix(1);
    }
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) {
        type.remove_suffix(1);
    }
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lower == "application/json" || lower == "text/plain";
}

}  // namespace tessal::ps

#pragma once

#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {

enum class RegistryHive { current_user, local_machine };

// Which half of a 64-bit registry to use; default is the calling process's own.
enum class RegistryView { default_view, view_64, view_32 };

struct RegistryValue {
    enum class Type { string, expand_string, dword, binary };

    Type type = Type::string;
    std::u16string text;  // string and expand_string, unexpanded
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;

    static RegistryValue string(std::u16string text) { return {Type::string, std::move(text), 0, {}}; }
    static RegistryValue expand_string(std::u16string text) { return {Type::expand_string, std::move(text), 0, {}}; }
    static RegistryValue dword(std::uint32_t number) { return {Type::dword, {}, number, {}}; }
    static RegistryValue binary(std::vector<std::uint8_t> bytes) { return {Type::binary, {}, 0, std::move(bytes)}; }
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// Registry values. Key paths use backslashes; a blank value name is the key's
// default value. Keys and names compare case-insensitively.
class Registry {
public:
    virtual ~Registry() = default;

    // Nothing when the key or value is missing or cannot be read.
    virtual std::optional<RegistryValue> read(RegistryHive hive, RegistryView view, std::u16string_view key,
                                              std::u16string_view name) = 0;
    // Creates the key when missing.
    virtual Status write(RegistryHive hive, RegistryView view, std::u16string_view key, std::u16string_view name,
                         const RegistryValue& value) = 0;
    // Removing a missing value is an error with kErrorFileNotFound.
    virtual Status remove(RegistryHive hive, RegistryView view, std::u16string_view key,
                          std::u16string_view name) = 0;
};

}  // namespace tessal::platform

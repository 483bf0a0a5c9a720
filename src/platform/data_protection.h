#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessal::platform {

// Per-user data protection: bytes protected here can be unprotected only by the
// same signed-in user (on Windows, on the same machine). Used for the secret
// settings and the study-token key. Neither call ever puts its input, clear or
// protected, into a log line or an error text.
class DataProtection {
public:
    using Bytes = std::vector<std::uint8_t>;

    virtual ~DataProtection() = default;

    // The protected form of clear; nothing when the OS refuses.
    virtual std::optional<Bytes> protect(std::span<const std::uint8_t> clear) = 0;
    // The clear bytes; nothing when protected was made for another user or
    // machine, was altered, or is not a protected blob at all.
    virtual std::optional<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) = 0;
};

}  // namespace tessal::platform

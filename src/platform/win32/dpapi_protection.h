#pragma once

#include "platform/data_protection.h"

namespace tessal::platform::win32 {

// The Windows per-user data protection (DPAPI): blobs open only for the same
// user on the same machine. No UI is ever shown.
class DpapiProtection final : public DataProtection {
public:
    std::optional<Bytes> protect(std::span<const std::uint8_t> clear) override;
    std::optional<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) override;
};

}  // namespace tessal::platform::win32

#pragma once

#include "platform/data_protection.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>

namespace tessal::platform::sim {

// Per-user data protection of the simulated desktop and the Linux build:
// AES-256-GCM under a random 32-byte key kept in a file only its owner can read,
// created on first use. With no key file the key lives in memory for the life
// of the object (a test desktop that does not care where the key is).
class KeyFileProtection final : public DataProtection {
public:
    explicit KeyFileProtection(std::filesystem::path key_file = {});

    std::optional<Bytes> protect(std::span<const std::uint8_t> clear) override;
    std::optional<Bytes> unprotect(std::span<const std::uint8_t> protected_bytes) override;

    // Fault: every call fails as the OS's protection would for a broken profile.
    void set_refusing(bool refusing);
    const std::filesystem::path& key_file() const { return key_file_; }

private:
    using Key = std::array<std::uint8_t, 32>;
    const Key* key();  // loads or creates it; null when neither works

    std::filesystem::path key_file_;
    std::mutex mutex_;
    Key key_{};
    bool have_key_ = false;
    std::atomic<bool> refusing_{false};
};

}  // namespace tessal::platform::sim

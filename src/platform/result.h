#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tessal::platform {

// A failed OS call: the system's error code (GetLastError-style, 0 when the
// system gave none) and its message. Messages never carry user content.
struct OsError {
    std::uint32_t code = 0;
    std::u16string message;

    // "error <code>: <message>", or the message alone when there is no code.
    std::u16string text() const;
    friend bool operator==(const OsError&, const OsError&) = default;
};

// Error codes the upper layers compare against.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorGenFailure = 31;  // a failure with no code of its own
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr std::uint32_t kErrorTimeout = 1460;

// A value or the error that prevented it.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(OsError error) : state_(std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }
    // Only meaningful when !ok().
    const OsError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, OsError> state_;
};

using Status = Result<std::monostate>;

inline Status ok_status() {
    return Status(std::monostate{});
}

}  // namespace tessal::platform

#pragma once

namespace tessal::core {

inline constexpr char16_t APP_NAME[] = u"Tessal Hub";
inline constexpr char16_t APP_ID[] = u"TessalHub";
inline constexpr char16_t CONFIG_FILE[] = u"TessalHub.ini";
inline constexpr char16_t LOG_FILE[] = u"TessalHub.log";
inline constexpr char16_t APP_VERSION[] = u"1.3.27";

}  // namespace tessal::core

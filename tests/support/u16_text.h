#pragma once

// Text between Qt and the platform layer, which speaks UTF-16.
#include <QString>

#include <string>
#include <string_view>

namespace tessal::test {

inline std::u16string u16(const QString& s) {
    return s.toStdU16String();
}

inline QString text(std::u16string_view v) {
    return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
}

}  // namespace tessal::test

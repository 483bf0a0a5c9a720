#pragma once

#include <QRegularExpression>
#include <QString>

namespace tessal::core {

// Replaces every match of rx in text by what replacement(match) returns.
template <typename Replacement>
QString replace_matches(const QString& text, const QRegularExpression& rx, Replacement replacement) {
    QString out;
    qsizetype last = 0;
    auto it = rx.globalMatch(text);
    if (!it.hasNext()) {
        return text;
    }
    out.reserve(text.size());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += replacement(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

}  // namespace tessal::core

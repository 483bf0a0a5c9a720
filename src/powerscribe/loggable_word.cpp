#include "powerscribe/loggable_word.h"

namespace tessal::ps {

namespace {

bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString loggable_word(QStringView word) {
    qsizetype keep = std::min(word.size(), LOGGABLE_WORD_MAX_CHARS);
    if (keep < word.size() && keep > 0 && word[keep - 1].isHighSurrogate()) {
        --keep;
    }
    QString out;
    out.reserve(keep + 8);
    for (qsizetype i = 0; i < keep; ++i) {
        const char16_t c = word[i].unicode();
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (is_control(c)) {
            out += c <= 0xff ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        } else if (QChar(c).isSurrogate() && !(QChar(c).isHighSurrogate() && i + 1 < keep && word[i + 1].isLowSurrogate()) &&
                   !(QChar(c).isLowSurrogate() && i > 0 && word[i - 1].isHighSurrogate())) {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));  // lone half of a pair
        } else {
            out += QChar(c);
        }
    }
    if (keep < word.size()) {
        out += QStringLiteral("...");
    }
    return out;
}

}  // namespace tessal::ps

namespace tessal::ps {

bool WordsLogged::first_time(const QString& word) {
    if (seen_.contains(word)) {
        return false;
    }
    if (seen_.size() >= MAX_WORDS) {
        seen_.clear();
    }
    seen_.insert(word);
    return true;
}

}  // namespace tessal::ps

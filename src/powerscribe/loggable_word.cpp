#include "powerscribe/loggable_word.h"

namespace tessal::ps {

namespace {

bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

QString code_of(char16_t c) {
    return c <= 0xff ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                     : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
}

}  // namespace

QString loggable_word(QStringView word) {
    QString out;
    qsizetype i = 0;
    while (i < word.size()) {
        const QChar c = word[i];
        qsizetype used = 1;
        QString piece;
        if (c == u'\\') {
            piece = QStringLiteral("\\\\");
        } else if (is_control(c.unicode())) {
            piece = code_of(c.unicode());
        } else if (c.isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            piece = word.mid(i, 2).toString();
            used = 2;
        } else if (c.isSurrogate()) {
            piece = code_of(c.unicode());  // half of a pair on its own
        } else {
            piece = c;
        }
        if (out.size() + piece.size() > LOGGABLE_WORD_MAX_CHARS) {
            break;
        }
        out += piece;
        i += used;
    }
    if (i < word.size()) {
        out += QStringLiteral("...");
    }
    return out;
}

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

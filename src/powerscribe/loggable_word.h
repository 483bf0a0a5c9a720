#pragma once

#include <QSet>
#include <QString>

namespace tessal::ps {

inline constexpr qsizetype LOGGABLE_WORD_MAX_CHARS = 64;

// A word read from another program's file, fit for one log line: backslashes
// doubled and control characters written as \xNN or \uNNNN, so the word can
// neither break nor forge a line, then cut to at most LOGGABLE_WORD_MAX_CHARS
// characters (never inside an escape or a surrogate pair), "..." marking a cut.
QString loggable_word(QStringView word);

// Which outside words were logged already, so that each is logged once. Bounded:
// a file full of distinct words must not grow it without end (when full it starts
// over, and a word may then be logged once more).
class WordsLogged {
public:
    static constexpr qsizetype MAX_WORDS = 256;

    // True the first time a word is seen.
    bool first_time(const QString& word);

private:
    QSet<QString> seen_;
};

}  // namespace tessal::ps

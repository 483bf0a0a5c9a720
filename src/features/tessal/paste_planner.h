#pragma once

#include "core/editor_read.h"  // Anchor

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessal::features {

// The section-aware paste-back's plan: which stretch of the editor text the
// polished report takes the place of, given as two anchors the automation
// selection finds again in the live editor, with the exact editor text that
// must lie between them, and the replacement. Pure functions over report
// text: nothing here logs. Offsets and lengths are UTF-16 units.

inline const QString DEFAULT_KEEP_TAIL = QStringLiteral("Electronically signed|Dictated by");
inline constexpr int TAIL_MAX_LINES = 12;
inline constexpr int TAIL_MAX_CHARS = 800;
inline constexpr int TAIL_ANCHOR_CHARS = 40;
inline const QStringList REVERSE_MODES{QStringLiteral("auto"), QStringLiteral("replace"), QStringLiteral("sections"),
                                       QStringLiteral("impression"), QStringLiteral("insert")};
inline const QStringList LIST_MODES{QStringLiteral("auto"), QStringLiteral("rtf"), QStringLiteral("plain")};

inline const core::Anchor DOC_START{core::Anchor::Kind::doc_start};
inline const core::Anchor DOC_END{core::Anchor::Kind::doc_end};

struct PastePlan {
    bool ok = false;
    QString mode;
    QString reason{};  // on failure, the sentence shown to the user
    core::Anchor start = DOC_START;
    core::Anchor end = DOC_END;
    QString expected{};  // report text: never printed
    QString text{};      // report text: never printed; lines end in CR LF
    bool impression_body = false;
    bool kept_header = false;
    bool kept_tail = false;
    bool bad_tail_pattern = false;  // the reason says why the kept-tail pattern cannot be used
    bool closing_lines_inside = false;  // closing lines lie inside the stretch: no paste may go ahead
    QString what{};
    int chars = 0;
};

// The plan without its texts, for a log line.
QString describe(const PastePlan& plan);
// An anchor without its needle.
QString describe(const core::Anchor& anchor);

// The kept-tail matcher: case-insensitive, at a line start after blanks, as a
// look-ahead, with empty alternatives dropped. Blank: nothing. A pattern that
// is no valid expression is read as literal alternatives separated by vertical
// bars. Nothing too for a pattern that cannot be used (below).
std::optional<QRegularExpression> compile_tail(const QString& pattern);
// Why a pattern valid as an expression cannot serve as the matcher (it matches
// every line, or breaks once placed at a line start); blank when it can.
QString tail_pattern_problem(const QString& pattern);

struct TailSearch {
    std::optional<qsizetype> at;  // where the closing block kept in the editor begins
    bool failed = false;          // the expression engine gave up (its match limit): nothing is known
};
TailSearch find_tail(const QString& text, const std::optional<QRegularExpression>& matcher);

// Every line end (CR LF, CR, LF, vertical tab) as CR LF.
QString crlf(const QString& text);
// Line ends in `text`, a CR LF pair counting once.
int count_breaks(QStringView text);
// Every line is blank, a label alone or an empty field.
bool header_block_is_blank(const QString& text);
struct NumberedItem {
    int number = 0;
    QString body;  // from the first non-blank after the number's blanks
};
// One line as a numbered item: blanks, one or two digits, "." or ")", at
// least one blank, then the body.
std::optional<NumberedItem> numbered_item(const QString& line);
// Lines that start a numbered item.
int numbered_items(const QString& text);

// mode: "sections" or "impression". keep_tail: the pattern text; blank: none.
PastePlan plan_paste(const QString& editor_text, const QString& polished_text, const QString& mode,
                     const QString& keep_tail = DEFAULT_KEEP_TAIL);
PastePlan plan_paste(const QString& editor_text, const QString& polished_text, const QString& mode,
                     const std::optional<QRegularExpression>& keep_tail);

}  // namespace tessal::features

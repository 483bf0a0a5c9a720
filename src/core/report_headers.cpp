#include "core/report_headers.h"

#include <QHash>

#include <algorithm>

namespace tessal::core {

namespace {

constexpr char16_t OBJECT_REPLACEMENT = u'\uFFFC';

QString to_qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Upper-cased, runs of white space as one space, no blanks around '/' or '&':
// a combined name written with or without blanks around its symbol keeps one key.
QString name_key(const QString& name) {
    QString key = name.toUpper().simplified();
    for (const QChar symbol : {QChar(u'/'), QChar(u'&')}) {
        key.replace(QString(u' ') + symbol, QString(symbol));
        key.replace(QString(symbol) + u' ', QString(symbol));
    }
    return key;
}

const QHash<QString, SectionKind>& kinds_by_key() {
    static const QHash<QString, SectionKind> table = [] {
        QHash<QString, SectionKind> t;
        for (const auto& entry : HEADER_NAMES) {
            t.insert(name_key(to_qstring(entry.name)), entry.kind);
        }
        return t;
    }();
    return table;
}

// One name as a pattern: a blank between words stands for a run of blanks, a
// slash or ampersand may carry any blanks around it.
QString name_pattern(std::u16string_view name) {
    QString out;
    const QString text = to_qstring(name);
    bool pending_blank = false;
    bool last_was_symbol = true;  // no blank run before the first word
    for (const QChar c : text) {
        if (c == u' ') {
            pending_blank = true;
            continue;
        }
        const bool symbol = c == u'/' || c == u'&';
        if (symbol) {
            out += QStringLiteral("[ \\t]*") + QRegularExpression::escape(QString(c)) + QStringLiteral("[ \\t]*");
        } else {
            if (pending_blank && !last_was_symbol) {
                out += QStringLiteral("[ \\t]+");
            }
            out += QRegularExpression::escape(QString(c));
        }
        pending_blank = false;
        last_was_symbol = symbol;
    }
    return out;
}

QString names_alternation() {
    std::vector<std::u16string_view> names;
    for (const auto& entry : HEADER_NAMES) {
        names.push_back(entry.name);
    }
    // Longer names first, so "PRIOR STUDIES" is not read as "PRIOR".
    std::stable_sort(names.begin(), names.end(),
                     [](std::u16string_view a, std::u16string_view b) { return a.size() > b.size(); });
    QStringList parts;
    for (const auto name : names) {
        parts << name_pattern(name);
    }
    return parts.join(u'|');
}

const QString BLANKS = QStringLiteral("[ \\t]*");
const QString OPENING = QStringLiteral("(?:\\*\\*|<<)?");
const QString CLOSING = QStringLiteral("(?:\\*\\*|>>)?");
const QString COLON_TAIL = QStringLiteral(":(?:[ \\t]*(?:\\*\\*|>>))?");

const QRegularExpression& generic_label_re() {
    thread_local const QRegularExpression re(QStringLiteral("^") + BLANKS + OPENING + BLANKS +
                                       QStringLiteral("\\p{L}[\\p{L}\\p{Nd} \\t/&()'.\\-]{0,48}") + BLANKS + CLOSING +
                                       BLANKS + COLON_TAIL);
    return re;
}

bool is_decoration(QChar c) {
    switch (c.unicode()) {
    case u'[': case u']': case u'<': case u'>': case u'{': case u'}':
    case u'_': case u'*': case u'-': case u'.': case u',': case u';':
    case u':': case u'|':
        return true;
    default:
        return c.isSpace();
    }
}

bool contains_kind(std::span<const SectionKind> kinds, SectionKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

QString section_kind_name(SectionKind kind) {
    switch (kind) {
    case SectionKind::exam: return QStringLiteral("exam");
    case SectionKind::indication: return QStringLiteral("indication");
    case SectionKind::technique: return QStringLiteral("technique");
    case SectionKind::contrast: return QStringLiteral("contrast");
    case SectionKind::comparison: return QStringLiteral("comparison");
    case SectionKind::findings_impression: return QStringLiteral("findings_impression");
    case SectionKind::findings: return QStringLiteral("findings");
    case SectionKind::impression: return QStringLiteral("impression");
    }
    return {};
}

// Matching one pattern object from several threads at once is not promised
// to be safe, so each thread compiles its own.
const QRegularExpression& header_re() {
    thread_local const QRegularExpression re(
        QStringLiteral("^(?<lead>[ \\t]*)(?<token>") + OPENING + BLANKS + QStringLiteral("(?<name>") +
            names_alternation() + QStringLiteral(")") + BLANKS + CLOSING + BLANKS + COLON_TAIL + QStringLiteral(")"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return re;
}

std::optional<SectionKind> kind_of(const QString& name) {
    const auto& table = kinds_by_key();
    const auto it = table.constFind(name_key(name));
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString line_view(const QString& text) {
    QString view = text;
    for (QChar& c : view) {
        if (c == u'\r' || c == u'\v') {
            c = u'\n';
        }
    }
    return view;
}

std::vector<HeaderMatch> iter_headers(const QString& text) {
    std::vector<HeaderMatch> found;
    auto it = header_re().globalMatch(line_view(text));
    while (it.hasNext()) {
        const auto m = it.next();
        const auto kind = kind_of(m.captured(u"name"));
        if (!kind) {
            continue;
        }
        found.push_back({*kind, m.capturedStart(u"token"), m.capturedEnd(u"token"), m.capturedStart(0)});
    }
    return found;
}

std::optional<TokenSpan> find_header(const QString& text, std::span<const SectionKind> kinds, qsizetype start) {
    for (const auto& h : iter_headers(text)) {
        if (h.token_start >= start && contains_kind(kinds, h.kind)) {
            return TokenSpan{h.token_start, h.token_end};
        }
    }
    return std::nullopt;
}

bool has_findings(const QString& text) {
    return find_header(text, FINDINGS_KINDS).has_value();
}

bool has_impression(const QString& text) {
    return find_header(text, IMPRESSION_KINDS).has_value();
}

int impression_body_chars(const QString& text) {
    const auto header = find_header(text, IMPRESSION_KINDS);
    if (!header) {
        return 0;
    }
    // Scanned by itself, the remainder's first character is a line start, so a
    // header right after the IMPRESSION token (blanks only between) ends the body.
    QString body = text.mid(header->end);
    const auto next = iter_headers(body);
    if (!next.empty()) {
        body.truncate(next.front().token_start);
    }
    return static_cast<int>(std::count_if(body.cbegin(), body.cend(), [](QChar c) { return !c.isSpace(); }));
}

bool is_label_only_line(const QString& line) {
    if (line.trimmed().isEmpty()) {
        return true;
    }
    qsizetype rest_start = 0;
    const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;
    auto m = header_re().match(line, 0, QRegularExpression::NormalMatch, anchored);
    if (!m.hasMatch()) {
        m = generic_label_re().match(line, 0, QRegularExpression::NormalMatch, anchored);
    }
    if (m.hasMatch()) {
        rest_start = m.capturedEnd(0);
    }
    return std::all_of(line.cbegin() + rest_start, line.cend(), is_decoration);
}

QString exact_form(const QString& text) {
    QString form = text;
    form.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    form.replace(u'\r', u'\n');
    form.replace(u'\v', u'\n');
    form.remove(OBJECT_REPLACEMENT);
    return form;
}

bool same_text(const QString& a, const QString& b) {
    return exact_form(a) == exact_form(b);
}

}  // namespace tessal::core

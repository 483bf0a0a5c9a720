#include "features/tessal/paste_planner.h"

#include "core/report_headers.h"
#include "core/text_fold.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tessal::features {

namespace {

using core::Anchor;

const QString CRLF = QStringLiteral("\r\n");

bool is_line_end(QChar c) {
    return c == u'\r' || c == u'\n' || c == u'\v';
}

QString repeat_crlf(int times) {
    return times > 0 ? CRLF.repeated(times) : QString();
}

qsizetype trailing_space_start(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return end;
}

QString trim_end(const QString& text) {
    return text.left(trailing_space_start(text));
}

QString trailing_space(const QString& text) {
    return text.mid(trailing_space_start(text));
}

QString leading_space(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isSpace()) {
        ++n;
    }
    return text.left(n);
}

// A cut at `at` that would leave half of a surrogate pair moves back by one.
qsizetype pair_safe_cut(const QString& text, qsizetype at) {
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()) {
        return at - 1;
    }
    return at;
}

// The selection finds its needle by a forward search from the document start
// that ignores case and resumes after each match; counting the same way here
// makes the occurrence land on this very piece.
Anchor anchor_on(const QString& text, const QString& needle, qsizetype needle_start, Anchor::At at) {
    Anchor anchor{Anchor::Kind::find, needle, 0, at};
    if (needle.isEmpty()) {
        return anchor;
    }
    const std::u16string_view hay(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    const std::u16string_view pin(reinterpret_cast<const char16_t*>(needle.utf16()), static_cast<std::size_t>(needle.size()));
    std::size_t from = 0;
    int occurrence = 0;
    for (;;) {
        const std::size_t found = core::find_folded(hay, pin, from);
        if (found == std::u16string_view::npos || static_cast<qsizetype>(found) >= needle_start) {
            break;
        }
        ++occurrence;
        from = found + pin.size();
    }
    anchor.occurrence = occurrence;
    return anchor;
}

// The piece between `start` and `end` without its outer blanks.
Anchor anchor_for(const QString& text, qsizetype start, qsizetype end, Anchor::At at) {
    const QString needle = text.mid(start, end - start).trimmed();
    return anchor_on(text, needle, needle.isEmpty() ? start : text.indexOf(needle, start), at);
}

std::vector<qsizetype> section_token_starts(const QString& text) {
    std::vector<qsizetype> starts;
    for (const auto& h : core::iter_headers(text)) {
        if (h.kind == core::SectionKind::findings || h.kind == core::SectionKind::findings_impression ||
            h.kind == core::SectionKind::impression) {
            starts.push_back(h.token_start);
        }
    }
    return starts;
}

PastePlan failed(const QString& mode, const QString& reason) {
    PastePlan plan;
    plan.mode = mode;
    plan.reason = reason;
    return plan;
}

struct Context {
    QString editor;
    const std::optional<QRegularExpression>* matcher = nullptr;
    qsizetype region_end = 0;
    std::optional<qsizetype> tail;
    qsizetype tail_cut = 0;  // where the tail's anchor ends
    QString polished;
    Anchor end = DOC_END;
};

// The paragraph mark right before the kept closing lines stays the editor's
// own: the replaced stretch and the pasted text both end before it. A
// rich-edit control gives the paragraph after a pasted paragraph mark that
// mark's formatting, so pasting the mark too would give the signature the
// last pasted paragraph's (a list item's hanging indent); pasted without a
// mark, the last paragraph joins the one the editor's mark ends. The text
// the editor ends up with is the same.
void keep_the_mark_before_the_tail(PastePlan& plan, const Context& c) {
    if (!c.tail || !plan.text.endsWith(CRLF)) {
        return;
    }
    const QString& expected = plan.expected;
    const qsizetype mark = expected.endsWith(CRLF) ? 2 : (expected.endsWith(u'\r') || expected.endsWith(u'\n')) ? 1 : 0;
    if (mark == 0) {
        return;
    }
    const qsizetype mark_start = *c.tail - mark;
    plan.expected.chop(mark);
    plan.text.chop(CRLF.size());
    plan.end = anchor_on(c.editor, c.editor.mid(mark_start, c.tail_cut - mark_start), mark_start, Anchor::At::start);
}

// With closing lines kept, another closing line inside the stretch to be
// replaced: one the kept-tail search passed over below the last section
// because the block from it on was too long to keep, a signature above a
// long addendum say. The paste would remove it while saying the closing
// lines were kept, and a whole-report paste would too. Lines above the last
// section are report text, whatever the pattern matches; without a kept
// tail the paste says it replaces the whole stretch.
bool closing_line_within(const Context& c, qsizetype from, qsizetype to) {
    if (!c.tail || !c.matcher || !*c.matcher) {
        return false;
    }
    for (const qsizetype header : section_token_starts(c.editor)) {
        from = std::max(from, header + 1);
    }
    if (from >= to) {
        return false;
    }
    const QString view = core::line_view(c.editor);
    qsizetype line = from > 0 ? view.lastIndexOf(u'\n', from - 1) + 1 : 0;
    while (line < to) {
        const auto m = (*c.matcher)->match(view, line, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch() && m.capturedEnd(0) >= from && m.capturedEnd(0) < to) {
            return true;
        }
        const qsizetype next = view.indexOf(u'\n', line);
        if (next < 0) {
            break;
        }
        line = next + 1;
    }
    return false;
}

PastePlan closing_lines_inside(const QString& mode) {
    PastePlan plan = failed(mode, QStringLiteral("the report holds closing lines above its last ones (a signature or "
                                                 "an addendum) that the paste would remove"));
    plan.closing_lines_inside = true;
    return plan;
}

PastePlan sections_plan(const Context& c) {
    const QString region = c.editor.left(c.region_end);
    const auto editor_findings = core::find_header(region, core::FINDINGS_KINDS);
    if (!editor_findings) {
        return failed(QStringLiteral("sections"), QStringLiteral("FINDINGS was not found in the editor"));
    }
    const auto polished_findings = core::find_header(c.polished, core::FINDINGS_KINDS);
    if (!polished_findings) {
        return failed(QStringLiteral("sections"), QStringLiteral("FINDINGS was not found in the polished report"));
    }
    PastePlan plan;
    plan.ok = true;
    plan.mode = QStringLiteral("sections");
    plan.end = c.end;
    plan.kept_tail = c.tail.has_value();
    qsizetype stretch_start = 0;
    QString new_text;
    // An empty template above FINDINGS is taken over by the polished header block.
    if (header_block_is_blank(c.editor.left(editor_findings->start))) {
        plan.start = DOC_START;
        new_text = c.polished;
        plan.kept_header = false;
    } else {
        stretch_start = editor_findings->start;
        plan.start = anchor_for(c.editor, editor_findings->start, editor_findings->end, Anchor::At::start);
        new_text = c.polished.mid(polished_findings->start);
        plan.kept_header = true;
    }
    if (closing_line_within(c, stretch_start, c.region_end)) {
        return closing_lines_inside(plan.mode);
    }
    plan.expected = c.editor.mid(stretch_start, c.region_end - stretch_start);
    // The blank lines before the closing block stay as they were.
    plan.text = crlf(trim_end(new_text)) + crlf(trailing_space(plan.expected));
    if (plan.kept_header) {
        plan.what = plan.kept_tail ? QStringLiteral("FINDINGS through the impression")
                                   : QStringLiteral("FINDINGS to the end");
    } else {
        plan.what = plan.kept_tail ? QStringLiteral("the report above the closing lines")
                                   : QStringLiteral("the whole report");
    }
    keep_the_mark_before_the_tail(plan, c);
    plan.chars = static_cast<int>(plan.text.size());
    return plan;
}

PastePlan impression_plan(const Context& c) {
    const QString mode = QStringLiteral("impression");
    const auto polished_header = core::find_header(c.polished, core::IMPRESSION_KINDS);
    if (!polished_header) {
        return failed(mode, QStringLiteral("the polished report has no IMPRESSION section"));
    }
    const QString body = c.polished.mid(polished_header->end).trimmed();
    // A header right below IMPRESSION opens the next section: nothing of it is the impression.
    if (body.isEmpty() || core::impression_body_chars(c.polished) == 0) {
        return failed(mode, QStringLiteral("the polished impression is empty"));
    }
    const bool list = numbered_items(body) >= 2;
    qsizetype line_end = polished_header->end;
    while (line_end < c.polished.size() && !is_line_end(c.polished.at(line_end))) {
        ++line_end;
    }
    const bool inline_body =
        !list && !c.polished.mid(polished_header->end, line_end - polished_header->end).trimmed().isEmpty();

    const QString region = c.editor.left(c.region_end);
    const auto editor_findings = core::find_header(region, core::FINDINGS_KINDS);
    // An IMPRESSION label above FINDINGS is never the section replaced.
    const auto editor_header =
        core::find_header(region, core::IMPRESSION_KINDS, editor_findings ? editor_findings->end : 0);

    PastePlan plan;
    plan.ok = true;
    plan.mode = mode;
    plan.kept_header = true;
    plan.kept_tail = c.tail.has_value();
    plan.end = c.end;
    if (editor_header) {
        if (closing_line_within(c, editor_header->end, c.region_end)) {
            return closing_lines_inside(mode);
        }
        plan.expected = c.editor.mid(editor_header->end, c.region_end - editor_header->end);
        QString lead;
        QString gap = plan.expected;
        if (!plan.expected.trimmed().isEmpty()) {
            lead = leading_space(plan.expected);
            gap = trailing_space(plan.expected);
        }
        const int lead_breaks = count_breaks(lead);
        const QString separator =
            inline_body && lead_breaks == 0 ? QStringLiteral(" ") : repeat_crlf(std::clamp(lead_breaks, 1, 2));
        plan.text = separator + crlf(body) + crlf(gap);
        plan.start = anchor_for(c.editor, editor_header->start, editor_header->end, Anchor::At::end);
        plan.impression_body = true;
        plan.what = QStringLiteral("the impression");
        keep_the_mark_before_the_tail(plan, c);
    } else {
        const int breaks = region.trimmed().isEmpty() ? 2 : count_breaks(trailing_space(region));
        plan.text = repeat_crlf(std::max(0, 2 - breaks)) + QStringLiteral("IMPRESSION:") +
                    (inline_body ? QStringLiteral(" ") : CRLF) + crlf(body);
        if (c.tail) {
            plan.text += repeat_crlf(std::max(1, breaks));
        }
        // An empty selection at the end anchor: the paste inserts.
        plan.start = c.end;
        plan.impression_body = false;
        plan.what = QStringLiteral("a new IMPRESSION section");
    }
    plan.chars = static_cast<int>(plan.text.size());
    return plan;
}

QString at_name(Anchor::At at) {
    return at == Anchor::At::start ? QStringLiteral("start") : QStringLiteral("end");
}

QString yes(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QString describe(const core::Anchor& anchor) {
    switch (anchor.kind) {
    case Anchor::Kind::doc_start: return QStringLiteral("doc_start");
    case Anchor::Kind::doc_end: return QStringLiteral("doc_end");
    case Anchor::Kind::find: break;
    }
    return QStringLiteral("find(occurrence=%1, at=%2, %3 chars)")
        .arg(anchor.occurrence)
        .arg(at_name(anchor.at))
        .arg(anchor.needle.size());
}

QString describe(const PastePlan& plan) {
    // Concatenated, not arg()-chained: a reason may hold a percent sign.
    const auto or_dash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    return QStringLiteral("PastePlan(ok=") + yes(plan.ok) + QStringLiteral(", mode=") + plan.mode +
           QStringLiteral(", reason=") + or_dash(plan.reason) + QStringLiteral(", start=") + describe(plan.start) +
           QStringLiteral(", end=") + describe(plan.end) + QStringLiteral(", impression_body=") +
           yes(plan.impression_body) + QStringLiteral(", kept_header=") + yes(plan.kept_header) +
           QStringLiteral(", kept_tail=") + yes(plan.kept_tail) + QStringLiteral(", what=") + or_dash(plan.what) +
           QStringLiteral(", chars=") + QString::number(plan.chars) + u')';
}

namespace {

// The pattern's top-level alternatives: split at the bars outside groups,
// character classes, escapes and \Q...\E quotes. Joining them with bars gives
// the pattern back.
QStringList top_level_alternatives(const QString& pattern) {
    QStringList out;
    QString current;
    int depth = 0;
    bool in_class = false;
    bool quoted = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        current += c;
        if (quoted) {
            if (c == u'\\' && i + 1 < n && pattern.at(i + 1) == u'E') {
                current += pattern.at(++i);
                quoted = false;
            }
            continue;
        }
        if (c == u'\\' && i + 1 < n) {
            current += pattern.at(++i);
            quoted = pattern.at(i) == u'Q';
            continue;
        }
        if (in_class) {
            in_class = c != u']';
        } else if (c == u'[') {
            in_class = true;
            // A closing bracket first in the class is one of its characters.
            if (i + 1 < n && pattern.at(i + 1) == u'^') {
                current += pattern.at(++i);
            }
            if (i + 1 < n && pattern.at(i + 1) == u']') {
                current += pattern.at(++i);
            }
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (c == u'|' && depth == 0) {
            current.chop(1);
            out << current;
            current.clear();
        }
    }
    out << current;
    return out;
}

QRegularExpression line_start_matcher(const QString& alternatives) {
    // Possessive blanks: the look-ahead starts at the line's first non-blank.
    return QRegularExpression(QStringLiteral("^[ \\t]*+(?=(?:%1))").arg(alternatives),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
}

struct TailPattern {
    std::optional<QRegularExpression> matcher;
    QString problem;  // why a pattern meant as an expression cannot be used
};

TailPattern judge_tail(const QString& pattern) {
    if (pattern.trimmed().isEmpty()) {
        return {};
    }
    // An empty alternative would match at every line start.
    QStringList kept;
    for (const QString& alternative : top_level_alternatives(pattern)) {
        if (!alternative.trimmed().isEmpty()) {
            kept << alternative;
        }
    }
    if (kept.isEmpty()) {
        return {};
    }
    const QString expression = kept.join(u'|');
    // Validity is judged on the pattern alone: wrapped, "a)(b" would pass.
    if (!QRegularExpression(expression).isValid()) {
        QStringList literals;
        for (const QString& part : pattern.split(u'|')) {
            if (const QString literal = part.trimmed(); !literal.isEmpty()) {
                literals.append(QRegularExpression::escape(literal));
            }
        }
        if (literals.isEmpty()) {
            return {};
        }
        return {line_start_matcher(literals.join(u'|')), {}};
    }
    // And then as it is used: "\Q..." or a "#" comment swallows the wrapping.
    QRegularExpression matcher = line_start_matcher(expression);
    if (!matcher.isValid()) {
        return {std::nullopt, QStringLiteral("it stops being a valid expression at a line start")};
    }
    // An empty line, or a character no report holds, would start a kept tail.
    if (matcher.match(QString()).hasMatch() || matcher.match(QString(QChar(0xE000))).hasMatch()) {
        return {std::nullopt, QStringLiteral("it matches every line")};
    }
    return {std::move(matcher), {}};
}

}  // namespace

std::optional<QRegularExpression> compile_tail(const QString& pattern) {
    return judge_tail(pattern).matcher;
}

QString tail_pattern_problem(const QString& pattern) {
    return judge_tail(pattern).problem;
}

TailSearch find_tail(const QString& text, const std::optional<QRegularExpression>& matcher) {
    if (!matcher || text.isEmpty()) {
        return {};
    }
    const std::vector<qsizetype> headers = section_token_starts(text);
    const QString view = core::line_view(text);
    qsizetype from = 0;
    // Line by line rather than a global match: its iterator ends silently on an engine error.
    while (from < view.size()) {
        const auto m = matcher->match(view, from);
        if (!m.isValid()) {
            return {std::nullopt, true};
        }
        if (!m.hasMatch()) {
            break;
        }
        const qsizetype position = m.capturedEnd(0);
        const qsizetype line_end = view.indexOf(u'\n', position);
        from = line_end < 0 ? view.size() : line_end + 1;
        // A FINDINGS or IMPRESSION section from here on, its header line included: not the closing block.
        if (std::any_of(headers.begin(), headers.end(), [position](qsizetype h) { return h >= position; })) {
            continue;
        }
        const QString rest = text.mid(position).trimmed();
        if (rest.isEmpty()) {
            continue;
        }
        if (count_breaks(rest) + 1 <= TAIL_MAX_LINES && rest.size() <= TAIL_MAX_CHARS) {
            return {position};
        }
    }
    return {};
}

QString crlf(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
            }
            out += CRLF;
        } else if (c == u'\n' || c == u'\v') {
            out += CRLF;
        } else {
            out += c;
        }
    }
    return out;
}

int count_breaks(QStringView text) {
    int breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i;
            ++breaks;
        } else if (is_line_end(c)) {
            ++breaks;
        }
    }
    return breaks;
}

bool header_block_is_blank(const QString& text) {
    const QStringList lines = core::line_view(text).split(u'\n');
    return std::all_of(lines.begin(), lines.end(), [](const QString& line) { return core::is_label_only_line(line); });
}

std::optional<NumberedItem> numbered_item(const QString& line) {
    static thread_local const QRegularExpression re(QStringLiteral("^[ \\t]*([0-9]{1,2})[.)][ \\t]+(\\S.*)$"),
                                                    QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(line);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return NumberedItem{m.captured(1).toInt(), m.captured(2)};
}

int numbered_items(const QString& text) {
    int count = 0;
    for (const QString& line : core::line_view(text).split(u'\n')) {
        if (numbered_item(line)) {
            ++count;
        }
    }
    return count;
}

PastePlan plan_paste(const QString& editor_text, const QString& polished_text, const QString& mode,
                     const QString& keep_tail) {
    return plan_paste(editor_text, polished_text, mode, compile_tail(keep_tail));
}

PastePlan plan_paste(const QString& editor_text, const QString& polished_text, const QString& mode,
                     const std::optional<QRegularExpression>& keep_tail) {
    if (mode != u"sections" && mode != u"impression") {
        return failed(mode, QStringLiteral("%1 is not a section mode").arg(mode));
    }
    if (editor_text.trimmed().isEmpty()) {
        return failed(mode, QStringLiteral("the editor is empty"));
    }
    // Without knowing where the closing lines are, any paste may run over them.
    const auto too_costly = [&mode] {
        PastePlan plan = failed(mode, QStringLiteral("it exceeds the match limit of the expression engine"));
        plan.bad_tail_pattern = true;
        return plan;
    };
    Context c;
    c.editor = editor_text;
    c.matcher = &keep_tail;
    const TailSearch editor_tail = find_tail(editor_text, keep_tail);
    if (editor_tail.failed) {
        return too_costly();
    }
    c.tail = editor_tail.at;
    c.region_end = c.tail.value_or(editor_text.size());
    c.polished = polished_text.trimmed();
    if (c.tail || mode == u"impression") {
        // The editor's own closing lines stay; the page's are never pasted.
        const TailSearch polished_tail = find_tail(c.polished, keep_tail);
        if (polished_tail.failed) {
            return too_costly();
        }
        if (polished_tail.at) {
            c.polished = trim_end(c.polished.left(*polished_tail.at));
        }
    }
    if (c.polished.isEmpty()) {
        return failed(mode, QStringLiteral("the polished report is empty"));
    }
    if (c.tail) {
        qsizetype line_end = *c.tail;
        while (line_end < editor_text.size() && !is_line_end(editor_text.at(line_end))) {
            ++line_end;
        }
        c.tail_cut = pair_safe_cut(editor_text, std::min(line_end, *c.tail + TAIL_ANCHOR_CHARS));
        c.end = anchor_for(editor_text, *c.tail, c.tail_cut, Anchor::At::start);
    }
    return mode == u"sections" ? sections_plan(c) : impression_plan(c);
}

}  // namespace tessal::features

/*
 * Turns plain report text into an RTF document. The text is split into lines, ParagraphBuilder
 * sorts these into Paragraph records, and build_rtf() writes them out with section header tokens
 * in bold. Numbered lines in an impression become real RTF lists when the list mode asks for it
 * and there are at least two of them. The paragraphs are built in full before writing starts,
 * because the list tables must stand ahead of the body that refers to them.
 */
#include "features/tessal/rtf_writer.h"

#include "core/report_headers.h"
#include "features/tessal/paste_planner.h"

#include <QStringList>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace tessal::features {

namespace {

// Word's largest font size; beyond it \fs would say nothing sensible.
constexpr double kMaxFontSize = 1638.0;
// Matches RTF's default size of 12 points, which applies when no \fs is written.
constexpr int kDefaultLineTwips = 12 * LINE_TWIPS_PER_POINT;

// One paragraph of output. brk says whether it ends with \par, which the last line of the text
// does not. The header offsets count characters of the unescaped text.
struct Paragraph {
    enum class Kind { text, item };
    Kind kind = Kind::text;
    QString text;                  // text paragraphs
    qsizetype header_start = 0;    // header lines: where the token starts
    qsizetype header_end = 0;      // 0: no header token
    QStringList parts;             // items: the body, then continuation lines
    int number = 0;
    int list_id = 0;
    bool space_after = false;
    bool brk = false;
};

struct Line {
    QString text;
    bool brk = false;
};

struct HeaderLine {
    core::SectionKind kind;
    qsizetype token_start;
    qsizetype token_end;
};

// A header counts only if the match begins at the first character and its name maps to a known
// section kind. The offsets cover the token alone, so the rest of the line can stay unbolded.
std::optional<HeaderLine> header_of(const QString& line) {
    const auto m = core::header_re().match(line);
    if (!m.hasMatch() || m.capturedStart(0) != 0) {
        return std::nullopt;
    }
    const auto kind = core::kind_of(m.captured(u"name"));
    if (!kind) {
        return std::nullopt;
    }
    return HeaderLine{*kind, m.capturedStart(u"token"), m.capturedEnd(u"token")};
}

Paragraph text_paragraph(const Line& line) {
    Paragraph p;
    p.text = line.text;
    p.brk = line.brk;
    return p;
}

bool is_blank(const QString& line) {
    return line.trimmed().isEmpty();
}

// Good for one build() call, which moves the result out. List ids run 1, 2, 3 without gaps across
// the whole text, and build_rtf() relies on that to index its tables.
class ParagraphBuilder {
public:
    ParagraphBuilder(bool lists, bool impression_body) : lists_(lists), impression_(impression_body) {}

    std::vector<Paragraph> build(const std::vector<Line>& lines) {
        std::size_t i = 0;
        while (i < lines.size()) {
            if (const auto header = header_of(lines[i].text)) {
                Paragraph p = text_paragraph(lines[i]);
                p.header_start = header->token_start;
                p.header_end = header->token_end;
                out_.push_back(std::move(p));
                // Each header sets the mode for the lines below it, so any other section ends the
                // impression.
                impression_ = header->kind == core::SectionKind::impression;
                ++i;
                continue;
            }
            if (!impression_) {
                out_.push_back(text_paragraph(lines[i]));
                ++i;
                continue;
            }
            // Looks ahead to the next header or the end, since whether the lines form a list
            // depends on the number of items in the whole stretch. The line at i is not a header,
            // so end moves on by at least one and the outer loop can't stall.
            std::size_t end = i;
            int items = 0;
            while (end < lines.size() && !header_of(lines[end].text)) {
                items += numbered_item(lines[end].text) ? 1 : 0;
                ++end;
            }
            // A single numbered line stays text: "1. No acute finding." alone keeps its typed
            // number.
            if (lists_ && items >= 2) {
                list_segment(lines, i, end);
            } else {
                for (std::size_t k = i; k < end; ++k) {
                    out_.push_back(text_paragraph(lines[k]));
                }
            }
            i = end;
        }
        return std::move(out_);
    }

private:
    // Walks the stretch with one open item and the blank lines seen since. "1. A", "", "2. B",
    // "more", "", "Note" gives item 1 with space after it, item 2 with the parts "B" and "more",
    // an empty paragraph, and "Note" as plain text. The items share one list id even when plain
    // text stands between them.
    void list_segment(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
        const int list_id = ++lists_made_;
        // An index and not a pointer, because push_back may move the elements.
        std::optional<std::size_t> open;  // index into out_
        std::vector<Line> pending;        // blank lines after the open item
        std::optional<std::size_t> last_item;
        const auto flush_pending = [&] {
            for (const Line& blank : pending) {
                out_.push_back(text_paragraph({QString(), blank.brk}));
            }
            pending.clear();
        };
        for (std::size_t k = from; k < to; ++k) {
            const Line& line = lines[k];
            if (const auto item = numbered_item(line.text)) {
                // Blank lines between two items become space after the first.
                if (open && !pending.empty()) {
                    out_[*open].space_after = true;
                }
                // However many blank lines stood between two items, they are dropped here and the
                // flag stands for them.
                pending.clear();
                Paragraph p;
                p.kind = Paragraph::Kind::item;
                p.parts = QStringList{item->body};
                p.number = item->number;
                p.list_id = list_id;
                p.brk = line.brk;
                out_.push_back(std::move(p));
                open = last_item = out_.size() - 1;
            } else if (is_blank(line.text)) {
                if (!open) {
                    out_.push_back(text_paragraph({QString(), line.brk}));
                } else {
                    pending.push_back(line);
                }
            } else if (open && pending.empty()) {
                // A wrapped item line.
                out_[*open].parts.append(line.text.trimmed());
                // The item now ends where its last wrapped line ends, so it takes over that line's
                // break.
                out_[*open].brk = line.brk;
            } else {
                // Text after a blank line closes the item, so the held blanks are written as real
                // paragraphs and later lines are not joined to it.
                flush_pending();
                open.reset();
                out_.push_back(text_paragraph(line));
            }
        }
        flush_pending();
        if (last_item) {
            out_[*last_item].space_after = false;
        }
    }

    bool lists_;
    bool impression_;
    int lists_made_ = 0;
    std::vector<Paragraph> out_;
};

// The last piece gets no break. "a\r\nb" gives "a" with a break and "b" without; a text ending in
// a line break gives an extra empty last line.
std::vector<Line> split_lines(const QString& text) {
    const QStringList pieces = crlf(text).split(QStringLiteral("\r\n"));
    std::vector<Line> lines;
    lines.reserve(static_cast<std::size_t>(pieces.size()));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        lines.push_back({pieces[i], i + 1 < pieces.size()});
    }
    return lines;
}

}  // namespace

// Escapes text for use within one paragraph. Line breaks are dropped with the other control
// characters, so callers must split lines first or words would run together.
QString rtf_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These three shape RTF itself; unescaped, a brace in the report would open or close a
        // group.
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += u'\\';
            out += c;
        } else if (u == u'\t') {
            out += QStringLiteral("\\tab ");
        } else if (u < 32 || (u >= 0x7f && u <= 0x9f)) {
            continue;  // C0, DEL and C1 controls: no editor shows them
        } else if (u < 127) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1?").arg(static_cast<int>(static_cast<std::int16_t>(u)));
        }
    }
    return out;
}

QString build_rtf(const QString& text, const QString& list_mode, const QString& font_name, double font_size,
                  bool impression_body) {
    // A size that is NaN, infinite, zero or negative writes no \fs at all and leaves the reader's
    // default in force.
    const bool sized = std::isfinite(font_size) && font_size > 0.0;
    const double size = sized ? std::min(font_size, kMaxFontSize) : 0.0;
    QString fmt = QStringLiteral("\\f0");
    if (sized) {
        // \fs counts half points, so 10.5 points become \fs21.
        fmt += QStringLiteral("\\fs%1").arg(static_cast<long>(std::nearbyint(size * 2.0)));
    }
    const long line_twips = sized ? static_cast<long>(std::nearbyint(size * LINE_TWIPS_PER_POINT)) : kDefaultLineTwips;
    const QString font = font_name.trimmed().isEmpty() ? DEFAULT_RTF_FONT : font_name.trimmed();

    const std::vector<Paragraph> paragraphs =
        ParagraphBuilder(list_mode == u"rtf", impression_body).build(split_lines(text));

    QStringList out;
    out << QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1");
    out << QStringLiteral("{\\fonttbl{\\f0\\fnil\\fcharset0 %1;}}").arg(rtf_escape(font));

    std::vector<int> list_starts;  // the first item's number of each list
    for (const Paragraph& p : paragraphs) {
        // Ids rise by one from 1, so an id above the current count marks the first item of a new
        // list. A list that opens with "3." therefore starts at 3 and not at 1.
        if (p.kind == Paragraph::Kind::item && p.list_id > static_cast<int>(list_starts.size())) {
            list_starts.push_back(p.number);
        }
    }
    if (!list_starts.empty()) {
        QString table = QStringLiteral("{\\*\\listtable");
        QString overrides = QStringLiteral("{\\*\\listoverridetable");
        for (std::size_t i = 0; i < list_starts.size(); ++i) {
            const int id = static_cast<int>(i) + 1;
            // \leveltext begins with its length: two characters, the placeholder for the number
            // and a full stop, which shows as "1.". \levelnumbers then says that the placeholder
            // is the first of them.
            table += QStringLiteral(
                         "{\\list\\listtemplateid%1\\listsimple{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0"
                         "\\levelfollow1\\levelstartat%2\\levelspace0\\levelindent0{\\leveltext\\leveltemplateid%3"
                         "\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-%4\\li%4\\lin%4}{\\listname ;}\\listid%1}")
                         .arg(id)
                         .arg(list_starts[i])
                         .arg(100 + id)
                         .arg(LIST_INDENT_TWIPS);
            // The override carries the same number as its list, which lets a paragraph write its
            // list_id directly after \ls.
            overrides += QStringLiteral("{\\listoverride\\listid%1\\listoverridecount0\\ls%1}").arg(id);
        }
        out << table + u'}' << overrides + u'}';
    }

    bool after_item = false;
    for (const Paragraph& p : paragraphs) {
        // Reads the previous kind and stores the current one in a single step, so the flag stays
        // right even when this paragraph writes nothing.
        const bool item_before = std::exchange(after_item, p.kind == Paragraph::Kind::item);
        const QString end = p.brk ? QStringLiteral("\\par") : QString();
        if (p.kind == Paragraph::Kind::item) {
            QStringList body;
            for (const QString& part : p.parts) {
                body << rtf_escape(part);
            }
            // \listtext repeats the number as plain text for readers that don't support lists. The
            // report text goes in through the last arg() call, which fills both remaining places
            // in one pass; in a chain of single calls, a "%7" typed in the report would be taken
            // for a placeholder.
            out << QStringLiteral("\\pard\\plain\\ls%1\\ilvl0\\fi-%2\\li%2\\sa%3%4 {\\listtext%4 %5. }%6%7")
                       .arg(p.list_id)
                       .arg(LIST_INDENT_TWIPS)
                       .arg(p.space_after ? line_twips : 0L)
                       .arg(fmt)
                       .arg(p.number)
                       .arg(body.join(QStringLiteral("\\line ")), end);
        } else if (p.header_end > 0) {
            // The line is cut before it is escaped, because escaping lengthens the text and would
            // shift the header offsets.
            out << QStringLiteral("\\pard\\plain") + fmt + u' ' + rtf_escape(p.text.left(p.header_start)) +
                       QStringLiteral("{\\b ") +
                       rtf_escape(p.text.mid(p.header_start, p.header_end - p.header_start)) + u'}' +
                       rtf_escape(p.text.mid(p.header_end)) + end;
        } else if (!p.text.isEmpty() || p.brk || item_before) {
            // After a list item the empty last line stays, a plain paragraph
            // after the item's own mark. Before a kept signature there is no
            // such line: the plan leaves the editor its own mark there, since a
            // rich-edit control gives the text after a pasted mark that mark's
            // formatting.
            out << QStringLiteral("\\pard\\plain") + fmt + u' ' + rtf_escape(p.text) + end;
        }
    }
    out << QStringLiteral("}");
    // The line feed also ends a control word such as a closing \par; RTF readers don't show it as
    // a line break.
    return out.join(u'\n');
}

}  // namespace tessal::features

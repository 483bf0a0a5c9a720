/*
 * Reads INI text into a document, edits it line by line, and loads INI files with checks on size
 * and encoding. The text is cut into IniLine records, views that carry a role and the offsets of
 * name and value; the parser and IniEditor both work on such a list, so the text behind it must
 * outlive it. A role depends on the lines before it. The parser gathers entries section by section
 * and can share strings with a similar, earlier document. The editor finds sections and keys
 * through an index built on demand, which is dropped when lines shift.
 */
#include "core/ini_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <unordered_set>

namespace tessal::core {

namespace {

// How much deeper than its entry a continuation line is written; any amount above zero makes it
// read back as deeper.
constexpr int kContinuationIndent = 4;

// Counts white-space characters, not columns: a tab adds 1, just as a space does. A blank line
// gives its full length.
int indent_of(QStringView line) {
    int i = 0;
    while (i < line.size() && line[i].isSpace()) {
        ++i;
    }
    return i;
}

// Asks for at least one character between the brackets: "[]" is no header, while "[ ]" is one
// whose trimmed name is empty.
bool is_header_text(QStringView stripped) {
    return stripped.size() > 2 && stripped.front() == u'[' && stripped.back() == u']';
}

// CRLF is replaced before lone CR; the other way round, one CRLF would become two breaks.
// "a\r\nb\rc" gives three parts.
QStringList value_lines(const QString& value) {
    QString normalised = value;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normalised.split(u'\n');
}

// Both views must lie in the same text, since the offset is a pointer difference. An empty part
// gives 0, not its real position.
int offset_in(QStringView line, QStringView part) {
    return part.isEmpty() ? 0 : static_cast<int>(part.data() - line.data());
}

// A line's role given the lines before it.
class Classifier {
public:
    // The order of the tests settles lines that fit several roles: blank, comment, continuation,
    // header, then entry. For "  Key = v" inside a section, with no entry open, the result has
    // indent 2, name_at 2, name_size 3, value_at 8 and value_size 1.
    IniLine operator()(QStringView line) {
        IniLine role;
        role.text = line;
        const QStringView stripped = line.trimmed();
        role.indent = indent_of(line);
        if (stripped.isEmpty()) {
            role.kind = IniLine::Kind::Blank;
        } else if (stripped.front() == u';' || stripped.front() == u'#') {
            // Tested before continuation, so an indented "# x" below an entry is no part of its
            // value. The state stays as it was, and a deeper line after the comment still
            // continues the entry.
            role.kind = IniLine::Kind::Comment;
        } else if (in_section_ && entry_open_ && role.indent > entry_indent_) {
            // Comes before the header and entry tests: below "a=1", an indented "[x]" or "b=2" is
            // more text for the value of a.
            role.kind = IniLine::Kind::Continuation;
            set_value(role, stripped);
        } else if (is_header_text(stripped)) {
            role.kind = IniLine::Kind::Header;
            // "[ General ]" is the General section to every reader of the file.
            const QStringView name = stripped.sliced(1, stripped.size() - 2).trimmed();
            role.name_at = offset_in(line, name);
            role.name_size = static_cast<int>(name.size());
            in_section_ = true;
            // Without this, an indented first entry of the new section would be read as a
            // continuation of the previous section's last entry.
            entry_open_ = false;
        } else {
            // The newest entry sets the depth to beat: after "  a=1" and then "b=2", a line
            // indented by one space continues b.
            entry_indent_ = role.indent;
            // The first "=" or ":" splits the line, so "a:b=c" has the key "a" and the value
            // "b=c".
            const qsizetype delimiter = [&] {
                for (qsizetype i = 0; i < stripped.size(); ++i) {
                    if (stripped[i] == u'=' || stripped[i] == u':') {
                        return i;
                    }
                }
                return qsizetype{-1};
            }();
            const QStringView key = delimiter < 0 ? QStringView() : stripped.first(delimiter).trimmed();
            // A line such as "=x" has a delimiter but no key and is as invalid as a line with no
            // delimiter. Before the first header even a well-formed entry is invalid.
            if (!in_section_ || key.isEmpty()) {
                role.kind = IniLine::Kind::Invalid;
            } else {
                role.kind = IniLine::Kind::Entry;
                role.name_at = offset_in(line, key);
                role.name_size = static_cast<int>(key.size());
                set_value(role, stripped.sliced(delimiter + 1).trimmed());
                entry_open_ = true;
            }
        }
        return role;
    }

private:
    // The value must be a view into role.text, because it is stored as an offset and a size rather
    // than as a view of its own.
    static void set_value(IniLine& role, QStringView value) {
        role.value_at = offset_in(role.text, value);
        role.value_size = static_cast<int>(value.size());
    }

    bool in_section_ = false;
    // Set by an entry and cleared by a header; blank lines leave it alone, which lets a value
    // continue after them.
    bool entry_open_ = false;
    int entry_indent_ = 0;
};

// Longest block, header line included, that entry_line searches line by line instead of building a
// key table for it.
constexpr int kScannedBlockLines = 16;

// A key in lower-case ASCII is its own folded form: no copy of it is made.
bool folded_already(QStringView key) {
    // Digits and punctuation pass as well. A lower-case non-ASCII key does not, and takes the
    // slower way through fold_ini_case.
    return std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80 && !(c >= u'A' && c <= u'Z'); });
}

// An entry line written as the editor writes it: indent in spaces, the key,
// "=" and the value.
bool written_so(const IniLine& line, QStringView key, QStringView value) {
    const QStringView t = line.text;
    const qsizetype indent = line.indent;
    // The size test comes first and also guarantees that the slices below stay within the line.
    // The comparison is exact: "Key=1" does not match the key "key", nor does "key = 1" match the
    // value "1".
    if (line.kind != IniLine::Kind::Entry || t.size() != indent + key.size() + 1 + value.size()) {
        return false;
    }
    for (qsizetype j = 0; j < indent; ++j) {
        if (t[j] != u' ') {
            return false;
        }
    }
    return t.sliced(indent, key.size()) == key && t[indent + key.size()] == u'=' &&
           t.sliced(indent + key.size() + 1) == value;
}

}  // namespace

QString fold_ini_case(QStringView text) {
    // ASCII, the usual key, folds character by character, and lower-case
    // ASCII is its own folded form.
    bool upper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            // One non-ASCII character sends the whole text through toLower, whose result may
            // differ in length from the input.
            return text.toString().toLower();
        }
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    QString folded = text.toString();
    if (upper) {
        for (QChar& c : folded) {
            if (c >= u'A' && c <= u'Z') {
                c = QChar(c.unicode() + (u'a' - u'A'));
            }
        }
    }
    return folded;
}

void IniSectionIndex::reserve(qsizetype count) {
    exact_.reserve(static_cast<std::size_t>(count));
    folded_.reserve(static_cast<std::size_t>(count));
}

// The first of several equal names keeps its place in both tables, because try_emplace leaves an
// existing entry alone.
void IniSectionIndex::add(const QString& name, qsizetype at) {
    exact_.try_emplace(name, at);
    QString folded = fold_ini_case(name);
    // A name already in its folded form shares its text with the exact table.
    folded_.try_emplace(folded == name ? name : std::move(folded), at);
}

// An exact spelling wins over one that differs in case. With "General" added at 0 and "general" at
// 5, "general" gives 5, while "GENERAL" falls back on the folded table and gives 0. An unknown
// name gives -1.
qsizetype IniSectionIndex::find(QStringView wanted) const {
    if (const auto it = exact_.find(wanted); it != exact_.end()) {
        return it->second;
    }
    const auto it = folded_.find(QStringView(fold_ini_case(wanted)));
    return it == folded_.end() ? -1 : it->second;
}

// LF, CR and CRLF each end one line. A break at the very end of the text adds no empty line after
// it, so "a\r\n" gives one line and "a\n\nb" three.
std::vector<IniLine> classify_ini_lines(QStringView text) {
    std::vector<IniLine> lines;
    lines.reserve(static_cast<std::size_t>(text.count(u'\n')) + 1);
    Classifier classify;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines.push_back(classify(text.sliced(start, i - start)));
            // Skips the LF of a CRLF pair, which would otherwise count as a blank line of its own.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < n) {
        lines.push_back(classify(text.sliced(start)));
    }
    return lines;
}

QString IniError::message() const {
    QString kind_text;
    switch (kind) {
    case Kind::DuplicateSection:
        kind_text = QStringLiteral("duplicate section");
        break;
    case Kind::DuplicateKey:
        kind_text = QStringLiteral("duplicate key");
        break;
    case Kind::EntryBeforeSection:
        kind_text = QStringLiteral("line before the first section header");
        break;
    case Kind::Malformed:
        kind_text = QStringLiteral("line that is no header, comment or entry");
        break;
    }
    return QStringLiteral("%1 at line %2").arg(kind_text).arg(line);
}

// Compares exactly against stored keys, which the parser has folded, so the caller must pass a
// folded key. The pointer leads into entries and is lost when that vector is changed or goes away.
const IniEntry* IniSection::find(QStringView lower_key) const {
    for (const IniEntry& entry : entries) {
        if (entry.key == lower_key) {
            return &entry;
        }
    }
    return nullptr;
}

namespace {

// The value of the section's last entry so far: its own line, and once a
// continuation line comes, the lines joined by line feeds, each blank line
// between them an empty one. Trailing blank lines are no part of it.
class OpenValue {
public:
    // Resets what the previous entry left behind; one object serves all entries of a parse in
    // turn.
    void start(QStringView first) {
        first_ = first;
        blanks_ = 0;
        joined_ = QString();
        continued_ = false;
    }
    // Only counts: whether the blank line belongs to the value is not known until a continuation
    // line follows.
    void blank() { ++blanks_; }
    // Adds one line feed for the step to this line and one for each blank line held back. With
    // "a", a blank line and then "b", blanks_ is 1 and the value becomes "a\n\nb".
    void continuation(QStringView line) {
        if (!continued_) {
            joined_ = first_.toString();
            continued_ = true;
        }
        joined_.append(QString(blanks_ + 1, u'\n'));
        joined_.append(line);
        blanks_ = 0;
    }
    // Moves the joined text out, so it may be called once per start, and any comparison with
    // equals must come before it.
    QString take() { return continued_ ? std::move(joined_) : first_.toString(); }
    bool equals(const QString& text) const { return continued_ ? joined_ == text : first_ == text; }

private:
    // A view of the entry's own value; a string is made of it only by take or the first
    // continuation.
    QStringView first_;
    int blanks_ = 0;
    QString joined_;
    bool continued_ = false;
};

// Compares without making a folded copy when the written key is ASCII. The second argument must
// already be folded, since only the first is lowered here.
bool folds_to(QStringView written, QStringView folded) {
    if (!std::all_of(written.begin(), written.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return fold_ini_case(written) == folded;
    }
    // Sizes are compared only for ASCII, where folding keeps the length; the check also keeps
    // folded[i] in range.
    if (written.size() != folded.size()) {
        return false;
    }
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char16_t c = written[i].unicode();
        if ((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) != folded[i].unicode()) {
            return false;
        }
    }
    return true;
}

// The document a text likely repeats, followed section by section and entry
// by entry: where a key or value reads the same, its string is shared rather
// than made again, so a save holds one copy of what it did not change.
class Likeness {
public:
    // Keeps pointers into the given document, which must therefore outlive this object unchanged.
    // A null document is allowed and simply yields no twins.
    explicit Likeness(const IniDocument* like) : like_(like) {
        if (like_ != nullptr) {
            by_name_.reserve(like_->sections.size());
            for (const IniSection& s : like_->sections) {
                by_name_.try_emplace(s.name, &s);
            }
        }
    }
    // Must be called at each header before any entry of that section is looked up, as it resets
    // the position and the taken marks. A section the earlier document lacks leaves section_ null,
    // and its keys are then made anew.
    void enter(const QString& name) {
        next_ = 0;
        section_ = nullptr;
        positions_.reset();
        if (like_ != nullptr) {
            if (name == u"DEFAULT") {
                section_ = like_->defaults ? &*like_->defaults : nullptr;
            } else if (const auto it = by_name_.find(QStringView(name)); it != by_name_.end()) {
                section_ = it->second;
            }
        }
        taken_.assign(section_ != nullptr ? section_->entries.size() : 0, false);
    }
    // Whether an entry before took the twin that holds this folded key.
    bool twin_taken(const QString& key) {
        // The position table is built at the first question in a section, so a section whose keys
        // all find their twins in step never pays for it.
        if (section_ == nullptr) {
            return false;
        }
        if (!positions_) {
            positions_.emplace();
            for (std::size_t i = 0; i < section_->entries.size(); ++i) {
                positions_->insert(section_->entries[i].key, i);
            }
        }
        const auto it = positions_->constFind(QStringView(key));
        return it != positions_->constEnd() && taken_[*it];
    }
    // The entry of the same key, next in step (or one after, a key removed).
    const IniEntry* entry(QStringView written) {
        if (section_ == nullptr) {
            return nullptr;
        }
        // Looks at two positions. With a, b, c before and a, c now, c is found at position 2 after
        // a set next_ to 1. A new key matches neither and leaves next_ alone, so the following
        // keys still match. Two neighbouring keys removed put the rest out of step, which costs
        // sharing but not correctness.
        const std::size_t end = std::min(section_->entries.size(), next_ + 2);
        for (std::size_t i = next_; i < end; ++i) {
            if (folds_to(written, section_->entries[i].key)) {
                // next_ only moves forward within a section, so the same twin cannot be handed out
                // twice.
                next_ = i + 1;
                taken_[i] = true;
                return &section_->entries[i];
            }
        }
        return nullptr;
    }

private:
    const IniDocument* like_;
    IniNameTable<const IniSection*> by_name_;
    const IniSection* section_ = nullptr;
    std::size_t next_ = 0;
    std::vector<bool> taken_;  // the twins taken so far, by position
    // Its keys are views into the entries of section_, so it has to be emptied whenever section_
    // changes.
    std::optional<QHash<QStringView, std::size_t>> positions_;
};

// Counts entries up to the next header or the end; comments, blank and continuation lines take no
// slot.
std::size_t entries_in_block(const std::vector<IniLine>& roles, std::size_t header) {
    std::size_t count = 0;
    for (std::size_t i = header + 1; i < roles.size() && roles[i].kind != IniLine::Kind::Header; ++i) {
        count += roles[i].kind == IniLine::Kind::Entry ? 1 : 0;
    }
    return count;
}

// Walks the roles once, filling the open entry's value when the next entry, header or end closes
// it. Any error ends the parse with an empty document. Strings are shared with like where they
// read the same, and like is not needed once the call returns.
IniParse parse_classified(const std::vector<IniLine>& roles, const IniDocument* like = nullptr) {
    IniParse result;
    Likeness likeness(like);
    const IniEntry* open_like = nullptr;  // the open entry's likely twin
    IniDocument& doc = result.document;
    IniSection* current = nullptr;
    OpenValue value;
    bool open = false;  // the current section has an entry, whose value is being read
    std::unordered_set<QString, IniNameHash, std::equal_to<>> seen_sections;
    QSet<QStringView> seen_keys;  // views of the current section's keys that took no twin
    // Throws away what was read so far, so a caller never gets half a document. The index counts
    // from 0, the reported line from 1.
    const auto fail = [&](IniError::Kind kind, std::size_t index) {
        result.document = IniDocument();
        result.error = IniError{kind, static_cast<int>(index) + 1};
        return result;
    };
    // Safe to call with nothing open. The twin's value is taken when it is equal, even if the two
    // were laid out differently in their files.
    const auto close_entry = [&] {
        if (open) {
            current->entries.back().value =
                open_like != nullptr && value.equals(open_like->value) ? open_like->value : value.take();
            open = false;
        }
    };
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const IniLine& role = roles[i];
        switch (role.kind) {
        case IniLine::Kind::Comment:
            break;
        case IniLine::Kind::Blank:
            if (open) {
                value.blank();
            }
            break;
        case IniLine::Kind::Continuation:
            // The classifier gives this role only while an entry is open, so value has been
            // started. A comment in between leaves no trace: "a", a comment and "b" give "a\nb".
            value.continuation(role.value());
            break;
        case IniLine::Kind::Header: {
            const QString name = role.name().toString();
            // Names are compared exactly: [A] and [a] are two sections, while a second [A] is an
            // error.
            if (seen_sections.contains(QStringView(name))) {
                return fail(IniError::Kind::DuplicateSection, i);
            }
            // Has to come before the push_back below, which may move the sections and leave
            // current dangling while the last value is still unwritten.
            close_entry();
            // Keys need to be unique within one section only.
            seen_keys.clear();
            seen_sections.insert(name);
            likeness.enter(name);
            if (name == u"DEFAULT") {
                doc.defaults = IniSection{name, {}};
                current = &*doc.defaults;
            } else {
                doc.sections.push_back(IniSection{name, {}});
                current = &doc.sections.back();
            }
            // Room for the block's entries at once: a section of many keys
            // is not grown, and left with room to spare, key by key.
            current->entries.reserve(entries_in_block(roles, i));
            // Without an earlier document every key goes into seen_keys; with one, keys that find
            // a twin stay out of it.
            if (like == nullptr) {
                seen_keys.reserve(static_cast<qsizetype>(current->entries.capacity()));
            }
            break;
        }
        case IniLine::Kind::Entry: {
            // A key seen before is one of seen_keys, or a twin an entry
            // before took (twins are never held twice, nor taken twice).
            const IniEntry* twin = likeness.entry(role.key());
            // A twin's key is already folded and is shared; otherwise the written key is folded
            // here, so "Key" and "key" in one section are duplicates.
            QString key = twin != nullptr ? twin->key : fold_ini_case(role.key());
            if (seen_keys.contains(key) || (twin == nullptr && likeness.twin_taken(key))) {
                return fail(IniError::Kind::DuplicateKey, i);
            }
            close_entry();
            open_like = twin;
            current->entries.push_back(IniEntry{std::move(key), QString()});
            if (twin == nullptr) {
                // The view is taken from the stored key, since the local one has been moved from.
                seen_keys.insert(current->entries.back().key);
            }
            value.start(role.value());
            open = true;
            break;
        }
        case IniLine::Kind::Invalid:
            // Before the first header any line that is neither blank nor a comment ends here,
            // whether or not it looks like an entry.
            return fail(current == nullptr ? IniError::Kind::EntryBeforeSection : IniError::Kind::Malformed, i);
        }
    }
    close_entry();
    return result;
}

}  // namespace

IniParse parse_ini(QStringView text) {
    return parse_classified(classify_ini_lines(text));
}

IniParse parse_ini(QStringView text, const IniDocument* like) {
    return parse_classified(classify_ini_lines(text), like);
}

// Uses the roles as they stand, including those set gave to the lines it wrote, without
// classifying the text again.
IniParse IniEditor::parse() const {
    return parse_classified(lines_);
}

IniEditor::IniEditor(QStringView text) : IniEditor(text.toString()) {}

// Classifies the editor's own copy, since the lines keep views into it and the argument may go
// away.
IniEditor::IniEditor(const QString& text) : text_(text), lines_(classify_ini_lines(text_)) {}

// Maps each header line to the line after its block: with headers at 0 and 5 of 9 lines, ends
// holds 0 to 5 and 5 to 9. Lines before the first header belong to no block.
IniEditor::Index& IniEditor::index() const {
    if (!index_) {
        Index built;
        int previous = -1;
        for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
            if (lines_[i].kind != IniLine::Kind::Header) {
                continue;
            }
            if (previous >= 0) {
                built.ends.insert(previous, i);
            }
            previous = i;
            built.headers.add(lines_[i].name().toString(), i);
        }
        if (previous >= 0) {
            built.ends.insert(previous, static_cast<int>(lines_.size()));
        }
        index_ = std::move(built);
    }
    return *index_;
}

// Remembers the last answer, a miss included, so setting many keys of one section looks its name
// up once. The memory lives in the index and goes with it. The result is -1 when no section
// matches, even ignoring case.
int IniEditor::find_header(const QString& section) const {
    Index& idx = index();
    if (idx.last_header && idx.last_header->first == section) {
        return idx.last_header->second;
    }
    const int header = static_cast<int>(idx.headers.find(section));
    idx.last_header.emplace(section, header);
    return header;
}

int IniEditor::block_end(int header) const {
    return index().ends.value(header, static_cast<int>(lines_.size()));
}

// Returns the first line whose key folds to folded_key, or -1; both ways of searching agree on the
// first of duplicate keys. The key passed in must already be folded.
int IniEditor::entry_line(int header, QStringView folded_key) const {
    Index& idx = index();
    // A short block is read through: a table per section would cost a
    // quarter of a million of them in a file of that many small sections.
    const int end = block_end(header);
    if (end - header <= kScannedBlockLines) {
        for (int i = header + 1; i < end; ++i) {
            if (lines_[i].kind != IniLine::Kind::Entry) {
                continue;
            }
            const QStringView key = lines_[i].key();
            if (folded_already(key) ? key == folded_key : fold_ini_case(key) == folded_key) {
                return i;
            }
        }
        return -1;
    }
    auto it = idx.keys.find(header);
    if (it == idx.keys.end()) {
        QHash<QStringView, int> keys;
        keys.reserve(end - header);
        for (int i = header + 1; i < end; ++i) {
            if (lines_[i].kind != IniLine::Kind::Entry) {
                continue;
            }
            QStringView folded = lines_[i].key();
            if (!folded_already(folded)) {
                // The table holds views, so a key that had to be folded needs its string kept in
                // the index beside it.
                folded = idx.folded_keys.emplace_back(fold_ini_case(folded));
            }
            if (!keys.contains(folded)) {
                keys.insert(folded, i);
            }
        }
        it = idx.keys.insert(header, std::move(keys));
    }
    return it->value(folded_key, -1);
}

// A line indented deeper than an entry written before it would be read as that
// entry's continuation, even across blank lines; an inserted entry takes the
// indent of the next line that counts.
int IniEditor::next_content_indent(int from) const {
    for (int i = from; i < static_cast<int>(lines_.size()); ++i) {
        // Comments are passed over because their depth cannot turn them into continuations. The
        // search may run past the block and then takes the next header's indent.
        if (lines_[i].kind != IniLine::Kind::Blank && lines_[i].kind != IniLine::Kind::Comment) {
            return lines_[i].indent;
        }
    }
    return 0;
}

// Lines hold views, so a newly written one needs its string stored in the editor. Values arrive
// here already split, so a break can come only from a key or section name; the flag tells reread
// that one record then holds several lines.
QStringView IniEditor::keep(QString line) {
    breaks_written_ = breaks_written_ || line.contains(u'\n') || line.contains(u'\r');
    written_.push_back(std::move(line));
    return written_.back();
}

void IniEditor::insert(int at, const std::vector<IniLine>& lines) {
    // Line numbers after the insertion point shift, which would make the headers, ends and key
    // tables point at the wrong lines.
    index_.reset();
    lines_.insert(lines_.begin() + at, lines.begin(), lines.end());
}

// Gives the first and last line of an entry, both inclusive, or -1 twice if the key is absent. An
// entry at 3 with continuations at 4 and 6, a blank line at 5 and another at 7 gives 3 and 6.
std::pair<int, int> IniEditor::entry_span(int header, const QString& key) const {
    const QString folded_copy = folded_already(key) ? QString() : fold_ini_case(key);
    const int i = entry_line(header, folded_copy.isNull() ? QStringView(key) : QStringView(folded_copy));
    if (i < 0) {
        return {-1, -1};
    }
    // The old value's continuation lines go with it; blank lines count only
    // when another continuation line follows them.
    const int end = block_end(header);
    int last = i;
    for (int j = i + 1; j < end; ++j) {
        if (lines_[j].kind == IniLine::Kind::Continuation) {
            last = j;
        } else if (lines_[j].kind != IniLine::Kind::Blank && lines_[j].kind != IniLine::Kind::Comment) {
            break;
        }
    }
    return {i, last};
}

// Tells beforehand whether set would change nothing, by the same test set uses; the two must stay
// in step. A value with a line break always gives false, as does a missing section or key.
bool IniEditor::leaves_as_is(const QString& section, const QString& key, const QString& value) const {
    const int header = find_header(section);
    if (header < 0 || value.contains(u'\n') || value.contains(u'\r')) {
        return false;
    }
    const auto [i, last] = entry_span(header, key);
    return i >= 0 && last == i && written_so(lines_[i], key, QStringView(value).trimmed());
}

void IniEditor::set(const QString& section, const QString& key, const QString& value) {
    const bool one_line = !value.contains(u'\n') && !value.contains(u'\r');
    // Builds the lines of one entry with their offsets, so they need no classifying. At indent 0,
    // the key "path" with the value "x\ny" becomes "path=x" with value_at 5, then "y" indented by
    // 4. Parts are trimmed, so a value's own inner indentation is not kept.
    const auto entry_lines = [&](int indent, std::vector<IniLine>& lines) {
        const QStringList parts = one_line ? QStringList{value} : value_lines(value);
        const QString first = parts.front().trimmed();
        const int key_size = static_cast<int>(key.size());
        lines.push_back(IniLine{IniLine::Kind::Entry, indent, keep(QString(indent, u' ') + key + u'=' + first), indent,
                                key_size, indent + key_size + 1, static_cast<int>(first.size())});
        const int deeper = indent + kContinuationIndent;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString part = parts[i].trimmed();
            if (part.isEmpty()) {
                lines.push_back(IniLine{});
            } else {
                lines.push_back(IniLine{IniLine::Kind::Continuation, deeper, keep(QString(deeper, u' ') + part), 0, 0,
                                        deeper, static_cast<int>(part.size())});
            }
        }
    };

    const int header = find_header(section);
    if (header < 0) {
        std::vector<IniLine> lines;
        // Sets the new section off with an empty line, unless the text is empty or already ends in
        // a blank line.
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty()) {
            lines.push_back(IniLine{});
        }
        lines.push_back(IniLine{IniLine::Kind::Header, 0, keep(u'[' + section + u']'), 1,
                                static_cast<int>(section.size()), 0, 0});
        entry_lines(0, lines);
        insert(static_cast<int>(lines_.size()), lines);
        return;
    }

    const int end = block_end(header);
    if (const auto [i, last] = entry_span(header, key); i >= 0) {
        if (one_line && last == i && written_so(lines_[i], key, QStringView(value).trimmed())) {
            return;  // the usual case of a save of every key: nothing to write
        }
        std::vector<IniLine> lines;
        // Keeps the old entry's indent, so its depth relative to the lines around it does not
        // change.
        entry_lines(lines_[i].indent, lines);
        for (int j = i + 1; j <= last; ++j) {
            // Comments that stood between the old value's lines are kept, now after the new value;
            // its old continuation and blank lines are dropped.
            if (lines_[j].kind == IniLine::Kind::Comment) {
                lines.push_back(lines_[j]);
            }
        }
        // The index may stay: the entry is on the same line under the same folded key, and the
        // strings its views point to remain in text_ or written_.
        if (static_cast<int>(lines.size()) == last - i + 1) {
            // One line for one line: no shifting of the rest.
            std::copy(lines.begin(), lines.end(), lines_.begin() + i);
            return;
        }
        index_.reset();
        lines_.erase(lines_.begin() + i, lines_.begin() + last + 1);
        insert(i, lines);
        return;
    }

    // Goes after the last line of the block that is not blank, so the empty lines before the next
    // section stay there. With the header at 4, a key at 5, a blank line at 6 and the next header
    // at 7, the new entry goes in at 6. An empty block puts it right below the header.
    int at = header + 1;
    for (int i = end - 1; i > header; --i) {
        if (!lines_[i].text.trimmed().isEmpty()) {
            at = i + 1;
            break;
        }
    }
    std::vector<IniLine> lines;
    entry_lines(next_content_indent(at), lines);
    insert(at, lines);
}

// Passes the same characters as text without building the whole string. Every line gets line_end,
// the last one too, whatever breaks the text had when it was read.
void IniEditor::write_text(const std::function<void(QStringView)>& sink, QStringView line_end) const {
    for (const IniLine& line : lines_) {
        sink(line.text);
        sink(line_end);
    }
}

// Replaces the roles set has given with those the text itself yields, then parses, so the result
// is what a reader of the written text would get.
IniParse IniEditor::reread(const IniDocument* like) {
    if (breaks_written_) {
        // Classifying in place works one record at a time, so a record with a break inside has to
        // go through the joined text to be split.
        return parse_ini(text(), like);
    }
    // The lines in place: a second list of them would cost as much as the text.
    index_.reset();
    Classifier classify;
    for (IniLine& line : lines_) {
        // The text view is kept and only the role and offsets change, so written lines remain
        // valid.
        line = classify(line.text);
    }
    return parse_classified(lines_, like);
}

QString IniEditor::text(QStringView line_end) const {
    // The size is added up first so that the result is allocated once.
    qsizetype size = 0;
    for (const IniLine& line : lines_) {
        size += line.text.size() + line_end.size();
    }
    QString out;
    out.reserve(size);
    for (const IniLine& line : lines_) {
        out += line.text;
        out += line_end;
    }
    return out;
}

// Failures are reported through status and error, not thrown. A missing file returns the result as
// constructed, with no error text.
IniFile read_ini_file(const QString& path, const std::function<QString(QByteArrayView)>& not_utf8) {
    IniFile result;
    const QFileInfo info(path);
    const auto too_large = [&result, &info] {
        result.status = IniFile::Status::FileError;
        result.error =
            QStringLiteral("%1 is larger than %2 MB").arg(info.fileName()).arg(MAX_SETTINGS_FILE_BYTES / (1024 * 1024));
        return result;
    };
    if (!info.exists()) {
        return result;
    }
    // Before any open: opening a FIFO blocks until a writer comes, and reading
    // a device never ends.
    if (!info.isFile()) {
        result.status = IniFile::Status::FileError;
        result.error = QStringLiteral("%1 is not a regular file").arg(info.fileName());
        return result;
    }
    if (info.size() > MAX_SETTINGS_FILE_BYTES) {
        return too_large();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = IniFile::Status::FileError;
        result.error = file.errorString();
        return result;
    }
    // Read no further than the limit, should the file have grown since.
    QByteArray bytes = file.read(MAX_SETTINGS_FILE_BYTES + 1);
    if (bytes.size() > MAX_SETTINGS_FILE_BYTES) {
        return too_large();
    }
    // A failed read can return an empty array just as an empty file does; the error state tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        result.status = IniFile::Status::FileError;
        result.error = file.errorString();
        return result;
    }
    // The mark is recorded and removed before decoding, so neither the text nor the bytes given to
    // not_utf8 contain it.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.bom = true;
        bytes.remove(0, 3);
    }
    // Stateless makes a sequence cut off at the end of the data an error instead of something held
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result is assigned to the string, so hasError means something
    // only after this line.
    result.text = decoder.decode(bytes);
    if (decoder.hasError() && not_utf8) {
        // The fallback's text replaces the faulty decoding, and the file then counts as read.
        result.text = not_utf8(bytes);
    } else if (decoder.hasError()) {
        result.status = IniFile::Status::NotUtf8;
        result.error = QStringLiteral("'utf-8' codec can't decode %1").arg(QFileInfo(path).fileName());
        // Drops the partly decoded text, in which bad bytes have become replacement characters, so
        // that it cannot be mistaken for the content.
        result.text.clear();
        return result;
    }
    result.status = IniFile::Status::Read;
    return result;
}

}  // namespace tessal::core

#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessal::core {

// The settings file's dialect: [section] headers on lines of their own, key =
// value or key : value entries (key any case, held in lower case), whole-line
// ; and # comments, continuation lines indented below their key, no inline
// comments and no interpolation. Strict: a duplicate section, a key repeated in
// a section, an entry before the first header or any other line makes the
// whole text unreadable.

// What one line is, in the context of the lines before it. The parser builds
// its sections from these and the in-place saver finds its blocks and entries
// by them, so the two never disagree about a line. A line is a view into the
// text it was read from (or a line the editor wrote), its parts stretches of
// it: a file of many keys costs no string per line.
struct IniLine {
    enum class Kind { Blank, Comment, Header, Entry, Continuation, Invalid };
    Kind kind = Kind::Blank;
    int indent = 0;  // leading white space, in characters
    QStringView text;
    // Header: the text between the brackets, stripped; Entry: the key as
    // written (not lower-cased).
    int name_at = 0;
    int name_size = 0;
    // Entry and Continuation: stripped.
    int value_at = 0;
    int value_size = 0;

    QStringView name() const { return text.sliced(name_at, name_size); }
    QStringView key() const { return name(); }
    QStringView value() const { return text.sliced(value_at, value_size); }
};

// Keys, and section names once an exact match fails, compare by this one rule
// wherever they meet: their lower-case forms are equal. It is the form the parser
// holds keys in, so a key whose lower-case form is longer (a dotted capital I)
// still finds its own line.
QString fold_ini_case(QStringView text);

// Sections by the one rule that finds a section wherever one is looked up
// (getters, the in-place saver, the check after saving): the first named
// exactly as wanted, else the first equal once folded. Built once from the
// names in file order, so a lookup costs the same beside three sections or a
// quarter of a million, and a miss (a shipped default's section the user's
// file lacks, the usual case) folds one name, not every section's.
// Qt's hash of a name without the process's seed: the tables of a settings
// file hold the user's own names, looked up once per section of the file, and
// the seeded hash costs several times as much per name. Takes a view, so a
// table keyed by QString is asked without a copy of the name.
struct IniNameHash {
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept { return qHash(name, 0); }
};
template <class Value>
using IniNameTable = std::unordered_map<QString, Value, IniNameHash, std::equal_to<>>;

class IniSectionIndex {
public:
    // The next section in file order; a name seen before keeps its first place.
    void add(const QString& name, qsizetype at);
    void reserve(qsizetype count);
    // Its place; -1 when none matches.
    qsizetype find(QStringView wanted) const;

private:
    IniNameTable<qsizetype> exact_;
    IniNameTable<qsizetype> folded_;
};

// The same rule in one pass over `count` sections in file order, for a single
// lookup where no table is kept: -1 when none matches.
template <class NameAt>
qsizetype match_ini_section(qsizetype count, NameAt&& name_at, QStringView wanted) {
    for (qsizetype i = 0; i < count; ++i) {
        if (QStringView(name_at(i)) == wanted) {
            return i;
        }
    }
    const QString folded = fold_ini_case(wanted);
    for (qsizetype i = 0; i < count; ++i) {
        if (fold_ini_case(name_at(i)) == folded) {
            return i;
        }
    }
    return -1;
}

// Splits at CR LF, LF or CR (a final line break ends the last line) and tells
// each line's role. The lines are views into `text`, which must outlive them.
std::vector<IniLine> classify_ini_lines(QStringView text);

// A parse failure: its kind and 1-based line number. Never the line itself,
// which may hold a password.
struct IniError {
    enum class Kind { DuplicateSection, DuplicateKey, EntryBeforeSection, Malformed };
    Kind kind = Kind::Malformed;
    int line = 0;
    QString message() const;
};

struct IniEntry {
    QString key;  // lower case
    QString value;
};

struct IniSection {
    QString name;
    std::vector<IniEntry> entries;  // file order

    const IniEntry* find(QStringView lower_key) const;
};

// The parsed file: sections in file order; the section named DEFAULT (exactly)
// is kept apart, its keys visible in every other section.
struct IniDocument {
    std::vector<IniSection> sections;
    std::optional<IniSection> defaults;
};

struct IniParse {
    IniDocument document;
    std::optional<IniError> error;  // set: the text is unreadable and document empty
};

IniParse parse_ini(QStringView text);
// The same for a text that likely repeats `like` (the file before a save): a
// key or value that reads as there shares its string.
IniParse parse_ini(QStringView text, const IniDocument* like);

// Rewrites entries of a settings text in place: the entry line of a key is
// replaced (its continuation lines with it), a missing key goes after the last
// non-blank line of its section, a missing section is appended. Comments, blank
// lines and every other line stay as they were.
class IniEditor {
public:
    explicit IniEditor(QStringView text);
    explicit IniEditor(const QString& text);  // shares the text
    IniEditor(const IniEditor&) = delete;
    IniEditor& operator=(const IniEditor&) = delete;

    // key is written as given; value may span lines (written as continuation
    // lines). The section's block is the header match_ini_section finds. A
    // value already written so leaves the lines as they are.
    void set(const QString& section, const QString& key, const QString& value);
    // Whether set() would leave every line as it is: the key's entry is
    // written so already.
    bool leaves_as_is(const QString& section, const QString& key, const QString& value) const;
    // The text as it stands, parsed (the same as parse_ini of text()).
    IniParse parse() const;
    // The lines joined with line_end, ending with one.
    QString text(QStringView line_end = u"\r\n") const;
    // The same text handed to `sink` a piece at a time, never made whole.
    void write_text(const std::function<void(QStringView)>& sink, QStringView line_end = u"\r\n") const;
    // The text as it stands parsed as parse_ini(text(), like) parses it: each
    // line read afresh, not as set() described it.
    IniParse reread(const IniDocument* like = nullptr);

private:
    // Where headers, block ends and entries stand, gathered on first use and
    // dropped when lines move: a save of every key reads the lines once, not
    // once per key.
    struct Index {
        IniSectionIndex headers;     // header name -> its first header line
        QHash<int, int> ends;        // header line -> the line after its block
        QHash<int, QHash<QStringView, int>> keys;  // header line -> folded key -> first entry line
        std::vector<QString> folded_keys;          // the folded keys no line holds as they are
        // The section asked last and its header: a save asks one section
        // for key after key.
        std::optional<std::pair<QString, int>> last_header;
    };
    Index& index() const;
    int find_header(const QString& section) const;
    int block_end(int header) const;
    int entry_line(int header, QStringView folded_key) const;
    // The key's entry line in the block and the last line of its value; -1, -1 without one.
    std::pair<int, int> entry_span(int header, const QString& key) const;
    int next_content_indent(int from) const;
    // A line the editor wrote, kept for the views into it.
    QStringView keep(QString line);
    void insert(int at, const std::vector<IniLine>& lines);

    QString text_;                // the text it was made from
    std::vector<QString> written_;  // the lines written since; views point into both
    std::vector<IniLine> lines_;
    bool breaks_written_ = false;  // a line written holds a line break: it is two lines of the text
    mutable std::optional<Index> index_;
};

// A settings file as read from disk: UTF-8, an optional byte-order mark noted
// (ordinary editors write one) and removed.
struct IniFile {
    enum class Status { Read, Missing, FileError, NotUtf8 };
    Status status = Status::Missing;
    QString text;
    bool bom = false;
    QString error;  // FileError and NotUtf8: what went wrong, never file content
};

// No settings file a person keeps comes near this; a bigger one is refused
// before it is read, as a file error.
inline constexpr qint64 MAX_SETTINGS_FILE_BYTES = 4 * 1024 * 1024;

// Reads a settings file: only a regular file (a FIFO or a device would block
// the read or never end), at most MAX_SETTINGS_FILE_BYTES, checked before a
// byte is read. Text that is not UTF-8 goes to `not_utf8` when one is given
// (the older tools wrote the system's ANSI code page), else is NotUtf8.
IniFile read_ini_file(const QString& path, const std::function<QString(QByteArrayView)>& not_utf8 = {});

}  // namespace tessal::core

#include "core/ini_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace tessal::core {

namespace {

constexpr int kContinuationIndent = 4;

int indent_of(QStringView line) {
    int i = 0;
    while (i < line.size() && line[i].isSpace()) {
        ++i;
    }
    return i;
}

bool is_header_text(QStringView stripped) {
    return stripped.size() > 2 && stripped.front() == u'[' && stripped.back() == u']';
}

// Trailing white space and line breaks go, as when a value's lines are joined.
QString rstripped(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    return text.left(end);
}

QStringList value_lines(const QString& value) {
    QString normalised = value;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normalised.split(u'\n');
}

}  // namespace

QString fold_ini_case(QStringView text) {
    return text.toString().toLower();
}

QStringList split_ini_lines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines.append(text.sliced(start, i - start).toString());
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < n) {
        lines.append(text.sliced(start).toString());
    }
    return lines;
}

std::vector<IniLine> classify_ini_lines(const QStringList& lines) {
    std::vector<IniLine> roles;
    roles.reserve(static_cast<std::size_t>(lines.size()));
    bool in_section = false;
    bool entry_open = false;
    int entry_indent = 0;
    for (const QString& line : lines) {
        IniLine role;
        const QStringView stripped = QStringView(line).trimmed();
        role.indent = indent_of(line);
        if (stripped.isEmpty()) {
            role.kind = IniLine::Kind::Blank;
        } else if (stripped.front() == u';' || stripped.front() == u'#') {
            role.kind = IniLine::Kind::Comment;
        } else if (in_section && entry_open && role.indent > entry_indent) {
            role.kind = IniLine::Kind::Continuation;
            role.value = stripped.toString();
        } else if (is_header_text(stripped)) {
            role.kind = IniLine::Kind::Header;
            // "[ General ]" is the General section to every reader of the file.
            role.name = stripped.sliced(1, stripped.size() - 2).trimmed().toString();
            in_section = true;
            entry_open = false;
        } else {
            entry_indent = role.indent;
            const qsizetype delimiter = [&] {
                for (qsizetype i = 0; i < stripped.size(); ++i) {
                    if (stripped[i] == u'=' || stripped[i] == u':') {
                        return i;
                    }
                }
                return qsizetype{-1};
            }();
            const QStringView key = delimiter < 0 ? QStringView() : stripped.first(delimiter).trimmed();
            if (!in_section || key.isEmpty()) {
                role.kind = IniLine::Kind::Invalid;
            } else {
                role.kind = IniLine::Kind::Entry;
                role.key = key.toString();
                role.value = stripped.sliced(delimiter + 1).trimmed().toString();
                entry_open = true;
            }
        }
        roles.push_back(std::move(role));
    }
    return roles;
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

const IniEntry* IniSection::find(QStringView lower_key) const {
    for (const IniEntry& entry : entries) {
        if (entry.key == lower_key) {
            return &entry;
        }
    }
    return nullptr;
}

namespace {

IniParse parse_classified(const std::vector<IniLine>& roles) {
    IniParse result;
    IniDocument& doc = result.document;
    IniSection* current = nullptr;
    std::vector<QStringList> parts;  // the current section's values, line by line
    QSet<QString> seen_sections;
    QSet<QString> seen_keys;
    const auto fail = [&](IniError::Kind kind, std::size_t index) {
        result.document = IniDocument();
        result.error = IniError{kind, static_cast<int>(index) + 1};
        return result;
    };
    const auto close_section = [&] {
        if (current != nullptr) {
            for (std::size_t i = 0; i < parts.size(); ++i) {
                current->entries[i].value = rstripped(parts[i].join(u'\n'));
            }
        }
        parts.clear();
        seen_keys.clear();
    };
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const IniLine& role = roles[i];
        switch (role.kind) {
        case IniLine::Kind::Comment:
            break;
        case IniLine::Kind::Blank:
            if (!parts.empty()) {
                parts.back().append(QString());
            }
            break;
        case IniLine::Kind::Continuation:
            parts.back().append(role.value);
            break;
        case IniLine::Kind::Header:
            if (seen_sections.contains(role.name)) {
                return fail(IniError::Kind::DuplicateSection, i);
            }
            close_section();
            seen_sections.insert(role.name);
            if (role.name == u"DEFAULT") {
                doc.defaults = IniSection{role.name, {}};
                current = &*doc.defaults;
            } else {
                doc.sections.push_back(IniSection{role.name, {}});
                current = &doc.sections.back();
            }
            break;
        case IniLine::Kind::Entry: {
            const QString key = fold_ini_case(role.key);
            if (seen_keys.contains(key)) {
                return fail(IniError::Kind::DuplicateKey, i);
            }
            seen_keys.insert(key);
            current->entries.push_back(IniEntry{key, QString()});
            parts.push_back(QStringList{role.value});
            break;
        }
        case IniLine::Kind::Invalid:
            return fail(current == nullptr ? IniError::Kind::EntryBeforeSection : IniError::Kind::Malformed, i);
        }
    }
    close_section();
    return result;
}

}  // namespace

IniParse parse_ini(QStringView text) {
    return parse_classified(classify_ini_lines(split_ini_lines(text)));
}

IniParse IniEditor::parse() const {
    return parse_classified(roles_);
}

IniEditor::IniEditor(QStringView text) : lines_(split_ini_lines(text)), roles_(classify_ini_lines(lines_)) {}

IniEditor::Index& IniEditor::index() const {
    if (!index_) {
        Index built;
        int previous = -1;
        for (int i = 0; i < static_cast<int>(roles_.size()); ++i) {
            if (roles_[i].kind != IniLine::Kind::Header) {
                continue;
            }
            if (previous >= 0) {
                built.ends.insert(previous, i);
            }
            previous = i;
            // As match_ini_section: the first exact match, else the first folded one.
            if (!built.exact.contains(roles_[i].name)) {
                built.exact.insert(roles_[i].name, i);
            }
            const QString folded = fold_ini_case(roles_[i].name);
            if (!built.folded.contains(folded)) {
                built.folded.insert(folded, i);
            }
        }
        if (previous >= 0) {
            built.ends.insert(previous, static_cast<int>(roles_.size()));
        }
        index_ = std::move(built);
    }
    return *index_;
}

int IniEditor::find_header(const QString& section) const {
    const Index& idx = index();
    if (const auto it = idx.exact.constFind(section); it != idx.exact.constEnd()) {
        return *it;
    }
    return idx.folded.value(fold_ini_case(section), -1);
}

int IniEditor::block_end(int header) const {
    return index().ends.value(header, static_cast<int>(roles_.size()));
}

int IniEditor::entry_line(int header, const QString& folded_key) const {
    Index& idx = index();
    auto it = idx.keys.find(header);
    if (it == idx.keys.end()) {
        QHash<QString, int> keys;
        const int end = block_end(header);
        for (int i = header + 1; i < end; ++i) {
            if (roles_[i].kind == IniLine::Kind::Entry) {
                const QString folded = fold_ini_case(roles_[i].key);
                if (!keys.contains(folded)) {
                    keys.insert(folded, i);
                }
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
    for (int i = from; i < static_cast<int>(roles_.size()); ++i) {
        if (roles_[i].kind != IniLine::Kind::Blank && roles_[i].kind != IniLine::Kind::Comment) {
            return roles_[i].indent;
        }
    }
    return 0;
}

void IniEditor::insert(int at, const QStringList& lines, const std::vector<IniLine>& roles) {
    index_.reset();
    for (int i = 0; i < lines.size(); ++i) {
        lines_.insert(at + i, lines[i]);
        roles_.insert(roles_.begin() + at + i, roles[static_cast<std::size_t>(i)]);
    }
}

void IniEditor::set(const QString& section, const QString& key, const QString& value) {
    const QStringList parts = value_lines(value);
    const auto entry_lines = [&](int indent, QStringList& lines, std::vector<IniLine>& roles) {
        const QString pad(indent, u' ');
        const QString more(indent + kContinuationIndent, u' ');
        lines.append(pad + key + u'=' + parts.front().trimmed());
        roles.push_back(IniLine{IniLine::Kind::Entry, {}, key, parts.front().trimmed(), indent});
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString part = parts[i].trimmed();
            lines.append(part.isEmpty() ? QString() : more + part);
            roles.push_back(part.isEmpty() ? IniLine{IniLine::Kind::Blank, {}, {}, {}, 0}
                                           : IniLine{IniLine::Kind::Continuation, {}, {}, part, indent + kContinuationIndent});
        }
    };

    const int header = find_header(section);
    if (header < 0) {
        QStringList lines;
        std::vector<IniLine> roles;
        if (!lines_.isEmpty() && !lines_.back().trimmed().isEmpty()) {
            lines.append(QString());
            roles.push_back(IniLine{});
        }
        lines.append(u'[' + section + u']');
        roles.push_back(IniLine{IniLine::Kind::Header, section, {}, {}, 0});
        entry_lines(0, lines, roles);
        insert(static_cast<int>(lines_.size()), lines, roles);
        return;
    }

    const int end = block_end(header);
    if (const int i = entry_line(header, fold_ini_case(key)); i >= 0) {
        // The old value's continuation lines go with it; blank lines count only
        // when another continuation line follows them.
        int last = i;
        for (int j = i + 1; j < end; ++j) {
            if (roles_[j].kind == IniLine::Kind::Continuation) {
                last = j;
            } else if (roles_[j].kind != IniLine::Kind::Blank && roles_[j].kind != IniLine::Kind::Comment) {
                break;
            }
        }
        const int indent = roles_[i].indent;
        QStringList kept;
        std::vector<IniLine> kept_roles;
        for (int j = i + 1; j <= last; ++j) {
            if (roles_[j].kind == IniLine::Kind::Comment) {
                kept.append(lines_[j]);
                kept_roles.push_back(roles_[j]);
            }
        }
        QStringList lines;
        std::vector<IniLine> roles;
        entry_lines(indent, lines, roles);
        lines.append(kept);
        roles.insert(roles.end(), kept_roles.begin(), kept_roles.end());
        if (lines.size() == last - i + 1) {
            // The usual case, one line for one line: no shifting of the rest.
            for (int j = 0; j < lines.size(); ++j) {
                lines_[i + j] = std::move(lines[j]);
                roles_[static_cast<std::size_t>(i + j)] = std::move(roles[static_cast<std::size_t>(j)]);
            }
            return;
        }
        index_.reset();
        lines_.erase(lines_.begin() + i, lines_.begin() + last + 1);
        roles_.erase(roles_.begin() + i, roles_.begin() + last + 1);
        insert(i, lines, roles);
        return;
    }

    int at = header + 1;
    for (int i = end - 1; i > header; --i) {
        if (!lines_[i].trimmed().isEmpty()) {
            at = i + 1;
            break;
        }
    }
    QStringList lines;
    std::vector<IniLine> roles;
    entry_lines(next_content_indent(at), lines, roles);
    insert(at, lines, roles);
}

QString IniEditor::text(QStringView line_end) const {
    QString out;
    for (const QString& line : lines_) {
        out += line;
        out += line_end;
    }
    return out;
}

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
    if (file.error() != QFileDevice::NoError) {
        result.status = IniFile::Status::FileError;
        result.error = file.errorString();
        return result;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.bom = true;
        bytes.remove(0, 3);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.text = decoder.decode(bytes);
    if (decoder.hasError() && not_utf8) {
        result.text = not_utf8(bytes);
    } else if (decoder.hasError()) {
        result.status = IniFile::Status::NotUtf8;
        result.error = QStringLiteral("'utf-8' codec can't decode %1").arg(QFileInfo(path).fileName());
        result.text.clear();
        return result;
    }
    result.status = IniFile::Status::Read;
    return result;
}

}  // namespace tessal::core

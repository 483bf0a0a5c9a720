#include "core/audit_trail.h"

#include "core/app_info.h"
#include "core/crypto.h"
#include "core/edition.h"
#include "core/file_lock.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/numbers.h"
#include "platform/environment.h"
#include "platform/local_files.h"
#include "platform/text.h"
#include "platform/thread_name.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <memory>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessal::core {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kLockName[] = "audit.lock";
constexpr qsizetype kEventMax = 40;
constexpr qsizetype kOutcomeMax = 20;
constexpr qsizetype kNameMax = 64;

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool is_reserved(const std::string& name) {
    const auto in = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const char* n) { return name == n; });
    };
    return name.empty() || name == "prev" || name == "hash" || in(HEAD_FIELDS) || in(FORBIDDEN_FIELDS);
}

// At most max UTF-16 units, never half of a surrogate pair.
QString cut(const QString& text, qsizetype max) {
    if (text.size() <= max) {
        return text;
    }
    qsizetype n = max;
    if (n > 0 && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate()) {
        --n;
    }
    return text.first(n);
}

// round(x, 3): decimal rounding of the exact binary value, exact ties to even.
double round3(double x) {
    if (!std::isfinite(x)) {
        return x;
    }
    char buf[400];
    const auto written = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
    double out = x;
    std::from_chars(buf, written.ptr, out);
    return out;
}

std::string text_of(const QString& s) { return s.toStdString(); }

// "YYYY-MM-DDTHH:MM:SS+HH:MM" in local time; the offset's seconds are dropped.
QString iso_local(std::int64_t ts, int offset) {
    using namespace std::chrono;
    const sys_seconds local{seconds{ts + offset}};
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> clock{local - day};
    const int a = std::abs(offset);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return QString::fromLatin1(buf);
}

QString month_name(std::int64_t ts, int offset) {
    // The month is the local date's: the ISO text's first seven characters.
    return QStringLiteral("audit-") + iso_local(ts, offset).first(7) + QStringLiteral(".jsonl");
}

// Months since year 0 of a month file's name ("audit-2026-09.jsonl").
int month_index(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.mid(6, 4).toInt() * 12 + name.mid(11, 2).toInt() - 1;
}

int system_offset(std::int64_t ts) {
    return QDateTime::fromSecsSinceEpoch(ts).offsetFromUtc();
}

std::int64_t system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString sha256_hex(QByteArrayView bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

// Only white space (as str.strip() sees it). Most lines have a printable
// ASCII character, which settles it without decoding.
bool is_blank(QByteArrayView line) {
    bool non_ascii = false;
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            non_ascii = true;
        } else if (!(b == 0x20 || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F))) {
            return false;
        }
    }
    return !non_ascii || QString::fromUtf8(line).trimmed().isEmpty();
}

// The chain's end as the newest month file with a record shows it.
struct ChainEnd {
    QString prev = QString::fromLatin1(GENESIS);
    std::int64_t seq = 0;
};

// A writer holds the lock for a record's append; writers waiting are served
// in the order they asked, and only a live writer can hold it, since the
// system drops the lock of a process that ends.
void take(FileLock& lock, std::chrono::milliseconds wait) {
    const auto held = lock.lock_for(wait);
    if (!held) {
        throw WriteError("could not take audit.lock: " + platform::utf16_to_utf8(held.error().text()));
    }
    if (!held.value()) {
        throw WriteError("audit.lock is held by another writer");
    }
}

// seq read as a whole number; nothing when it cannot be.
std::optional<std::int64_t> whole_number(const Json& v) {
    if (v.is_null()) {
        return 0;
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? 1 : 0;
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        return parse_int(QString::fromStdString(v.get<std::string>()));
    }
    return std::nullopt;
}

// The chain state a last line gives: a record's hash and seq, or for a
// damaged line its digest with seq 0, so the next record starts again at 1.
ChainEnd chain_end_of(const QByteArray& raw) {
    const QByteArray line = QString::fromUtf8(raw).toUtf8();  // undecodable bytes as U+FFFD
    ChainEnd end;
    const auto parsed = parse_json_text(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (parsed && parsed->is_object()) {
        const auto seq = whole_number(parsed->value("seq", Json()));
        if (seq) {
            const Json hash = parsed->value("hash", Json());
            if (hash.is_string() && !hash.get<std::string>().empty()) {
                end.prev = QString::fromStdString(hash.get<std::string>());
            } else if (!hash.is_null() && hash != Json(false) && hash != Json("") && hash != Json(0)) {
                end.prev = QString::fromStdString(json_text(hash));
            }
            end.seq = *seq;
            return end;
        }
    }
    end.prev = sha256_hex(line);
    end.seq = 0;
    return end;
}

// The last non-blank line of a file (split at LF, a trailing CR kept), read
// from its end; nothing when it has none. Throws when it cannot be read.
std::optional<QByteArray> last_line(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw WriteError(QFileInfo(path).fileName().toStdString() + " unreadable: " + f.errorString().toStdString());
    }
    const qint64 size = f.size();
    QByteArray tail;
    qint64 pos = size;
    qint64 step = 4096;
    while (true) {
        // Whole lines in tail, from the last one back.
        qsizetype line_end = tail.size();
        while (line_end > 0) {
            const qsizetype lf = tail.lastIndexOf('\n', line_end - 1);
            if (lf < 0 && pos > 0) {
                break;  // this line may begin before what was read
            }
            const QByteArray line = tail.mid(lf + 1, line_end - lf - 1);
            if (!is_blank(line)) {
                return line;
            }
            if (lf < 0) {
                return std::nullopt;
            }
            line_end = lf;
        }
        if (pos == 0) {
            return std::nullopt;
        }
        const qint64 chunk = std::min(step, pos);
        pos -= chunk;
        if (!f.seek(pos)) {
            throw WriteError(QFileInfo(path).fileName().toStdString() + " unreadable: " + f.errorString().toStdString());
        }
        const QByteArray more = f.read(chunk);
        if (more.size() != chunk) {
            throw WriteError(QFileInfo(path).fileName().toStdString() + " unreadable: " + f.errorString().toStdString());
        }
        tail.prepend(more);
        step *= 2;
    }
}

bool ends_without_lf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0) {
        return false;
    }
    f.seek(f.size() - 1);
    const QByteArray last = f.read(1);
    return last != "\n";
}

// A month file's bytes, checked to be UTF-8; nothing with the reason when the
// file cannot be read or decoded.
struct Loaded {
    QByteArray bytes;
    QString error;
};
Loaded load(const QString& path) {
    Loaded out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = f.errorString();
        return out;
    }
    out.bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        out.error = f.errorString();
        out.bytes.clear();
        return out;
    }
    const std::string_view view(out.bytes.constData(), static_cast<std::size_t>(out.bytes.size()));
    const std::size_t valid = platform::valid_utf8_prefix(view);
    if (valid != view.size()) {
        out.error = QStringLiteral("invalid UTF-8 at byte %1").arg(valid);
        out.bytes.clear();
    }
    return out;
}

// The non-blank lines of decoded text, split at every line break Python's
// str.splitlines() knows.
std::vector<std::string_view> split_lines(const QByteArray& bytes) {
    std::vector<std::string_view> out;
    const std::string_view s(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t start = 0;
    std::size_t i = 0;
    const auto push = [&](std::size_t end) {
        const std::string_view line = s.substr(start, end - start);
        if (!is_blank(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())))) {
            out.push_back(line);
        }
    };
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Printable ASCII and most other bytes break no line.
        if ((c >= 0x20 && c < 0x80) || (c >= 0x80 && c != 0xC2 && c != 0xE2)) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        if (c == '\n' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E) {
            width = 1;
        } else if (c == '\r') {
            width = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
            width = 2;  // U+0085
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            width = 3;  // U+2028, U+2029
        }
        if (width == 0) {
            ++i;
            continue;
        }
        push(i);
        i += width;
        start = i;
    }
    if (start < s.size()) {
        push(s.size());
    }
    return out;
}

// A line of a month file load() has checked to be UTF-8.
std::optional<Json> parse_object(std::string_view line) {
    auto parsed = parse_checked_json_text(line);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

QString hash_of(const Json& record) {
    const std::string bytes = canonical(record);
    return sha256_hex(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString display_text(const Json& v) {
    if (v.is_string()) {
        return QString::fromStdString(v.get<std::string>());
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (v.is_number_float()) {
        return float_text(v.get<double>());
    }
    if (v.is_null()) {
        return QStringLiteral("None");
    }
    return QString::fromStdString(json_text(v));
}

// Left-aligned in width characters (code points), never cut.
QString padded(const QString& text, int width) {
    const auto length = static_cast<int>(text.toUcs4().size());
    return length >= width ? text : text + QString(width - length, u' ');
}

QString environment_text(const platform::Environment& env, std::u16string_view name) {
    const auto value = env.variable(name);
    return value ? QString::fromStdU16String(*value).trimmed() : QString();
}

}  // namespace

QString VerifyResult::summary() const {
    if (ok) {
        QString intact = QStringLiteral("chain intact (%1 record%2)").arg(records).arg(records == 1 ? "" : "s");
        if (lost > 0) {
            intact += QStringLiteral("; ") + lost_summary();
        }
        if (clock_back > 0) {
            intact += QStringLiteral("; ") + clock_summary();
        }
        return intact;
    }
    return QStringLiteral("chain BROKEN at record %1: %2").arg(first_bad_seq.value_or(0)).arg(reason);
}

QString VerifyResult::clock_summary() const {
    if (clock_back == 0) {
        return {};
    }
    return QStringLiteral("the clock was set back at record %1 (a clock change, not tampering)")
        .arg(clock_back_at.value_or(0));
}

QString VerifyResult::lost_summary() const {
    if (lost == 1) {
        return QStringLiteral("1 record lost to a failed write in %1").arg(lost_in);
    }
    if (lost > 1) {
        return QStringLiteral("%1 records lost to failed writes, the first in %2").arg(lost).arg(lost_in);
    }
    return {};
}

std::string canonical(const Json& record) {
    JsonTextOptions options = JsonTextOptions::compact();
    options.sort_keys = true;
    return json_text_without(record, "hash", options);
}

Json sanitize_fields(const Json& fields) {
    Json out = Json::object();
    if (!fields.is_object()) {
        return out;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string name = text_of(QString::fromStdString(it.key()).trimmed().toLower());
        if (is_reserved(name)) {
            continue;
        }
        const Json& v = it.value();
        if (v.is_null() || v.is_boolean() || v.is_number_integer()) {
            out[name] = v;
        } else if (v.is_number_float()) {
            out[name] = round3(v.get<double>());
        } else if (v.is_string()) {
            QString text = mask_accessions(QString::fromStdString(v.get<std::string>()));
            text.replace(u'\r', u' ').replace(u'\n', u' ');
            out[name] = text_of(cut(text, MAX_STRING));
        }
        // Lists, maps and bytes are dropped without a word.
    }
    return out;
}

QStringList audit_files(const QString& directory) {
    // Windows sees names without regard to case, so there names are matched
    // and ordered that way; only the exact month form belongs to the chain (a
    // notes file beside it must never take records). The listing names
    // Hidden and System files too: an attribute never drops a month.
    static const QRegularExpression month_form(QStringLiteral("^audit-[0-9]{4}-[0-9]{2}\\.jsonl$"),
                                               platform::file_names_ignore_case()
                                                   ? QRegularExpression::CaseInsensitiveOption
                                                   : QRegularExpression::NoPatternOption);
    const auto names = platform::file_names(std::filesystem::path(directory.toStdU16String()));
    if (!names.ok()) {
        return {};
    }
    std::vector<std::pair<QString, QString>> found;  // (name in lower case, name)
    for (const std::u16string& entry : names.value()) {
        const QString name = QString::fromStdU16String(entry);
        if (month_form.match(name).hasMatch()) {
            found.emplace_back(name.toLower(), name);
        }
    }
    std::sort(found.begin(), found.end());
    const QDir dir(directory);
    QStringList out;
    for (const auto& [folded, name] : found) {
        out << QDir::cleanPath(dir.absoluteFilePath(name));
    }
    return out;
}

namespace {

// What verifying needs of one line, worked out apart from the lines before it.
struct ScannedLine {
    bool is_record = false;           // a JSON object
    std::optional<std::int64_t> seq;  // when an integer
    std::optional<std::string> ts;    // when text
    std::optional<std::string> prev;  // when text
    std::optional<std::string> hash;  // when text
    std::string computed;             // a record's hash over its canonical form
    std::string digest;               // a line that is no record: its own digest
    bool ends_file = false;           // nothing after it, not even a line end
};

struct ScannedFile {
    QString name;
    QString error;  // the file could not be read or decoded
    std::vector<ScannedLine> lines;
};

std::string hex_sha256(std::string_view bytes) {
    return sha256(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))).toHex().toStdString();
}

// A line as the trail writes it: one flat object in canonical form (members in
// byte order of their plain keys, no blanks, strings escaped as canonical()
// escapes them, whole numbers, true, false, null). Such a line without its
// hash member is its own canonical form, so its hash needs no parse; any other
// line is left to the parser (false).
class CanonicalLine {
public:
    explicit CanonicalLine(std::string_view line) : s_(line) {}

    bool scan(ScannedLine& out) {
        if (s_.size() < 2 || s_.front() != '{' || s_.back() != '}') {
            return false;
        }
        i_ = 1;
        std::string_view last_key;
        std::size_t cut_from = 0;  // the hash member with one comma beside it
        std::size_t cut_to = 0;
        for (bool first = true; s_[i_] != '}'; first = false) {
            const std::size_t member = i_;
            if (!first && !take(',')) {
                return false;
            }
            const std::size_t key_at = i_;
            if (!plain_string()) {
                return false;
            }
            const std::string_view key = s_.substr(key_at + 1, i_ - key_at - 2);
            if ((!first && key <= last_key) || !take(':')) {
                return false;
            }
            const std::size_t value_at = i_;
            if (!value() || i_ >= s_.size()) {
                return false;
            }
            const std::string_view text = s_.substr(value_at, i_ - value_at);
            if (key == "seq") {
                out.seq = whole(text);
            } else if (key == "ts") {
                if (text.front() == '"' && text.find('\\') == std::string_view::npos) {
                    out.ts = std::string(text.substr(1, text.size() - 2));
                }
            } else if (key == "prev" || key == "hash") {
                if (text.front() != '"' || text.find('\\') != std::string_view::npos) {
                    return false;
                }
                (key == "prev" ? out.prev : out.hash) = std::string(text.substr(1, text.size() - 2));
                if (key == "hash") {
                    cut_from = member;
                    cut_to = first && s_[i_] == ',' ? i_ + 1 : i_;
                }
            }
            last_key = key;
        }
        if (i_ != s_.size() - 1) {
            return false;
        }
        out.is_record = true;
        out.computed = hex_sha256(std::string(s_.substr(0, cut_from)) + std::string(s_.substr(cut_to)));
        return true;
    }

private:
    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;  // canonical hex is lower case
    }

    // \u and four lower-case digits; the unit or -1.
    int u_escape() {
        if (s_.size() - i_ < 6 || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
            return -1;
        }
        int unit = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const int d = hex(s_[i_ + k]);
            if (d < 0) {
                return -1;
            }
            unit = unit * 16 + d;
        }
        i_ += 6;
        return unit;
    }

    // A string as canonical() writes it.
    bool string_value() {
        if (!take('"')) {
            return false;
        }
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                ++i_;
                continue;
            }
            if (c != '\\' || i_ + 1 >= s_.size()) {
                return false;  // a raw control or non-ASCII byte
            }
            const char e = s_[i_ + 1];
            if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                i_ += 2;
                continue;
            }
            const int unit = u_escape();
            const bool short_form = unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t';
            if (unit < 0 || short_form || (unit >= 0x20 && unit < 0x7F) || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                return false;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = u_escape();
                if (low < 0xDC00 || low > 0xDFFF) {
                    return false;  // a lone surrogate is never written
                }
            }
        }
        return false;
    }

    // A key written as it is: printable ASCII without escapes.
    bool plain_string() {
        if (!take('"')) {
            return false;
        }
        while (i_ < s_.size() && s_[i_] != '"') {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c < 0x20 || c >= 0x7F || c == '\\') {
                return false;
            }
            ++i_;
        }
        return take('"');
    }

    static std::optional<std::int64_t> whole(std::string_view text) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc{} && end == text.data() + text.size() ? std::optional(v) : std::nullopt;
    }

    bool value() {
        const char c = s_[i_];
        if (c == '"') {
            return string_value();
        }
        for (const std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
            if (s_.substr(i_, word.size()) == word) {
                i_ += word.size();
                return true;
            }
        }
        // A whole number in plain decimal: no "-0", no leading zero, within 64 bits.
        const std::size_t start = i_;
        take('-');
        const std::size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            ++i_;
        }
        const std::string_view number = s_.substr(start, i_ - start);
        if (i_ == digits || (s_[digits] == '0' && (i_ - digits > 1 || digits > start))) {
            return false;
        }
        return whole(number).has_value();
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Epoch seconds of a record's time stamp ("2026-09-03T14:02:11-04:00").
std::optional<std::int64_t> instant_of(const std::string& ts) {
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(ts), Qt::ISODate);
    return at.isValid() ? std::optional<std::int64_t>(at.toSecsSinceEpoch()) : std::nullopt;
}

ScannedFile scan(const QString& path) {
    ScannedFile out;
    out.name = QFileInfo(path).fileName();
    const Loaded file = load(path);
    if (!file.error.isEmpty()) {
        out.error = file.error;
        return out;
    }
    const char* file_end = file.bytes.constData() + file.bytes.size();
    for (const std::string_view line : split_lines(file.bytes)) {
        ScannedLine scanned;
        if (CanonicalLine(line).scan(scanned)) {
            out.lines.push_back(std::move(scanned));
            continue;
        }
        scanned = {};
        const auto record = parse_object(line);
        if (!record) {
            scanned.digest = hex_sha256(line);
            scanned.ends_file = line.data() + line.size() == file_end;
            out.lines.push_back(std::move(scanned));
            continue;
        }
        scanned.is_record = true;
        const auto text = [&](const char* name) -> std::optional<std::string> {
            const auto it = record->find(name);
            return it != record->end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
        };
        if (const auto seq = record->find("seq"); seq != record->end() && seq->is_number_integer()) {
            scanned.seq = seq->get<std::int64_t>();
        }
        scanned.prev = text("prev");
        scanned.hash = text("hash");
        scanned.ts = text("ts");
        scanned.computed = hex_sha256(canonical(*record));
        out.lines.push_back(std::move(scanned));
    }
    return out;
}

// The month files scanned side by side on a few threads of their own,
// joined before this returns; in the files' order.
std::vector<ScannedFile> scan_all(const QStringList& paths) {
    std::vector<ScannedFile> files(static_cast<std::size_t>(paths.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            try {
                files[static_cast<std::size_t>(i)] = scan(paths[i]);
            } catch (const std::exception& e) {
                files[static_cast<std::size_t>(i)].name = QFileInfo(paths[i]).fileName();
                files[static_cast<std::size_t>(i)].error = QString::fromUtf8(e.what());
            }
        }
    };
    const auto helpers = std::min<qsizetype>(paths.size(), VERIFY_THREADS) - 1;
    std::vector<std::thread> threads;
    for (qsizetype t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back([&] {
                platform::set_current_thread_name("audit-verify");
                work();
            });
        } catch (const std::system_error&) {
            break;  // no thread to be had: fewer do the work
        }
    }
    work();
    for (std::thread& t : threads) {
        t.join();
    }
    return files;
}

// The chain's check over the files as they are now; torn_end tells whether
// the trail ends in a line cut short that was counted lost.
VerifyResult verify_chain(const QString& directory, bool& torn_end) {
    torn_end = false;
    VerifyResult result;
    std::string expected = GENESIS;
    std::int64_t last_seq = 0;
    const auto broken = [&](std::int64_t seq, QString reason) {
        result.ok = false;
        result.first_bad_seq = seq;
        result.reason = std::move(reason);
        return result;
    };
    // A line that is no record waits for what follows it: the writer starts
    // the chain again from the digest of such a line, with seq 1.
    struct Unparsed {
        QString file;
        std::string digest;
        std::int64_t seq;  // where the chain breaks if it is no lost record
        bool ends_file;
    };
    std::optional<Unparsed> unparsed;
    bool restarted = false;
    std::optional<std::int64_t> last_ts;
    const auto not_json = [&](const Unparsed& u) { return broken(u.seq, u.file + QStringLiteral(": line is not JSON")); };
    const auto lose = [&](const Unparsed& u) {
        if (result.lost++ == 0) {
            result.lost_in = u.file;
        }
    };
    const auto unreadable = [&](const ScannedFile& file) {
        return broken(last_seq + 1, file.name + QStringLiteral(" unreadable: ") + file.error);
    };
    // Each file's lines were checked on their own; here the chain is followed
    // across them. It runs through the files in name order, except where the
    // clock was set back across a month: then it goes on in an older file and
    // may come back to a later one, so the next line is taken from whichever
    // file goes on from the last link.
    const std::vector<ScannedFile> files = scan_all(audit_files(directory));
    const std::size_t n = files.size();
    std::vector<std::size_t> next(n, 0);
    const auto left = [&](std::size_t i) { return files[i].error.isEmpty() && next[i] < files[i].lines.size(); };
    const auto head = [&](std::size_t i) -> const ScannedLine& { return files[i].lines[next[i]]; };
    std::size_t cur = 0;
    if (n > 0 && !files[0].error.isEmpty()) {
        return unreadable(files[0]);
    }
    while (n > 0) {
        const std::string& want = unparsed ? unparsed->digest : expected;
        const auto goes_on = [&](std::size_t i) { return left(i) && head(i).is_record && head(i).prev == want; };
        std::optional<std::size_t> pick;
        if (left(cur) && (!head(cur).is_record || head(cur).prev == want)) {
            pick = cur;
        } else {
            if (!left(cur) && cur + 1 < n && !files[cur + 1].error.isEmpty()) {
                return unreadable(files[cur + 1]);
            }
            for (std::size_t k = 1; k < n && !pick; ++k) {
                if (goes_on((cur + k) % n)) {
                    pick = (cur + k) % n;
                }
            }
        }
        if (!pick) {
            // Nothing goes on from the last link: the end, or the break is
            // the next line in name order.
            if (left(cur)) {
                pick = cur;
            } else {
                for (std::size_t k = 1; k < n && !pick; ++k) {
                    const std::size_t j = (cur + k) % n;
                    if (!files[j].error.isEmpty()) {
                        return unreadable(files[j]);
                    }
                    if (left(j)) {
                        pick = j;
                    }
                }
            }
            if (!pick) {
                break;
            }
        }
        cur = *pick;
        const ScannedFile& file = files[cur];
        const ScannedLine& line = file.lines[next[cur]++];
        if (!line.is_record) {
            if (unparsed) {
                return not_json(*unparsed);
            }
            unparsed = Unparsed{file.name, line.digest, last_seq + 1, line.ends_file};
            continue;
        }
        if (unparsed) {
            if (line.prev != unparsed->digest) {
                return not_json(*unparsed);
            }
            lose(*unparsed);
            expected = unparsed->digest;
            restarted = true;
            unparsed.reset();
        }
        if (!line.seq) {
            return broken(last_seq + 1, file.name + QStringLiteral(": missing seq"));
        }
        const std::int64_t seq = *line.seq;
        if (line.prev != expected) {
            return broken(seq, QStringLiteral("previous-hash link does not match"));
        }
        if (line.hash != line.computed) {
            return broken(seq, QStringLiteral("record hash does not match its content"));
        }
        if (result.records > 0 && !restarted && seq != last_seq + 1) {
            return broken(seq, QStringLiteral("sequence gap after %1").arg(last_seq));
        }
        // A time stamp before the one it follows: the clock was set back
        // (the record sits in its place in the chain, so nothing was moved).
        if (const std::optional<std::int64_t> at = line.ts ? instant_of(*line.ts) : std::nullopt) {
            if (last_ts && *at < *last_ts && result.clock_back++ == 0) {
                result.clock_back_at = seq;
            }
            last_ts = at;
        }
        expected = line.computed;
        last_seq = seq;
        restarted = false;
        ++result.records;
        result.last_in = file.name;
    }
    if (unparsed) {
        if (!unparsed->ends_file) {
            return not_json(*unparsed);
        }
        lose(*unparsed);
        torn_end = true;
    }
    return result;
}

}  // namespace

VerifyResult verify(const QString& directory, platform::Locks* locks) {
    bool torn_end = false;
    VerifyResult result = verify_chain(directory, torn_end);
    if (!torn_end || locks == nullptr) {
        return result;
    }
    // The trail ends in a line cut short: a write a crash or a full disk cut
    // off, or a record being appended at this moment. Every writer holds the
    // folder's lock for its whole append, so what is read under it is sure.
    auto opened = FileLock::open(*locks, QDir(directory).filePath(QString::fromLatin1(kLockName)).toStdU16String());
    if (!opened) {
        return result;  // where the lock cannot be opened no writer writes
    }
    const auto held = opened.value()->lock_for(AUDIT_LOCK_WAIT);
    if (held && !held.value()) {
        // A writer is still at it: the record it writes is not lost.
        if (--result.lost == 0) {
            result.lost_in.clear();
        }
        return result;
    }
    if (held) {
        result = verify_chain(directory, torn_end);
        opened.value()->unlock();
    }
    return result;
}

QString audit_user(const platform::Environment& env) {
    for (const auto name : {std::u16string_view(u"USERNAME"), std::u16string_view(u"USER")}) {
        if (const QString v = environment_text(env, name); !v.isEmpty()) {
            return v;
        }
    }
    return QStringLiteral("unknown");
}

QString audit_host(const platform::Environment& env) {
    if (const QString host = QSysInfo::machineHostName().trimmed(); !host.isEmpty()) {
        return host;
    }
    if (const QString v = environment_text(env, u"COMPUTERNAME"); !v.isEmpty()) {
        return v;
    }
    return QStringLiteral("unknown");
}

QString format_record(const Json& record) {
    const auto field = [&](const char* name, const char* missing) {
        const auto it = record.find(name);
        return it == record.end() || it->is_null() ? QString::fromLatin1(missing) : display_text(*it);
    };
    QString line = field("ts", "") + QStringLiteral("  ") + padded(field("event", "?"), 16) + u' ' +
                   padded(field("outcome", "?"), 8);
    QStringList extras;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string& name = it.key();
        const bool head = std::any_of(HEAD_FIELDS.begin(), HEAD_FIELDS.end(), [&](const char* h) { return name == h; });
        if (head || name == "prev" || name == "hash" || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
            continue;
        }
        extras << QString::fromStdString(name) + u'=' + display_text(*it);
    }
    if (!extras.isEmpty()) {
        line += QStringLiteral("  ") + extras.join(QStringLiteral(", "));
    }
    return line;
}

// What the records of each month file link back to.
struct AuditTrail::Links {
    struct File {
        qint64 read = 0;  // up to the end of the last whole line
        std::unordered_set<std::string> prevs;
        std::optional<std::string> torn_prev;  // of a last line without its line end
    };
    std::map<QString, File> files;

    static std::optional<std::string> prev_of(std::string_view line) {
        // A canonical line has no raw quote inside a text, so this member
        // name can only be the record's own.
        constexpr std::string_view key = "\"prev\":\"";
        if (const std::size_t at = line.find(key); at != std::string_view::npos) {
            const std::size_t from = at + key.size();
            if (const std::size_t to = line.find('"', from); to != std::string_view::npos) {
                return std::string(line.substr(from, to - from));
            }
        }
        const auto parsed = parse_json_text(line);
        if (parsed && parsed->is_object()) {
            if (const auto it = parsed->find("prev"); it != parsed->end() && it->is_string()) {
                return it->get<std::string>();
            }
        }
        return std::nullopt;
    }

    // Reads what each file gained since the last call; one that shrank (a
    // failed append taken back) is read again whole.
    void refresh(const QStringList& paths) {
        std::map<QString, File> kept;
        for (const QString& path : paths) {
            File f;
            if (auto it = files.find(path); it != files.end()) {
                f = std::move(it->second);
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw WriteError(QFileInfo(path).fileName().toStdString() + " unreadable: " +
                                 file.errorString().toStdString());
            }
            if (file.size() < f.read) {
                f = File{};
            }
            if (!file.seek(f.read)) {
                throw WriteError(QFileInfo(path).fileName().toStdString() + " unreadable: " +
                                 file.errorString().toStdString());
            }
            const QByteArray more = file.readAll();
            const std::string_view text(more.constData(), static_cast<std::size_t>(more.size()));
            std::size_t start = 0;
            for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
                if (auto prev = prev_of(text.substr(start, lf - start))) {
                    f.prevs.insert(std::move(*prev));
                }
                start = lf + 1;
            }
            f.read += static_cast<qint64>(start);
            f.torn_prev = prev_of(text.substr(start));
            kept.emplace(path, std::move(f));
        }
        files = std::move(kept);
    }

    bool linked(const std::string& link) const {
        return std::any_of(files.begin(), files.end(), [&](const auto& entry) {
            return entry.second.prevs.count(link) > 0 || entry.second.torn_prev == link;
        });
    }
};

AuditTrail::AuditTrail(Setup setup)
    : directory_(std::move(setup.directory)),
      enabled_(setup.enabled),
      clock_(setup.clock ? std::move(setup.clock) : std::function<std::int64_t()>(system_now)),
      utc_offset_(setup.utc_offset ? std::move(setup.utc_offset) : std::function<int(std::int64_t)>(system_offset)),
      user_(cut(setup.user, kNameMax)),
      host_(cut(setup.host, kNameMax)),
      version_(setup.version.isEmpty() ? QString::fromUtf16(APP_VERSION) : setup.version),
      edition_(setup.edition.isEmpty() ? edition_name(current_edition()) : setup.edition),
      lock_wait_(setup.lock_wait),
      locks_(setup.locks) {}

AuditTrail::~AuditTrail() = default;

QString AuditTrail::path_for(std::int64_t ts) const {
    return QDir(directory_).filePath(month_name(ts, utc_offset_(ts)));
}

QString AuditTrail::current_path() const { return path_for(clock_()); }

QStringList AuditTrail::files_ahead() const {
    const int last_month = month_index(current_path()) + MAX_MONTHS_AHEAD;
    QStringList ahead;
    for (const QString& path : audit_files(directory_)) {
        if (month_index(path) > last_month) {
            ahead << QFileInfo(path).fileName();
        }
    }
    return ahead;
}

std::optional<Json> AuditTrail::record(const QString& event, const QString& outcome, const Json& fields) {
    if (!enabled_.load()) {
        return std::nullopt;
    }
    std::lock_guard guard(mutex_);
    try {
        Json written = append(event, outcome, fields);
        last_error_.clear();
        return written;
    } catch (const std::exception& e) {
        last_error_ = QString::fromStdString(e.what());
    } catch (...) {
        last_error_ = QStringLiteral("unknown error");
    }
    lost_record_error_ = last_error_;
    log(QStringLiteral("audit"), QStringLiteral("could not write audit record: ") + last_error_);
    return std::nullopt;
}

namespace {

// Other processes append to the same folder; one at a time keeps one chain.
class FolderLock {
public:
    FolderLock(platform::Locks* locks, const QString& directory, std::chrono::milliseconds wait) {
        if (!locks) {
            throw WriteError("no lock for audit.lock");
        }
        if (!QDir().mkpath(directory)) {
            throw WriteError("could not create the audit folder");
        }
        auto opened =
            FileLock::open(*locks, QDir(directory).filePath(QString::fromLatin1(kLockName)).toStdU16String());
        if (!opened) {
            throw WriteError("could not open audit.lock: " + platform::utf16_to_utf8(opened.error().text()));
        }
        lock_ = std::move(opened.value());
        take(*lock_, wait);
    }
    ~FolderLock() { lock_->unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::unique_ptr<FileLock> lock_;
};

// Unbuffered, so a full disk fails the write that meets it, not a later flush.
void open_for_append(QFile& file, const QString& path) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        throw WriteError(QFileInfo(path).fileName().toStdString() + ": " + file.errorString().toStdString());
    }
}

}  // namespace

QString AuditTrail::write_probe() {
    std::lock_guard guard(mutex_);
    try {
        const FolderLock lock(locks_, directory_, lock_wait_);
        QFile file(current_path());
        if (file.exists()) {
            open_for_append(file, file.fileName());
        } else if (!QFileInfo(directory_).isWritable()) {
            throw WriteError("the audit folder cannot be written");
        }
        return {};
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
}

Json AuditTrail::append(const QString& event, const QString& outcome, const Json& fields) {
    const FolderLock lock(locks_, directory_, lock_wait_);
    // Read under the lock, so time stamps rise in file order across writers.
    const std::int64_t now = clock_();
    const int offset = utc_offset_(now);

    // The chain goes on from its last record, read at every append: another
    // writer may have added records since, or a crash may have left a torn
    // line. That is the last line of some month file, usually the newest;
    // after the clock was set back across a month the chain went on in an
    // older file, and the newest file's last line is one a record links to.
    const QStringList files = audit_files(directory_);
    std::vector<ChainEnd> ends;  // of each file that holds a line, in name order
    for (const QString& path : files) {
        if (const auto line = last_line(path)) {
            ends.push_back(chain_end_of(*line));
        }
    }
    ChainEnd end;
    if (ends.size() == 1) {
        end = ends.front();
    } else if (ends.size() > 1) {
        if (!links_) {
            links_ = std::make_unique<Links>();
        }
        links_->refresh(files);
        end = ends.back();
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
            if (!links_->linked(it->prev.toStdString())) {
                end = *it;
                break;
            }
        }
    }
    // The record goes into the month file of its own time stamp, never into
    // one dated after it: a file dated ahead (a clock that ran ahead, or one
    // planted there) must not take the records of the months before it.
    const QString target = QDir(directory_).filePath(month_name(now, offset));

    Json rec = Json::object();
    rec["seq"] = end.seq + 1;
    rec["ts"] = text_of(iso_local(now, offset));
    rec["event"] = text_of(cut(event, kEventMax));
    rec["outcome"] = text_of(cut(outcome, kOutcomeMax));
    rec["user"] = text_of(user_);
    rec["host"] = text_of(host_);
    rec["app"] = text_of(QString::fromUtf16(APP_NAME));
    rec["version"] = text_of(version_);
    rec["edition"] = text_of(edition_);
    const Json extras = sanitize_fields(fields);
    for (auto it = extras.begin(); it != extras.end(); ++it) {
        rec[it.key()] = it.value();
    }
    rec["prev"] = text_of(end.prev);
    rec["hash"] = text_of(hash_of(rec));

    JsonTextOptions options = JsonTextOptions::compact();
    options.sort_keys = true;
    QByteArray bytes;
    // A line cut short by an earlier failed append would swallow this one.
    if (ends_without_lf(target)) {
        bytes += "\r\n";
    }
    bytes += QByteArray::fromStdString(json_text(rec, options));
    bytes += "\r\n";

    QFile file(target);
    const QString name = QFileInfo(target).fileName();
    open_for_append(file, target);
    const qint64 before = file.size();
    QString failure;
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            failure = file.errorString();
            break;
        }
        done += n;
    }
    file.close();
    if (failure.isEmpty() && file.error() != QFileDevice::NoError) {
        failure = file.errorString();
    }
    if (!failure.isEmpty()) {
        // What reached the disk of a failed record is taken away again, so no
        // torn line is left for the next record to follow.
        if (!QFile::resize(target, before)) {
            failure += QStringLiteral("; the part written could not be taken back");
        }
        throw WriteError(name.toStdString() + ": " + failure.toStdString());
    }
    return rec;
}

std::vector<Json> AuditTrail::recent(int n) const {
    std::vector<Json> newest_first;
    if (n <= 0) {
        return newest_first;
    }
    const QStringList files = audit_files(directory_);
    for (auto it = files.rbegin(); it != files.rend() && static_cast<int>(newest_first.size()) < n; ++it) {
        const Loaded file = load(*it);
        if (!file.error.isEmpty()) {
            continue;
        }
        const auto lines = split_lines(file.bytes);
        for (auto line = lines.rbegin(); line != lines.rend() && static_cast<int>(newest_first.size()) < n; ++line) {
            if (auto record = parse_object(*line)) {
                newest_first.push_back(std::move(*record));
            } else {
                newest_first.push_back(Json{{"seq", nullptr}, {"event", "unreadable line"}, {"outcome", "?"}});
            }
        }
    }
    std::reverse(newest_first.begin(), newest_first.end());
    return newest_first;
}

std::int64_t AuditTrail::count() const {
    std::int64_t total = 0;
    for (const QString& path : audit_files(directory_)) {
        const Loaded file = load(path);
        if (file.error.isEmpty()) {
            total += static_cast<std::int64_t>(split_lines(file.bytes).size());
        }
    }
    return total;
}

VerifyResult AuditTrail::verify() const { return core::verify(directory_, locks_); }

QString AuditTrail::last_error() const {
    std::lock_guard guard(mutex_);
    return last_error_;
}

QString AuditTrail::lost_record_error() const {
    std::lock_guard guard(mutex_);
    return lost_record_error_;
}

}  // namespace tessal::core

#include "powerscribe/log_names.h"

#include <QDateTime>

#include <array>

namespace tessal::ps {

namespace {

char16_t fold(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u - u'A' + u'a') : u;
}

bool starts_with_nocase(QStringView text, QStringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// Value of `count` ASCII digits at `pos`, or -1.
int digits_at(QStringView text, qsizetype pos, qsizetype count) {
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

constexpr std::array<QStringView, 3> DAY_LOG_PREFIXES = {u"RadWhereCOM_", u"RadWhereAx_", u"PowerScribeXML_"};

// YYYYMMDD of a day-log name, or -1.
int day_log_number(QStringView path) {
    const QStringView name = file_name_of(path);
    for (QStringView prefix : DAY_LOG_PREFIXES) {
        if (!starts_with_nocase(name, prefix)) {
            continue;
        }
        const QStringView rest = name.mid(prefix.size());
        if (rest.size() != 12 || rest.mid(8).compare(u".log", Qt::CaseInsensitive) != 0) {
            return -1;
        }
        return digits_at(rest, 0, 8);
    }
    return -1;
}

}  // namespace

bool name_matches(QStringView pattern, QStringView name) {
    // Iterative glob with one backtrack point: linear enough for folder listings.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star = -1;
    qsizetype star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

QStringView file_name_of(QStringView path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

std::optional<LogKey> app_log_key(QStringView path) {
    const QStringView name = file_name_of(path);
    if (!starts_with_nocase(name, u"PS360")) {
        return std::nullopt;
    }
    QStringView rest = name.mid(5);
    bool kind_found = false;
    for (QStringView kind : {QStringView(u"APP"), QStringView(u"PERF"), QStringView(u"RAS")}) {
        if (starts_with_nocase(rest, kind)) {
            rest = rest.mid(kind.size());
            kind_found = true;
            break;
        }
    }
    // Twelve digits, at least one workstation character, then ".log".
    if (!kind_found || rest.size() < 12 + 1 + 4 || !rest.endsWith(u".log", Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    std::array<int, 6> f{};
    for (qsizetype i = 0; i < 6; ++i) {
        f[static_cast<std::size_t>(i)] = digits_at(rest, i * 2, 2);
        if (f[static_cast<std::size_t>(i)] < 0) {
            return std::nullopt;
        }
    }
    const LogKey month = f[0];
    const LogKey day = f[1];
    const LogKey year = 2000 + f[2];
    return ((((year * 100 + month) * 100 + day) * 100 + f[3]) * 100 + f[4]) * 100 + f[5];
}

namespace {

QDateTime name_limit(double epoch_seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch_seconds + NAME_AHEAD_S));
}

}  // namespace

LogKey app_log_key_limit(double epoch_seconds) {
    const QDateTime t = name_limit(epoch_seconds);
    const QDate d = t.date();
    const QTime h = t.time();
    return ((((LogKey{d.year()} * 100 + d.month()) * 100 + d.day()) * 100 + h.hour()) * 100 + h.minute()) * 100 +
           h.second();
}

LogKey day_log_key_limit(double epoch_seconds) {
    const QDate d = name_limit(epoch_seconds).date();
    return (LogKey{d.year()} * 100 + d.month()) * 100 + d.day();
}

std::optional<LogKey> day_log_key(QStringView path) {
    const int number = day_log_number(path);
    if (number < 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<QString> day_log_date(QStringView path) {
    const int number = day_log_number(path);
    if (number < 0) {
        return std::nullopt;
    }
    const QString digits = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    return digits.left(4) + u'-' + digits.mid(4, 2) + u'-' + digits.mid(6, 2);
}

std::optional<std::string_view> DayLogDate::of(QStringView path) {
    if (!known_ || path != path_) {
        path_ = path.toString();
        known_ = true;
        const auto date = day_log_date(path);
        date_ = date ? std::optional<std::string>(date->toStdString()) : std::nullopt;
    }
    if (!date_) {
        return std::nullopt;
    }
    return std::string_view(*date_);
}

}  // namespace tessal::ps

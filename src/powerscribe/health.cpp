#include "powerscribe/health.h"

#include "core/config.h"
#include "powerscribe/local_epoch.h"
#include "powerscribe/ps_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <string>

namespace tessal::ps {

namespace {

// "M/D/YYYY h:mm:ss AM: PowerScribe <version>" opens an exception block.
const QRegularExpression& header_pattern() {
    static const QRegularExpression rx(
        QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4}) ([0-9]{1,2}):([0-9]{2}):([0-9]{2}) (AM|PM): "));
    return rx;
}

const QRegularExpression& kind_pattern() {
    static const QRegularExpression rx = [] {
        QStringList kinds;
        for (const auto kind : SERVER_ERROR_KINDS) {
            kinds.append(QString::fromUtf16(kind.data(), static_cast<qsizetype>(kind.size())));
        }
        return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])(") + kinds.join(u'|') +
                                  QStringLiteral(")(?![A-Za-z0-9_])"));
    }();
    return rx;
}

std::string two_digits(int value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// Epoch seconds of a header, nothing for a date or time that does not exist.
std::optional<double> header_time(const QRegularExpressionMatch& m, LocalEpoch& epoch) {
    const int month = m.captured(1).toInt();
    const int day = m.captured(2).toInt();
    const int year = m.captured(3).toInt();
    const int hour = m.captured(4).toInt() % 12 + (m.captured(7) == u"PM" ? 12 : 0);
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    if (!QTime::isValid(hour, minute, second)) {
        return std::nullopt;
    }
    const std::string date = std::to_string(year) + "-" + two_digits(month) + "-" + two_digits(day);
    const std::string time = two_digits(hour) + ":" + two_digits(minute) + ":" + two_digits(second);
    const double t = epoch.seconds(date, time, 0);
    return t != 0.0 ? std::optional<double>(t) : std::nullopt;
}

}  // namespace

QString error_log_path(const platform::Environment& env, const QString& app_log_dir_setting) {
    const QString app_dir = setting_path(app_log_dir_setting);
    const QString logs = app_dir.isEmpty()
                             ? QDir::cleanPath(local_appdata_base(env) + QStringLiteral("/Nuance/PowerScribe360/Logs"))
                             : QFileInfo(app_dir).path();
    return logs + u'/' + QString::fromUtf16(ERROR_LOG);
}

QString error_log_path(const platform::Environment& env, const core::Config& settings) {
    return error_log_path(env, settings.get(u"PowerScribe", u"AppLogDir"));
}

std::optional<ServerError> last_server_error(const QString& path) {
    const QFileInfo entry(path);
    if (!entry.exists()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 start = std::max<qint64>(0, entry.size() - ERROR_LOG_TAIL_BYTES);
    if (!file.seek(start)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }

    LocalEpoch epoch;
    std::optional<ServerError> newest;
    bool in_block = false;            // a header with a valid time was seen
    std::optional<double> block_time;
    bool block_classified = false;
    for (QString line : QString::fromUtf8(bytes).split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const QRegularExpressionMatch header = header_pattern().match(line);
        if (header.hasMatch()) {
            block_time = header_time(header, epoch);
            in_block = block_time.has_value();
            block_classified = false;
            continue;
        }
        if (!in_block || block_classified) {
            continue;
        }
        const QRegularExpressionMatch kind = kind_pattern().match(line);
        if (!kind.hasMatch()) {
            continue;
        }
        block_classified = true;
        if (!newest || *block_time >= newest->ts) {
            newest = ServerError{*block_time, kind.captured(1)};
        }
    }
    return newest;
}

std::optional<QString> server_offline(const QString& error_log, double now) {
    const auto error = last_server_error(error_log);
    if (!error) {
        return std::nullopt;
    }
    const double age = now - error->ts;
    if (age < -60.0 || age > OFFLINE_WINDOW_S) {
        return std::nullopt;
    }
    const auto seconds = std::max<long long>(0, static_cast<long long>(std::trunc(age)));
    return error->kind + u' ' + QString::number(seconds) + QStringLiteral("s ago");
}

std::optional<QString> server_offline(const platform::Environment& env, const core::Config& settings, double now) {
    return server_offline(error_log_path(env, settings), now);
}

}  // namespace tessal::ps

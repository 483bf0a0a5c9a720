#include "powerscribe/local_epoch.h"

#include "powerscribe/byte_text.h"

#include <QDateTime>
#include <QTime>

namespace tessal::ps {

namespace {

double local_seconds(QDate date, QTime time) {
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid()) {
        return static_cast<double>(local.toMSecsSinceEpoch()) / 1000.0;
    }
    // A wall time skipped by a spring-forward change: read it with the offset in
    // force before the change (no logger writes one; a hand-edited file might).
    const QDateTime before(date.addDays(-1), QTime(12, 0), Qt::LocalTime);
    const QDateTime utc(date, time, Qt::UTC);
    return static_cast<double>(utc.toMSecsSinceEpoch()) / 1000.0 - before.offsetFromUtc();
}

}  // namespace

const LocalEpoch::Day* LocalEpoch::day(std::string_view date_text) {
    if (last_ < days_.size() && days_[last_].text == date_text) {
        return &days_[last_];
    }
    for (std::size_t i = 0; i < days_.size(); ++i) {
        if (days_[i].text == date_text) {
            last_ = i;
            return &days_[i];
        }
    }
    if (date_text.size() != 10 || date_text[4] != '-' || date_text[7] != '-') {
        return nullptr;
    }
    const int y = bytes::digits_value(date_text.substr(0, 4));
    const int m = bytes::digits_value(date_text.substr(5, 2));
    const int d = bytes::digits_value(date_text.substr(8, 2));
    const QDate date(y, m, d);
    if (y < 0 || m < 0 || d < 0 || !date.isValid()) {
        return nullptr;
    }
    if (days_.size() >= MAX_CACHED_DAYS) {
        days_.clear();
    }
    Day entry{std::string(date_text), date, false, 0.0};
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(date, QTime(23, 59, 59), Qt::LocalTime);
    if (start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc()) {
        entry.uniform = true;
        entry.midnight = static_cast<double>(start.toSecsSinceEpoch());
    }
    days_.push_back(std::move(entry));
    last_ = days_.size() - 1;
    return &days_.back();
}

double LocalEpoch::seconds(std::string_view date, std::string_view time, int milliseconds) {
    const Day* d = day(date);
    if (!d) {
        return 0.0;
    }
    QTime clock(0, 0);
    if (time.size() == 8 && time[2] == ':' && time[5] == ':') {
        const QTime parsed(bytes::digits_value(time.substr(0, 2)), bytes::digits_value(time.substr(3, 2)),
                           bytes::digits_value(time.substr(6, 2)));
        if (parsed.isValid()) {
            clock = parsed;
        }
    }
    const double fraction = static_cast<double>(milliseconds) / 1000.0;
    if (d->uniform) {
        return d->midnight + clock.msecsSinceStartOfDay() / 1000 + fraction;
    }
    return local_seconds(d->date, clock) + fraction;
}

}  // namespace tessal::ps

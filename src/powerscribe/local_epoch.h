#pragma once

#include <QDate>

#include <string>
#include <string_view>
#include <vector>

namespace tessal::ps {

// Epoch seconds of PowerScribe's log stamps, which are local wall-clock times.
// Each stamp is converted as a full local date and time, so stamps on the two
// daylight-saving changeover days are right. Days without a change (all others)
// take a cached midnight plus the seconds of the day, which gives the same answer
// at a fraction of the cost: a seed converts thousands of lines.
class LocalEpoch {
public:
    static constexpr std::size_t MAX_CACHED_DAYS = 64;

    // date "YYYY-MM-DD", time "hh:mm:ss". A date that does not convert gives 0.0
    // (the caller substitutes the wall clock); a time that does not convert counts
    // as midnight of the date.
    double seconds(std::string_view date, std::string_view time, int milliseconds);

private:
    struct Day {
        std::string text;
        QDate date;
        bool uniform = false;  // no offset change within the day
        double midnight = 0.0;
    };

    const Day* day(std::string_view date_text);

    std::vector<Day> days_;
    std::size_t last_ = 0;
};

}  // namespace tessal::ps

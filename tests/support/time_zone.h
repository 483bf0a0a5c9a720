#pragma once

// The tests that read local time run in one zone with daylight saving, so no
// result depends on the machine's.
#include <QtGlobal>

#include <ctime>

namespace tessal::test {

// New York time. On Windows Qt's local time goes through the C runtime,
// which reads TZ only in its own short form (and knows the US rules alone).
inline void use_new_york_time() {
#ifdef _WIN32
    qputenv("TZ", "EST5EDT");
    _tzset();
#else
    qputenv("TZ", "America/New_York");
    tzset();
#endif
}

}  // namespace tessal::test

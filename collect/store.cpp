// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Choosing the store by the URL's scheme, and the store's time format.
#include "store.h"

#include <cstdio>
#include <ctime>

#include "store_sqlite.h"
#ifdef DIRIR_COLLECT_POSTGRES
#include "store_postgres.h"
#endif

namespace dirir::collect {

std::unique_ptr<Store> OpenStore(const StoreOptions& options, StoreError& error) {
    const std::string& url = options.url;
    // rfind with position 0 can match only at the very start, so this tests the prefix without
    // searching the rest of the URL.
    if (url.rfind("sqlite:", 0) == 0) return OpenSqliteStore(options, error);
    if (url.rfind("postgresql:", 0) == 0 || url.rfind("postgres:", 0) == 0) {
#ifdef DIRIR_COLLECT_POSTGRES
        return OpenPostgresStore(options, error);
#else
        error.sentence = "this build of the collector has no PostgreSQL store";
        return nullptr;
#endif
    }
    error.sentence = "the store URL must start with sqlite: or postgresql:";
    return nullptr;
}

std::string IsoTime(Millis at) {
    // Rounds down, not towards zero, so that the milliseconds stay within 0 to 999 before 1970
    // too: -1 gives second -1 and 999 ms, printed as 1969-12-31T23:59:59.999Z.
    const time_t seconds = static_cast<time_t>(at >= 0 ? at / 1000 : (at - 999) / 1000);
    const int millis = static_cast<int>(at - static_cast<Millis>(seconds) * 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

bool ParseIsoTime(const std::string& text, Millis& at) {
    // sscanf does not count %n, so seven matches mean that `used` was set; only then is the tail
    // compared, and it must be exactly one Z. On failure `at` keeps its old value.
    int year, month, day, hour, minute, second, millis = 0, used = 0;
    // SQLite's strftime('%f') and our own writer both give milliseconds.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%n", &year, &month, &day, &hour,
                    &minute, &second, &millis, &used) != 7 ||
        text.substr(static_cast<size_t>(used)) != "Z")
        return false;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    at = static_cast<Millis>(timegm(&utc)) * 1000 + millis;
    return true;
}

}  // namespace dirir::collect

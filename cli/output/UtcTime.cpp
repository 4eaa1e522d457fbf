/*
 * Converts between milliseconds since 1970 and the text form of a UTC time, with its own Gregorian
 * calendar arithmetic, so the time zone and locale of the machine play no part. Both directions
 * pass through a count of days since 1970-01-01: parsing checks the fields and turns the date into
 * days, formatting splits off the days and turns them back into a date. The two day helpers are
 * inverses and have to change together.
 */
#include "cli/output/UtcTime.h"

#include <cstdio>

namespace norvane {

namespace {

// Counts years from March, so that a leap day is the last day of its year and shifts no month
// after it. 400 such years are always 146097 days, and 719468 is the count up to 1970-01-01. That
// date itself becomes year 1969, era 4, year 369 and day 306, so 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are moved down first: year -1 belongs to era
    // -1 as its year 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days before the month, counted from March as 0: April gives (153 + 2) / 5 = 31, May (306 +
    // 2) / 5 = 61.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era alone: 146096 becomes 145999, which stays in year 399 instead of starting a year 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // Month index 10 and 11 are January and February, which belong to the next calendar year. Day
    // 0 gives index 10 in year 1969, hence 1970-01-01.
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// `count` digits at `at`; false when any is not a digit or the text ends.
bool Digits(std::string_view text, size_t at, size_t count, unsigned& value)
{
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

// Walks the text with `at` and accepts it only if every character was used, so trailing text is
// refused. ms is written on success alone.
bool ParseUtcTime(std::string_view text, int64_t& ms)
{
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    // The length test has to come before text[4] and text[7] are read, as the first Digits call
    // vouches for four characters only.
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day)) {
        return false;
    }
    size_t at = 10;
    // Each part is allowed only after the one before it: hour and minute come together, seconds
    // need a minute, and a fraction needs seconds and exactly three digits, so "07:09:35.1" is
    // refused.
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        if (!Digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, minute)) {
            return false;
        }
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, second)) return false;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                if (!Digits(text, at + 1, 3, milli)) return false;
                at += 4;
            }
        }
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    // A second of 60, as a leap second is written, passes and equals second 0 of the next minute.
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    const int64_t days = DaysFromCivil(year, month, day);
    ms = ((days * 24 + hour) * 60 + minute) * 60000 + static_cast<int64_t>(second) * 1000 + milli;
    return true;
}

std::string UtcTimeText(int64_t ms)
{
    const int64_t msPerDay = 86400000;
    int64_t days = ms / msPerDay;
    int64_t msOfDay = ms % msPerDay;
    // Times before 1970 leave a negative remainder, which is moved into the day before: -1 becomes
    // day -1 with 86399999 ms, so 1969-12-31T23:59:59.999Z.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return text;
}

}  // namespace norvane

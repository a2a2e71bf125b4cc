/*
 * Converts between a time value, in milliseconds since 1970 UTC, and calendar fields or text.
 * fieldsOf splits a time value; makeDay, makeTime and makeDate assemble one and let out-of-range
 * fields carry. Local time is handled as a shifted number: localTime adds the offset before
 * splitting, and utcOf takes it off after assembly. NaN is the error signal: it passes through the
 * helpers to timeClip, which the setters and the field constructor apply last, and is stored as an
 * invalid date. Parsing picks one of two readers by the shape of the text, and both finish in the
 * same helpers.
 */
#include "aeris/core/Date.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace aeris {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MS_PER_DAY = 86400000.0;
// Exactly 100,000,000 days of MS_PER_DAY on either side of 1970; timeClip accepts the limit
// itself.
constexpr double MAX_TIME = 8.64e15;

constexpr std::array<const char*, 7> DAY_NAMES{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MONTH_NAMES{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The day arithmetic of the script language (days since 1970, proleptic Gregorian).
double dayOf(double t) { return std::floor(t / MS_PER_DAY); }
double timeWithinDay(double t) {
    // fmod keeps the sign of t, so times before 1970 need the shift: -1 gives 86399999. This pairs
    // with the floor in dayOf, so that day * MS_PER_DAY plus this remainder is t again.
    const double r = std::fmod(t, MS_PER_DAY);
    return r < 0 ? r + MS_PER_DAY : r;
}
// Day number of 1 January of year y: 365 days a year plus the leap days passed since 1970. For
// 1973 that is 1095 + 1 = 1096, the one being 29 February 1972.
double dayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
bool isLeap(double y) { return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0); }
double yearFromTime(double t) {
    // Dividing by the mean Gregorian year only gives a guess, which can miss close to New Year;
    // the two loops move it until t lies inside the year. t must be finite, which callers check
    // beforehand.
    double y = std::floor(dayOf(t) / 365.2425) + 1970;
    while (dayFromYear(y) * MS_PER_DAY > t) --y;
    while (dayFromYear(y + 1) * MS_PER_DAY <= t) ++y;
    return y;
}
// Days before the first of each month, in a common and a leap year.
int daysBeforeMonth(int month, bool leap) {
    static constexpr int table[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Months count from 0, so the leap day is added from March (2) on. The month must be 0 to 11,
    // as it indexes the table directly.
    return table[month] + (leap && month >= 2 ? 1 : 0);
}
// One moment split into parts. Month and weekDay count from 0 (January, Sunday) because they index
// the name tables; day counts from 1.
struct Fields {
    double year, month, day, weekDay, hours, minutes, seconds, ms;
};
// Knows nothing of time zones: the caller passes either a UTC time or one already shifted by
// localTime, and must rule out NaN first.
Fields fieldsOf(double t) {
    Fields f{};
    f.year = yearFromTime(t);
    const int dayInYear = static_cast<int>(dayOf(t) - dayFromYear(f.year));
    const bool leap = isLeap(f.year);
    // Searches back from December for the last month that starts on or before the day. Day 59 of a
    // leap year (counted from 0) is before March's 60, so it falls in February and becomes day 59
    // - 31 + 1 = 29.
    int m = 11;
    while (m > 0 && daysBeforeMonth(m, leap) > dayInYear) --m;
    f.month = m;
    f.day = dayInYear - daysBeforeMonth(m, leap) + 1;
    // Day 0 was a Thursday, hence the 4. Before 1970 fmod can go negative: day -5 gives -1,
    // corrected to 6, Saturday.
    f.weekDay = std::fmod(dayOf(t) + 4, 7);
    if (f.weekDay < 0) f.weekDay += 7;
    const double inDay = timeWithinDay(t);
    f.hours = std::floor(inDay / 3600000);
    f.minutes = std::fmod(std::floor(inDay / 60000), 60);
    f.seconds = std::fmod(std::floor(inDay / 1000), 60);
    f.ms = std::fmod(inDay, 1000);
    return f;
}
// Leaves NaN as NaN, so callers test for it before they truncate.
double toInteger(double v) { return std::trunc(v); }
bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
// The parts are summed without range checks, which is what makes hour 25 or minute -1 carry into a
// neighbouring day or hour.
double makeTime(double h, double m, double s, double ms) {
    if (!finite({h, m, s, ms})) return NaN;
    return toInteger(h) * 3600000 + toInteger(m) * 60000 + toInteger(s) * 1000 + toInteger(ms);
}
// Moves whole years out of the month before looking up the table. Month -1 of 2026 gives ym = 2025
// and mn = 11, December 2025. The date is simply added, so 0 means the last day of the previous
// month.
double makeDay(double year, double month, double date) {
    if (!finite({year, month, date})) return NaN;
    const double y = toInteger(year), m = toInteger(month), dt = toInteger(date);
    const double ym = y + std::floor(m / 12);
    // This bound lies well beyond the years MAX_TIME can reach, and it keeps the year arithmetic
    // to moderate numbers.
    if (std::fabs(ym) > 400000) return NaN;
    double mn = std::fmod(m, 12);
    if (mn < 0) mn += 12;
    return dayFromYear(ym) + daysBeforeMonth(static_cast<int>(mn), isLeap(ym)) + dt - 1;
}
double makeDate(double day, double time) {
    if (!finite({day, time})) return NaN;
    return day * MS_PER_DAY + time;
}
double timeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > MAX_TIME) return NaN;
    // Adding +0.0 turns a -0 left by the truncation into +0.
    return toInteger(t) + 0.0;
}
// Applied by the field constructor and UTC, but not by the setters, so setFullYear(26) means the
// year 26.
double fullYear(double year) {
    if (std::isnan(year)) return year;
    const double y = toInteger(year);
    return (y >= 0 && y <= 99) ? 1900 + y : year;
}
double localTime(double t) { return t + Date::localOffsetAt(t); }
// Local to UTC: the offset in force before a change wins for skipped and repeated times.
double utcOf(double local) {
    if (!std::isfinite(local)) return NaN;
    // Sampling a day to each side finds the offsets around a nearby clock change; a candidate
    // holds if its offset is in force at the UTC time it yields. Suppose clocks go from +1h to +2h
    // at 01:00 UTC: local 02:30 is skipped, neither candidate holds, and the last return gives
    // 01:30 UTC, shown as 03:30. When 02:30 is repeated in autumn, the first candidate holds and
    // gives the earlier occurrence.
    const double before = Date::localOffsetAt(local - MS_PER_DAY);
    const double after = Date::localOffsetAt(local + MS_PER_DAY);
    if (Date::localOffsetAt(local - before) == before) return local - before;
    if (Date::localOffsetAt(local - after) == after) return local - after;
    return local - before;
}
// Only an absent argument takes the fallback. An explicit NaN is passed on and makes the resulting
// date invalid.
double arg(const Date::Arg& a, double fallback) { return a ? *a : fallback; }

std::string twoDigits(double v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
    return buf;
}
std::string integerText(double v) {
    char buf[32];
    // Prints a whole number without exponent or padding, so a year before 0 keeps its minus sign.
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}
std::string offsetText(double offsetMs) {
    const int minutes = static_cast<int>(std::lround(offsetMs / 60000));
    // Splitting the absolute value keeps the sign out of the minutes: -210 gives "GMT-0330".
    const int a = std::abs(minutes);
    char buf[16];
    std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}
std::string dayMonth(const Fields& f) {
    return std::string(DAY_NAMES[static_cast<int>(f.weekDay)]) + " " + MONTH_NAMES[static_cast<int>(f.month)] + " " +
           integerText(f.day);
}
std::string clockText(const Fields& f) {
    return twoDigits(f.hours) + ":" + twoDigits(f.minutes) + ":" + twoDigits(f.seconds);
}

// --- parsing ---------------------------------------------------------------------------

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
// Compares the first three letters only, so "Dec" and "December" both give 11.
int monthFromWord(std::string_view word) {
    if (word.size() < 3) return -1;
    for (int m = 0; m < 12; ++m)
        if (equalsNoCase(word.substr(0, 3), MONTH_NAMES[m])) return m;
    return -1;
}
// Lets parseFree skip weekday words; the weekday is not compared with the date.
bool isDayName(std::string_view word) {
    if (word.size() < 3) return false;
    for (const char* d : DAY_NAMES)
        if (equalsNoCase(word.substr(0, 3), d)) return true;
    return false;
}

// Reading position over text that it does not own. peek gives '\0' past the end, so the readers
// can test for a character without checking done() first.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
    bool digitAt(std::size_t ahead = 0) const { return std::isdigit(static_cast<unsigned char>(peek(ahead))); }
    // Reads up to maxDigits digits; -1 if there are none. `count` receives how many.
    long number(int maxDigits, int* count = nullptr) {
        // The largest limit used by the readers is 9 digits, which fits even a 32-bit long.
        long v = 0;
        int n = 0;
        while (n < maxDigits && digitAt()) v = v * 10 + (s[i++] - '0'), ++n;
        if (count) *count = n;
        return n ? v : -1;
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
};

// ISO 8601: YYYY-MM-DD[THH:MM[:SS[.sss]][Z|±HH:MM]]; a date alone is UTC.
double parseIso(std::string_view text) {
    Cursor c{text};
    int n = 0;
    const long year = c.number(6, &n);
    if (n != 4 || !c.take('-')) return NaN;
    const long month = c.number(2, &n);
    if (n != 2 || !c.take('-')) return NaN;
    const long day = c.number(2, &n);
    if (n != 2 || month < 1 || month > 12 || day < 1 || day > 31) return NaN;
    if (c.done()) return timeClip(makeDate(makeDay(year, month - 1, day), 0));
    if (!c.take('T') && !c.take(' ')) return NaN;
    long h = c.number(2, &n);
    if (n != 2 || !c.take(':')) return NaN;
    long mi = c.number(2, &n), sec = 0, ms = 0;
    if (n != 2) return NaN;
    if (c.take(':')) {
        sec = c.number(2, &n);
        if (n != 2) return NaN;
        if (c.take('.')) {
            ms = c.number(3, &n);
            if (n == 0) return NaN;
            // Scales the fraction to milliseconds: ".5" reads 5 with n = 1 and becomes 500. Digits
            // after the third are skipped, not rounded.
            for (; n < 3; ++n) ms *= 10;
            while (c.digitAt()) ++c.i;
        }
    }
    // Hour 24 is let through, so T24:00 carries to midnight of the next day.
    if (h > 24 || mi > 59 || sec > 59) return NaN;
    const double local = makeDate(makeDay(year, month - 1, day), makeTime(h, mi, sec, ms));
    if (c.done()) return timeClip(utcOf(local));
    if (c.take('Z')) return c.done() ? timeClip(local) : NaN;
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return NaN;
    ++c.i;
    const long oh = c.number(2, &n);
    if (n != 2 || !c.take(':')) return NaN;
    const long om = c.number(2, &n);
    if (n != 2 || !c.done()) return NaN;
    // East of UTC is positive and is subtracted: 02:00+01:00 becomes 01:00 UTC.
    const double offset = (oh * 60 + om) * 60000.0 * (sign == '-' ? -1 : 1);
    return timeClip(local - offset);
}

// The free forms: words, numbers and separators in any of the orders the header lists.
double parseFree(std::string_view text) {
    // NaN marks a date part not seen yet. The loop relies on this to decide what a bare number
    // means and to refuse a second month.
    double year = NaN, month = NaN, day = NaN, hours = 0, minutes = 0, seconds = 0;
    double offset = NaN;  // minutes east of UTC, when the text names a zone
    int pm = -1;          // -1 none, 0 AM, 1 PM
    bool zoneWord = false, haveTime = false;
    Cursor c{text};
    while (!c.done()) {
        const char ch = c.peek();
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            const std::size_t start = c.i;
            while (std::isalpha(static_cast<unsigned char>(c.peek()))) ++c.i;
            const std::string_view word = text.substr(start, c.i - start);
            if (const int m = monthFromWord(word); m >= 0 && !equalsNoCase(word, "mon")) {
                if (!std::isnan(month)) return NaN;
                month = m;
            } else if (isDayName(word)) {
            } else if (equalsNoCase(word, "am") || equalsNoCase(word, "pm")) {
                pm = equalsNoCase(word, "pm") ? 1 : 0;
            } else if (equalsNoCase(word, "gmt") || equalsNoCase(word, "utc") || equalsNoCase(word, "ut") ||
                       equalsNoCase(word, "z")) {
                offset = 0;
                zoneWord = true;
            } else {
                return NaN;
            }
        } else if ((ch == '+' || ch == '-') && c.digitAt(1) && (haveTime || zoneWord)) {
            // A sign counts as an offset only after a time or a zone word; otherwise, as in
            // "16-Dec-2026", the hyphen is a separator.
            ++c.i;
            int n = 0;
            // Brings the offset to hhmm form before splitting it: "-05:00" reads 5, becomes 500,
            // and gives -300 minutes; "+0100" gives 60.
            long v = c.number(4, &n);
            if (n <= 2 && c.take(':'))
                v = v * 100 + c.number(2);
            else if (n <= 2)
                v *= 100;
            offset = (v / 100 * 60 + v % 100) * (ch == '-' ? -1 : 1);
            zoneWord = false;
        } else if (std::isdigit(static_cast<unsigned char>(ch))) {
            int n = 0;
            const long v = c.number(9, &n);
            // The character after the digits decides their role: ':' starts a time, '/' a numeric
            // date, and anything else leaves a bare day or year.
            if (c.peek() == ':') {
                if (haveTime) return NaN;
                haveTime = true;
                ++c.i;
                hours = v;
                minutes = c.number(2);
                if (minutes < 0) return NaN;
                if (c.take(':')) {
                    seconds = c.number(2);
                    if (seconds < 0) return NaN;
                }
            } else if (c.peek() == '/') {
                ++c.i;
                const long b = c.number(9);
                if (b < 0 || !c.take('/')) return NaN;
                const long d = c.number(9);
                if (d < 0 || !std::isnan(month)) return NaN;
                // Three or more leading digits mean that the year comes first. Both orders take 1
                // off the month, since makeDay counts from 0.
                if (n >= 3)
                    year = v, month = b - 1, day = d;  // YYYY/MM/DD
                else
                    month = v - 1, day = b, year = d;  // MM/DD/YYYY
            } else if (std::isnan(day) && v >= 1 && v <= 31 && n <= 2) {
                // The first bare number of one or two digits from 1 to 31 is the day, and the next
                // one is the year: "Dec 16 98" is 16 December 1998.
                day = v;
            } else if (std::isnan(year)) {
                year = (n <= 2) ? 1900 + v : v;
            } else {
                return NaN;
            }
        } else if (ch == ' ' || ch == ',' || ch == '-' || ch == '.' || ch == '\t') {
            ++c.i;
        } else if (ch == '(') {
            while (!c.done() && c.peek() != ')') ++c.i;
            c.take(')');
        } else {
            return NaN;
        }
    }
    if (std::isnan(year) || std::isnan(month) || std::isnan(day)) return NaN;
    if (pm >= 0) {
        if (hours < 1 || hours > 12) return NaN;
        // On the 12-hour clock 12 counts as 0: 12 AM gives 0 and 12 PM gives 12.
        hours = std::fmod(hours, 12) + (pm ? 12 : 0);
    }
    if (hours > 24 || minutes > 59 || seconds > 59 || month > 11 || month < 0) return NaN;
    const double local = makeDate(makeDay(year, month, day), makeTime(hours, minutes, seconds, 0));
    // Without a zone in the text the fields are local time. A named zone, even one with offset 0,
    // bypasses the process's time zone.
    if (std::isnan(offset)) return timeClip(utcOf(local));
    return timeClip(local - offset * 60000);
}

}  // namespace

double Date::localOffsetAt(double utcTime) {
    if (!std::isfinite(utcTime)) return 0;
    // Rounds down, so a time before 1970 with a fraction falls in the second that contains it.
    // Non-finite values have to be turned away first because they cannot be converted to time_t.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(utcTime / 1000));
    std::tm tm{};
    if (!localtime_r(&seconds, &tm)) return 0;
    return static_cast<double>(tm.tm_gmtoff) * 1000;
}

Date::Date() {
    using namespace std::chrono;
    time_ = static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Date::Date(double timeValue) : time_(timeClip(timeValue)) {}

// The range check comes last, after the shift to UTC, so the limit applies to the stored value and
// not to the local one. NaN in an argument reaches timeClip unchanged.
Date::Date(double year, double month, double day, double hours, double minutes, double seconds, double ms)
    : time_(timeClip(utcOf(makeDate(makeDay(fullYear(year), month, day), makeTime(hours, minutes, seconds, ms))))) {}

Date::Date(std::string_view text) : time_(parse(text)) {}

double Date::UTC(double year, double month, double day, double hours, double minutes, double seconds, double ms) {
    return timeClip(makeDate(makeDay(fullYear(year), month, day), makeTime(hours, minutes, seconds, ms)));
}

double Date::parse(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Four digits and a hyphen at the start select the ISO reader, and its NaN is final: the free
    // forms are not tried afterwards.
    if (text.size() >= 10 && std::isdigit(static_cast<unsigned char>(text[0])) && text[4] == '-') return parseIso(text);
    return parseFree(text);
}

bool Date::valid() const { return !std::isnan(time_); }

double Date::setTime(double timeValue) { return time_ = timeClip(timeValue); }

// Generates a getter that checks for NaN before fieldsOf, whose year search and integer casts need
// a finite time. `convert` selects local time or UTC.
#define AERIS_DATE_GETTER(name, field, convert) \
    double Date::name() const {                 \
        if (!valid()) return NaN;               \
        return fieldsOf(convert(time_)).field;  \
    }
#define AERIS_LOCAL(t) localTime(t)
#define AERIS_UTC(t) (t)
AERIS_DATE_GETTER(getFullYear, year, AERIS_LOCAL)
AERIS_DATE_GETTER(getMonth, month, AERIS_LOCAL)
AERIS_DATE_GETTER(getDate, day, AERIS_LOCAL)
AERIS_DATE_GETTER(getDay, weekDay, AERIS_LOCAL)
AERIS_DATE_GETTER(getHours, hours, AERIS_LOCAL)
AERIS_DATE_GETTER(getMinutes, minutes, AERIS_LOCAL)
AERIS_DATE_GETTER(getSeconds, seconds, AERIS_LOCAL)
AERIS_DATE_GETTER(getMilliseconds, ms, AERIS_LOCAL)
AERIS_DATE_GETTER(getUTCFullYear, year, AERIS_UTC)
AERIS_DATE_GETTER(getUTCMonth, month, AERIS_UTC)
AERIS_DATE_GETTER(getUTCDate, day, AERIS_UTC)
AERIS_DATE_GETTER(getUTCDay, weekDay, AERIS_UTC)
AERIS_DATE_GETTER(getUTCHours, hours, AERIS_UTC)
AERIS_DATE_GETTER(getUTCMinutes, minutes, AERIS_UTC)
AERIS_DATE_GETTER(getUTCSeconds, seconds, AERIS_UTC)
AERIS_DATE_GETTER(getUTCMilliseconds, ms, AERIS_UTC)
#undef AERIS_DATE_GETTER
#undef AERIS_LOCAL
#undef AERIS_UTC

double Date::getTimezoneOffset() const {
    if (!valid()) return NaN;
    return (time_ - localTime(time_)) / 60000;
}

// Takes a local time assembled from fields and converts it back to UTC, so the offset is looked up
// for the new date and may differ from the old one.
double Date::setLocal(double newLocalTime) { return time_ = timeClip(utcOf(newLocalTime)); }
double Date::setUtc(double newTime) { return time_ = timeClip(newTime); }

// The setters share one shape: take the fields of the current time (local or UTC), replace
// the ones given, and make the time value again.
double Date::setFullYear(double year, Arg month, Arg day) {
    // An invalid date starts here from 0, read as 1 January 1970, 00:00 in the setter's own time
    // frame.
    const double t = valid() ? localTime(time_) : 0;
    const Fields f = fieldsOf(t);
    // Month and day are kept unless given, so 29 February moved to 2025 carries to 1 March.
    return setLocal(makeDate(makeDay(year, arg(month, f.month), arg(day, f.day)), timeWithinDay(t)));
}
double Date::setUTCFullYear(double year, Arg month, Arg day) {
    const double t = valid() ? time_ : 0;
    const Fields f = fieldsOf(t);
    return setUtc(makeDate(makeDay(year, arg(month, f.month), arg(day, f.day)), timeWithinDay(t)));
}

// Defines a local and a UTC setter from one body expression, which is expanded where `t` and `f`
// are in scope and must use those names. The invalid case returns before anything is stored.
#define AERIS_DATE_SETTERS(local, utc, body) \
    double Date::local {                     \
        if (!valid()) return NaN;            \
        const double t = localTime(time_);   \
        const Fields f = fieldsOf(t);        \
        return setLocal(body);               \
    }                                        \
    double Date::utc {                       \
        if (!valid()) return NaN;            \
        const double t = time_;              \
        const Fields f = fieldsOf(t);        \
        return setUtc(body);                 \
    }
// The kept day can overflow the new month: setMonth(1) on 31 January 2026 asks for 31 February and
// gives 3 March.
AERIS_DATE_SETTERS(setMonth(double month, Arg day), setUTCMonth(double month, Arg day),
                   makeDate(makeDay(f.year, month, arg(day, f.day)), timeWithinDay(t)))
AERIS_DATE_SETTERS(setDate(double day), setUTCDate(double day),
                   makeDate(makeDay(f.year, f.month, day), timeWithinDay(t)))
AERIS_DATE_SETTERS(setHours(double hours, Arg minutes, Arg seconds, Arg ms),
                   setUTCHours(double hours, Arg minutes, Arg seconds, Arg ms),
                   makeDate(dayOf(t), makeTime(hours, arg(minutes, f.minutes), arg(seconds, f.seconds), arg(ms, f.ms))))
AERIS_DATE_SETTERS(setMinutes(double minutes, Arg seconds, Arg ms), setUTCMinutes(double minutes, Arg seconds, Arg ms),
                   makeDate(dayOf(t), makeTime(f.hours, minutes, arg(seconds, f.seconds), arg(ms, f.ms))))
AERIS_DATE_SETTERS(setSeconds(double seconds, Arg ms), setUTCSeconds(double seconds, Arg ms),
                   makeDate(dayOf(t), makeTime(f.hours, f.minutes, seconds, arg(ms, f.ms))))
AERIS_DATE_SETTERS(setMilliseconds(double ms), setUTCMilliseconds(double ms),
                   makeDate(dayOf(t), makeTime(f.hours, f.minutes, f.seconds, ms)))
#undef AERIS_DATE_SETTERS

std::string Date::toString() const {
    if (!valid()) return "Invalid Date";
    const Fields f = fieldsOf(localTime(time_));
    // parseFree reads this layout back, with the offset before the year. Milliseconds are not
    // written, so they are lost on the way through text.
    return dayMonth(f) + " " + clockText(f) + " " + offsetText(localOffsetAt(time_)) + " " + integerText(f.year);
}

std::string Date::toDateString() const {
    if (!valid()) return "Invalid Date";
    const Fields f = fieldsOf(localTime(time_));
    return dayMonth(f) + " " + integerText(f.year);
}

std::string Date::toTimeString() const {
    if (!valid()) return "Invalid Date";
    return clockText(fieldsOf(localTime(time_))) + " " + offsetText(localOffsetAt(time_));
}

std::string Date::toUTCString() const {
    if (!valid()) return "Invalid Date";
    const Fields f = fieldsOf(time_);
    return dayMonth(f) + " " + clockText(f) + " " + integerText(f.year) + " UTC";
}

}  // namespace aeris

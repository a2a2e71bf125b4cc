#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aeris/core/Object.h"

namespace aeris {

// The runtime's Date: one time value, milliseconds since 1970-01-01 UTC, read and written
// either in UTC or in local time (the process's time zone, TZ). The arithmetic is the
// script language's: months count from 0, fields out of range carry into the next
// (setMonth(12) is January of the next year), anything not finite or beyond ±8.64e15 ms
// makes the date invalid (NaN; getters answer NaN, toString "Invalid Date"). A local time
// that a clock change skips or repeats is read with the offset in force before the change.
class Date {
public:
    using Arg = std::optional<double>;

    // Now, from the system's wall clock.
    Date();
    // A time value (clipped: not finite or out of range gives an invalid date).
    explicit Date(double timeValue);
    // Local fields; a year from 0 to 99 means 1900 + year.
    Date(double year, double month, double day = 1, double hours = 0, double minutes = 0, double seconds = 0,
         double ms = 0);
    // What parse() reads.
    explicit Date(std::string_view text);

    // The time value of UTC fields (with the same year rule as the constructor).
    static double UTC(double year, double month, double day = 1, double hours = 0, double minutes = 0,
                      double seconds = 0, double ms = 0);
    // Reads the default text forms (toString, toUTCString, toDateString), HTTP dates
    // ("Wed, 16 Dec 2026 01:47:23 GMT" and the asctime form), "MM/DD/YYYY [hh:mm[:ss]]",
    // "YYYY/MM/DD", "Dec 16 2026", "16 Dec 2026" with optional time, AM/PM and a zone
    // ("GMT", "UTC", "Z", "+0100", "GMT-05:00"), and ISO 8601 ("2026-12-16" is UTC, a
    // time without offset is local). NaN for anything else. Without a zone, local time.
    static double parse(std::string_view text);

    bool valid() const;
    double getTime() const { return time_; }
    double valueOf() const { return time_; }
    double setTime(double timeValue);

    double getFullYear() const;
    double getMonth() const;
    double getDate() const;
    double getDay() const;
    double getHours() const;
    double getMinutes() const;
    double getSeconds() const;
    double getMilliseconds() const;
    double getUTCFullYear() const;
    double getUTCMonth() const;
    double getUTCDate() const;
    double getUTCDay() const;
    double getUTCHours() const;
    double getUTCMinutes() const;
    double getUTCSeconds() const;
    double getUTCMilliseconds() const;
    // Minutes to add to local time to get UTC (-60 for UTC+1).
    double getTimezoneOffset() const;

    // Each setter returns the new time value. An invalid date stays invalid, except for
    // setFullYear/setUTCFullYear, which start from +0.
    double setFullYear(double year, Arg month = {}, Arg day = {});
    double setMonth(double month, Arg day = {});
    double setDate(double day);
    double setHours(double hours, Arg minutes = {}, Arg seconds = {}, Arg ms = {});
    double setMinutes(double minutes, Arg seconds = {}, Arg ms = {});
    double setSeconds(double seconds, Arg ms = {});
    double setMilliseconds(double ms);
    double setUTCFullYear(double year, Arg month = {}, Arg day = {});
    double setUTCMonth(double month, Arg day = {});
    double setUTCDate(double day);
    double setUTCHours(double hours, Arg minutes = {}, Arg seconds = {}, Arg ms = {});
    double setUTCMinutes(double minutes, Arg seconds = {}, Arg ms = {});
    double setUTCSeconds(double seconds, Arg ms = {});
    double setUTCMilliseconds(double ms);

    // "Wed Dec 16 02:47:23 GMT+0100 2026" (local time with its offset).
    std::string toString() const;
    // "Wed Dec 16 2026".
    std::string toDateString() const;
    // "02:47:23 GMT+0100".
    std::string toTimeString() const;
    // "Wed Dec 16 01:47:23 2026 UTC".
    std::string toUTCString() const;

    // The offset of local time from UTC at a UTC time value, in milliseconds.
    static double localOffsetAt(double utcTime);

private:
    double setLocal(double newLocalTime);
    double setUtc(double newTime);

    double time_;
};

// A Date held by a Value, as data read from a stream gives it.
class DateObject final : public Object {
public:
    explicit DateObject(const Date& d) : date(d) {}
    Date date;
    std::string className() const override { return "Date"; }
    std::string toString() const override { return date.toString(); }
};

}  // namespace aeris

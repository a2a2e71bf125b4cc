/*
 * Checks Date in both directions, from calendar fields to milliseconds since 1970 and back, under
 * chosen time zones, and the texts it writes and reads. Tests that depend on local time first
 * create a TimeZone, which changes the environment of the whole process until it goes out of
 * scope, so it must exist before any Date converts local fields. Expected instants are written as
 * UTC seconds and scaled by SECOND. Months count from 0 throughout, so 11 is December, and NaN
 * stands for an invalid date.
 */
#include "aeris/core/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <optional>

#include "support/VirtualScreen.h"

namespace aeris {
namespace {

// POSIX zone rules, so the tests need no zone database.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
// In these rules a positive offset lies west of Greenwich, so EST5 is UTC-5 and IST-5:30 is
// UTC+5:30. M3.2.0 means the second Sunday of March. A rule without a second name, like the next
// one, has no summer time.
constexpr const char* NEW_YORK = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* KOLKATA = "IST-5:30";

// Sets TZ for one test and puts the process's zone back afterwards.
class TimeZone {
public:
    // The C library may keep using the zone it read earlier, so tzset must follow the change of
    // TZ.
    explicit TimeZone(const char* rule) {
        env_.emplace();
        env_->set("TZ", rule);
        tzset();
    }
    ~TimeZone() {
        // The guard is dropped by hand because members are destroyed only after the destructor
        // body. Without this, tzset below would still read the test's rule and leave it in force
        // for later tests.
        env_.reset();
        tzset();
    }

private:
    std::optional<lumora::test::EnvGuard> env_;
};

constexpr double SECOND = 1000;

TEST(DateTest, LocalFieldsFollowTheZoneAndItsClockChanges) {
    struct Case {
        const char* zone;
        double year, month, day, hours, minutes;
        double utcSeconds;  // computed from the zone's rules
        // UTC minus local time, so zones east of Greenwich are negative: -60 for Berlin in winter.
        double offsetMinutes;
        double localHours;  // as read back
    };
    // For the spring row, 02:30 at winter's +1 is 01:30 UTC, which on the summer clock reads
    // 03:30, hence hours 2 but localHours 3. For the autumn row, the first 02:30 is still at +2,
    // which is 00:30 UTC.
    const Case cases[] = {
        {BERLIN, 2026, 11, 16, 2, 47, 1797385620, -60, 2},
        {BERLIN, 2026, 6, 1, 6, 0, 1782878400, -120, 6},
        // 02:30 on the spring change does not exist: read with winter's offset, so 03:30.
        {BERLIN, 2026, 2, 29, 2, 30, 1774747800, -120, 3},
        // 02:30 on the autumn change happens twice: the first (summer) one.
        {BERLIN, 2026, 9, 25, 2, 30, 1792888200, -120, 2},
        {NEW_YORK, 2026, 6, 1, 0, 0, 1782878400, 240, 0},
        {KOLKATA, 2026, 11, 16, 7, 17, 1797385620, -330, 7},
    };
    for (const Case& c : cases) {
        // Has to come before the Date below, whose constructor turns local fields into an instant
        // using the zone in force.
        TimeZone zone(c.zone);
        const Date d(c.year, c.month, c.day, c.hours, c.minutes);
        SCOPED_TRACE(std::string(c.zone) + " " + d.toString());
        EXPECT_EQ(d.getTime(), c.utcSeconds * SECOND);
        EXPECT_EQ(d.getTimezoneOffset(), c.offsetMinutes);
        EXPECT_EQ(d.getHours(), c.localHours);
        EXPECT_EQ(d.getMinutes(), c.minutes);
        EXPECT_EQ(d.getDate(), c.day);
    }
}

TEST(DateTest, DefaultTextsCarryTheLocalOffset) {
    struct Case {
        const char* zone;
        const char* text;
        const char* date;
        const char* time;
    };
    // One instant seen from three zones; in New York it is still the evening before, so the
    // weekday and date change too.
    const Case cases[] = {
        {BERLIN, "Wed Dec 16 02:47:23 GMT+0100 2026", "Wed Dec 16 2026", "02:47:23 GMT+0100"},
        {NEW_YORK, "Tue Dec 15 20:47:23 GMT-0500 2026", "Tue Dec 15 2026", "20:47:23 GMT-0500"},
        {KOLKATA, "Wed Dec 16 07:17:23 GMT+0530 2026", "Wed Dec 16 2026", "07:17:23 GMT+0530"},
    };
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        const Date d(1797385643 * SECOND);
        EXPECT_EQ(d.toString(), c.text);
        EXPECT_EQ(d.toDateString(), c.date);
        EXPECT_EQ(d.toTimeString(), c.time);
        EXPECT_EQ(d.toUTCString(), "Wed Dec 16 01:47:23 2026 UTC");
        // The instant is a whole number of seconds, and the text has no milliseconds, so nothing
        // is lost on the way back.
        EXPECT_EQ(Date::parse(d.toString()), d.getTime());
    }
    TimeZone zone(BERLIN);
    EXPECT_EQ(Date(2026, 0, 5).toString(), "Mon Jan 5 00:00:00 GMT+0100 2026");
}

TEST(DateTest, SettersCarryOutOfRangeFields) {
    TimeZone zone(BERLIN);
    Date d(2026, 11, 16, 2, 47, 23);
    d.setMonth(12);  // January of the next year
    EXPECT_EQ(d.getFullYear(), 2027);
    EXPECT_EQ(d.getMonth(), 0);
    d.setDate(0);  // the last day of the month before
    EXPECT_EQ(d.getMonth(), 11);
    EXPECT_EQ(d.getDate(), 31);
    // Starting from 31 December 2026, 25 hours reach 01:00 on 1 January, 61 minutes make 02:01, 61
    // seconds make 02:02:01, and 1001 ms make 02:02:02.001.
    d.setHours(25, 61, 61, 1001);  // two hours into the next day, then the overflow
    EXPECT_EQ(d.getFullYear(), 2027);
    EXPECT_EQ(d.getDate(), 1);
    EXPECT_EQ(d.getHours(), 2);
    EXPECT_EQ(d.getMinutes(), 2);
    EXPECT_EQ(d.getSeconds(), 2);
    EXPECT_EQ(d.getMilliseconds(), 1);

    // The listing code's pattern: a date, then a time of day on it.
    Date listed;
    listed.setFullYear(2024, 1, 29);
    listed.setHours(13, 5, 0);
    // The first 28 characters end after the offset and leave out the year.
    EXPECT_EQ(listed.toString().substr(0, 28), "Thu Feb 29 13:05:00 GMT+0100");
    listed.setFullYear(2025);  // 29 February 2025 is 1 March
    EXPECT_EQ(listed.getMonth(), 2);
    EXPECT_EQ(listed.getDate(), 1);

    Date utc(0.0);
    utc.setUTCHours(48);
    EXPECT_EQ(utc.getUTCDate(), 3);
    // The time of day was midnight after the 48 hours, and changing only the date keeps it, so the
    // result is exactly one day before 1970.
    utc.setUTCFullYear(1969, 11, 31);
    EXPECT_EQ(utc.getTime(), -86400000 + 0.0);
}

TEST(DateTest, InvalidDatesAndLimits) {
    TimeZone zone(BERLIN);
    const double nan = std::nan("");
    Date d(nan);
    EXPECT_FALSE(d.valid());
    EXPECT_TRUE(std::isnan(d.getFullYear()));
    EXPECT_EQ(d.toString(), "Invalid Date");
    EXPECT_TRUE(std::isnan(d.setHours(3)));
    // setFullYear starts an invalid date from +0 local time.
    d.setFullYear(2026);
    // In Berlin the instant 0 is 01:00 local time, so hour 0 below shows that the start is local
    // midnight and not the epoch itself.
    EXPECT_EQ(d.getMonth(), 0);
    EXPECT_EQ(d.getDate(), 1);
    EXPECT_EQ(d.getHours(), 0);

    // The limit itself is valid and one millisecond more is not. Both numbers are below 2^53, so
    // the +1 is not lost to rounding.
    EXPECT_TRUE(Date(8.64e15).valid());
    EXPECT_FALSE(Date(8.64e15 + 1).valid());
    EXPECT_FALSE(Date(INFINITY).valid());
    // Fractions of a millisecond are cut towards zero; rounding down would give -2 for -1.9.
    EXPECT_EQ(Date(1.9).getTime(), 1);
    EXPECT_EQ(Date(-1.9).getTime(), -1);
    Date big(8.64e15);
    EXPECT_TRUE(std::isnan(big.setMilliseconds(1)));
    EXPECT_TRUE(std::isnan(Date(2026, nan, 1).getTime()));
}

TEST(DateTest, UtcFieldsAndTheTwoDigitYear) {
    EXPECT_EQ(Date::UTC(1969, 11, 31, 23, 59, 59, 999), -1);
    // Year 95 is read as 1995. A negative year, as in the -1 check further down, is taken
    // literally.
    EXPECT_EQ(Date::UTC(95, 11, 17, 3, 24), 819170640 * SECOND);
    EXPECT_EQ(Date::UTC(2024, 1, 29), 1709164800 * SECOND);
    EXPECT_EQ(Date::UTC(2023, 13, 29), 1709164800 * SECOND);  // month 13 of 2023
    const Date d(-1.0);
    EXPECT_EQ(d.getUTCFullYear(), 1969);
    EXPECT_EQ(d.getUTCDay(), 3);  // a Wednesday
    EXPECT_EQ(d.getUTCMilliseconds(), 999);
    EXPECT_EQ(Date(Date::UTC(-1, 0, 1)).getUTCFullYear(), -1);
    EXPECT_EQ(Date(Date::UTC(2000, 1, 29)).getUTCDay(), 2);
}

TEST(DateTest, ParsesTheFormsTheApplicationReads) {
    TimeZone zone(BERLIN);
    struct Case {
        const char* text;
        double expected;  // NaN: refused
    };
    const double local = Date(2026, 11, 16, 2, 47, 23).getTime();
    const double midnight = Date(2026, 11, 16).getTime();
    const double nan = std::nan("");
    // Texts without a zone are read as local time, with one exception: the ISO form with a date
    // only is midnight UTC. Berlin is an hour ahead, so "2026-12-16" and "2026/12/16" are
    // different instants. Fields out of range are refused here, although the constructor and
    // setters carry them over.
    const Case cases[] = {
        {"Wed, 16 Dec 2026 01:47:23 GMT", 1797385643 * SECOND},  // HTTP date
        {"Wednesday, 16-Dec-2026 01:47:23 GMT", 1797385643 * SECOND},
        {"Wed Dec 16 02:47:23 2026", local},  // asctime: local without a zone
        {"Wed Dec 16 02:47:23 GMT+0100 2026", 1797385643 * SECOND},
        {"Wed Dec 16 01:47:23 2026 UTC", 1797385643 * SECOND},
        {"Tue Dec 15 20:47:23 GMT-05:00 2026", 1797385643 * SECOND},
        {"12/16/2026", midnight},
        {"12/16/2026 02:47:23", local},
        {"2026/12/16", midnight},
        {"Dec 16 2026", midnight},
        {"16 Dec 2026 2:47:23 AM", local},
        {"Dec 16, 2026 2:47:23 PM", local + 12 * 3600 * SECOND},
        {"2026-12-16", Date::UTC(2026, 11, 16)},
        {"2026-12-16T02:47:23", local},
        {"2026-12-16T01:47:23Z", 1797385643 * SECOND},
        {"2026-12-16T01:47:23.5Z", 1797385643 * SECOND + 500},
        {"2026-12-16T03:47:23+02:00", 1797385643 * SECOND},
        {"  Dec 16 2026  ", midnight},
        {"", nan},
        {"yesterday", nan},
        {"Dec 2026", nan},
        {"13/45/2026", nan},
        {"2026-13-01", nan},
        {"2026-12-16T25:00", nan},
        {"Dec 16 2026 13:00 PM", nan},
        {"Dec 16 2026 Jan", nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double got = Date::parse(c.text);
        // NaN equals nothing, so the refused texts need a check of their own.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace aeris

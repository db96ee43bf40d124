/*
 * Pins down how dates are held as a count of days from 1899-12-30, with the time of day as a
 * fraction, and how that number converts to calendar fields, Unix seconds, ISO 8601 text and
 * pattern-formatted text. Many tests go out and back and compare with the start. Where fractions
 * are compared loosely, the tolerance is 1e-9 day, about 0.09 ms, so an error of one millisecond
 * still fails. Expected texts depend on separators and time zones, so the formatting tests pass
 * their own settings and the local-time tests set a zone first.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/exception.h"

namespace {

// Rows fill this by position, so the order matters: n is the minute, because m is already the
// month.
struct Fields {
    int y, m, d, h, n, s, ms;
};

TEST(DateTimeEncodeTest, KnownSerialNumbers) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    // 2000-01-01 is day 36526, and 31 days of January plus 28 of February make 36585; the leap day
    // of a century year divisible by 400 has to exist.
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    // Before 1899-12-30 the time of day still counts forward from midnight.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
}

TEST(DateTimeEncodeTest, InvalidFieldsRaise) {
    // Each row breaks a single field and leaves the others valid. Together they fix the limits:
    // years 1 to 9999, no February 29 in 2023, no hour 24, and no second 60.
    const Fields bad[] = {{2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
                          {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0},
                          {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000}};
    for (const auto& f : bad)
        EXPECT_THROW(EncodeDateTime(f.y, f.m, f.d, f.h, f.n, f.s, f.ms), EConvertError) << f.y << "-" << f.m;
    int y, m, d;
    // Decoding has limits too: NaN is no date, and 1e9 days lie far beyond the year 9999.
    EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
    EXPECT_THROW(DecodeDate(1e9, y, m, d), EConvertError);
}

TEST(DateTimeEncodeTest, DecodeReturnsTheEncodedFields) {
    // Covers both ends of the year range, day zero, and days before it, where the number is
    // negative and the time of day runs the other way.
    const Fields cases[] = {{2026, 12, 15, 10, 24, 57, 123}, {1899, 12, 30, 0, 0, 0, 0},
                            {1899, 12, 29, 6, 0, 0, 0},      {1850, 7, 4, 23, 59, 59, 999},
                            {2000, 2, 29, 12, 0, 0, 1},      {1, 1, 1, 0, 0, 0, 0},
                            {9999, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        Fields got{};
        DecodeDateTime(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), got.y, got.m, got.d, got.h, got.n,
                       got.s, got.ms);
        // Compares all seven fields exactly, so a millisecond lost to floating-point rounding
        // fails the row.
        EXPECT_EQ(std::tie(got.y, got.m, got.d, got.h, got.n, got.s, got.ms),
                  std::tie(c.y, c.m, c.d, c.h, c.n, c.s, c.ms))
            << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTimeEncodeTest, DecodeRoundsToTheMillisecondAcrossMidnight) {
    int y, m, d, h, n, s, ms;
    // 1e-10 day is about 9 microseconds. Rounding to the millisecond reaches midnight, and the
    // carry must go on into the day: the answer is January 1 at 0:00, not December 31 at 24:00.
    DecodeDateTime(EncodeDate(2024, 1, 1) - 1e-10, y, m, d, h, n, s, ms);  // a hair before midnight
    EXPECT_EQ(std::tie(y, m, d, h, n, s, ms), std::make_tuple(2024, 1, 1, 0, 0, 0, 0));
    // Days are numbered from Sunday as 1, hence Monday 2 and Saturday 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
    EXPECT_EQ(DayOfWeek(0), 7);                       // 1899-12-30 was a Saturday
}

TEST(DateTimeUnixTest, SecondsBothWays) {
    EXPECT_EQ(UnixToDateTime(0), UnixDateDelta);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2021, 1, 1, 0, 0, 0, 0)), 1609459200);
    // 43200 seconds are half a day, which moves midnight to noon.
    EXPECT_EQ(UnixToDateTime(1609459200 + 43200), EncodeDateTime(2021, 1, 1, 12, 0, 0, 0));
    // Before 1899-12-30 the serial form is not linear; the conversion still counts seconds.
    TDateTime old = UnixToDateTime(-2209248000 + 6 * 3600);  // 1899-12-29 06:00 UTC
    // Dividing the seconds by 86400 and adding the offset of 25569 days would give -0.75. The
    // serial form wants day -1 with a quarter day counted away from zero, so -1.25.
    EXPECT_EQ(old, -1.25);
    EXPECT_EQ(DateTimeToUnix(old), -2209248000 + 6 * 3600);
}

TEST(DateTimeISO8601Test, WritesUTCWithMilliseconds) {
    EXPECT_EQ(DateToISO8601(EncodeDateTime(2026, 12, 15, 10, 24, 57, 0)), "2026-12-15T10:24:57.000Z");
    // Each field is padded with zeros, the milliseconds to three digits, and the Z marks UTC, the
    // default here.
    EXPECT_EQ(DateToISO8601(EncodeDateTime(1999, 1, 2, 3, 4, 5, 67)), "1999-01-02T03:04:05.067Z");
    EXPECT_EQ(DateToISO8601(0), "1899-12-30T00:00:00.000Z");
}

TEST(DateTimeISO8601Test, ReadsTheCommonForms) {
    struct Case {
        const char* text;
        // The expected moment in UTC, after the offset in the text is taken off: 10:24 at +02:00
        // is 8:24, 01:00 at -0130 is 2:30, and 01:00 at +05 falls on the previous day and here in
        // the previous year.
        Fields utc;
    };
    const Case cases[] = {
        {"2026-12-15T10:24:57.000Z", {2026, 12, 15, 10, 24, 57, 0}},
        {"2026-12-15T10:24:57.5Z", {2026, 12, 15, 10, 24, 57, 500}},
        {"2026-12-15T10:24:57.123456Z", {2026, 12, 15, 10, 24, 57, 123}},
        {"2026-12-15T10:24:57", {2026, 12, 15, 10, 24, 57, 0}},  // no zone: UTC
        {"2026-12-15", {2026, 12, 15, 0, 0, 0, 0}},
        {"2026-12-15T10:24", {2026, 12, 15, 10, 24, 0, 0}},
        {"2026-12-15 10:24:57Z", {2026, 12, 15, 10, 24, 57, 0}},
        {"2026-12-15T10:24:57+02:00", {2026, 12, 15, 8, 24, 57, 0}},
        {"2026-12-15T01:00:00-0130", {2026, 12, 15, 2, 30, 0, 0}},
        {"2026-01-01T01:00:00+05", {2025, 12, 31, 20, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TDateTime expected = EncodeDateTime(c.utc.y, c.utc.m, c.utc.d, c.utc.h, c.utc.n, c.utc.s, c.utc.ms);
        // The tolerance also shows that digits past the millisecond are dropped: keeping the extra
        // 0.456 ms of .123456 would be off by about 5e-9 day.
        EXPECT_NEAR(ISO8601ToDate(c.text), expected, 1e-9) << c.text;
    }
}

TEST(DateTimeISO8601Test, RejectsBadText) {
    // Besides impossible dates and times, the reader must refuse incomplete forms: a year alone, a
    // T with no time after it, and a decimal point with no digits.
    for (const char* text :
         {"", "2026", "2026-13-01", "2026-02-30", "2026-12-15T25:00", "2026-12-15T10:24:57x", "2026-12-15T",
          "26-12-15", "2026-12-15T10:24:57.Z", "2026/12/15", "2026-12-15T10:61"}) {
        TDateTime out = 5;
        // Both entry points get the same text: one reports failure by its result, the other by
        // raising.
        EXPECT_FALSE(TryISO8601ToDate(text, out)) << text;
        EXPECT_THROW(ISO8601ToDate(text), EConvertError) << text;
    }
}

TEST(DateTimeISO8601Test, RoundTripsThroughText) {
    // The odd milliseconds, 1 and 8, would be missed if the text lost them, and 1850 takes the
    // negative side of the day count through the same path.
    for (TDateTime d :
         {EncodeDateTime(2026, 12, 15, 10, 24, 57, 1), EncodeDateTime(1850, 3, 4, 5, 6, 7, 8), TDateTime(0)})
        EXPECT_NEAR(ISO8601ToDate(DateToISO8601(d)), d, 1e-9);
}

// Local conversions are checked in a fixed zone so that the test means the same everywhere.
class LocalZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, since an empty value and no value are different
        // states to restore.
        hadTz_ = tz != nullptr;
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        if (tz) oldTz_ = tz;
        // In this POSIX form the sign is reversed: -1 means one hour ahead of UTC. Summer time
        // runs from the last Sunday in March to the last Sunday in October. With the rules in the
        // string, no zone database is needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library take up the changed variable; the same call is needed after
        // restoring it.
        tzset();
    }
    // The environment belongs to the whole process, so a zone left behind would change the tests
    // that run afterwards.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(LocalZoneTest, LocalTimeCarriesItsOffset) {
    TDateTime winterLocal = EncodeDateTime(2026, 12, 15, 11, 24, 57, 0);
    // Passing false treats the value as local time and writes its offset: one hour in December,
    // two in July.
    EXPECT_EQ(DateToISO8601(winterLocal, false), "2026-12-15T11:24:57.000+01:00");
    TDateTime summerLocal = EncodeDateTime(2026, 7, 1, 12, 0, 0, 0);
    EXPECT_EQ(DateToISO8601(summerLocal, false), "2026-07-01T12:00:00.000+02:00");
    EXPECT_NEAR(LocalToUTC(summerLocal), EncodeDateTime(2026, 7, 1, 10, 0, 0, 0), 1e-9);
    EXPECT_NEAR(UTCToLocal(EncodeDateTime(2026, 7, 1, 10, 0, 0, 0)), summerLocal, 1e-9);
    EXPECT_NEAR(ISO8601ToDate("2026-12-15T10:24:57Z", false), winterLocal, 1e-9);
    // The text says 12:00 at +02:00; read with the default, it comes back as 10:00 UTC.
    EXPECT_NEAR(ISO8601ToDate(DateToISO8601(summerLocal, false)), EncodeDateTime(2026, 7, 1, 10, 0, 0, 0),
                1e-9);
}

TEST(DateTimeClockTest, NowIsCloseToNowUTCAndToTheSystemClock) {
    TDateTime utc = NowUTC();
    // Five seconds of slack cover the time between the two clock readings.
    EXPECT_LT(std::fabs(DateTimeToUnix(utc) - static_cast<double>(std::time(nullptr))), 5);
    EXPECT_LT(std::fabs(Now() - utc), 1.0);  // within a day: zones are at most 14 hours away
}

struct FormatCase {
    const char* pattern;
    const char* text;
};

TEST(FormatDateTimeTest, EnUSPatternsAndFields) {
    TFormatSettings fs;  // the en-US values built in
    // Chosen to tell similar fields apart: month, day, minute and second have one digit, which
    // exposes padding, the afternoon hour separates the 12-hour from the 24-hour clock, and 45 ms
    // separates z from zzz.
    TDateTime afternoon = EncodeDateTime(2026, 3, 7, 14, 5, 9, 45);
    // The meaning of m depends on its place: month in dd/mm/yy, minutes after an hour field.
    // Quoted pieces are copied without their quotes, so 'o''clock' is two pieces and gives oclock.
    // A letter that is no field, like x, is copied as it stands.
    const FormatCase cases[] = {
        {"M/d/yyyy h:mm:ss AMPM.zzz", "3/7/2026 2:05:09 PM.045"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-07 14:05:09.045"},
        {"dd/mm/yy", "07/03/26"},
        {"ddd dddd mmm mmmm", "Sat Saturday Mar March"},
        {"h:mm am/pm", "2:05 pm"},
        {"h:mm AM/PM", "2:05 PM"},
        {"h a/p", "2 p"},
        {"hh:mm", "14:05"},  // m after h is minutes
        {"\"at\" h 'o''clock'", "at 14 oclock"},
        {"z", "45"},
        {"c", "3/7/2026 2:05:09 PM"},
        {"ddddd", "3/7/2026"},
        {"tt", "2:05:09 PM"},
        {"t", "2:05 PM"},
        {"dddddd", "Saturday, March 7, 2026"},
        {"x-y", "x-26"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, afternoon, fs), c.text) << c.pattern;
}

TEST(FormatDateTimeTest, TwelveHourClockEdges) {
    TFormatSettings fs;
    // Hour 0 is written as 12 AM and hour 12 as 12 PM; a plain remainder by 12 would print 0 for
    // both.
    EXPECT_EQ(FormatDateTime("h:mm AMPM", EncodeTime(0, 30, 0, 0), fs), "12:30 AM");
    EXPECT_EQ(FormatDateTime("h:mm AMPM", EncodeTime(12, 0, 0, 0), fs), "12:00 PM");
    EXPECT_EQ(FormatDateTime("h:mm AMPM", EncodeTime(23, 59, 0, 0), fs), "11:59 PM");
    // The clock is 12-hour only when the am/pm field follows before the next hour field.
    EXPECT_EQ(FormatDateTime("hh AMPM hh", EncodeTime(13, 0, 0, 0), fs), "01 PM 13");
}

TEST(FormatDateTimeTest, SeparatorsAndAmPmTextsComeFromTheSettings) {
    TFormatSettings fs;
    fs.DateSeparator = '.';
    fs.TimeSeparator = '-';
    fs.TimeAMString = "vorm.";
    fs.TimePMString = "nachm.";
    TDateTime d = EncodeDateTime(2026, 12, 15, 9, 8, 7, 6);
    // The slash and colon in a pattern stand for the separators in the settings, so they come out
    // as a dot and a dash. Of the two dots in "vorm..006", the first ends the AM text and the
    // second is the literal one before zzz.
    EXPECT_EQ(FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat + ".zzz", d, fs),
              "12.15.2026 9-08-07 vorm..006");
}

TEST(FormatDateTimeTest, DateTimeToStrOmitsMidnight) {
    TFormatSettings fs;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 12, 15), fs), "12/15/2026");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 12, 15, 10, 24, 57, 0), fs), "12/15/2026 10:24:57 AM");
    // Day zero at midnight is still a date and prints as one, not as an empty text.
    EXPECT_EQ(DateTimeToStr(0, fs), "12/30/1899");
    EXPECT_EQ(DateToStr(EncodeDateTime(2026, 12, 15, 10, 0, 0, 0), fs), "12/15/2026");
    EXPECT_EQ(TimeToStr(EncodeTime(22, 1, 2, 0), fs), "10:01:02 PM");
}

TEST(StrToDateTimeTest, ReadsWhatTheFormattersWrite) {
    TFormatSettings fs;
    // No value has milliseconds, because the long time format writes whole seconds and they could
    // not come back. One second past midnight and exact noon test the AM and PM handling on the
    // way in.
    for (TDateTime d :
         {EncodeDateTime(2026, 12, 15, 10, 24, 57, 0), EncodeDateTime(2026, 1, 2, 0, 0, 1, 0),
          EncodeDateTime(1999, 6, 30, 12, 0, 0, 0), EncodeDateTime(2000, 2, 29, 23, 59, 59, 0)}) {
        EXPECT_NEAR(StrToDateTime(DateTimeToStr(d, fs), fs), d, 1e-9) << DateTimeToStr(d, fs);
        // The date alone must match to the bit, as whole days are exact in a double; the time part
        // gets the tolerance.
        EXPECT_EQ(StrToDate(DateToStr(d, fs), fs), std::trunc(d.Value));
        EXPECT_NEAR(StrToTime(TimeToStr(d, fs), fs), d - std::trunc(d.Value), 1e-9);
    }
}

TEST(StrToDateTimeTest, FieldOrderFollowsTheShortDatePattern) {
    TFormatSettings fs;
    // Pattern and separator are changed together: the pattern gives the order of day, month and
    // year, the separator the character expected between them.
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.DateSeparator = '.';
    EXPECT_EQ(StrToDate("15.12.2026", fs), EncodeDate(2026, 12, 15));
    fs.ShortDateFormat = "yyyy-MM-dd";
    fs.DateSeparator = '-';
    EXPECT_EQ(StrToDate("2026-12-15", fs), EncodeDate(2026, 12, 15));
}

TEST(StrToDateTimeTest, TimesWithAndWithoutAmPm) {
    TFormatSettings fs;
    // The marker is accepted in either case, 12 AM becomes hour 0, a fraction of .5 means 500 ms,
    // and a lone number is taken as the hour.
    const std::pair<const char*, TDateTime> cases[] = {
        {"13:45", EncodeTime(13, 45, 0, 0)},     {"1:45 PM", EncodeTime(13, 45, 0, 0)},
        {"12:00 AM", EncodeTime(0, 0, 0, 0)},    {"12:30:15 pm", EncodeTime(12, 30, 15, 0)},
        {"7:08:09.5", EncodeTime(7, 8, 9, 500)}, {"7", EncodeTime(7, 0, 0, 0)},
    };
    for (const auto& [text, value] : cases) EXPECT_NEAR(StrToTime(text, fs), value, 1e-9) << text;
    // An hour of 13 is valid alone but not beside PM, and a fourth part has no field to go to.
    for (const char* bad : {"", "25:00", "13:00 PM", "1:60", "abc", "1:2:3:4"}) {
        TDateTime out;
        EXPECT_FALSE(TryStrToTime(bad, out, fs)) << bad;
    }
    EXPECT_THROW(StrToDate("13/45/2026"), EConvertError);
    // Text left over after a valid date is an error, not ignored.
    EXPECT_THROW(StrToDateTime("12/15/2026 x"), EConvertError);
}

TEST(StrToDateTimeTest, TwoDigitYearsUseTheCenturyWindow) {
    TFormatSettings fs;
    int thisYear, m, d;
    DecodeDate(Now(), thisYear, m, d);
    int y2, unused;
    // Built from the current year so that the test does not age: in 2026 this is "1/1/27", read as
    // 2027.
    DecodeDate(StrToDate("1/1/" + std::to_string((thisYear + 1) % 100), fs), y2, unused, unused);
    EXPECT_EQ(y2, thisYear + 1);
    // The other side of the window: in 2026 the text is "1/1/66". It could mean 1966, 60 years
    // back, but must be read as 2066, 40 years ahead.
    DecodeDate(StrToDate("1/1/" + std::to_string((thisYear - 60 + 100) % 100), fs), y2, unused, unused);
    EXPECT_EQ(y2, thisYear + 40);
}

}  // namespace

// Date-times as days since 1899-12-30 held in a double: the whole part counts days, the fraction is
// the time of day. Before 1899-12-30 the whole part is negative and the fraction still counts
// forward from midnight (-1.25 is 1899-12-29 06:00). Conversions to and from text follow the
// process-wide format settings unless settings are passed in.
#pragma once

#include <cstdint>
#include <string>

#include "core/format_settings.h"

struct TDateTime {
    double Value = 0;
    constexpr TDateTime() = default;
    constexpr TDateTime(double v) : Value(v) {}
    constexpr operator double() const { return Value; }
};
struct TDate : TDateTime {
    using TDateTime::TDateTime;
};
struct TTime : TDateTime {
    using TDateTime::TDateTime;
};

// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixDateDelta = 25569.0;
constexpr double MSecsPerDay = 86400000.0;

// Local time and coordinated universal time, to the millisecond.
TDateTime Now();
TDateTime NowUTC();

// Encoding raises EConvertError for fields out of range (years 1 to 9999, hours 0 to 23 ...).
TDateTime EncodeDate(int y, int m, int d);
TDateTime EncodeTime(int h, int n, int s, int ms);
TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms);
bool TryEncodeDate(int y, int m, int d, TDateTime& out);
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out);
// Decoding rounds to the millisecond; raises EConvertError for values outside years 1 to 9999.
void DecodeDateTime(TDateTime dt, int& y, int& m, int& d, int& h, int& n, int& s, int& ms);
void DecodeDate(TDateTime dt, int& y, int& m, int& d);
void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms);
// 1 (Sunday) to 7 (Saturday).
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int y);
int DaysInMonth(int y, int m);

// Converts between local time and UTC with the time-zone rules in force on that date.
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);

// "2026-12-15T10:24:57.000Z" for a UTC value; a local value is written in local time with its
// offset: "2026-12-15T11:24:57.000+01:00".
std::string DateToISO8601(TDateTime d, bool inputIsUTC = true);
// Reads "yyyy-mm-dd" optionally followed by "T" (or a blank) and "hh:mm", ":ss", a fraction of any
// length, and "Z" or an offset "+hh:mm", "+hhmm", "+hh". Text without a zone is taken as UTC.
// The result is UTC, or local time when returnUTC is false. EConvertError on bad text.
TDateTime ISO8601ToDate(const std::string& s, bool returnUTC = true);
bool TryISO8601ToDate(const std::string& s, TDateTime& out, bool returnUTC = true);

// Formats with the usual pattern letters (case-insensitive): d dd ddd dddd ddddd dddddd, m mm mmm
// mmmm (minutes right after h), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm (which make
// h a 12-hour clock), "/" and ":" for the separators, quoted literals; anything else is copied.
std::string FormatDateTime(const std::string& pattern, TDateTime d);
std::string FormatDateTime(const std::string& pattern, TDateTime d, const TFormatSettings& fs);
// Short date, then " " and the long time unless the time of day is exactly midnight.
std::string DateTimeToStr(TDateTime d);
std::string DateTimeToStr(TDateTime d, const TFormatSettings& fs);
std::string DateToStr(TDateTime d);
std::string DateToStr(TDateTime d, const TFormatSettings& fs);
std::string TimeToStr(TDateTime d);
std::string TimeToStr(TDateTime d, const TFormatSettings& fs);

// Read dates in the field order of the short date pattern (numbers separated by the date
// separator; a missing year is this year; two-digit years use the century window) and times as
// h[:n[:s[.z]]] with an optional AM/PM text. EConvertError on bad text.
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& fs);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDate(const std::string& s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& out, const TFormatSettings& fs);

TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime d);

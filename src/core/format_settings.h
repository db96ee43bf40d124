// Process-wide number and date-time format settings, with the en-US values built in, and the
// conversions between numbers and text that follow them. The settings may be read and changed from
// several threads; the two number separators have lock-free accessors because the JSON writer and
// reader consult them on every number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Month names indexed 0 (January) to 11, day names 0 (Sunday) to 6.
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // Two-digit years read by StrToDate fall into the 100 years that end this many years from now.
    int TwoDigitYearCenturyWindow = 50;
};

// A copy of the process-wide settings, taken under their lock.
TFormatSettings FormatSettings();
void SetFormatSettings(const TFormatSettings& s);

char DecimalSeparator();
void SetDecimalSeparator(char c);
char ThousandSeparator();
void SetThousandSeparator(char c);

// The general float form: the shortest text of at most 15 significant digits. Fixed notation when
// the rounded magnitude is at least 0.00001 and has at most 15 digits before the point, otherwise
// scientific with an upper-case E and a sign only for negative exponents: 2.5, 3, 0.1, 1E20,
// 1.5E-7, -0.25, 0. Not-a-number and infinities give "NAN", "INF" and "-INF".
std::string FloatToStr(double v);
std::string FloatToStr(double v, char decimalSeparator);
// Allocation-free form of FloatToStr: writes into buf, which holds at least 32 bytes, and returns
// the end of the text (no terminating NUL is written).
char* FloatToStrBuf(double v, char decimalSeparator, char* buf);

// Text to float with the process-wide decimal separator: optional blanks around, an optional sign,
// digits with at most one separator, an optional exponent (E or e); "INF", "-INF" and "NAN" too.
// A thousands separator is not accepted. Underflow gives 0; overflow is an error.
double StrToFloat(const std::string& s);
bool TryStrToFloat(const std::string& s, double& out);
double StrToFloat(const std::string& s, char decimalSeparator);
bool TryStrToFloat(const std::string& s, double& out, char decimalSeparator);

std::string IntToStr(int64_t v);
// Decimal (or "$"/"0x" hexadecimal) 64-bit integer with optional leading blanks and sign.
int64_t StrToInt64(const std::string& s);
bool TryStrToInt64(const std::string& s, int64_t& out);
int StrToInt(const std::string& s);
bool TryStrToInt(const std::string& s, int& out);

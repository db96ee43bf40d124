#include "core/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/exception.h"

namespace {

constexpr int64_t MSecsPerDayInt = 86400000;
// Serial numbers of 0001-01-01 and of the day after 9999-12-31.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTimeExclusive = 2958466.0;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A serial date-time counts days with a negative whole part before 1899-12-30 but a forward time of
// day; the linear form is a plain count of days so that arithmetic works across that point.
double ToLinear(double v) {
    if (v >= 0) return v;
    double whole = std::trunc(v);
    return whole + std::fabs(v - whole);
}

double FromLinear(double x) {
    if (x >= 0) return x;
    double day = std::floor(x);
    double frac = x - day;
    return frac == 0 ? day : day - frac;
}

// Whole days and milliseconds of the day, rounded to the millisecond.
void Split(double v, int64_t& days, int64_t& msOfDay) {
    if (!std::isfinite(v) || v <= MinDateTime - 1 || v >= MaxDateTimeExclusive)
        throw EConvertError("Invalid argument to date decode: " + FloatToStr(v, '.'));
    double whole = std::trunc(v);
    days = static_cast<int64_t>(whole);
    msOfDay = std::llround(std::fabs(v - whole) * MSecsPerDay);
    if (msOfDay >= MSecsPerDayInt) {
        msOfDay -= MSecsPerDayInt;
        days += v < 0 ? -1 : 1;
    }
}

TDateTime FromUnixMilliseconds(int64_t ms) {
    return FromLinear(UnixDateDelta + static_cast<double>(ms) / MSecsPerDay);
}

TDateTime FromTm(const std::tm& tm, int ms) {
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// Seconds east of UTC that local time has at the UTC instant given as Unix seconds.
long LocalOffsetAt(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

}  // namespace

// ---- encoding ------------------------------------------------------------------------------------

bool IsLeapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& out) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    out = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) +
          UnixDateDelta;
    return true;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
    out = (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int y, int m, int d) {
    TDateTime r;
    if (!TryEncodeDate(y, m, d, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    TDateTime r;
    if (!TryEncodeTime(h, n, s, ms, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    double date = EncodeDate(y, m, d);
    double time = EncodeTime(h, n, s, ms);
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
    int64_t days = 0, ms = 0;
    Split(dt, days, ms);
    CivilFromDays(days - static_cast<int64_t>(UnixDateDelta), y, m, d);
}

void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
    int64_t days = 0, msOfDay = 0;
    Split(dt, days, msOfDay);
    ms = static_cast<int>(msOfDay % 1000);
    s = static_cast<int>(msOfDay / 1000 % 60);
    n = static_cast<int>(msOfDay / 60000 % 60);
    h = static_cast<int>(msOfDay / 3600000);
}

void DecodeDateTime(TDateTime dt, int& y, int& m, int& d, int& h, int& n, int& s, int& ms) {
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
}

int DayOfWeek(TDateTime dt) {
    int64_t days = 0, ms = 0;
    Split(dt, days, ms);
    // 1899-12-30 was a Saturday.
    int64_t r = (days + 6) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

// ---- clocks and zones ----------------------------------------------------------------------------

TDateTime NowUTC() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return FromUnixMilliseconds(ms);
}

TDateTime Now() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromTm(tm, static_cast<int>(ms % 1000));
}

TDateTime UTCToLocal(TDateTime utc) {
    double x = ToLinear(utc);
    auto t = static_cast<std::time_t>(std::floor((x - UnixDateDelta) * 86400.0));
    return FromLinear(x + LocalOffsetAt(t) / 86400.0);
}

TDateTime LocalToUTC(TDateTime local) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(local, y, m, d, h, n, s, ms);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = n;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t t = mktime(&tm);
    return FromUnixMilliseconds(static_cast<int64_t>(t) * 1000 + ms);
}

TDateTime UnixToDateTime(int64_t seconds) {
    return FromLinear(UnixDateDelta + static_cast<double>(seconds) / 86400.0);
}

int64_t DateTimeToUnix(TDateTime d) {
    return std::llround((ToLinear(d) - UnixDateDelta) * 86400.0);
}

// ---- ISO 8601 ------------------------------------------------------------------------------------

std::string DateToISO8601(TDateTime d, bool inputIsUTC) {
    int y, m, dd, h, n, s, ms;
    DecodeDateTime(d, y, m, dd, h, n, s, ms);
    char buf[40];
    int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, dd, h, n, s, ms);
    std::string r(buf, static_cast<std::size_t>(len));
    if (inputIsUTC) return r + "Z";
    long offsetMin = std::lround((ToLinear(d) - ToLinear(LocalToUTC(d))) * 1440.0);
    char sign = offsetMin < 0 ? '-' : '+';
    offsetMin = std::labs(offsetMin);
    len = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, offsetMin / 60, offsetMin % 60);
    return r + std::string(buf, static_cast<std::size_t>(len));
}

namespace {

// Reads exactly `count` digits at pos.
bool ReadDigits(const std::string& s, std::size_t& pos, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++pos) {
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
        value = value * 10 + (s[pos] - '0');
    }
    return true;
}

bool At(const std::string& s, std::size_t pos, char c) {
    return pos < s.size() && s[pos] == c;
}

}  // namespace

bool TryISO8601ToDate(const std::string& s, TDateTime& out, bool returnUTC) {
    std::size_t p = 0;
    int y, m, d, h = 0, n = 0, sec = 0, offset = 0;
    double fraction = 0;
    if (!ReadDigits(s, p, 4, y) || !At(s, p++, '-') || !ReadDigits(s, p, 2, m) || !At(s, p++, '-') ||
        !ReadDigits(s, p, 2, d))
        return false;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) return false;
    if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
        ++p;
        if (!ReadDigits(s, p, 2, h)) return false;
        if (At(s, p, ':')) {
            ++p;
            if (!ReadDigits(s, p, 2, n)) return false;
            if (At(s, p, ':')) {
                ++p;
                if (!ReadDigits(s, p, 2, sec)) return false;
                if (At(s, p, '.') || At(s, p, ',')) {
                    ++p;
                    double scale = 0.1;
                    std::size_t start = p;
                    for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, scale /= 10)
                        fraction += (s[p] - '0') * scale;
                    if (p == start) return false;
                }
            }
        }
        if (h > 23 || n > 59 || sec > 59) return false;
        if (At(s, p, 'Z') || At(s, p, 'z')) {
            ++p;
        } else if (At(s, p, '+') || At(s, p, '-')) {
            int sign = s[p++] == '-' ? -1 : 1, oh = 0, om = 0;
            if (!ReadDigits(s, p, 2, oh)) return false;
            if (At(s, p, ':')) ++p;
            if (p < s.size() && !ReadDigits(s, p, 2, om)) return false;
            if (oh > 23 || om > 59) return false;
            offset = sign * (oh * 60 + om);
        }
    }
    if (p != s.size()) return false;
    int64_t ms = ((h * 60LL + n) * 60 + sec) * 1000 + std::llround(fraction * 1000) - offset * 60000LL;
    double utc = ToLinear(date) + static_cast<double>(ms) / MSecsPerDay;
    out = FromLinear(utc);
    if (!returnUTC) out = UTCToLocal(out);
    return true;
}

TDateTime ISO8601ToDate(const std::string& s, bool returnUTC) {
    TDateTime r;
    if (!TryISO8601ToDate(s, r, returnUTC))
        throw EConvertError("'" + s + "' is not a valid ISO8601 date-time");
    return r;
}

// ---- formatting ----------------------------------------------------------------------------------

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool StartsWithNoCase(const std::string& s, std::size_t pos, const char* word) {
    for (std::size_t i = 0; word[i]; ++i)
        if (pos + i >= s.size() || Upper(s[pos + i]) != Upper(word[i])) return false;
    return true;
}

void AppendNumber(std::string& out, int value, int width) {
    char buf[16];
    int len = std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out.append(buf, static_cast<std::size_t>(len));
}

struct DateParts {
    int y, m, d, h, n, s, ms, dow;
};

class Formatter {
  public:
    Formatter(const TFormatSettings& fs, const DateParts& parts) : fs_(fs), p_(parts) {}

    void Format(const std::string& pattern, int depth) {
        char lastToken = ' ';
        std::size_t i = 0;
        while (i < pattern.size()) {
            char c = pattern[i];
            char token = Upper(c);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            std::size_t count = 1;
            auto countRun = [&](char letter) {
                while (i + count < pattern.size() && Upper(pattern[i + count]) == letter) ++count;
            };
            switch (token) {
                case '"':
                case '\'': {
                    std::size_t end = pattern.find(c, i + 1);
                    if (end == std::string::npos) end = pattern.size();
                    out_.append(pattern, i + 1, end - i - 1);
                    i = end + 1;
                    continue;
                }
                case 'Y':
                    countRun('Y');
                    if (count <= 2)
                        AppendNumber(out_, p_.y % 100, 2);
                    else
                        AppendNumber(out_, p_.y, 4);
                    break;
                case 'M':
                    countRun('M');
                    if (count <= 2)
                        AppendNumber(out_, p_.m, static_cast<int>(count));
                    else
                        out_ += count == 3 ? fs_.ShortMonthNames[p_.m - 1] : fs_.LongMonthNames[p_.m - 1];
                    break;
                case 'D':
                    countRun('D');
                    if (count <= 2)
                        AppendNumber(out_, p_.d, static_cast<int>(count));
                    else if (count == 3)
                        out_ += fs_.ShortDayNames[p_.dow - 1];
                    else if (count == 4)
                        out_ += fs_.LongDayNames[p_.dow - 1];
                    else if (depth < 2)
                        Format(count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, depth + 1);
                    break;
                case 'H':
                    countRun('H');
                    AppendNumber(
                        out_, TwelveHourClock(pattern, i + count) ? (p_.h % 12 == 0 ? 12 : p_.h % 12) : p_.h,
                        count >= 2 ? 2 : 1);
                    break;
                case 'N':
                    countRun(Upper(c));
                    AppendNumber(out_, p_.n, count >= 2 ? 2 : 1);
                    break;
                case 'S':
                    countRun('S');
                    AppendNumber(out_, p_.s, count >= 2 ? 2 : 1);
                    break;
                case 'Z':
                    countRun('Z');
                    AppendNumber(out_, p_.ms, count >= 3 ? 3 : 1);
                    break;
                case 'T':
                    countRun('T');
                    if (depth < 2) Format(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth + 1);
                    break;
                case 'C':
                    if (depth < 2) {
                        Format(fs_.ShortDateFormat, depth + 1);
                        if (p_.h || p_.n || p_.s || p_.ms) {
                            out_ += ' ';
                            Format(fs_.LongTimeFormat, depth + 1);
                        }
                    }
                    break;
                case 'A':
                    if (StartsWithNoCase(pattern, i, "AM/PM")) {
                        out_.append(pattern, p_.h >= 12 ? i + 3 : i, 2);
                        count = 5;
                    } else if (StartsWithNoCase(pattern, i, "A/P")) {
                        out_ += pattern[p_.h >= 12 ? i + 2 : i];
                        count = 3;
                    } else if (StartsWithNoCase(pattern, i, "AMPM")) {
                        out_ += p_.h >= 12 ? fs_.TimePMString : fs_.TimeAMString;
                        count = 4;
                    } else {
                        out_ += c;
                    }
                    break;
                case '/':
                    out_ += fs_.DateSeparator;
                    break;
                case ':':
                    out_ += fs_.TimeSeparator;
                    break;
                default:
                    out_ += c;
                    break;
            }
            i += count;
        }
    }

    std::string Take() { return std::move(out_); }

  private:
    // An hour field shows a 12-hour clock when an am/pm field follows it before the next hour field.
    static bool TwelveHourClock(const std::string& pattern, std::size_t from) {
        for (std::size_t i = from; i < pattern.size(); ++i) {
            char c = pattern[i];
            if (c == '"' || c == '\'') {
                std::size_t end = pattern.find(c, i + 1);
                if (end == std::string::npos) return false;
                i = end;
            } else if (Upper(c) == 'H') {
                return false;
            } else if (Upper(c) == 'A' &&
                       (StartsWithNoCase(pattern, i, "AM/PM") || StartsWithNoCase(pattern, i, "A/P") ||
                        StartsWithNoCase(pattern, i, "AMPM"))) {
                return true;
            }
        }
        return false;
    }

    const TFormatSettings& fs_;
    const DateParts& p_;
    std::string out_;
};

}  // namespace

std::string FormatDateTime(const std::string& pattern, TDateTime d, const TFormatSettings& fs) {
    DateParts parts{};
    DecodeDateTime(d, parts.y, parts.m, parts.d, parts.h, parts.n, parts.s, parts.ms);
    parts.dow = DayOfWeek(d);
    Formatter f(fs, parts);
    f.Format(pattern.empty() ? std::string("c") : pattern, 0);
    return f.Take();
}

std::string FormatDateTime(const std::string& pattern, TDateTime d) {
    return FormatDateTime(pattern, d, FormatSettings());
}

std::string DateTimeToStr(TDateTime d, const TFormatSettings& fs) {
    return FormatDateTime("c", d, fs);
}
std::string DateTimeToStr(TDateTime d) {
    return DateTimeToStr(d, FormatSettings());
}
std::string DateToStr(TDateTime d, const TFormatSettings& fs) {
    return FormatDateTime("ddddd", d, fs);
}
std::string DateToStr(TDateTime d) {
    return DateToStr(d, FormatSettings());
}
std::string TimeToStr(TDateTime d, const TFormatSettings& fs) {
    return FormatDateTime("tt", d, fs);
}
std::string TimeToStr(TDateTime d) {
    return TimeToStr(d, FormatSettings());
}

// ---- reading dates and times ---------------------------------------------------------------------

namespace {

class Scanner {
  public:
    Scanner(const std::string& s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

    void SkipBlanks() {
        while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ') ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= s_.size();
    }
    bool Number(int& value, int& digits) {
        SkipBlanks();
        value = 0;
        digits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < 9) {
            value = value * 10 + (s_[pos_++] - '0');
            ++digits;
        }
        return digits > 0;
    }
    bool Char(char c) {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool Word(const std::string& w) {
        SkipBlanks();
        if (w.empty() || !StartsWithNoCase(s_, pos_, w.c_str())) return false;
        pos_ += w.size();
        return true;
    }

    // Date fields in the order of the short date pattern.
    bool Date(TDateTime& out) {
        enum { MDY, DMY, YMD } order = MDY;
        for (char c : fs_.ShortDateFormat) {
            char u = Upper(c);
            if (u == 'M' || u == 'D' || u == 'Y') {
                order = u == 'M' ? MDY : u == 'D' ? DMY : YMD;
                break;
            }
        }
        int n1, n2, n3 = 0, l1, l2, l3 = 0;
        if (!Number(n1, l1) || !Char(fs_.DateSeparator) || !Number(n2, l2)) return false;
        int y, m, d;
        std::size_t save = pos_;
        if (Char(fs_.DateSeparator) && Number(n3, l3)) {
            int yearDigits = 0;
            switch (order) {
                case MDY:
                    m = n1, d = n2, y = n3, yearDigits = l3;
                    break;
                case DMY:
                    d = n1, m = n2, y = n3, yearDigits = l3;
                    break;
                default:
                    y = n1, m = n2, d = n3, yearDigits = l1;
                    break;
            }
            if (y <= 99 && yearDigits <= 2) y = ExpandYear(y);
        } else {
            pos_ = save;
            int unused, cy;
            DecodeDate(::Now(), cy, unused, unused);
            y = cy;
            if (order == DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        return TryEncodeDate(y, m, d, out);
    }

    bool Time(TDateTime& out) {
        bool pm = false, am = false;
        auto ampm = [&] {
            if (Word(fs_.TimeAMString) || Word("AM") || Word("A"))
                am = true;
            else if (Word(fs_.TimePMString) || Word("PM") || Word("P"))
                pm = true;
        };
        ampm();
        int h, n = 0, sec = 0, ms = 0, len;
        if (!Number(h, len)) return false;
        if (Char(fs_.TimeSeparator)) {
            if (!Number(n, len)) return false;
            if (Char(fs_.TimeSeparator)) {
                if (!Number(sec, len)) return false;
                if (Char(fs_.DecimalSeparator) || Char('.')) {
                    if (!Number(ms, len) || len > 3) return false;
                    for (; len < 3; ++len) ms *= 10;
                }
            }
        }
        if (!am && !pm) ampm();
        if (am || pm) {
            if (h < 1 || h > 12) return false;
            h = h % 12 + (pm ? 12 : 0);
        }
        return TryEncodeTime(h, n, sec, ms, out);
    }

  private:
    int ExpandYear(int y) const {
        int cy, unused;
        DecodeDate(::Now(), cy, unused, unused);
        cy -= fs_.TwoDigitYearCenturyWindow;
        y += cy / 100 * 100;
        if (fs_.TwoDigitYearCenturyWindow > 0 && y < cy) y += 100;
        return y;
    }

    const std::string& s_;
    const TFormatSettings& fs_;
    std::size_t pos_ = 0;
};

[[noreturn]] void BadDateTime(const std::string& s, const char* what) {
    throw EConvertError("'" + s + "' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    return sc.Date(out) && sc.AtEnd();
}

bool TryStrToTime(const std::string& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    return sc.Time(out) && sc.AtEnd();
}

bool TryStrToDateTime(const std::string& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    TDateTime date, time;
    if (!sc.Date(date)) {
        // A time alone is a time on day 0.
        Scanner timeOnly(s, fs);
        if (!timeOnly.Time(time) || !timeOnly.AtEnd()) return false;
        out = time;
        return true;
    }
    if (!sc.AtEnd() && (!sc.Time(time) || !sc.AtEnd())) return false;
    out = date < 0 ? date - time : date + time;
    return true;
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToDate(s, r, fs)) BadDateTime(s, "date");
    return r;
}
TDateTime StrToDate(const std::string& s) {
    return StrToDate(s, FormatSettings());
}

TDateTime StrToTime(const std::string& s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToTime(s, r, fs)) BadDateTime(s, "time");
    return r;
}
TDateTime StrToTime(const std::string& s) {
    return StrToTime(s, FormatSettings());
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs) {
    TDateTime r;
    if (!TryStrToDateTime(s, r, fs)) BadDateTime(s, "date and time");
    return r;
}
TDateTime StrToDateTime(const std::string& s) {
    return StrToDateTime(s, FormatSettings());
}

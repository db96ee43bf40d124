#include "json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>

#include "core/format_settings.h"
#include "json/json_log.h"
#include "json/json_number.h"
#include "json/json_text.h"

using kjson_text::IsDelimiter;

namespace {

// The rest of a stream, from its current position to its end.
std::string ReadRest(std::istream& in) {
    std::string data;
    std::streambuf* buf = in.rdbuf();
    if (buf == nullptr) return data;
    const auto here = buf->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here != std::streampos(-1)) {
        const auto end = buf->pubseekoff(0, std::ios::end, std::ios::in);
        buf->pubseekpos(here, std::ios::in);
        if (end != std::streampos(-1) && end > here) {
            data.resize(static_cast<std::size_t>(end - here));
            data.resize(
                static_cast<std::size_t>(buf->sgetn(data.data(), static_cast<std::streamsize>(data.size()))));
        }
    }
    // Streams that cannot tell their size (and any rest past it) are read in chunks.
    char chunk[1 << 14];
    for (std::streamsize got; (got = buf->sgetn(chunk, sizeof chunk)) > 0;)
        data.append(chunk, static_cast<std::size_t>(got));
    return data;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number may have at most this many characters; a longer one is scanned whole but every typed
// read refuses it.
constexpr std::size_t kMaxNumberLength = 254;

// Refuses the text of a pending jstNumber when it is too long to be converted.
void CheckNumberLength(std::string_view number) {
    if (number.size() > kMaxNumberLength) throw KJSONReader::ENumberTooLong();
}

// Where the text starts: after a UTF-8 byte-order mark, when there is one.
std::size_t TextStart(const char* data, std::size_t size) {
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// The accumulated (negative) value stops fitting 64 bits past this before one more digit.
constexpr int64_t kMinIncomplete = std::numeric_limits<int64_t>::min() / 10;

}  // namespace

// ---- KJSONStreamReader ----------------------------------------------------------------------------

KJSONStreamReader::KJSONStreamReader(std::istream& aStream)
    : FOwned(ReadRest(aStream)),
      FBegin(FOwned.data()),
      FSize(FOwned.size()),
      FPos(TextStart(FBegin, FSize)) {}

KJSONStreamReader::KJSONStreamReader(std::string text)
    : FOwned(std::move(text)), FBegin(FOwned.data()), FSize(FOwned.size()), FPos(TextStart(FBegin, FSize)) {}

KJSONStreamReader::KJSONStreamReader(KJSONBorrowedText text)
    : FBegin(text.Text.data()), FSize(text.Text.size()), FPos(TextStart(FBegin, FSize)) {}

KJSONStreamReader::KJSONStreamReader(KJSONMappedFile file)
    : FMapped(std::move(file)),
      FBegin(FMapped->Text().data()),
      FSize(FMapped->Text().size()),
      FPos(TextStart(FBegin, FSize)) {}

void KJSONStreamReader::Backup(char /*c*/) {
    if (FPos > 0) --FPos;
}

void KJSONStreamReader::MoveNext(std::size_t count) {
    FPos = count < FSize - FPos ? FPos + count : FSize;
}

// ---- KJSONReader ----------------------------------------------------------------------------------

const KJSONToken KJSONReader::kTokenOf[14] = {
    jstoEOF,  // jstNone never reaches the mapping: a peek replaces it
    jstoBeginObject, jstoEndObject, jstoBeginArray, jstoEndArray, jstoBoolean, jstoBoolean, jstoNull,
    jstoText,        jstoText,      jstoName,       jstoNumber,   jstoNumber,  jstoEOF,
};

KJSONReader::EInvalidStateException::EInvalidStateException(KJSONState aState)
    : Exception("Invalid Json parser state. Expected state: " + std::to_string(static_cast<int>(aState)) +
                " "),
      FExpected(aState) {}

KJSONReader::KJSONReader(std::istream& AStream) : FReader(AStream) {
    FStack[0] = jscEmptyDocument;
    FStackSize = 1;
}

KJSONReader::KJSONReader(std::string text) : FReader(std::move(text)) {
    FStack[0] = jscEmptyDocument;
    FStackSize = 1;
}

KJSONReader::KJSONReader(KJSONBorrowedText text) : FReader(text) {
    FStack[0] = jscEmptyDocument;
    FStackSize = 1;
}

KJSONReader::KJSONReader(KJSONMappedFile file) : FReader(std::move(file)) {
    FStack[0] = jscEmptyDocument;
    FStackSize = 1;
}

void KJSONReader::PushScope(KJSONScope scope) {
    if (FStackSize >= kJSONMaxDepth) {
        // Nesting too deep ends the document like a syntax error: the opening bracket is no longer
        // pending, and every later read fails the same way.
        FPeeked = jstNone;
        FSyntaxError = std::make_exception_ptr(ETooManyDepthLevels());
        std::rethrow_exception(FSyntaxError);
    }
    FStack[FStackSize++] = scope;
}

KJSONState KJSONReader::PeekKeyword() {
    const char* d = FReader.Data();
    const std::size_t n = FReader.Size();
    const std::size_t pos = FReader.Position();
    const char* word;
    KJSONState state;
    switch (pos < n ? d[pos] : '\0') {
        case 't':
        case 'T':
            word = "true";
            state = jstTrue;
            break;
        case 'f':
        case 'F':
            word = "false";
            state = jstFalse;
            break;
        case 'n':
        case 'N':
            word = "null";
            state = jstNull;
            break;
        default:
            return jstNone;
    }
    const std::size_t length = std::strlen(word);
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= n) throw KJSONStreamReader::EEndOfInputReached();
        // The words hold lower-case letters only, so setting bit 5 folds exactly their upper case.
        if ((d[pos + i] | 0x20) != word[i]) throw EExpectedValue();
    }
    if (pos + length < n && !IsDelimiter(d[pos + length])) throw EExpectedValue();
    FReader.SetPosition(pos + length);
    return state;
}

[[gnu::always_inline]] inline KJSONState KJSONReader::PeekNumber() {
    // The scan runs phase by phase (sign, integer digits, fraction, exponent) instead of character
    // by character; every error comes out as the character-wise scan would raise it, and data that
    // ends inside the number fails as cut short. A number of any length is scanned whole: one
    // longer than kMaxNumberLength is pending as jstNumber, which the typed reads refuse.
    const char* const d = FReader.Data();
    const char* const end = d + FReader.Size();
    const char* const start = d + FReader.Position();
    const char* p = start;
    if (p == end || (*p != '-' && !IsDigit(*p))) return jstNone;
    const bool negative = *p == '-';
    if (negative) ++p;
    const auto checkRun = [&] {
        if (p == end) throw KJSONStreamReader::EEndOfInputReached();
    };

    const char* const digits = p;
    uint64_t significand = 0;
    p = kjson_text::TakeDigitRun(d, p, end, significand);
    const char* const digitsEnd = p;
    if (digitsEnd - digits > 1 && *digits == '0') throw EExpectedValue();  // a digit after a leading 0
    checkRun();
    if (digitsEnd == digits) throw EExpectedValue();  // a minus sign alone
    KJSONNumberState last = jnstDigit;
    std::ptrdiff_t fractionLength = 0;
    int exponentValue = 0;
    if (*p == '.') {
        ++p;
        const char* const fraction = p;
        p = kjson_text::TakeDigitRun(d, p, end, significand);
        fractionLength = p - fraction;
        checkRun();
        if (p == fraction) throw EExpectedValue();
        last = jnstFraction;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        checkRun();
        const bool negativeExponent = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
            checkRun();
        }
        const char* const exponent = p;
        uint64_t e = 0;
        p = kjson_text::TakeDigits(p, end, e);
        checkRun();
        if (p == exponent) throw EExpectedValue();
        // Past six digits the exponent is far out of range whatever the digits; its value no longer
        // matters (it may have wrapped around), only that it is large.
        exponentValue = p - exponent > 6 ? 1000000 : static_cast<int>(e);
        if (negativeExponent) exponentValue = -exponentValue;
        last = jnstExpDigit;
    }
    if (!IsDelimiter(*p)) throw EExpectedValue();  // the terminator stays for the next token
    const std::size_t length = static_cast<std::size_t>(p - start);

    if (last == jnstDigit) {
        // The value is accumulated as a negative number so that the most negative 64-bit value
        // fits; 18 digits always fit.
        int64_t value = 0;
        bool fits = true;
        if (digitsEnd - digits <= 18) {
            value = -static_cast<int64_t>(significand);
        } else {
            for (const char* q = digits; q != digitsEnd && fits; ++q) {
                const int digit = *q - '0';
                if (value < kMinIncomplete || (value == kMinIncomplete && digit > 8))
                    fits = false;
                else
                    value = value * 10 - digit;
            }
        }
        if (fits && (value != std::numeric_limits<int64_t>::min() || negative)) {
            FPeekedInt64 = negative ? value : -value;
            FPeekedNegativeZero = negative && value == 0;
            FReader.SetPosition(FReader.Position() + length);
            return jstInt64;
        }
    }
    // Up to 19 digits give the value's significand at once, for ReadDouble.
    FPeekedDigitsFit = (digitsEnd - digits) + fractionLength <= 19;
    FPeekedSignificand = significand;
    FPeekedExponent = exponentValue - static_cast<int>(fractionLength);
    FPeekedNegative = negative;
    FPeekedNumber = std::string_view(start, length);
    FReader.SetPosition(FReader.Position() + length);
    return jstNumber;
}

[[gnu::always_inline]] inline KJSONState KJSONReader::ScanToken() {
    // The scan runs on a local pointer; the position is stored where the token ends, or where
    // the error was found.
    const char* const d = FReader.Data();
    const char* const end = d + FReader.Size();
    const char* p = d + FReader.Position();
    // Skips whitespace and consumes one character; the zero character at the end of the data.
    const auto next = [&]() -> char {
        p = kjson_text::SkipWhitespace(p, end);
        return p == end ? '\0' : *p++;
    };
    const auto token = [&](KJSONState state) {
        FReader.SetPosition(static_cast<std::size_t>(p - d));
        return FPeeked = state;
    };
    const KJSONScope top = FStack[FStackSize - 1];
    switch (top) {
        case jscEmptyArray:
            FStack[FStackSize - 1] = jscNonEmptyArray;
            break;
        case jscNonEmptyArray: {
            const char c = next();
            if (c == ']') return token(jstEndArray);
            if (c != ',') FailAt(p, EUnterminatedArray());
            break;
        }
        case jscEmptyObject:
        case jscNonEmptyObject: {
            FStack[FStackSize - 1] = jscDanglingName;
            if (top == jscNonEmptyObject) {
                const char c = next();
                if (c == '}') return token(jstEndObject);
                if (c != ',') FailAt(p, EUnterminatedObject());
            }
            const char c = next();
            if (c == '"') return token(jstDoubleQuotedName);
            if (c == '}' && top == jscEmptyObject) return token(jstEndObject);
            FailAt(p, ENameExpected());
        }
        case jscDanglingName:
            FStack[FStackSize - 1] = jscNonEmptyObject;
            if (next() != ':') FailAt(p, EColonExpected());
            break;
        case jscEmptyDocument:
            FStack[FStackSize - 1] = jscNonEmptyDocument;
            break;
        case jscNonEmptyDocument:
            // Looks without moving: only whitespace may follow the root.
            if (kjson_text::SkipWhitespace(p, end) == end) return FPeeked = jstEOF;
            throw EMultipleRootNotAllowed();
    }

    // The value, classified by its first character.
    p = kjson_text::SkipWhitespace(p, end);
    const char c = p == end ? '\0' : *p;
    switch (c) {
        case '"':
            if (FStackSize == 1) FailAt(p, EObjectOrArrayExpected());
            ++p;
            return token(jstDoubleQuoted);
        case '[':
            ++p;
            return token(jstBeginArray);
        case '{':
            ++p;
            return token(jstBeginObject);
        case ']':
            if (top != jscEmptyArray) FailAt(p, EExpectedValue());
            ++p;
            return token(jstEndArray);
        default:
            break;
    }
    FReader.SetPosition(static_cast<std::size_t>(p - d));
    if (FStackSize == 1) throw EObjectOrArrayExpected();
    // A keyword, else a number; no character starts both.
    const KJSONState result = c == '-' || IsDigit(c) ? PeekNumber() : PeekKeyword();
    if (result == jstNone) throw EExpectedValue();
    return FPeeked = result;
}

// ScanToken and PeekNumber are forced inline here, so that a token costs one call.
KJSONState KJSONReader::DoPeek() {
    if (FSyntaxError) std::rethrow_exception(FSyntaxError);
    try {
        return ScanToken();
    } catch (...) {
        FSyntaxError = std::current_exception();
        throw;
    }
}

bool KJSONReader::HasNext() {
    const KJSONState p = PeekState();
    return p != jstEndObject && p != jstEndArray;
}

void KJSONReader::ReadBeginObject() {
    if (PeekState() != jstBeginObject) throw EInvalidStateException(jstBeginObject);
    PushScope(jscEmptyObject);
    const std::string_view deferred =
        FNameTracking == TNameTracking::All ? std::string_view(fDeferredName) : FLastName;
    if (FNameTracking == TNameTracking::None) {
        // the names are left as they are
    } else if (!deferred.empty()) {
        fFullName += '.';
        fFullName += deferred;
    } else if (!fObjName.empty()) {
        fFullName.assign("root.").append(fObjName);
    } else {
        kjson_text::SetRoot(fFullName);
    }
    FPeeked = jstNone;
}

void KJSONReader::ReadEndObject() {
    if (PeekState() != jstEndObject) throw EInvalidStateException(jstEndObject);
    PopScope();
    if (FNameTracking != TNameTracking::None) ChopFullName();
    if (FNameTracking == TNameTracking::All)
        fDeferredName.clear();
    else
        FLastName = {};
    FPeeked = jstNone;
}

void KJSONReader::ReadBeginArrayChecked() {
    if (PeekState() != jstBeginArray) throw EInvalidStateException(jstBeginArray);
    PushScope(jscEmptyArray);
    FPeeked = jstNone;
}

void KJSONReader::ReadEndArrayChecked() {
    if (PeekState() != jstEndArray) throw EInvalidStateException(jstEndArray);
    PopScope();
    FPeeked = jstNone;
}

std::string_view KJSONReader::ScanRaw(bool& hasEscape) {
    const char* d = FReader.Data();
    const char* end = d + FReader.Size();
    const char* b = d + FReader.Position();
    const char* e = kjson_text::ScanQuoted(b, end, hasEscape);
    FReader.SetPosition(static_cast<std::size_t>(e - d) + (e != end ? 1 : 0));
    return {b, static_cast<std::size_t>(e - b)};
}

void KJSONReader::ReadName(std::string& out) {
    out.assign(ReadNameView());
}

std::string_view KJSONReader::ReadNameView() {
    if (PeekState() != jstDoubleQuotedName) throw EInvalidStateException(jstDoubleQuotedName);
    bool hasEscape;
    const std::string_view name = ScanRaw(hasEscape);
    NoteName(name);
    FPeeked = jstNone;
    return name;
}

bool KJSONReader::ReadNameIf(std::string_view name) {
    // Names that ReadPlainNameIf cannot take are rare: the name is scanned twice.
    if (PeekState() != jstDoubleQuotedName || !kjson_text::EqualText(PeekNameView(), name)) return false;
    ReadNameView();
    return true;
}

bool KJSONReader::ReadPlainNameIf(std::string_view name) {
    if (PeekState() != jstDoubleQuotedName) return false;
    // The raw name ends at the first quotation mark or reverse solidus: right after these bytes
    // when they are the name's and a quotation mark follows.
    const std::size_t pos = FReader.Position();
    const std::size_t n = name.size();
    if (FReader.Size() - pos <= n) return false;
    const char* const at = FReader.Data() + pos;
    if (at[n] != '"' || !kjson_text::EqualText(std::string_view(at, n), name)) return false;
    FReader.SetPosition(pos + n + 1);
    NoteName(std::string_view(at, n));
    FPeeked = jstNone;
    return true;
}

std::string KJSONReader::ReadName() {
    std::string name;
    ReadName(name);
    return name;
}

std::string KJSONReader::PeekName() {
    return std::string(PeekNameView());
}

std::string_view KJSONReader::PeekNameView() {
    if (PeekState() != jstDoubleQuotedName) return {};
    const std::size_t saved = FReader.Position();
    bool hasEscape;
    const std::string_view name = ScanRaw(hasEscape);
    FReader.SetPosition(saved);
    return name;
}

std::string_view KJSONReader::ReadStringView(std::string& buffer) {
    if (PeekState() == jstDoubleQuoted) {
        const std::size_t start = FReader.Position();
        bool hasEscape;
        const std::string_view raw = ScanRaw(hasEscape);
        if (!hasEscape) {
            FPeeked = jstNone;
            return raw;
        }
        FReader.SetPosition(start);  // unescaped the general way
    }
    ReadString(buffer);
    return buffer;
}

void KJSONReader::ReadString(std::string& out) {
    // A bad escape leaves the string pending: the position goes back to its opening text, so that
    // SkipValue skips exactly this string.
    switch (PeekState()) {
        case jstDoubleQuoted: {
            const std::size_t start = FReader.Position();
            bool hasEscape;
            const std::string_view raw = ScanRaw(hasEscape);
            if (hasEscape) {
                try {
                    kjson_text::Unescape(raw.data(), raw.data() + raw.size(), out);
                } catch (...) {
                    FReader.SetPosition(start);
                    throw;
                }
            } else {
                out.assign(raw);
            }
            FPeeked = jstNone;
            return;
        }
        case jstBuffered:
            kjson_text::Unescape(FPeekedString.data(), FPeekedString.data() + FPeekedString.size(), out);
            FPeeked = jstNone;
            return;
        case jstInt64: {
            char buf[24];
            out.assign(buf, std::to_chars(buf, buf + sizeof buf, FPeekedInt64).ptr);
            FPeeked = jstNone;
            return;
        }
        case jstNumber:
            CheckNumberLength(FPeekedNumber);
            out.assign(FPeekedNumber);
            FPeeked = jstNone;
            return;
        default:
            throw EInvalidStateException(jstDoubleQuoted);
    }
}

std::string KJSONReader::ReadString() {
    std::string s;
    ReadString(s);
    return s;
}

bool KJSONReader::ReadBoolean() {
    switch (PeekState()) {
        case jstTrue:
            FPeeked = jstNone;
            return true;
        case jstFalse:
            FPeeked = jstNone;
            return false;
        default:
            throw EInvalidStateException(jstTrue);
    }
}

void KJSONReader::ReadNull() {
    if (PeekState() != jstNull) throw EInvalidStateException(jstNull);
    FPeeked = jstNone;
}

void KJSONReader::BufferPending() {
    if (FPeeked == jstNumber) {
        FPeekedString.assign(FPeekedNumber);
    } else if (FPeeked == jstDoubleQuoted) {
        bool hasEscape;
        FPeekedString.assign(ScanRaw(hasEscape));
    }
    FPeeked = jstBuffered;
}

int64_t KJSONReader::ReadIntegral(int64_t lo, int64_t hi) {
    switch (PeekState()) {
        case jstInt64:
            if (FPeekedInt64 < lo || FPeekedInt64 > hi) throw EInvalidStateException(jstInt64);
            FPeeked = jstNone;
            return FPeekedInt64;
        case jstNumber:
            // The scanner gives jstInt64 for every number text that is a 64-bit integer, so a
            // jstNumber text is converted as a floating value.
            CheckNumberLength(FPeekedNumber);
            BufferPending();
            break;
        case jstDoubleQuoted: {
            BufferPending();
            bool ok;
            int64_t value = 0;
            if (hi > std::numeric_limits<int32_t>::max()) {
                ok = TryStrToInt64(FPeekedString, value);
            } else {
                int v32 = 0;
                ok = TryStrToInt(FPeekedString, v32);
                value = v32;
            }
            if (ok && value >= lo && value <= hi) {
                FPeeked = jstNone;
                return value;
            }
            break;
        }
        case jstBuffered:
            break;
        default:
            throw EInvalidStateException(jstInt64);
    }
    // Buffered text: its floating value must be a whole number within range.
    const double asDouble = StrToFloat(FPeekedString, NumberSeparator());
    const bool inRange =
        asDouble >= static_cast<double>(lo) &&
        (hi == std::numeric_limits<int64_t>::max() ? asDouble < 0x1p63 : asDouble <= static_cast<double>(hi));
    if (!inRange || asDouble != std::trunc(asDouble)) throw EInvalidStateException(jstInt64);
    FPeeked = jstNone;
    return static_cast<int64_t>(asDouble);
}

int64_t KJSONReader::ReadInt64() {
    return ReadIntegral(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

int32_t KJSONReader::ReadInteger() {
    return static_cast<int32_t>(
        ReadIntegral(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

char KJSONReader::NumberSeparator() const {
    return FFixedDecimalSeparator ? FFixedDecimalSeparator : DecimalSeparator();
}

double KJSONReader::ReadDoubleChecked() {
    const char separator = NumberSeparator();
    switch (PeekState()) {
        case jstInt64:
            FPeeked = jstNone;
            return FPeekedNegativeZero ? -0.0 : static_cast<double>(FPeekedInt64);
        case jstNumber: {
            CheckNumberLength(FPeekedNumber);
            if (separator == '.') {
                double value = 0;
                if (FPeekedDigitsFit && kjson_number::DecimalToDouble(FPeekedSignificand, FPeekedExponent,
                                                                      FPeekedNegative, value)) {
                    FPeeked = jstNone;
                    return value;
                }
                if (kjson_number::ParseDecimal(FPeekedNumber.data(),
                                               FPeekedNumber.data() + FPeekedNumber.size(), value)) {
                    FPeeked = jstNone;
                    return value;
                }
                const char* end = FPeekedNumber.data() + FPeekedNumber.size();
                const auto res = std::from_chars(FPeekedNumber.data(), end, value);
                if (res.ec == std::errc() && res.ptr == end) {
                    FPeeked = jstNone;
                    return value;
                }
            }
            BufferPending();  // out of range, or another separator: the general conversion decides
            break;
        }
        case jstDoubleQuoted:
            BufferPending();
            break;
        case jstBuffered:
            break;
        default:
            throw EInvalidStateException(jstNumber);
    }
    const double value = StrToFloat(FPeekedString, separator);
    FPeeked = jstNone;
    return value;
}

void KJSONReader::SkipValue() {
    int count = 0;
    do {
        switch (PeekState()) {
            case jstBeginObject:
                PushScope(jscEmptyObject);
                ++count;
                break;
            case jstBeginArray:
                PushScope(jscEmptyArray);
                ++count;
                break;
            case jstEndObject:
            case jstEndArray:
                PopScope();
                --count;
                break;
            case jstDoubleQuoted:
            case jstDoubleQuotedName: {
                bool hasEscape;
                ScanRaw(hasEscape);
                break;
            }
            default:
                break;  // keywords and numbers were consumed by the peek
        }
        FPeeked = jstNone;
    } while (count > 0);
}

std::string KJSONReader::ChopName(const std::string& s) {
    try {
        const std::size_t last = s.rfind('.');
        if (last == std::string::npos || last == 0 || s.rfind('.', last - 1) == std::string::npos)
            return "root";
        return s.substr(0, last);
    } catch (const std::exception& e) {
        ReportJsonError("KJSONReader.ChopName", e.what());
        return {};
    }
}

void KJSONReader::ChopFullName() {
    // ChopName in place, without a new string for every closed object.
    const std::size_t last = fFullName.rfind('.');
    if (last == std::string::npos || last == 0 || fFullName.rfind('.', last - 1) == std::string::npos)
        kjson_text::SetRoot(fFullName);
    else
        fFullName.resize(last);
}

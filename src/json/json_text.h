// Character-level helpers of the JSON reader and writer: the whitespace and delimiter sets, the
// raw scan of a quoted text, unescaping into UTF-8 and escaping into 7-bit ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json_common.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kjson_text {

// Tab, line feed, form feed, carriage return and space. Vertical tab is not whitespace.
inline bool IsWhitespace(char c) {
    constexpr uint64_t kSet =
        (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t') | (1ull << '\f');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((kSet >> u) & 1) != 0;
}

// The characters that may end a keyword or a number: / \ ; # { } [ ] : , ' and the whitespace set.
struct TDelimiterTable {
    bool is[256];
    constexpr TDelimiterTable() : is() {
        for (unsigned char c :
             {'/', '\\', ';', '#', '{', '}', '[', ']', ':', ',', '\'', ' ', '\r', '\n', '\f', '\t'})
            is[c] = true;
    }
};
inline constexpr TDelimiterTable kDelimiters;
inline bool IsDelimiter(char c) {
    return kDelimiters.is[static_cast<unsigned char>(c)];
}

// The first character in [p, end) that is not whitespace, or end.
const char* SkipWhitespaceRun(const char* p, const char* end);
inline const char* SkipWhitespace(const char* p, const char* end) {
    return p == end || !IsWhitespace(*p) ? p : SkipWhitespaceRun(p, end);
}

// Scans the content of a quoted text that starts at p (just after the opening quotation mark).
// Returns the end of the content: the closing quotation mark, or end when the data runs out first.
// A reverse solidus makes the character after it part of the content, so an escaped quotation
// mark does not end the text. hasEscape tells whether any reverse solidus was seen. Inline: the
// parser calls it for every name and string, most of them short.
inline const char* ScanQuoted(const char* p, const char* end, bool& hasEscape) {
    hasEscape = false;
    for (;;) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned hit = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
            if (hit != 0) {
                p += __builtin_ctz(hit);
                break;
            }
            p += 16;
        }
#endif
        while (p != end && *p != '"' && *p != '\\') ++p;
        if (p == end || *p == '"') return p;
        // A reverse solidus takes the next character with it, whatever it is.
        hasEscape = true;
        if (end - p <= 2) return end;
        p += 2;
    }
}

// Replaces out with the unescaped form of the raw text [b, e): the short escapes \\ \/ \b \f \n \r
// \t \" and \uXXXX code units, turned into UTF-8 (a high and a low surrogate escape in a row make
// one character; a lone surrogate is kept as its own three-byte sequence). A reverse solidus as
// the last character throws Exception "Unexpected end of string"; any other bad escape throws
// Exception "Invalid code at position N" with N the 1-based position of its reverse solidus.
void Unescape(const char* b, const char* e, std::string& out);

// The room AppendEscaped needs for n input bytes: the longest text it can produce (six
// characters a byte and two quotation marks) and a margin for its sixteen-byte stores.
inline std::size_t MaxEscapedSize(std::size_t n) {
    return 6 * n + 2 + 16;
}

// True when one of the bytes of x needs an escape or is not plain text: below 32, from 128 up, a
// quotation mark or a reverse solidus.
template <class Word>
bool HasSpecial(Word x) {
    constexpr Word ones = static_cast<Word>(0x0101010101010101ull),
                   highs = static_cast<Word>(0x8080808080808080ull);
    const Word below32 = static_cast<Word>((x - ones * 0x20) & ~x);
    const Word q = x ^ static_cast<Word>(ones * '"'), b = x ^ static_cast<Word>(ones * '\\');
    const Word quote = static_cast<Word>((q - ones) & ~q), backslash = static_cast<Word>((b - ones) & ~b);
    return ((x | below32 | quote | backslash) & highs) != 0;
}

// AppendEscaped for any text; AppendEscaped itself handles short plain texts in place.
char* AppendEscapedLong(const char* s, std::size_t n, char* out);

#if defined(__SSE2__)
// The bytes of v that need an escape or are not plain text, set to all ones: below 32 or from
// 128 up (one signed compare catches both), a quotation mark or a reverse solidus.
inline __m128i SpecialBytes(__m128i v) {
    return _mm_or_si128(
        _mm_cmplt_epi8(v, _mm_set1_epi8(' ')),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
}
inline bool IsPlainBlock(__m128i v) {
    return _mm_movemask_epi8(SpecialBytes(v)) == 0;
}
#endif

// Writes [s, s + n) at out as a quoted JSON string in 7-bit ASCII and returns the end: the
// quotation mark, the reverse solidus and every control character below U+0020 become \uXXXX
// (\u0022 \u005C \u0000 ... \u001F); other characters below 128 pass unchanged; each UTF-8
// character from 128 up becomes \uXXXX (a surrogate pair above U+FFFF). Bytes that form no valid
// UTF-8 character become \uFFFD, one for each maximal ill-formed subpart (a lead byte with the
// continuation bytes that still fit it, else a single byte); a lone surrogate in its three-byte
// form counts as a character. out must have room for MaxEscapedSize(n) characters.
[[gnu::always_inline]] inline char* AppendEscaped(const char* s, std::size_t n, char* out) {
    // Most member names and short values are plain: two overlapping blocks cover them, copied in
    // place once checked.
#if defined(__SSE2__)
    if (n >= 16 && n <= 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
        if (_mm_movemask_epi8(_mm_or_si128(SpecialBytes(first), SpecialBytes(last))) == 0) {
            out[0] = '"';
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1 + n - 16), last);
            out[n + 1] = '"';
            return out + n + 2;
        }
    } else if (n >= 8) {
        if (n <= 16) {
            uint64_t first, last;
            std::memcpy(&first, s, 8);
            std::memcpy(&last, s + n - 8, 8);
            if (IsPlainBlock(_mm_set_epi64x(static_cast<int64_t>(last), static_cast<int64_t>(first)))) {
                out[0] = '"';
                std::memcpy(out + 1, &first, 8);
                std::memcpy(out + 1 + n - 8, &last, 8);
                out[n + 1] = '"';
                return out + n + 2;
            }
        }
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, s, 4);
        std::memcpy(&last, s + n - 4, 4);
        // Each word twice: zero bytes would count as control characters.
        if (IsPlainBlock(_mm_set_epi32(static_cast<int>(last), static_cast<int>(first),
                                       static_cast<int>(last), static_cast<int>(first)))) {
            out[0] = '"';
            std::memcpy(out + 1, &first, 4);
            std::memcpy(out + 1 + n - 4, &last, 4);
            out[n + 1] = '"';
            return out + n + 2;
        }
    } else {
        out[0] = '"';
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < ' ' || c >= 0x80 || c == '"' || c == '\\') return AppendEscapedLong(s, n, out);
            out[1 + i] = static_cast<char>(c);
        }
        out[n + 1] = '"';
        return out + n + 2;
    }
#else
    if (n >= 8 && n <= 16) {
        uint64_t first, last;
        std::memcpy(&first, s, 8);
        std::memcpy(&last, s + n - 8, 8);
        if (!HasSpecial(first) && !HasSpecial(last)) {
            out[0] = '"';
            std::memcpy(out + 1, &first, 8);
            std::memcpy(out + 1 + n - 8, &last, 8);
            out[n + 1] = '"';
            return out + n + 2;
        }
    }
#endif
    return AppendEscapedLong(s, n, out);
}

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal form of value at out and returns the end; out must have room for 24 characters.
inline char* AppendInt64(int64_t value, char* out) {
    uint64_t u = static_cast<uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        u = 0 - u;
    }
    // The digit count from the bit length (1233 / 4096 is just above log10 2), then the digits
    // from the right, two at a time, straight into place.
    const int approx = ((64 - __builtin_clzll(u | 1)) * 1233) >> 12;
    const int count = approx + (u >= kJsonPow10[approx] ? 1 : 0);  // 0 for 0, which takes one digit
    char* p = out + (count == 0 ? 1 : count);
    char* const end = p;
    // Four digits a step, so that each step waits on one division only; 32-bit arithmetic once
    // the rest fits.
    while (u > 0xFFFFFFFFu) {
        const auto four = static_cast<uint32_t>(u % 10000);
        u /= 10000;
        p -= 4;
        std::memcpy(p, kDigitPairs + 2 * (four / 100), 2);
        std::memcpy(p + 2, kDigitPairs + 2 * (four % 100), 2);
    }
    auto v = static_cast<uint32_t>(u);
    while (v >= 10000) {
        const uint32_t four = v % 10000;
        v /= 10000;
        p -= 4;
        std::memcpy(p, kDigitPairs + 2 * (four / 100), 2);
        std::memcpy(p + 2, kDigitPairs + 2 * (four % 100), 2);
    }
    u = v;
    if (u >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    return end;
}

// Copies n bytes; quicker than a call of memcpy for the short texts of member names.
inline void CopyText(char* dst, const char* src, std::size_t n) {
    if (n > 32) {
        std::memcpy(dst, src, n);
    } else if (n > 16) {
        char a[16], b[16];
        std::memcpy(a, src, 16);
        std::memcpy(b, src + n - 16, 16);
        std::memcpy(dst, a, 16);
        std::memcpy(dst + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Makes s "root" without the general assignment's overhead (closing objects does this often).
inline void SetRoot(std::string& s) {
    if (s.size() >= 4) {
        std::memcpy(s.data(), "root", 4);
        s.resize(4);
    } else {
        s.assign("root");
    }
}

// How many of the eight bytes of x, the first in memory first, are decimal digits before the
// first that is not. A byte is a digit exactly when its high nibble is 3 both before and after
// adding 6; a carry out of a byte that is no digit only reaches the bytes after it.
inline int LeadingDigits(uint64_t x) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull,
                       kSixes = 0x0606060606060606ull;
    const uint64_t other = ((x & kHigh) ^ kThrees) | (((x + kSixes) & kHigh) ^ kThrees);
    return other == 0 ? 8 : __builtin_ctzll(other) >> 3;
}

// The value of the eight decimal digits in x, the first in memory first.
inline uint32_t EightDigitsValue(uint64_t x) {
    x -= 0x3030303030303030ull;
    x = x * 10 + (x >> 8);  // pairs of digits in every other byte
    x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<uint32_t>(x);
}

// Skips the run of decimal digits at p and returns its end (the first other character, or end).
// m becomes m * 10^n plus the value of the n digits: exact while m's digits and these together
// are at most 19, wrapped around otherwise.
inline const char* TakeDigits(const char* p, const char* end, uint64_t& m) {
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const int n = LeadingDigits(x);
        if (n == 8) {
            m = m * 100000000 + EightDigitsValue(x);
            p += 8;
            continue;
        }
        if (n > 0) {  // the n digits moved to the end of the word, zero digits before them
            const int s = 8 * (8 - n);
            m = m * kJsonPow10[n] + EightDigitsValue((x << s) | (0x3030303030303030ull >> (64 - s)));
        }
        return p + n;
    }
    for (; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p)
        m = m * 10 + static_cast<unsigned>(*p - '0');
    return p;
}

#if defined(__SSE2__)
// Byte masks that keep the last k of sixteen bytes, for k from 0 to 16.
struct TTailMasks {
    uint8_t keep[17][16];
    constexpr TTailMasks() : keep() {
        for (int k = 0; k <= 16; ++k)
            for (int i = 16 - k; i < 16; ++i) keep[k][i] = 0xFF;
    }
};
inline constexpr TTailMasks kTailMasks;

// How many of the sixteen bytes of v, the first in memory first, are decimal digits before the
// first that is not (16 when all are).
inline int LeadingDigits16(__m128i v) {
    // After taking '0' away a digit is a byte from 0 to 9; every other byte is negative or above 9
    // as a signed byte.
    const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i other =
        _mm_or_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(9)), _mm_cmplt_epi8(x, _mm_setzero_si128()));
    return __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(other)) | 0x10000u);
}

// The value of the n decimal digits (n from 0 to 16) that end just before e, all sixteen at once;
// the sixteen bytes before e must be readable.
inline uint64_t DigitsValueBefore(const char* e, int n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 16));
    v = _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMasks.keep[n])));
    // Pairs of digits, then groups of four and of eight, each a multiply-add of neighbours.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), tens);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), tens);
    __m128i x = _mm_madd_epi16(_mm_packs_epi32(low, high), _mm_set1_epi32(0x00010064));
    x = _mm_madd_epi16(_mm_packs_epi32(x, x), _mm_set1_epi32(0x00012710));
    const auto eights = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
    return (eights & 0xFFFFFFFFu) * 100000000u + (eights >> 32);
}
#endif

// TakeDigits with a quicker way for runs of fewer than sixteen digits away from the ends of the
// data: begin is where the readable data starts.
inline const char* TakeDigitRun(const char* begin, const char* p, const char* end, uint64_t& m) {
#if defined(__SSE2__)
    if (end - p >= 16) {
        const int n = LeadingDigits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (n < 16 && p + n - begin >= 16) {
            m = m * kJsonPow10[n] + DigitsValueBefore(p + n, n);
            return p + n;
        }
    }
#else
    (void)begin;
#endif
    return TakeDigits(p, end, m);
}

// Whether a and b hold the same bytes; quicker than a call of memcmp for the short texts of names.
[[gnu::always_inline]] inline bool EqualText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    std::size_t n = a.size();
    for (; n >= 8; n -= 8, p += 8, q += 8) {
        uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y) return false;
    }
    for (; n > 0; --n)
        if (*p++ != *q++) return false;
    return true;
}

// A text whose storage is kept: assigning one no longer than any before is a plain copy.
class TReusedText {
  public:
    // Both inline: the writer calls them for every member name, where a call costs more than the copy.
    [[gnu::always_inline]] void Assign(std::string_view v) {
        if (v.size() > FBuffer.size()) FBuffer.resize(2 * v.size());
        CopyText(FBuffer.data(), v.data(), v.size());
        FLength = v.size();
    }
    [[gnu::always_inline]] bool Equals(std::string_view v) const { return EqualText(View(), v); }
    std::string_view View() const { return {FBuffer.data(), FLength}; }

  private:
    std::string FBuffer;  // its size is the capacity; the text is the first FLength characters
    std::size_t FLength = 0;
};

}  // namespace kjson_text

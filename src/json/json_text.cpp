#include "json/json_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/exception.h"
#include "json/json_common.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kjson_text {

namespace {

// Byte classes for the escaping writer: 0 passes unchanged, 1 takes a six-character escape (the
// control characters, the quotation mark and the reverse solidus), 2 starts (or breaks) a UTF-8
// sequence.
struct TEscapeClasses {
    uint8_t cls[256];
    constexpr TEscapeClasses() : cls() {
        for (int c = 0; c < 0x20; ++c) cls[c] = 1;
        for (int c = 128; c < 256; ++c) cls[c] = 2;
        cls[static_cast<unsigned char>('"')] = 1;
        cls[static_cast<unsigned char>('\\')] = 1;
    }
};
constexpr TEscapeClasses kEscape;

constexpr char kHex[] = "0123456789ABCDEF";

// "00" to "FF", two characters a byte.
struct THexPairs {
    char pair[512];
    constexpr THexPairs() : pair() {
        for (int i = 0; i < 256; ++i) {
            pair[2 * i] = kHex[i >> 4];
            pair[2 * i + 1] = kHex[i & 0xF];
        }
    }
};
constexpr THexPairs kHexPairs;

// Writes the escape \uXXXX of a 16-bit code unit and returns its end. It is put together in a
// word and stored at once, eight bytes: the two past the escape fall in the room the caller holds
// for the characters after it (see MaxEscapedSize) and are written over or left out of the text.
char* WriteUnit(char* out, uint32_t unit) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t high, low;
        std::memcpy(&high, kHexPairs.pair + 2 * ((unit >> 8) & 0xFF), 2);
        std::memcpy(&low, kHexPairs.pair + 2 * (unit & 0xFF), 2);
        const uint64_t word = static_cast<uint64_t>('\\') | static_cast<uint64_t>('u') << 8 |
                              static_cast<uint64_t>(high) << 16 | static_cast<uint64_t>(low) << 32;
        std::memcpy(out, &word, 8);
    } else {
        out[0] = '\\';
        out[1] = 'u';
        std::memcpy(out + 2, kHexPairs.pair + 2 * ((unit >> 8) & 0xFF), 2);
        std::memcpy(out + 4, kHexPairs.pair + 2 * (unit & 0xFF), 2);
    }
    return out + 6;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one UTF-8 sequence at p. Surrogate code points in their three-byte form are accepted,
// so that text holding a lone surrogate keeps it through a write and a read. Returns the length
// of the sequence, or 0 when p starts no valid sequence.
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    const unsigned char b0 = p[0];
    const std::ptrdiff_t avail = end - p;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (avail < 2 || !IsContinuation(p[1])) return 0;
        cp = (uint32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (avail < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        cp = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (avail < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) return 0;
        if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
        cp = (uint32_t(b0 & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// The length of the ill-formed sequence at p that one U+FFFD stands for: its lead byte with the
// continuation bytes that still fit the sequence the lead byte starts (the maximal subpart), or
// the byte alone when it starts no sequence or the byte after it does not fit.
int IllFormedLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char b0 = p[0];
    int need;                            // continuation bytes that the lead byte asks for
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the first of them
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    const std::ptrdiff_t avail = end - p;
    if (avail < 2 || p[1] < lo || p[1] > hi) return 1;
    int n = 2;
    while (n <= need && n < avail && IsContinuation(p[n])) ++n;
    return n;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    char buf[4];
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 2);
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 3);
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        out.append(buf, 4);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the \uXXXX escape at p, or -1 when fewer than four hexadecimal digits follow.
int32_t ReadUnit(const char* p, const char* e) {
    if (e - p < 6) return -1;
    int32_t unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

[[noreturn]] void ThrowInvalidCode(std::ptrdiff_t position) {
    throw Exception("Invalid code at position " + std::to_string(position));
}

}  // namespace

const char* SkipWhitespaceRun(const char* p, const char* end) {
    // Compact text has no whitespace and indented text mostly short runs: look at a few
    // characters before switching to sixteen at a time.
    for (int i = 0; i < 4; ++i) {
        if (p == end || !IsWhitespace(*p)) return p;
        ++p;
    }
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t'), ff = _mm_set1_epi8('\f');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ws = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, lf)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)), _mm_cmpeq_epi8(v, ff)));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
        if (other != 0) return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    while (p != end && IsWhitespace(*p)) ++p;
    return p;
}

void Unescape(const char* b, const char* e, std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(e - b));
    const char* p = b;
    while (p < e) {
        const char* bs = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(e - p)));
        if (bs == nullptr) {
            out.append(p, e);
            return;
        }
        out.append(p, bs);
        if (e - bs == 1) throw Exception("Unexpected end of string");
        p = bs + 2;
        switch (bs[1]) {
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case '"':
                out += '"';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const int32_t unit = ReadUnit(bs, e);
                if (unit < 0) ThrowInvalidCode(bs - b + 1);
                p = bs + 6;
                uint32_t cp = static_cast<uint32_t>(unit);
                if (cp >= 0xD800 && cp <= 0xDBFF && e - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const int32_t low = ReadUnit(p, e);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
                        p += 6;
                    }
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                ThrowInvalidCode(bs - b + 1);
        }
    }
}

namespace {

// Writes the character at p, which is not plain ASCII text, and moves p past it; a run of
// characters from 128 up is taken whole.
char* EscapeOne(const unsigned char*& p, const unsigned char* end, char* out) {
    switch (kEscape.cls[*p]) {
        case 0:
            *out++ = static_cast<char>(*p++);
            return out;
        case 1:
            return WriteUnit(out, *p++);
        default:
            break;
    }
    do {
        // Three-byte characters (most scripts beyond Latin) other than those after E0, which
        // may be overlong, take the short way.
        if (*p >= 0xE1 && end - p >= 3 && *p <= 0xEF && IsContinuation(p[1]) && IsContinuation(p[2])) {
            out =
                WriteUnit(out, (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
            continue;
        }
        uint32_t cp = 0;
        const int len = DecodeUtf8(p, end, cp);
        if (len == 0) {
            // Bytes that form no character become U+FFFD, which reads back as itself: a text
            // holding them changes once, on its first write, and then stays as it is.
            out = WriteUnit(out, 0xFFFD);
            p += IllFormedLength(p, end);
        } else if (cp < 0x10000) {
            out = WriteUnit(out, cp);
            p += len;
        } else {
            cp -= 0x10000;
            out = WriteUnit(out, 0xD800 + (cp >> 10));
            out = WriteUnit(out, 0xDC00 + (cp & 0x3FF));
            p += len;
        }
    } while (p < end && *p >= 0x80);
    return out;
}

}  // namespace

char* AppendEscapedLong(const char* s, std::size_t n, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* const end = p + n;
    *out++ = '"';
#if defined(__SSE2__)
    // Sixteen plain characters at a time; a block stops at the first special byte.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);  // room enough: see MaxEscapedSize
        if (hit == 0) {
            out += 16;
            p += 16;
            continue;
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctz(hit));
        out += k;
        p += k;
        out = EscapeOne(p, end, out);
    }
    if (p != end && n >= 16) {
        // The rest as the block that ends with the text. When it is plain, so are the characters
        // before p in it: they were copied one for one, and storing them again changes nothing.
        const unsigned char* const last = end - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        if (IsPlainBlock(v)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (p - last)), v);
            *(out += end - p) = '"';
            return out + 1;
        }
    }
#endif
    // Most member names and short values are plain: two overlapping words cover them.
    const std::size_t rest = static_cast<std::size_t>(end - p);
    if (rest >= 8) {
        uint64_t first, last;
        std::memcpy(&first, p, 8);
        std::memcpy(&last, end - 8, 8);
        if (!HasSpecial(first) && !HasSpecial(last)) {
            std::memcpy(out, &first, 8);
            std::memcpy(out + rest - 8, &last, 8);
            out += rest;
            p = end;
        }
    } else if (rest >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, end - 4, 4);
        if (!HasSpecial(first) && !HasSpecial(last)) {
            std::memcpy(out, &first, 4);
            std::memcpy(out + rest - 4, &last, 4);
            out += rest;
            p = end;
        }
    }
    while (p < end) {
        if (kEscape.cls[*p] == 0)
            *out++ = static_cast<char>(*p++);
        else
            out = EscapeOne(p, end, out);
    }
    *out++ = '"';
    return out;
}

}  // namespace kjson_text

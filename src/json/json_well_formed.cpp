#include "json/json_well_formed.h"

#include <cstdint>
#include <cstring>

#include "json/json_text.h"

namespace kjson_text {

namespace {

// Deeper nesting is left to the parser, which knows its own limit.
constexpr int kMaxCheckedDepth = 200;

bool IsDigitChar(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// The end of the digit run at p.
const char* SkipDigits(const char* p, const char* end) {
    while (p != end && IsDigitChar(*p)) ++p;
    return p;
}

// The end of the number at p in strict JSON form, or nullptr when there is none.
const char* SkipNumber(const char* p, const char* end) {
    if (*p == '-') ++p;
    if (p == end || !IsDigitChar(*p)) return nullptr;
    if (*p == '0')
        ++p;
    else
        p = SkipDigits(p, end);
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        p = SkipDigits(p, end);
        if (p == fraction) return nullptr;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        const char* const exponent = p;
        p = SkipDigits(p, end);
        if (p == exponent) return nullptr;
    }
    return p;
}

// The end of the keyword `word` (n characters) at p, or nullptr.
const char* SkipWord(const char* p, const char* end, const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return nullptr;
    return p + n;
}

}  // namespace

bool IsWellFormedDocument(const char* p, const char* end) {
    // inObject[d] tells whether nesting level d (1 for the root) is an object.
    bool inObject[kMaxCheckedDepth + 1];
    int depth = 0;
    bool hasEscape;
    p = SkipWhitespace(p, end);
    if (p == end || (*p != '{' && *p != '[')) return false;

value:  // p is at the first character of a value
    if (p == end) return false;
    switch (*p) {
        case '{':
        case '[': {
            if (depth == kMaxCheckedDepth) return false;
            const bool object = *p == '{';
            inObject[++depth] = object;
            p = SkipWhitespace(p + 1, end);
            if (p != end && *p == (object ? '}' : ']')) {
                --depth;
                ++p;
                goto after;
            }
            if (object) goto name;
            goto value;
        }
        case '"':
            p = ScanQuoted(p + 1, end, hasEscape);
            if (p == end) return false;
            ++p;
            goto after;
        case 't':
            p = SkipWord(p, end, "true", 4);
            break;
        case 'f':
            p = SkipWord(p, end, "false", 5);
            break;
        case 'n':
            p = SkipWord(p, end, "null", 4);
            break;
        default:
            p = SkipNumber(p, end);
            break;
    }
    if (p == nullptr) return false;
    // A keyword or a number ends at a delimiter; 'after' takes only delimiters.

after:  // p is just past a value
    p = SkipWhitespace(p, end);
    if (depth == 0) return p == end;
    if (p == end) return false;
    if (*p == ',') {
        p = SkipWhitespace(p + 1, end);
        if (inObject[depth]) goto name;
        goto value;
    }
    if (*p != (inObject[depth] ? '}' : ']')) return false;
    --depth;
    ++p;
    goto after;

name:  // p is where a member name must start
    if (p == end || *p != '"') return false;
    p = ScanQuoted(p + 1, end, hasEscape);
    if (p == end) return false;
    p = SkipWhitespace(p + 1, end);
    if (p == end || *p != ':') return false;
    p = SkipWhitespace(p + 1, end);
    goto value;
}

}  // namespace kjson_text

#include "kjson/json_minify.h"

#include "json/json_text.h"

namespace {

// The JSON whitespace set and the vertical tab: the characters that minifying has always dropped.
bool IsDropped(char c) {
    return kjson_text::IsWhitespace(c) || c == '\v';
}

}  // namespace

std::string MinifyJsonText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    // Once a literal is found without its end, no later quotation mark can close one either (the
    // scan from it would follow the same escapes to the same end), so the rest holds no literal.
    bool literals = true;
    while (p != end) {
        const char* run = p;
        while (p != end && *p != '"' && !IsDropped(*p)) ++p;
        out.append(run, p);
        if (p == end) break;
        if (*p != '"') {
            while (p != end && IsDropped(*p)) ++p;
            continue;
        }
        if (literals) {
            bool hasEscape;
            const char* close = kjson_text::ScanQuoted(p + 1, end, hasEscape);
            if (close != end) {
                out.append(p, close + 1);
                p = close + 1;
                continue;
            }
            literals = false;
        }
        out += '"';
        ++p;
    }
    return out;
}

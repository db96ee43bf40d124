/*
 * One loop serves both public functions: it copies the text up to the next backslash in one piece,
 * resolves the sequence there and moves i past it, so characters that a sequence produced are not
 * scanned again. The entry points differ only in the printed flag, which decides how \b, \f and \r
 * are treated. A refusal is an exception, so no half-resolved text is returned.
 */
#include "ajo/json_unescape.h"

#include <optional>

#include "core/text_file.h"

namespace {

// Reads the digits as one hexadecimal number, high digit first: "00e9" gives 0xE9. Another
// character gives nullopt. The length is not checked here; both calls pass four characters.
std::optional<char32_t> HexUnit(std::string_view digits) {
    char32_t unit = 0;
    for (char c : digits) {
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<char32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<char32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Lone surrogates and values past U+10FFFF have no UTF-8 form: they become U+FFFD.
void AppendCodePoint(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
}

[[noreturn]] void InvalidEscape(std::size_t index) {
    throw EJSONUnescapeError("Invalid escape at position " + std::to_string(index + 1));
}

// The printer's text (printed) takes \b, \f and \r as the characters they stand for, with \r\n one
// line break; JSONUnescape refuses \b and \f and drops \r.
std::string Unescape(std::string_view s, std::string_view lineBreak, bool printed) {
    if (s.empty()) throw EJSONUnescapeError("Empty text");
    // The size test keeps a text of a single quote from counting as both its opening and its
    // closing quote.
    const bool quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
    // Sequences must end before this index: the end of the text, or its closing quote.
    const std::size_t limit = quoted ? s.size() - 1 : s.size();
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t slash = s.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, slash - i));
        // In the quoted text "a\" the backslash is at index 2 and limit is 3, so the sequence
        // would take the closing quote and is refused as position 3.
        if (slash + 1 >= limit) InvalidEscape(slash);
        switch (s[slash + 1]) {
            case '"':
            case '/':
            case '\\':
                out += s[slash + 1];
                i = slash + 2;
                break;
            case 'n':
                out.append(lineBreak);
                i = slash + 2;
                break;
            case 'r':
                i = slash + 2;
                if (!printed) break;
                // slash + 1 is below limit, so i is at most s.size() and substr cannot throw; at
                // the very end it gives an empty view and the \r stands alone.
                if (s.substr(i, 2) == "\\n") {
                    out.append(lineBreak);
                    i += 2;
                } else {
                    out += '\r';
                }
                break;
            case 'b':
            case 'f':
                if (!printed) InvalidEscape(slash);
                out += s[slash + 1] == 'b' ? '\b' : '\f';
                i = slash + 2;
                break;
            case 't':
                out += '\t';
                i = slash + 2;
                break;
            case 'u': {
                if (slash + 5 >= limit) InvalidEscape(slash);
                const std::string_view digits = s.substr(slash + 2, 4);
                const std::optional<char32_t> unit = HexUnit(digits);
                if (!unit)
                    throw EConvertError("'" + std::string(digits) + "' is not a valid hexadecimal number");
                i = slash + 6;
                char32_t cp = *unit;
                // A high surrogate joins the low surrogate that follows it into one code point.
                if (IsHighSurrogate(cp) && i + 5 < limit && s[i] == '\\' && s[i + 1] == 'u') {
                    const std::optional<char32_t> low = HexUnit(s.substr(i + 2, 4));
                    // Without a low surrogate here i stays put: the first unit becomes U+FFFD, and
                    // the next turn resolves the second sequence on its own, throwing there if its
                    // digits are bad.
                    if (low && IsLowSurrogate(*low)) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        i += 6;
                    }
                }
                AppendCodePoint(out, cp);
                break;
            }
            default:
                InvalidEscape(slash);
        }
    }
    return out;
}

}  // namespace

std::string JSONUnescape(std::string_view source, std::string_view lineBreak) {
    return Unescape(source, lineBreak, false);
}

std::string UnescapePrinted(std::string_view source, std::string_view lineBreak) {
    return Unescape(source, lineBreak, true);
}

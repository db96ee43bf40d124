// Resolves the escape sequences of JSON text, so that printed JSON reads as plain text:
//
//     JSONUnescape(R"({"a": "x\ty\u00e9"})", "\r\n");   // {"a": "x<tab>y" + "é" in UTF-8}
//
// Sequences: \" \/ \\ stand for themselves, \n becomes the given line break, \r is dropped, \t is a
// tab, and \uXXXX is a UTF-16 code unit written out as UTF-8 (a high and a low surrogate in a row
// make one code point; a surrogate without its partner becomes U+FFFD). Text outside sequences is
// copied unchanged. A text whose first and last characters are double quotes counts as quoted: the
// quotes stay, and no sequence may run into the closing quote.
#pragma once

#include <string>
#include <string_view>

#include "core/exception.h"

// A text that JSONUnescape cannot resolve.
K_EXCEPTION(EJSONUnescapeError, Exception);

// The text with its escape sequences resolved; `lineBreak` stands in for \n.
// Throws EJSONUnescapeError "Invalid escape at position %d" (the 1-based byte position of the
// backslash) for a backslash with nothing after it before the end (or the closing quote), an
// unknown sequence such as \b, or a \u with fewer than four characters left; EJSONUnescapeError
// "Empty text" for an empty text; EConvertError for \u followed by characters that are not
// hexadecimal digits.
std::string JSONUnescape(std::string_view source, std::string_view lineBreak);

// The text the JSON printer made, with every escape it writes resolved: as JSONUnescape, and \b,
// \f and \r stand for backspace, form feed and carriage return, a \r followed by \n making one
// `lineBreak`. Throws as JSONUnescape for sequences the printer does not write.
std::string UnescapePrinted(std::string_view source, std::string_view lineBreak);

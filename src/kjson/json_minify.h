// Removes the whitespace between JSON tokens; string literals, with their escapes, stay as they are.
#pragma once

#include <string>

// text with every run of whitespace outside string literals dropped, in one pass over the text:
// tab, line feed, vertical tab, form feed, carriage return and space go; a string literal (from
// its quotation mark to the one that ends it, a reverse solidus taking the character after it
// along) is copied as it is. A quotation mark that no later one closes starts no literal: it is
// kept, and whitespace after it goes as well. Text that is no JSON is handled the same way.
std::string MinifyJsonText(const std::string& text);

// Removes the whitespace between JSON tokens; string literals, with their escapes, stay as they are.
#pragma once

#include <string>

// Every match of ("(?:[^"\\]|\\.)*")|\s+ replaced by its first group: a string literal is kept,
// a run of whitespace outside strings is dropped.
std::string MinifyJsonText(const std::string& text);

// A printf-like format over variant arguments, with US English number formatting ("." before the
// decimals, "," between thousands) whatever the process settings are.
//
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where width and precision may be
// "*" (taken from the arguments) and type is one of
//   d  integer, precision = least digits        u  unsigned integer
//   x  hexadecimal, upper case                  s  text of any value
//   f  fixed (precision 2 by default)           n  fixed with thousands separators
//   m  money: "$" and n                         e  scientific (precision 15): 1.00000000000000E+003
//   g  general, shortest up to 15 digits        p  pointer-sized hexadecimal (16 digits)
// and "%%" gives "%". A missing argument or one of the wrong kind raises EConvertError
// "Format '<format>' invalid or incompatible with argument".
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/variant.h"

std::string FormatUS(const std::string& format, const std::vector<Variant>& args);
inline std::string FormatUS(const std::string& format, std::initializer_list<Variant> args) {
    return FormatUS(format, std::vector<Variant>(args));
}

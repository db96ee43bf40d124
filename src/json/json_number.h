// The general float form of the JSON writer, made without leaving the writer's buffer: the fewest
// significant digits that read back to exactly the same double (at most 17), fixed notation from
// 0.00001 up to 15 digits before the point and scientific otherwise (2.5, 3, 0.1, 1E20, 1.5E-7,
// 0.30000000000000004, 1.7976931348623157E308), "-0" for negative zero.
//
// Wherever the 15-digit text of FloatToStr reads back exactly (every normal double it does not
// round away), the text is the same as FloatToStr's; only values that 15 digits lose get more.
#pragma once

#include <cstdint>

namespace kjson_number {

// Writes the general float form of v with the given decimal separator at out and returns the end.
// out must have room for 32 characters. Values that are not finite give FloatToStr's words
// ("NAN", "INF", "-INF"). Throws nothing.
char* AppendGeneralFloat(double v, char decimalSeparator, char* out);

// Converts a JSON number text [b, e) ("-12.5e3": an optional minus sign, digits, an optional
// fraction, an optional exponent; the scanner has checked the form) to the nearest double, ties
// to even, into out. Returns false, leaving out alone, for the texts it does not do quickly (more
// than 19 significant digits, or what DecimalToDouble declines); the caller then converts them
// another way. Throws nothing.
bool ParseDecimal(const char* b, const char* e, double& out);

// The nearest double to m * 10^exponent (negated when negative), ties to even, into out. Returns
// false, leaving out alone, for the few values the quick ways leave undecided: results that are
// subnormal or beyond the largest double, and, for exponents outside -19 to 55, values that lie
// all but exactly halfway between two doubles. Throws nothing.
bool DecimalToDouble(uint64_t m, int exponent, bool negative, double& out);

}  // namespace kjson_number

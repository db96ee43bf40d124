// The general float form of the JSON writer, made without leaving the writer's buffer: at most 15
// significant digits, shortest, fixed notation from 0.00001 up to 15 digits before the point and
// scientific otherwise (2.5, 3, 0.1, 1E20, 1.5E-7). The text is the same as FloatToStr's.
#pragma once

namespace kjson_number {

// Writes the general float form of v with the given decimal separator at out and returns the end.
// out must have room for 32 characters. Values that are not finite give FloatToStr's words.
char* AppendGeneralFloat(double v, char decimalSeparator, char* out);

}  // namespace kjson_number

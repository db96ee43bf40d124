// Variant values as log text: visible markers for empty and null values, date-times with
// milliseconds, error codes in hexadecimal, one- and two-dimensional arrays in brackets, and the
// names of variant type codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/variant.h"

// The type names by base type; the last entry ("Unsupported", index 21) is never shown.
inline constexpr int kPsVarDataTypeCount = 22;
extern const std::array<const char*, kPsVarDataTypeCount> SPsVarDataTypes;
// The index that VarTypeToPsVarDataType gives for a type without a name.
inline constexpr int kPsVarDataTypeNone = 21;

// The en-US values the formatting is built on, whatever the process's own settings are.
inline constexpr char kEnUsListSeparator = ',';
inline constexpr const char* kEnUsShortDateFormat = "M/d/yyyy";
inline constexpr const char* kEnUsLongTimeFormat = "h:mm:ss AMPM";

// "#EMPTY", "#NULL", date-times as "M/d/yyyy h:mm:ss AMPM.zzz" (separators and AM/PM texts of the
// process), error codes as "Error($80020004)", arrays through VarArrayToStr with the en-US list
// separator and a carriage return between rows, anything else through VarToStr. With includeType
// the type name follows in braces: "42{Integer}".
std::string VariantToStr(const Variant& v, bool includeType = false);

// An array in brackets: "[1,2,3]"; two dimensions as "[" CR "[1,2]" CR "[3,4]" "]"; more as
// "[Array Dim=3]". A delimiter given as 0 becomes the en-US list separator. A value that is not an
// array gives VarToStr of it, without brackets.
std::string VarArrayToStr(const Variant& v, char delim = 0, char rowDelim = 0);

// "Integer", "Array of Integer", "Array of Integer (Reference)", "string" for the 8-bit text type,
// the decimal base type for one without a name ("258").
std::string VarTypeToString(uint16_t varType);

// The index into SPsVarDataTypes for a type code: its base type when at most 20, 8 for the 8-bit
// text type, otherwise kPsVarDataTypeNone.
int VarTypeToPsVarDataType(uint16_t varType);

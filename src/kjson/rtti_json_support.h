// Small pieces shared by the writing and reading halves of the options-aware JSON serializer.
#pragma once

#include <cstdint>
#include <string>

#include "core/reflection.h"
#include "kjson/rtti_json.h"

bool KStartsWith(const std::string& s, const char* prefix);
// Equal without regard to ASCII letter case.
bool KSameText(const std::string& a, const std::string& b);
// "capacity", "count" and "ownsobjects" are a generic list's own bookkeeping, "refcount" any
// other object's; neither is written or read.
bool KIsBookkeeping(const std::string& name, bool onGenericList);

// The field "fArray" of a record type whose name starts with "TKArray" (an array wrapper), else
// nullptr.
const TRecordField* KArrayField(const TTypeInfo* t);

bool KIsGuidType(const TTypeInfo* t);
std::string KGuidToText(const void* p);
// Reads the braced text form into the GUID at p; false (and p unchanged) for JSON null text.
bool KGuidFromText(const TTypeInfo* t, void* p, const std::string& text);

// A character value as UTF-8 text (an 8-bit character is taken as Latin-1), and back.
std::string KCharText(TTypeKind kind, int64_t c);
int64_t KFirstChar(TTypeKind kind, const std::string& text);

uint64_t KStrToUInt64(const std::string& text);

// The double nearest to the shortest decimal form of a single-precision value (0.1f gives 0.1),
// so that a single is written without the digits of its binary widening.
double KShortestSingle(double v);

// A variant from a JSON value: text, integer, float or Boolean; false (nothing stored) for null.
bool KJsonToVariant(const KJsonValue& json, void* p, const KValueOps* ops);

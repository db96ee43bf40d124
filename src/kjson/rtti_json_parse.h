// Parsing for the options-aware JSON serializer: JSON text into the document its engine reads,
// through the project's JSON pull parser. A value that cannot be read (a string with a bad escape,
// a number beyond the range of a double) does not fail the document: it is kept in its place as an
// unread value that carries the reason, so that the engine refuses that one member and goes on
// with the next. Only a syntax error fails the whole text.
//
//   const KJsonValue doc = KParseJson(R"({"a":"bad\x","b":1})");
//   KIsUnread(doc["a"]);         // true; KUnreadReason(doc["a"]) says why
//   doc["b"].get<int>();         // 1
#pragma once

#include <string>

#include "kjson/rtti_json.h"

// The document of a JSON text whose top-level value is an object or an array. Member names are
// unescaped (a name with a bad escape is kept as written); when a name appears twice, the later
// value counts. Throws EJsonDeserializeError "Not a valid Json" on a syntax error, a top-level
// value that is neither object nor array, or nesting deeper than the pull parser allows.
KJsonValue KParseJson(const std::string& text);

// Whether json is a value the parser could not read. JSON text has no binary values, so an unread
// value is kept as one, holding the reason.
bool KIsUnread(const KJsonValue& json);
// Why the value could not be read; "" for any other value.
std::string KUnreadReason(const KJsonValue& json);
// Throws EJsonDeserializeError with the reason when json is an unread value; nothing otherwise.
void KRequireRead(const KJsonValue& json);

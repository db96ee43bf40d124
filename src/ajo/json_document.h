// The processor's JSON documents: reading text, measuring nesting, and building and rearranging
// objects without the member-by-member key search of the document model, whose objects look keys up
// in linear time (an object of n members built with its own emplace takes n * n / 2 comparisons):
//
//     TJV doc = ParseAnnotatedText(R"({"a": 1, "a": 2})");   // {"a": 2}: a repeated key replaces
//     NestingDepth(doc);                                      // 1
//     aj_doc::PointerStep("/list", "a/b");                    // "/list/a~1b"
//
// Nothing here recurses, so documents of any depth can be measured and walked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ajo/annotation_keys.h"
#include "core/exception.h"

// A JSON text the processor refuses (not an array where one is needed, nested too deeply).
K_EXCEPTION(EAJOError, Exception);

// Documents nested deeper than this many levels of objects and arrays are refused.
inline constexpr int kMaxJsonDepth = 512;

// Parses a JSON text of at most kMaxJsonDepth levels, in time linear in its length; a key repeated
// in one object replaces the earlier value in its place. Throws nlohmann::json::parse_error for
// text that is no JSON, nlohmann::json::out_of_range for a number beyond the range of a double
// (1e999) and EAJOError for text nested too deeply.
TJV ParseAnnotatedText(const std::string& text);

// The levels of objects and arrays in the value: 0 for a scalar, 1 for {} or [1].
std::size_t NestingDepth(const TJV& value);

// Throws EAJOError when the value is nested deeper than kMaxJsonDepth levels.
void CheckNestingDepth(const TJV& value);

namespace aj_doc {

using TMembers = TJV::object_t;
using TMember = TMembers::value_type;

// The members of an object value (which must be an object).
TMembers& MembersOf(TJV& object);
// The member at a position (the member list's own operator[] looks keys up).
TMember& At(TMembers& members, std::size_t i);
// Appends a member without looking for one with the same key.
void AppendMember(TMembers& members, const std::string& key, TJV&& value);

// The JSON pointer of a member or element of the value at `parent`: parent + "/" + the step, with
// "~" written "~0" and "/" written "~1".
std::string PointerStep(std::string_view parent, std::string_view step);

// An object being filled member by member: a key seen before gets its earlier member back (the
// value stays in its first place), as the document model's operator[] does, but found by hash.
class TKeyedObject {
  public:
    explicit TKeyedObject(TJV& object);
    // The value under the key, a new null member appended when the key is new. The reference
    // holds until the next call.
    TJV& Slot(const std::string& key);

  private:
    TMembers& FMembers;
    std::unordered_map<std::string, std::size_t> FIndex;  // key -> position; filled past a few members
};

}  // namespace aj_doc

// The rules of annotation members and the small text conversions the annotated JSON processor
// shares between its parts.
//
// An annotation member is a member whose key starts with "$" and contains a "-", such as
// "$price-hl" (field "price", property "hl"). Its value text is the text of its scalar value:
//
//     aj_keys::IsAnnotationKey("$price-hl");     // true
//     aj_keys::Property("$price-hl");            // "hl"
//     aj_keys::Field("$orderNo-order");          // "orderNo"
//     aj_keys::ValueText(TJV("x"));              // "x" (no quotes); TJV(2) gives "2"
//
// Nothing here throws except ValueText on a value nlohmann cannot print (see there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON document model of the processor: objects keep their members in order.
using TJV = nlohmann::ordered_json;

namespace aj_keys {

// True when the key starts with "$" and contains a "-".
bool IsAnnotationKey(std::string_view key);

// The property name: the text after the first "-"; empty when the key is no annotation key.
std::string Property(std::string_view key);

// The field name: the text between the leading "$" and the first "-", double quotes removed;
// empty when the key is no annotation key.
std::string Field(std::string_view key);

// The annotation key of a field and a property: "$" + field + "-" + property.
std::string Key(std::string_view field, std::string_view property);

// True for a string, number, boolean or null.
bool IsScalar(const TJV& v);

// A string's own text (no quotes, no escapes); any other value as nlohmann prints it compactly
// ("2", "2.5", "true", "null", "{\"a\":1}"). Throws nlohmann::json::type_error for a string that is
// not valid UTF-8.
std::string ValueText(const TJV& v);

// The integer of a decimal text: an optional sign and digits only, within 32 bits; nothing else.
std::optional<int32_t> ParseDecimal(std::string_view text);

// The text with ASCII letters lower-cased and double quotes removed.
std::string LowerWithoutQuotes(std::string_view text);

}  // namespace aj_keys

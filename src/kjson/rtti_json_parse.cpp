#include "kjson/rtti_json_parse.h"

#include "json/json_reader.h"
#include "json/json_text.h"

namespace {

KJsonValue Unread(const std::string& reason) {
    return KJsonValue::binary(KJsonValue::binary_t::container_type(reason.begin(), reason.end()));
}

std::string UnescapedName(const std::string& raw) {
    if (raw.find('\\') == std::string::npos) return raw;
    std::string out;
    try {
        kjson_text::Unescape(raw.data(), raw.data() + raw.size(), out);
    } catch (const std::exception&) {
        return raw;  // matches no property: the member is skipped like any unknown one
    }
    return out;
}

// A number the scanner did not take as a 64-bit integer: an unsigned integer above that range, or
// a floating value. A value beyond the range of a double is unread.
KJsonValue NumberValue(const std::string& text) {
    try {
        return KJsonValue::parse(text);
    } catch (const KJsonValue::exception& e) {
        return Unread(e.what());
    }
}

// The pull parser keeps the nesting within its own limit, so this recursion is bounded.
KJsonValue ReadValue(KJSONReader& r) {
    switch (r.PeekState()) {
        case jstBeginObject: {
            r.ReadBeginObject();
            KJsonValue obj = KJsonValue::object();
            std::string name;
            while (r.HasNext()) {
                r.ReadName(name);
                obj[UnescapedName(name)] = ReadValue(r);
            }
            r.ReadEndObject();
            return obj;
        }
        case jstBeginArray: {
            r.ReadBeginArray();
            KJsonValue arr = KJsonValue::array();
            while (r.HasNext()) arr.push_back(ReadValue(r));
            r.ReadEndArray();
            return arr;
        }
        case jstTrue:
        case jstFalse:
            return r.ReadBoolean();
        case jstNull:
            r.ReadNull();
            return nullptr;
        case jstInt64:
            return r.ReadInt64();
        case jstNumber:
            return NumberValue(r.ReadString());
        case jstDoubleQuoted:
        case jstBuffered: {
            std::string reason;
            try {
                return r.ReadString();
            } catch (const Exception& e) {
                reason = e.Message();
            }
            // A failed read leaves the string pending: skip exactly that value.
            r.SkipValue();
            return Unread(reason);
        }
        default:
            throw EJsonDeserializeError("Not a valid Json");
    }
}

}  // namespace

KJsonValue KParseJson(const std::string& text) {
    try {
        KJSONReader r(text);
        KJsonValue doc = ReadValue(r);
        if (!r.Eof()) throw EJsonDeserializeError("Not a valid Json");
        return doc;
    } catch (const std::exception&) {
        throw EJsonDeserializeError("Not a valid Json");
    }
}

bool KIsUnread(const KJsonValue& json) {
    return json.is_binary();
}

std::string KUnreadReason(const KJsonValue& json) {
    if (!json.is_binary()) return {};
    const auto& bytes = json.get_binary();
    return std::string(bytes.begin(), bytes.end());
}

void KRequireRead(const KJsonValue& json) {
    if (json.is_binary()) throw EJsonDeserializeError(KUnreadReason(json));
}

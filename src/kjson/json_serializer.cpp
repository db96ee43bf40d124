/*
 * Keeps one JSON engine configured and moves data through it: objects become a JSON value and then
 * text, and text is parsed, checked for its root kind and handed to the engine to fill an object.
 * Level, enum-name and letter-case settings exist twice, here for the getters and in the engine
 * for the work, so the setters write both. FormatJsonLayout works on finished text alone and needs
 * no engine.
 */
#include "kjson/json_serializer.h"

#include "kjson/rtti_json_parse.h"

TJsonSerializer::TJsonSerializer(TSerializeLevel aSerializeLevel, bool aUseEnumNames)
    : fSerializeLevel(aSerializeLevel),
      fUseEnumNames(aUseEnumNames),
      fRTTIJson(std::make_unique<TRTTIJson>(aSerializeLevel, aUseEnumNames)),
      fOwnOptions(std::make_unique<tSerializeroptions>()) {
    // The engine gets a plain pointer, while fOwnOptions keeps ownership.
    fRTTIJson->fO = fOwnOptions.get();
}

TJsonSerializer::~TJsonSerializer() = default;

void TJsonSerializer::SetSerializeLevel(TSerializeLevel v) {
    fSerializeLevel = v;
    fRTTIJson->fSerializeLevel = v;
}

void TJsonSerializer::SetUseEnumNames(bool v) {
    fUseEnumNames = v;
    fRTTIJson->fUseEnumNames = v;
}

void TJsonSerializer::SetUseJsonCaseSense(bool v) {
    fUseJsonCaseSense = v;
    fRTTIJson->fUseJsonCaseSense = v;
}

tSerializeroptions* TJsonSerializer::GetO() const {
    return fRTTIJson->fO;
}

// Only the engine's pointer changes; the options made by the constructor stay in fOwnOptions. The
// caller must keep the new object alive while the engine uses it.
void TJsonSerializer::SetO(tSerializeroptions* options) {
    fRTTIJson->fO = options;
}

namespace {
std::string Dump(const KJsonValue& v, bool asciiOnly) {
    // With replace, bytes that are not valid UTF-8 become the replacement character; the library's
    // default handler would throw. An indent of -1 gives one line.
    return v.dump(-1, ' ', asciiOnly, KJsonValue::error_handler_t::replace);
}
}  // namespace

std::string TJsonSerializer::ObjectToJson(const TObject* aObject, bool aIndent) {
    fRTTIJson->ObjDone.clear();
    const auto value = fRTTIJson->SerializeObject(aObject);
    const std::string compact = value ? Dump(*value, true) : std::string();
    // Stored before the layout step, so fJS holds the compact text even when aIndent is set. With
    // null options the text is just returned.
    if (tSerializeroptions* o = GetO()) o->fJS = compact;
    return aIndent ? FormatJsonLayout(compact) : compact;
}

std::string TJsonSerializer::ObjectToJsonString(const TObject* aObject, bool aIndent) {
    const auto value = fRTTIJson->SerializeObject(aObject);
    const std::string text = value ? Dump(*value, false) : std::string();
    return aIndent ? FormatJsonLayout(text) : text;
}

void TJsonSerializer::JsonToObject(TObject* aObject, const std::string& aJson) {
    if (!aObject) throw EJsonDeserializeError("Object param cannot be null!");
    const KJsonValue json = KParseJson(aJson);
    if (!json.is_object() && !json.is_array()) throw EJsonDeserializeError("Not a valid Json");
    fRTTIJson->DeserializeObject(aObject, &json);
}

std::unique_ptr<TObject> TJsonSerializer::JsonToObject(TClass* aType, const std::string& aJson) {
    const KJsonValue json = KParseJson(aJson);
    if (!json.is_object()) throw EJsonDeserializeError("Not a valid Json");
    return fRTTIJson->DeserializeClass(aType, &json);
}

std::string FormatJsonLayout(const std::string& compact) {
    std::string out;
    out.reserve(compact.size() * 2);
    int level = 0;
    auto newline = [&](int lvl) {
        out += "\r\n";
        // The clamp matters for text with surplus closing brackets: a negative level cast to
        // size_t would ask for a huge run of blanks.
        out.append(static_cast<size_t>(lvl > 0 ? lvl : 0) * 4, ' ');
    };
    bool inString = false;
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out += c;
            // An escape is copied as a pair, so the quote in \" does not end the string.
            if (c == '\\' && i + 1 < compact.size())
                out += compact[++i];
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                // For {"a":[1,2]} the brace raises the level to 1 (4 blanks) and the bracket to 2
                // (8 blanks); "]" then goes back to 4 blanks and "}" to none.
                newline(++level);
                if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                    // An empty object or array: the closing bracket follows on its own line.
                    out.resize(out.size() - 4);
                }
                break;
            case '}':
            case ']':
                // Right after an opening bracket the line break is already written, so an empty
                // pair gets no second one.
                if (i == 0 || (compact[i - 1] != '{' && compact[i - 1] != '[')) newline(level - 1);
                --level;
                out += c;
                break;
            case ',':
                out += c;
                newline(level);
                break;
            case ':':
                out += ": ";
                break;
            // Whitespace outside strings is dropped, leaving newline and the colon case as the
            // sources of spacing.
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            default:
                out += c;
        }
    }
    return out;
}

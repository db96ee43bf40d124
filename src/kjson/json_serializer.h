// TJsonSerializer: the front of the options-aware JSON serializer (engine: TRTTIJson).
#pragma once

#include <memory>
#include <string>

#include "kjson/rtti_json.h"

class TJsonSerializer {
  public:
    // UseJsonCaseSense off; the engine gets a new options object with the default settings.
    TJsonSerializer(TSerializeLevel aSerializeLevel, bool aUseEnumNames);
    ~TJsonSerializer();
    TJsonSerializer(const TJsonSerializer&) = delete;
    TJsonSerializer& operator=(const TJsonSerializer&) = delete;

    TSerializeLevel SerializeLevel() const { return fSerializeLevel; }
    void SetSerializeLevel(TSerializeLevel v);
    bool UseEnumNames() const { return fUseEnumNames; }
    void SetUseEnumNames(bool v);
    // Member names are matched exactly when on, without regard to letter case when off.
    bool UseJsonCaseSense() const { return fUseJsonCaseSense; }
    void SetUseJsonCaseSense(bool v);

    // The engine's options object, and its replacement (which the serializer does not own).
    tSerializeroptions* GetO() const;
    void SetO(tSerializeroptions* options);

    // Clears the objects written so far, writes the object and stores the compact text in the
    // options' JS. The text escapes characters outside ASCII and control characters as \u
    // sequences; laid out with indentation when aIndent. "" when the object gives no value.
    std::string ObjectToJson(const TObject* aObject, bool aIndent);
    // Writes the object without forgetting the objects written before; characters outside ASCII
    // stay as they are.
    std::string ObjectToJsonString(const TObject* aObject, bool aIndent);
    // Fills an existing object. A member that cannot be read leaves its property as it was, with an
    // error line in the options' Log (when LogErrors is on); the other members are read.
    // EJsonDeserializeError: "Object param cannot be null!", "Not a valid Json" (a syntax error),
    // or "Deserialize error for object ..." when the whole JSON does not fit a generic list.
    void JsonToObject(TObject* aObject, const std::string& aJson);
    // A new instance of the class filled from a JSON object; nullptr for JSON without members.
    std::unique_ptr<TObject> JsonToObject(TClass* aType, const std::string& aJson);

    TRTTIJson& Engine() { return *fRTTIJson; }

  private:
    TSerializeLevel fSerializeLevel;
    bool fUseEnumNames;
    bool fUseJsonCaseSense = false;
    std::unique_ptr<TRTTIJson> fRTTIJson;
    std::unique_ptr<tSerializeroptions> fOwnOptions;
};

// Lays out compact JSON text: 4 spaces per level, CR LF after every "{", "[" and ",", a blank after
// every ":", closing brackets on their own line. Text inside strings is left as it is.
std::string FormatJsonLayout(const std::string& compact);

// TRTTIJson: the engine of the options-aware JSON serializer. It turns an object's readable
// properties into a JSON document and fills objects from one, recursing into objects, generic
// lists, dynamic arrays and records. An options object (tSerializeroptions) names what is left
// out, switches the rule that writes each object at most once per call, and collects information
// and error lines.
//
// Bad input: a member that cannot be read (a wrong type, a bad number, a string with a bad escape,
// an unknown enumeration name, an ordinal out of its type's range) is refused with an error line
// "***ERROR*** Reading <class>.<property> <reason>" and leaves its property as it was; the members
// after it are read all the same, and so are the fields of a record after a bad one. Only a
// syntax error of the text, or an empty target, fails a whole read. A NaN or an infinity is
// written as null, and null read into a floating property gives NaN. When Unique is off, an
// object met again while it is still being written (a cycle) is written as null with an error
// line instead of being descended into again.
//
//   TRTTIJson engine(slPublishedProperty, true);
//   engine.fO = &options;                            // options.fLogErrors = true to collect lines
//   engine.DeserializeObject(&target, &document);    // document from KParseJson
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/reflection.h"
#include "kjson/serializer_options.h"

K_EXCEPTION(EJsonSerializeError, Exception);
K_EXCEPTION(EJsonDeserializeError, Exception);

// Which properties are visited: every property whose visibility is at least public, or the
// published ones (plus any property named "List").
enum TSerializeLevel { slPublicProperty, slPublishedProperty };
K_ENUM(TSerializeLevel, slPublicProperty, slPublishedProperty)

using KJsonValue = nlohmann::ordered_json;

class TRTTIJson {
  public:
    TRTTIJson(TSerializeLevel level, bool useEnumNames);

    TSerializeLevel fSerializeLevel;
    bool fUseEnumNames;
    bool fUseJsonCaseSense = false;
    tSerializeroptions* fO = nullptr;  // refers; the front owns its default options
    // Objects already written in this run, and the dotted path recorded for each object met.
    std::unordered_map<const TObject*, bool> ObjDone;
    std::unordered_map<const TObject*, std::string> OT;
    std::string co;

    // ---- writing
    // The object as JSON; no value for an empty object or one already written under Unique; null
    // (with an error line) for an object that is being written further up the current path.
    // EJsonSerializeError for a kind that cannot be written.
    std::optional<KJsonValue> SerializeObject(const TObject* obj);
    // A value of type t held at p, by type kind.
    std::optional<KJsonValue> SerializeValue(const TTypeInfo* t, const void* p);
    std::optional<KJsonValue> SerializeRecord(const TTypeInfo* t, const void* p);
    KJsonValue SerializeDynArray(const TTypeInfo* t, const void* p);

    // ---- reading
    // Fills obj from a JSON object, member by member; a member that fails gives an error line and
    // the next is read. A generic list is filled from the whole JSON. EJsonDeserializeError
    // "Deserialize error for object ..." only when the JSON as a whole cannot fill obj (a list
    // that does not fit, an unread value).
    void DeserializeObject(TObject* obj, const KJsonValue* json);
    // A new instance of cls filled from json; nullptr for missing, null or member-less JSON.
    std::unique_ptr<TObject> DeserializeClass(TClass* cls, const KJsonValue* json);
    // Replaces the elements of a generic list with the array in json (or in its member `name`).
    void DeserializeList(TObject* list, const KJsonValue& json, const std::string& name);
    // Fills the dynamic array of type t at p from a JSON array.
    void DeserializeDynArray(const TTypeInfo* t, void* p, const KJsonValue& json, const std::string& owner);
    void DeserializeRecord(const TTypeInfo* t, void* p, const KJsonValue& json, const std::string& owner);
    // Reads a plain value of type t into p; false when the text stands for no value ("null" date).
    // EJsonDeserializeError "Deserialize error type ..." for text that is no value of the type,
    // an ordinal out of the type's range included.
    bool DeserializeType(const TTypeInfo* t, void* p, const KJsonValue& json, const std::string& owner);

    // The member `name` of a JSON object, by the letter-case rule; nullptr when missing.
    const KJsonValue* FindMember(const KJsonValue& json, const std::string& name) const;

    // ---- the options
    // Whether the property takes part: not a method or interface, not in ExProps, not holding an
    // object whose class is in ExClasses.
    bool kIsAllowed(const TPropInfo* prop, const TObject* obj, const std::string& objPath);
    void LogInfo(const std::string& a);
    void LogInfo(const std::string& a, const std::string& b);
    void LogError(const std::string& a);

    // The properties of a class visited at the current level, base class properties first.
    std::vector<const TPropInfo*> LevelProperties(const TClass* cls) const;

  private:
    bool PassesLevel(const TPropInfo* p) const;
    // Reads the member of one property; throws whatever makes that member unreadable.
    void ReadMember(TObject* obj, const TPropInfo* prop, const KJsonValue& json);
    void DeserializeField(const TRecordField& f, void* slot, const KJsonValue& value,
                          const std::string& owner);
    void DeserializeProperty(TObject* obj, const TPropInfo* prop, const KJsonValue& json,
                             const std::string& member);
    void ReadObjectValue(TObject* obj, const TPropInfo* prop, const KJsonValue& json,
                         const std::string& member);

    // The objects being written, from the top object down to the one in hand.
    std::unordered_set<const TObject*> fOnPath;
};

// Generic lists recognised by the prefix of their class name.
enum TKListKind { lkNone, lkObjectList, lkKListObject, lkKListString, lkKList, lkList };
// The kind of generic list obj is, when it is one this engine can fill and write; lkNone otherwise.
TKListKind GenericListKind(const TObject* obj);

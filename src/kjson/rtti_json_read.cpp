// Reading: objects, generic lists, classes, dynamic arrays, records and values by type kind.
#include "core/date_time.h"
#include "core/format_settings.h"
#include "core/generic_lists.h"
#include "kjson/json_attributes.h"
#include "kjson/list_string.h"
#include "kjson/rtti_json.h"
#include "kjson/rtti_json_parse.h"
#include "kjson/rtti_json_support.h"

#include <cmath>
#include <limits>

namespace {

// Array elements and record fields of these kinds are passed over without an error line, and the
// slot stays as it is.
bool IsSkippedElementKind(TTypeKind k) {
    return k == tkMethod || k == tkInterface || k == tkClassRef || k == tkPointer || k == tkProcedure;
}

// An ordinal read from text must lie within its type's range: an out-of-range value would be
// stored cut to the type's width, or as an enumeration value that does not exist.
int64_t InRange(const TTypeInfo* t, int64_t v, const std::string& text) {
    // Bounds with the minimum above the maximum mean that the type has no usable range, so the
    // value passes unchecked. With bounds 0..255, "255" passes and "256" throws.
    if (t->MinValue <= t->MaxValue && (v < t->MinValue || v > t->MaxValue))
        throw EConvertError("'" + text + "' is out of the range of " + t->Name + " (" +
                            std::to_string(t->MinValue) + ".." + std::to_string(t->MaxValue) + ")");
    return v;
}

// An empty array is not member-less: [] still reaches a list and empties it, while null and {}
// leave the target alone.
bool IsMemberless(const KJsonValue* json) {
    return !json || json->is_null() || (json->is_object() && json->empty());
}

// The text a value is read from: a string's own characters, else the JSON text of the value.
// EJsonDeserializeError for a value the parser could not read.
std::string ValueText(const KJsonValue& json) {
    // Must run before dump(), which would turn the binary value that marks an unread one into
    // ordinary-looking text.
    KRequireRead(json);
    // The number 5 and the string "5" both give the text 5, so quoted numbers are read like bare
    // ones. JSON null gives the text null, which callers must test for where it has a meaning of
    // its own.
    return json.is_string() ? json.get<std::string>() : json.dump();
}

}  // namespace

// The result points into json, so it is valid only while the document lives and is not changed.
const KJsonValue* TRTTIJson::FindMember(const KJsonValue& json, const std::string& name) const {
    if (!json.is_object()) return nullptr;
    if (fUseJsonCaseSense) {
        auto it = json.find(name);
        return it == json.end() ? nullptr : &*it;
    }
    // Without case sensitivity the first match in document order wins: of "Name" and "name", the
    // one written earlier is read.
    for (auto it = json.begin(); it != json.end(); ++it)
        if (KSameText(it.key(), name)) return &it.value();
    return nullptr;
}

// ---- objects ----------------------------------------------------------------------------------------

void TRTTIJson::DeserializeObject(TObject* obj, const KJsonValue* json) {
    if (!obj || IsMemberless(json)) return;
    try {
        // Lists are handled before the checks for an ordinary object because a list may be given
        // as a bare array, not only as an object with a "List" member.
        if (GenericListKind(obj) != lkNone) {
            DeserializeList(obj, *json, "List");
            return;
        }
        // An unread value is not an object either, so without this call the next line would drop
        // it silently and its reason would be lost.
        KRequireRead(*json);
        if (!json->is_object()) return;
    } catch (const std::exception& e) {
        throw EJsonDeserializeError("Deserialize error for object \"" + obj->ClassName() +
                                    "\" : " + e.what());
    }
    for (const TPropInfo* prop : LevelProperties(obj->ClassType())) {
        // "List" needs no setter, since ReadMember can fill the list object that the getter
        // returns.
        if (!prop->HasSetter() && prop->Name != "List") continue;
        if (KIsBookkeeping(prop->Name, false)) continue;
        if (!kIsAllowed(prop, obj, co)) continue;
        LogInfo(obj->ClassName(), prop->Name);
        // A member that cannot be read is refused with an error line and leaves its property as
        // it was; the members after it are still read.
        try {
            // A nested object runs this same loop for its own members, so one bad value deep
            // inside is logged there and its siblings are still read.
            ReadMember(obj, prop, *json);
        } catch (const std::exception& e) {
            LogError("Reading " + obj->ClassName() + "." + prop->Name + " " + e.what());
        }
    }
}

void TRTTIJson::ReadMember(TObject* obj, const TPropInfo* prop, const KJsonValue& json) {
    const auto* custom = prop->Attribute<TCustomNameProperty>();
    const std::string member = custom ? custom->Name : prop->Name;
    // Checked before any branch, because ReadObjectValue may put a new object into the property
    // before it looks at the member's value.
    if (const KJsonValue* value = FindMember(json, member)) KRequireRead(*value);

    if (prop->Name == "List") {
        TObject* list = prop->Kind() == tkClass && prop->HasGetter() ? prop->GetObj(obj) : nullptr;
        // The list gets the whole JSON object and looks up the member itself; that is how it tells
        // a missing member, which keeps the elements, from a wrong value, which is an error.
        if (GenericListKind(list) != lkNone)
            DeserializeList(list, json, member);
        else
            DeserializeProperty(obj, prop, json, member);
    } else if (prop->Kind() == tkClass) {
        ReadObjectValue(obj, prop, json, member);
    } else if (const TRecordField* wrapped = KArrayField(prop->PropType)) {
        // The property's type is a record around a dynamic array, and the JSON holds just the
        // array, without a level for the record.
        const KJsonValue* arr = FindMember(json, member);
        if (!arr || arr->is_null()) return;
        std::shared_ptr<void> slot = prop->PropType->Ops->New();
        // Loads the current record first, so that fields other than the wrapped array survive when
        // the whole record is written back.
        if (prop->HasGetter()) prop->GetValue(obj, slot.get());
        DeserializeDynArray(wrapped->Type, wrapped->In(slot.get()), *arr, obj->ClassName());
        // Reached only when the entire array was read; an exception before this leaves the
        // property untouched.
        prop->SetValue(obj, slot.get());
    } else {
        DeserializeProperty(obj, prop, json, member);
    }
}

void TRTTIJson::ReadObjectValue(TObject* obj, const TPropInfo* prop, const KJsonValue& json,
                                const std::string& member) {
    TObject* value = prop->HasGetter() ? prop->GetObj(obj) : nullptr;
    // GenericListKind needs an instance to tell a list from an ordinary object, so an empty
    // property gets a new one before the choice below.
    if (!value) {
        TClass* cls = prop->PropType->ClassType();
        std::unique_ptr<TObject> fresh = cls ? cls->Create() : nullptr;
        if (!fresh) throw EJsonDeserializeError("Cannot create an instance of " + prop->TypeName());
        value = fresh.get();
        prop->SetObj(obj, std::move(fresh));
        // Ownership has passed to the property and its setter decides what is kept, so the getter
        // is asked for the object that is really there.
        if (prop->HasGetter()) value = prop->GetObj(obj);
    }
    if (GenericListKind(value) != lkNone)
        DeserializeList(value, json, member);
    else
        DeserializeProperty(obj, prop, json, member);
}

void TRTTIJson::DeserializeProperty(TObject* obj, const TPropInfo* prop, const KJsonValue& json,
                                    const std::string& member) {
    // A member missing from the JSON leaves its property unchanged. The value kinds below are read
    // into a temporary slot and stored last, so a failed read does not reach the property.
    const KJsonValue* value = FindMember(json, member);
    if (!value) return;
    const TTypeInfo* t = prop->PropType;
    switch (t->Kind) {
        case tkClass: {
            if (TObject* existing = prop->HasGetter() ? prop->GetObj(obj) : nullptr) {
                // Filled in place: members the JSON leaves out keep their values, other references
                // to the object stay valid, and null does not clear it.
                DeserializeObject(existing, value);
                return;
            }
            // For null or {} there is no new instance, and the property stays empty.
            if (auto fresh = DeserializeClass(t->ClassType(), value)) prop->SetObj(obj, std::move(fresh));
            return;
        }
        case tkRecord: {
            std::shared_ptr<void> slot = t->Ops->New();
            // Starts from the current record, so JSON that names only some fields keeps the
            // others. For {"X":1} on a record with X and Y, Y is written back as it was.
            if (prop->HasGetter()) prop->GetValue(obj, slot.get());
            if (KIsGuidType(t)) {
                if (!KGuidFromText(t, slot.get(), ValueText(*value))) return;
            } else {
                DeserializeRecord(t, slot.get(), *value, obj->ClassName());
            }
            prop->SetValue(obj, slot.get());
            return;
        }
        case tkDynArray: {
            // Null keeps the old array, while [] replaces it with an empty one.
            if (value->is_null()) return;
            std::shared_ptr<void> slot = t->Ops->New();
            DeserializeDynArray(t, slot.get(), *value, obj->ClassName());
            prop->SetValue(obj, slot.get());
            return;
        }
        default: {
            std::shared_ptr<void> slot = t->Ops->New();
            // A false result, such as null for a string or a TDateTime, means there is nothing to
            // store, so the setter is not called.
            if (DeserializeType(t, slot.get(), *value, obj->ClassName())) prop->SetValue(obj, slot.get());
            return;
        }
    }
}

// The caller owns the result. Errors are wrapped with the class name at each level, so a failure
// in nested classes reads as a chain from the outer class to the inner one.
std::unique_ptr<TObject> TRTTIJson::DeserializeClass(TClass* cls, const KJsonValue* json) {
    if (IsMemberless(json) || !cls) return nullptr;
    try {
        KRequireRead(*json);
    } catch (const std::exception& e) {
        throw EJsonDeserializeError("Deserialize error class \"" + cls->ClassName() + "\" : " + e.what());
    }
    std::unique_ptr<TObject> instance = cls->Create();
    if (!instance)
        throw EJsonDeserializeError("Deserialize error class \"" + cls->ClassName() +
                                    "\" : the class has no parameterless constructor");
    try {
        DeserializeObject(instance.get(), json);
    } catch (const std::exception& e) {
        throw EJsonDeserializeError("Deserialize error class \"" + cls->ClassName() + "\" : " + e.what());
    }
    return instance;
}

// ---- generic lists ----------------------------------------------------------------------------------

void TRTTIJson::DeserializeList(TObject* list, const KJsonValue& json, const std::string& name) {
    const TKListKind kind = GenericListKind(list);
    const KJsonValue* arr = &json;
    // json is either the list itself or the object that holds it: with name "Items", both [1,2]
    // and {"Items":[1,2]} lead to the array [1,2].
    if (json.is_object()) {
        arr = FindMember(json, name);
        if (!arr) return;  // a list the JSON does not mention keeps its elements
    }
    // A member that is present but null also ends here, before anything is cleared, so the list
    // keeps its elements.
    if (kind == lkNone || !arr->is_array())
        throw EJsonDeserializeError("Not valid value for \"" + name + "\" List");

    // Branches that read new elements collect them all before calling Clear(), so an element that
    // throws leaves the old list whole. The static casts have no run-time check and depend on
    // GenericListKind matching the real class.
    switch (kind) {
        case lkObjectList:
        case lkKListObject: {
            auto* objects = static_cast<KObjectListBase*>(list);
            std::vector<std::unique_ptr<TObject>> items;
            items.reserve(arr->size());
            // Null and {} give an empty pointer but still take a place in items, which keeps its
            // count equal to that of the JSON array.
            for (const KJsonValue& e : *arr) items.push_back(DeserializeClass(objects->ItemClass(), &e));
            // A list that does not own its elements forgets the old ones and refers to the new
            // ones: whoever owns such a list takes the new elements over.
            objects->Clear();
            for (auto& item : items) objects->AddObject(std::move(item));
            return;
        }
        case lkKListString:
        case lkKList: {
            auto* strings = static_cast<TKListString*>(list);
            std::vector<std::string> items;
            // Without the null test the element would become the four-letter text "null". Other
            // values are taken as text, so 5 becomes "5".
            for (const KJsonValue& e : *arr) items.push_back(e.is_null() ? std::string() : ValueText(e));
            strings->Clear();
            for (const std::string& s : items) strings->Add(s);
            return;
        }
        case lkList: {
            // The kind lkList covers both typed value lists and the plain TList; the cast tells
            // them apart.
            if (auto* values = dynamic_cast<KValueListBase*>(list)) {
                const TTypeInfo* t = values->ItemType();
                std::vector<Variant> items;
                for (const KJsonValue& e : *arr) {
                    std::shared_ptr<void> slot = t->Ops->New();
                    // The result is ignored on purpose of position: a null string element leaves
                    // its new slot as created and is still added, so later elements do not move
                    // up.
                    DeserializeType(t, slot.get(), e, list->ClassName());
                    items.push_back(t->Ops->GetVariant(slot.get()));
                }
                values->Clear();
                for (const Variant& v : items) values->AddItem(v);
            } else {
                // The plain list refers to objects it does not own; none can be made for it.
                static_cast<TList*>(list)->Clear();
            }
            return;
        }
        case lkNone:
            break;
    }
}

// ---- arrays and records -----------------------------------------------------------------------------

void TRTTIJson::DeserializeDynArray(const TTypeInfo* t, void* p, const KJsonValue& json,
                                    const std::string& owner) {
    if (!json.is_array()) throw EJsonDeserializeError("Not valid value for \"" + t->Name + "\" array");
    const TTypeInfo* elem = t->ElementType;
    const KValueOps* ops = t->Ops;
    // Going through length 0 discards the old elements; otherwise an element given as null could
    // still show what stood at its index before.
    ops->SetLength(p, 0);
    ops->SetLength(p, json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        const KJsonValue& e = json[i];
        void* slot = ops->Element(p, i);
        // A null or {} element leaves its slot without an object, and the index still matches the
        // JSON. Otherwise the slot takes over ownership of the new instance.
        if (elem->Kind == tkClass) {
            if (auto fresh = DeserializeClass(elem->ClassType(), &e))
                elem->Ops->SetOwnedObj(slot, std::move(fresh));
        } else if (elem->Kind == tkRecord) {
            if (KIsGuidType(elem))
                KGuidFromText(elem, slot, ValueText(e));
            else
                DeserializeRecord(elem, slot, e, owner);
        } else if (elem->Kind == tkDynArray) {
            // A null inner array stays empty; any other value that is not an array throws and ends
            // the outer array as well.
            if (!e.is_null()) DeserializeDynArray(elem, slot, e, owner);
        } else if (!IsSkippedElementKind(elem->Kind)) {
            DeserializeType(elem, slot, e, owner);
        }
    }
}

void TRTTIJson::DeserializeRecord(const TTypeInfo* t, void* p, const KJsonValue& json,
                                  const std::string& owner) {
    KRequireRead(json);
    if (!json.is_object()) return;
    for (const TRecordField& f : t->Fields) {
        // Fields are matched by their own names; the custom name attribute that ReadMember honours
        // plays no part here. A field the JSON leaves out keeps the value the caller put into the
        // record.
        const KJsonValue* value = FindMember(json, f.Name);
        if (!value) continue;
        // A field that cannot be read keeps its value, with an error line; the fields after it
        // are still read.
        try {
            DeserializeField(f, f.In(p), *value, owner);
        } catch (const std::exception& e) {
            LogError("Reading " + t->Name + "." + f.Name + " " + e.what());
        }
    }
}

// The counterpart of DeserializeProperty for a record, writing straight into the field's memory
// with no getter or setter between. An object already in the field is filled in place; a new one
// is handed over with its ownership.
void TRTTIJson::DeserializeField(const TRecordField& f, void* slot, const KJsonValue& value,
                                 const std::string& owner) {
    const TTypeInfo* ft = f.Type;
    switch (ft->Kind) {
        case tkClass:
            if (TObject* existing = ft->Ops->GetObj(slot))
                DeserializeObject(existing, &value);
            else if (auto fresh = DeserializeClass(ft->ClassType(), &value))
                ft->Ops->SetOwnedObj(slot, std::move(fresh));
            break;
        case tkRecord:
            if (KIsGuidType(ft))
                KGuidFromText(ft, slot, ValueText(value));
            else
                DeserializeRecord(ft, slot, value, owner);
            break;
        case tkDynArray:
            if (!value.is_null()) DeserializeDynArray(ft, slot, value, owner);
            break;
        default:
            if (!IsSkippedElementKind(ft->Kind)) DeserializeType(ft, slot, value, owner);
            break;
    }
}

// ---- values by type kind ----------------------------------------------------------------------------

bool TRTTIJson::DeserializeType(const TTypeInfo* t, void* p, const KJsonValue& json,
                                const std::string& owner) {
    const KValueOps* ops = t->Ops;
    // One handler for the whole switch, so a conversion error of any kind comes out naming owner
    // and type, as in "TOrder.Integer".
    try {
        // Taken before the switch so that an unread value is refused for every kind, including
        // those that do not use the text.
        const std::string text = ValueText(json);
        switch (t->Kind) {
            case tkInteger:
                ops->SetOrd(p, InRange(t, StrToInt64(text), text));
                return true;
            case tkInt64:
                // Values above the signed maximum need the unsigned conversion and are stored by
                // bit pattern: 18446744073709551615 goes in as -1.
                if (t->OrdType == otUQWord)
                    ops->SetInt64(p, static_cast<int64_t>(KStrToUInt64(text)));
                else
                    ops->SetInt64(p, StrToInt64(text));
                return true;
            case tkChar:
            case tkWChar:
                ops->SetOrd(p, KFirstChar(t->Kind, text));
                return true;
            case tkEnumeration: {
                if (t->IsBoolean()) {
                    // Only the two words count, in any letter case; 1 and 0 are refused.
                    if (KSameText(text, "true"))
                        ops->SetOrd(p, 1);
                    else if (KSameText(text, "false"))
                        ops->SetOrd(p, 0);
                    else
                        throw EConvertError("'" + text + "' is not a valid boolean value");
                    return true;
                }
                int64_t ord = 0;
                // A number is tried before a name, whatever fUseEnumNames says, so files written
                // either way can be read. For ordinals 0..2, both 1 and "1" give ordinal 1, and 3
                // is refused.
                if (TryStrToInt64(text, ord)) {
                    ord = InRange(t, ord, text);
                } else {
                    ord = GetEnumValue(t, text);
                    if (ord < 0) throw EConvertError("'" + text + "' is not a value of " + t->Name);
                }
                ops->SetOrd(p, ord);
                return true;
            }
            case tkFloat:
                if (t->Name == "TDateTime") {
                    // Accepts JSON null as well as the string "null"; false tells the caller to
                    // keep the old date.
                    if (json.is_null() || KSameText(text, "null")) return false;
                    ops->SetFloat(p, ISO8601ToDate(text, true));
                } else if (t->Name == "TDate") {
                    if (json.is_null() || KSameText(text, "null")) return false;
                    ops->SetFloat(p, StrToDate(text));
                } else if (t->Name == "TTime") {
                    ops->SetFloat(p, StrToTime(text));
                } else if (json.is_null()) {
                    // A NaN (or an infinity) is written as null: read back as NaN.
                    ops->SetFloat(p, std::numeric_limits<double>::quiet_NaN());
                } else {
                    // JSON always writes a point, but StrToFloat expects the current decimal
                    // separator: where that is a comma, "1.5" must become "1,5".
                    std::string local = text;
                    for (char& c : local)
                        if (c == '.') c = DecimalSeparator();
                    ops->SetFloat(p, StrToFloat(local));
                }
                return true;
            case tkString:
            case tkLString:
            case tkWString:
            case tkUString:
                // Without this test the string would be set to the text "null".
                if (json.is_null()) return false;
                ops->SetStr(p, text);
                return true;
            case tkSet:
                ops->SetOrd(p, StringToSet(t, text));
                return true;
            case tkVariant:
                // Gets the JSON value itself, because the text no longer tells the number 5 from
                // the string "5".
                return KJsonToVariant(json, p, ops);
            default:
                return false;
        }
    } catch (const std::exception& e) {
        throw EJsonDeserializeError("Deserialize error type \"" + owner + "." + t->Name + "\" : " + e.what());
    }
}

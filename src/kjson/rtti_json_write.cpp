// Writing: objects, generic lists, values by type kind, records and dynamic arrays.
#include "core/date_time.h"
#include "core/format_settings.h"
#include "core/generic_lists.h"
#include "core/text_file.h"
#include "kjson/json_attributes.h"
#include "kjson/list_string.h"
#include "kjson/rtti_json.h"
#include "kjson/rtti_json_support.h"

namespace {

// A value whose storage holds nothing to write: an unassigned object reference.
bool IsEmptyElement(const TTypeInfo* t, const void* p) {
    if (t->Kind == tkClass) return t->Ops->GetObj(p) == nullptr;
    return false;
}

}  // namespace

// Chooses by class name, then confirms with dynamic_cast, because SerializeObject later uses
// static_cast on the strength of this answer. A class that merely shares a prefix fails the cast
// and is written as an ordinary object. The test for "TKList" must follow those for "TKListObject"
// and "TKListString": it matches both names, and an object list caught there would fail the string
// list cast and give lkNone.
TKListKind GenericListKind(const TObject* obj) {
    if (!obj) return lkNone;
    const std::string& name = obj->ClassName();
    if (KStartsWith(name, "TObjectList"))
        return dynamic_cast<const KObjectListBase*>(obj) ? lkObjectList : lkNone;
    if (KStartsWith(name, "TKListObject"))
        return dynamic_cast<const KObjectListBase*>(obj) ? lkKListObject : lkNone;
    if (KStartsWith(name, "TKListString"))
        return dynamic_cast<const TKListString*>(obj) ? lkKListString : lkNone;
    if (KStartsWith(name, "TKList")) return dynamic_cast<const TKListString*>(obj) ? lkKListString : lkNone;
    if (KStartsWith(name, "TList")) {
        if (dynamic_cast<const KValueListBase*>(obj) || dynamic_cast<const TList*>(obj)) return lkList;
    }
    return lkNone;
}

TRTTIJson::TRTTIJson(TSerializeLevel level, bool useEnumNames)
    : fSerializeLevel(level), fUseEnumNames(useEnumNames) {}

// ---- options --------------------------------------------------------------------------------------

void TRTTIJson::LogInfo(const std::string& a) {
    // Without options there is no log to write to, so the line is dropped.
    if (fO && fO->fLogInfo) fO->d(a);
}

void TRTTIJson::LogInfo(const std::string& a, const std::string& b) {
    if (fO && fO->fLogInfo) fO->d(a + ":  " + b);
}

void TRTTIJson::LogError(const std::string& a) {
    if (fO && fO->fLogErrors) fO->d("***ERROR*** " + a);
}

// Decides whether a property is written, given the path of the object that owns it. With no
// options set, only methods and interfaces are refused. Any exception, such as one from the
// getter, counts as a refusal, so one bad property does not stop the object.
bool TRTTIJson::kIsAllowed(const TPropInfo* prop, const TObject* obj, const std::string& objPath) {
    LogInfo("**** Checking: " + prop->Name);
    LogInfo("**** CurTail: " + objPath + "." + prop->Name);
    try {
        if (prop->Kind() == tkMethod || prop->Kind() == tkInterface) return false;
        if (!fO) return true;
        if (fO->ExProps()->IndexOf(prop->Name) >= 0) return false;
        // The class exclusion goes by the class of the object actually held, not the declared
        // type, so the getter has to run here. SerializeObject's property loop calls it again to
        // write the value, so a getter with side effects takes effect twice.
        if (prop->Kind() == tkClass && prop->HasGetter()) {
            const TObject* value = prop->GetObj(obj);
            if (value && fO->ExClasses()->IndexOf(value->ClassName()) >= 0) return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError("kIsAllowed ERROR " + prop->Name + " " + e.what());
        return false;
    }
}

// ---- properties of a class ------------------------------------------------------------------------

bool TRTTIJson::PassesLevel(const TPropInfo* p) const {
    // The public level takes everything from mvPublic upwards. The other level takes published
    // properties, and also one named exactly "List" whatever its visibility.
    if (fSerializeLevel == slPublicProperty) return p->Visibility >= mvPublic;
    return p->Visibility == mvPublished || p->Name == "List";
}

// Collects the properties from the root class down, so inherited ones come first in the JSON. A
// redeclared property takes over the slot of the inherited one instead of being added: if the
// parent has X and Y and the child declares x and Z, the result is the child's x, then Y, then Z.
// A redeclaration that fails the level test is skipped before the comparison and so hides nothing.
std::vector<const TPropInfo*> TRTTIJson::LevelProperties(const TClass* cls) const {
    std::vector<const TClass*> chain;
    for (const TClass* c = cls; c; c = c->ClassParent()) chain.push_back(c);
    std::vector<const TPropInfo*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& m : (*it)->DeclaredMembers()) {
            if (m->IsField || !PassesLevel(m.get())) continue;
            bool replaced = false;
            for (const TPropInfo*& known : out)
                if (KSameText(known->Name, m->Name)) {
                    known = m.get();  // a redeclaration hides the inherited property
                    replaced = true;
                }
            if (!replaced) out.push_back(m.get());
        }
    return out;
}

// ---- objects ----------------------------------------------------------------------------------------

std::optional<KJsonValue> TRTTIJson::SerializeObject(const TObject* obj) {
    if (!obj) return std::nullopt;
    const std::string here = co;  // where the object is met
    // The path under which an object was first met stays its path for good. An object seen first
    // as "Owner" and later as "Child.Owner" is logged as "Owner" both times, and the paths of its
    // children are built from that.
    auto known = OT.find(obj);
    if (known != OT.end())
        co = known->second;
    else
        OT.emplace(obj, co);
    const std::string objPath = co;

    // The two return values differ in effect. No value makes the property loop leave the member
    // out, while list and array code stores null in its place. ObjDone keeps its entry after the
    // object is finished, so it also catches an object shared by two siblings; fOnPath holds just
    // the objects still being written.
    if (fO && fO->fUnique && ObjDone.count(obj)) {
        LogInfo(std::string(125, 'A'));
        return std::nullopt;
    }
    // Without Unique, an object met again below itself would be written without end.
    if (fOnPath.count(obj)) {
        LogError("Writing " + (here.empty() ? obj->ClassName() : here) + " cycle: " + obj->ClassName() +
                 " already on the path, written as null");
        return KJsonValue(nullptr);
    }
    ObjDone[obj] = true;
    fOnPath.insert(obj);
    // Takes the object off the path on every way out, including the early returns for lists and
    // exceptions. A leftover entry would make a later, harmless second reference look like a
    // cycle.
    struct Leave {
        std::unordered_set<const TObject*>& path;
        const TObject* obj;
        ~Leave() { path.erase(obj); }
    } leave{fOnPath, obj};
    LogInfo("***** Object **** " + obj->ClassName());

    // A JSON array filled by `fill`; an error names the element being written.
    auto ArrayOf = [](auto&& fill) {
        KJsonValue arr = KJsonValue::array();
        // Stays at -1 until the first element is reached, so an error reported for Array[-1] arose
        // before that.
        int i = -1;
        try {
            fill(arr, i);
        } catch (const std::exception& e) {
            throw EJsonSerializeError("Serialize Error -> Array[" + std::to_string(i) + "] (" + e.what() +
                                      ")");
        }
        return arr;
    };
    // The objects of a list, one value each (null for one that gives none); nil items are left out.
    auto AppendObjects = [this](KJsonValue& arr, int& i, int count, auto&& itemAt) {
        // The index is the caller's variable, which is how ArrayOf knows where an error happened.
        // It counts list positions, not JSON positions: after a nil item at 0, the object at list
        // position 1 is written as JSON element 0.
        for (i = 0; i < count; ++i) {
            const TObject* item = itemAt(i);
            if (!item) continue;
            auto v = SerializeObject(item);
            arr.push_back(v ? std::move(*v) : KJsonValue(nullptr));
        }
    };

    switch (GenericListKind(obj)) {
        case lkObjectList:
        case lkKListObject: {
            auto* list = static_cast<const KObjectListBase*>(obj);
            return ArrayOf([&](KJsonValue& arr, int& i) {
                AppendObjects(arr, i, list->Count(), [&](int k) { return list->ItemAt(k); });
            });
        }
        case lkKListString:
        case lkKList: {
            auto* list = static_cast<const TKListString*>(obj);
            KJsonValue arr = KJsonValue::array();
            for (int i = 0; i < list->Count(); ++i) arr.push_back(list->Strings(i));
            return arr;
        }
        case lkList:
            return ArrayOf([&](KJsonValue& arr, int& i) {
                if (auto* values = dynamic_cast<const KValueListBase*>(obj)) {
                    const TTypeInfo* t = values->ItemType();
                    // One slot serves all items; each SetVariant overwrites the previous value,
                    // which has already been turned into JSON by then.
                    std::shared_ptr<void> slot = t->Ops->New();
                    for (i = 0; i < values->Count(); ++i) {
                        t->Ops->SetVariant(slot.get(), values->GetItem(i));
                        auto v = SerializeValue(t, slot.get());
                        arr.push_back(v ? std::move(*v) : KJsonValue(nullptr));
                    }
                } else {
                    auto* refs = static_cast<const TList*>(obj);
                    AppendObjects(arr, i, refs->Count(), [&](int k) { return refs->Items(k); });
                }
            });
        case lkNone:
            break;
    }

    KJsonValue result = KJsonValue::object();
    const bool onList = false;  // generic lists were written above
    for (const TPropInfo* prop : LevelProperties(obj->ClassType())) {
        if (!prop->HasGetter()) continue;
        // The path of a child object is its parent's path and the property name; restored after
        // each property so that siblings do not extend each other's path.
        const std::string savedPath = co;
        // Holds references, so savedPath must be declared before it to outlive it. The destructor
        // runs on every continue and on exceptions too, and also undoes the change SerializeObject
        // makes to the path when it meets a known object.
        struct Restore {
            std::string& target;
            const std::string& saved;
            ~Restore() { target = saved; }
        } restore{co, savedPath};
        // From here on the path may already name the child, which is why kIsAllowed is given
        // objPath, the saved path of this object.
        if (prop->Visibility == mvPublished && prop->Kind() == tkClass)
            co = co.empty() ? prop->Name : co + "." + prop->Name;
        if (KIsBookkeeping(prop->Name, onList)) continue;
        if (prop->Attribute<TNotSerializableProperty>()) continue;
        if (!kIsAllowed(prop, obj, objPath)) continue;
        // The comment's key is built from the property's own name, even when a custom name is used
        // for the value.
        if (const auto* comment = prop->Attribute<TCommentProperty>())
            result["#Comment#->" + prop->Name] = comment->Comment;
        LogInfo("Writing: " + prop->Name);
        const auto* custom = prop->Attribute<TCustomNameProperty>();
        const std::string member = custom ? custom->Name : prop->Name;

        // The serializer's own errors reach the caller; a property that fails otherwise (its getter
        // raises) is left out.
        std::optional<KJsonValue> value;
        try {
            if (prop->Kind() == tkClass) {
                value = SerializeObject(prop->GetObj(obj));
            } else if (const TRecordField* wrapped = KArrayField(prop->PropType)) {
                // An array wrapper is written as a bare JSON array, without an object around its
                // "fArray" field. The slot must stay alive until the array is written, as
                // wrapped->In points into it.
                std::shared_ptr<void> slot = prop->PropType->Ops->New();
                prop->GetValue(obj, slot.get());
                value = SerializeDynArray(wrapped->Type, wrapped->In(slot.get()));
            } else {
                std::shared_ptr<void> slot = prop->PropType->Ops->New();
                prop->GetValue(obj, slot.get());
                value = SerializeValue(prop->PropType, slot.get());
            }
        } catch (const EJsonSerializeError&) {
            throw;
        } catch (const std::exception& e) {
            LogError("Writing " + prop->Name + " " + e.what());
            continue;
        }
        if (value) result[member] = std::move(*value);
    }
    return result;
}

// ---- values by type kind ----------------------------------------------------------------------------

std::optional<KJsonValue> TRTTIJson::SerializeValue(const TTypeInfo* t, const void* p) {
    const KValueOps* ops = t->Ops;
    switch (t->Kind) {
        case tkInteger:
            return KJsonValue(ops->GetOrd(p));
        case tkInt64:
            // The accessor returns a signed value; without the cast an unsigned
            // 18446744073709551615 would be written as -1.
            if (t->OrdType == otUQWord) return KJsonValue(static_cast<uint64_t>(ops->GetInt64(p)));
            return KJsonValue(ops->GetInt64(p));
        case tkChar:
        case tkWChar:
            return KJsonValue(KCharText(t->Kind, ops->GetOrd(p)));
        case tkEnumeration: {
            const int64_t ord = ops->GetOrd(p);
            // Tested before the enum name option, so a Boolean becomes true or false under either
            // setting.
            if (t->IsBoolean()) return KJsonValue(ord != 0);
            if (fUseEnumNames) return KJsonValue(GetEnumName(t, ord));
            return KJsonValue(ord);
        }
        case tkFloat: {
            const double v = ops->GetFloat(p);
            // These types are all plain floats in storage, so the type name alone tells them
            // apart. Zero stands for "no date" and gives null, but a TTime of zero is written as
            // text like any other time.
            if (t->Name == "TDateTime")
                return v == 0 ? KJsonValue(nullptr) : KJsonValue(DateToISO8601(v, true));
            if (t->Name == "TDate") return v == 0 ? KJsonValue(nullptr) : KJsonValue(DateToStr(v));
            if (t->Name == "TTime") return KJsonValue(TimeToStr(v));
            if (t->FloatType == ftSingle) return KJsonValue(KShortestSingle(v));
            return KJsonValue(v);
        }
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            return KJsonValue(ops->GetStr(p));
        case tkSet:
            return KJsonValue(SetToString(t, ops->GetOrd(p)));
        case tkClass:
            return SerializeObject(ops->GetObj(p));
        case tkVariant: {
            // Dereferenced first so that the switch sees the type of the value itself and not of a
            // reference to it.
            const Variant v = ops->GetVariant(p).Deref();
            switch (v.VarType()) {
                case varEmpty:
                case varString:
                case varUString:
                case varOleStr:
                    return KJsonValue(v.AsString());
                case varInteger:
                case varInt64:
                    return KJsonValue(v.AsInt64());
                case varDouble:
                    return KJsonValue(v.AsDouble());
                default:
                    return KJsonValue(nullptr);
            }
        }
        case tkRecord:
            return SerializeRecord(t, p);
        case tkDynArray:
            return SerializeDynArray(t, p);
        case tkMethod:
        case tkInterface:
        case tkClassRef:
        case tkPointer:
        case tkProcedure:
        case tkUnknown:
            return KJsonValue(nullptr);
        default:
            throw EJsonSerializeError("Not supported data type \"" + t->Name + "\"");
    }
}

// ---- records and arrays -----------------------------------------------------------------------------

std::optional<KJsonValue> TRTTIJson::SerializeRecord(const TTypeInfo* t, const void* p) {
    LogInfo("Record " + t->Name);
    // This comes before the GUID test, so the exclusion list applies to that type as well. An
    // excluded record gives no value: as a property or field it is left out, as an array element
    // it becomes null.
    if (fO && fO->ExRecs()->IndexOf(t->Name) >= 0) {
        LogInfo("ExcludedRecord", t->Name);
        return std::nullopt;
    }
    // A GUID is written as one string; going on to the loop would write its fields one by one.
    if (KIsGuidType(t)) return KJsonValue(KGuidToText(p));
    const TRecordField* current = nullptr;
    try {
        KJsonValue result = KJsonValue::object();
        for (const TRecordField& f : t->Fields) {
            current = &f;
            LogInfo("record field " + f.Name);
            if (fO && fO->ExFields()->IndexOf(f.Name) >= 0) {
                LogInfo("ExcludedRecordField", f.Name);
                continue;
            }
            try {
                auto v = SerializeValue(f.Type, f.In(p));
                if (v) result[f.Name] = std::move(*v);
            } catch (const std::exception& e) {
                // A failing field costs only that field, even when the error comes from deep
                // inside a nested value. This is more lenient than the property loop in
                // SerializeObject, which passes EJsonSerializeError on. With fIncErrors the field
                // stays visible as the text "Serial Error".
                LogError("Record " + t->Name + " field " + f.Name + ": " + e.what());
                if (fO && fO->fIncErrors) result[f.Name] = "Serial Error";
            }
        }
        return result;
    } catch (const std::exception& e) {
        if (current)
            throw EJsonSerializeError("Serialize Error -> Record property \"" + current->Name + "\" (" +
                                      e.what() + ")");
        throw EJsonSerializeError(std::string("Serialize Error -> Record (") + e.what() + ")");
    }
}

KJsonValue TRTTIJson::SerializeDynArray(const TTypeInfo* t, const void* p) {
    const TTypeInfo* elem = t->ElementType;
    KJsonValue arr = KJsonValue::array();
    // Index of the element in work, for the error text; still -1 when reading the length fails,
    // which selects the message without an index.
    long written = -1;
    try {
        const size_t n = t->Ops->Length(p);
        for (size_t i = 0; i < n; ++i) {
            written = static_cast<long>(i);
            const void* e = t->Ops->Element(p, i);
            // Nil references are dropped, not written as null, so later elements move up: with nil
            // in the middle of three, the JSON array has two elements, while an error in the last
            // one still says Array[2]. An object that gives no value, for instance one already
            // written under Unique, does keep its place as null.
            if (IsEmptyElement(elem, e)) continue;
            auto v = SerializeValue(elem, e);
            arr.push_back(v ? std::move(*v) : KJsonValue(nullptr));
        }
    } catch (const std::exception& e) {
        if (written >= 0)
            throw EJsonSerializeError("Serialize Error -> Array[" + std::to_string(written) + "] (" +
                                      e.what() + ")");
        throw EJsonSerializeError(std::string("Serialize Error -> Array (") + e.what() + ")");
    }
    return arr;
}

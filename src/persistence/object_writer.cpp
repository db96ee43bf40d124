#include "persistence/object_writer.h"

#include <sstream>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/graphics.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "persistence/scalar_values.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

KWriter::KWriter(std::ostream& AStream, const KPersistenceSettings& settings)
    : KSelectionRules(sWriter, settings), FWriter(AStream) {
    Init(settings);
}

KWriter::KWriter(std::string& target, const KPersistenceSettings& settings)
    : KSelectionRules(sWriter, settings), FWriter(target) {
    Init(settings);
}

void KWriter::Init(const KPersistenceSettings& settings) {
    // The engine's own number format, so that no process-wide separator reaches the text.
    FWriter.SetFixedDecimalSeparator('.');
    FClassTypeVariable = settings.ClassTypeVariable;
    FRootObject = settings.RootObject;
    FIOReference = settings.IOReference;
    // No onLog is attached yet: these lines go nowhere.
    SetExcludeEvents(true);
    SetMode(0);
    Log = false;
    DoPropList = true;
}

void KWriter::Write(TObject* AObject) {
    if (Mode() != 0) GetWildIncs();
    WriteObject(AObject);
}

void KWriter::WriteArray(const std::string& AName, const std::vector<TObject*>& AArray) {
    FWriter.WriteBeginObject();
    FWriter.WriteName(AName);
    FWriter.WriteBeginArray();
    for (TObject* obj : AArray) WriteElement(obj);
    FWriter.WriteEndArray();
    FWriter.WriteEndObject();
}

// ---- dispatch -------------------------------------------------------------------------------------

void KWriter::WriteObject(TObject* AObject) {
    if (!AObject) {
        FWriter.WriteNull();
        return;
    }
    switch (KPersistence::ShapeOf(AObject->ClassType())) {
        case KValueShape::StringList:
        case KValueShape::IntegerList:
        case KValueShape::DoubleList:
        case KValueShape::ValueList:
            WriteGenericValueList(AObject);
            return;
        case KValueShape::ObjectList:
            WriteGenericObjectList(AObject);
            return;
        case KValueShape::Dictionary:
            WriteGenericDictionary(AObject);
            return;
        case KValueShape::PointerList:
            WriteList(AObject);
            return;
        case KValueShape::Collection:
            WriteCollection(AObject);
            return;
        case KValueShape::Bitmap:
            WriteBitmap(AObject);
            return;
        case KValueShape::Strings:
            WriteStrings(AObject);
            return;
        case KValueShape::Object:
            break;
    }
    if (FIOReference) {
        if (auto* io = dynamic_cast<IKPersistenceIO*>(FIOReference);
            io && io->IsReferenceClass(AObject->ClassType())) {
            FWriter.WriteString(io->GetReferenceId(AObject));
            return;
        }
    }
    WriteSingleObject(AObject);
}

void KWriter::WriteElement(TObject* AObject) {
    if (AObject)
        WriteSingleObject(AObject);
    else
        FWriter.WriteNull();
}

void KWriter::WriteSingleObject(TObject* AObject) {
    FWriter.WriteBeginObject();
    if (!FClassTypeVariable.empty()) {
        FWriter.WriteName(FClassTypeVariable);
        FWriter.WriteString(AObject->ClassName());
    }
    WriteProperties(AObject);
    FWriter.WriteEndObject();
}

void KWriter::WriteProperties(TObject* AObject) {
    if (!AObject) return;
    IKPersistence* veto = dynamic_cast<IKPersistence*>(AObject);
    for (const TPropInfo* p : AObject->ClassType()->Properties()) WriteProperty(AObject, p, veto);
}

void KWriter::WriteProperty(TObject* AObject, const TPropInfo* AProp, IKPersistence* veto) {
    const std::string& name = AProp->Name;
    const TTypeKind kind = AProp->Kind();
    bool accepted;
    if (Mode() == 0) {
        accepted = !InList(ExcludeProperties(), name);
        if (veto) accepted = veto->AllowWriteProperty(AObject, name, kind);
    } else {
        accepted = CheckProp(AObject, AProp);
    }
    if (Logging()) {
        if (!accepted)
            DoLog("   Skipped " + name);
        else if (!LogOnlyExcluded)
            DoLog("   Writing " + name);
    }
    if (!accepted) return;

    bool canWrite = true;
    if (OnCustomWriteProperty) OnCustomWriteProperty(AObject, name, kind, FWriter, canWrite);
    if (!canWrite) return;

    FWriter.WriteName(name);
    if (kind == tkClass)
        WriteClassProperty(AObject, AProp);
    else
        WritePropInfoValue(AObject, AProp);
}

void KWriter::WriteClassProperty(TObject* AObject, const TPropInfo* AProp) {
    TObject* value = AProp->HasGetter() ? AProp->GetObj(AObject) : nullptr;
    bool assignable = KPersistence::IsAssignableProperty(AObject, AProp, ExcludeComponents());
    if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
    if (!assignable) {
        WriteObject(value);
    } else if (value && KPersistence::IsComponent(value->ClassType())) {
        FWriter.WriteString(static_cast<TComponent*>(value)->Name());
    } else {
        FWriter.WriteString("");
    }
}

template <class Slot>
bool KWriter::WriteScalar(const TTypeInfo* type, const Slot& value) {
    switch (type->Kind) {
        case tkInteger:
            if (KPersistence::IsColor(type->Name)) {
                const auto c = static_cast<int32_t>(value.GetOrd());
                if (c == -1)
                    FWriter.WriteString("gcNull");
                else
                    FWriter.WriteString(ColorToHTMLEx(TColor(c)));
            } else {
                FWriter.WriteInteger(value.GetOrd());
            }
            return true;
        case tkChar:
        case tkWChar: {
            std::string text;
            AppendUtf8(text, static_cast<char32_t>(KCodeUnit(type, value.GetOrd())));
            FWriter.WriteString(text);
        }
            return true;
        case tkString:
        case tkLString:
        case tkUString:
            FWriter.WriteString(value.GetStr());
            return true;
        case tkEnumeration:
            if (type->IsBoolean())
                FWriter.WriteBoolean(value.GetOrd() != 0);
            else
                FWriter.WriteInteger(value.GetOrd());
            return true;
        case tkFloat:
            FWriter.WriteDouble(value.GetFloat());
            return true;
        case tkSet:
            FWriter.WriteUInt64(static_cast<uint64_t>(value.GetOrd()));
            return true;
        case tkInt64:
            if (type->OrdType == otUQWord)
                FWriter.WriteUInt64(static_cast<uint64_t>(value.GetInt64()));
            else
                FWriter.WriteInteger(value.GetInt64());
            return true;
        default:
            return false;
    }
}

void KWriter::WritePropInfoValue(TObject* AInstance, const TPropInfo* APropInfo) {
    if (!APropInfo->HasGetter()) {
        FWriter.WriteNull();
        return;
    }
    if (!WriteScalar(APropInfo->PropType, KPropertySlot{AInstance, APropInfo})) {
        if (APropInfo->Kind() == tkMethod) {
            const TMethod m = APropInfo->GetMethod(AInstance);
            TObject* root = FRootObject;
            if (m.Code && root)
                FWriter.WriteString(root->ClassType()->MethodName(m.Code));
            else
                FWriter.WriteNull();
        } else {
            FWriter.WriteNull();
        }
    }
    if (APropInfo->Name == "Size" && KPersistence::IsDescendingClass(AInstance->ClassType(), {"TFont"})) {
        FWriter.WriteName("IsFMX");
        FWriter.WriteBoolean(false);
    }
}

// ---- containers -----------------------------------------------------------------------------------

void KWriter::WriteGenericValueList(TObject* AList) {
    FWriter.WriteBeginArray();
    if (auto* list = dynamic_cast<KValueListBase*>(AList)) {
        const TTypeInfo* type = list->ItemType();
        for (int i = 0; i < list->Count(); ++i)
            // Only read through the slot.
            WriteScalar(type, KValueSlot{type->Ops, const_cast<void*>(list->ItemAddress(i))});
    }
    FWriter.WriteEndArray();
}

void KWriter::WriteGenericObjectList(TObject* AList) {
    const std::string listName(FWriter.DeferredName());
    const std::string fullName = FWriter.fFullName;
    FWriter.WriteBeginArray();
    if (auto* list = dynamic_cast<KObjectListBase*>(AList)) {
        for (int i = 0; i < list->Count(); ++i) {
            FWriter.fObjName = listName + ".Item" + std::to_string(i);
            WriteElement(list->ItemAt(i));
        }
    }
    FWriter.WriteEndArray();
    FWriter.fObjName.clear();
    FWriter.fFullName = fullName;
}

void KWriter::WriteGenericDictionary(TObject* ADict) {
    // The owner's full name is put back afterwards, so that its later properties are judged under
    // their own names.
    const std::string fullName = FWriter.fFullName;
    FWriter.WriteBeginArray();
    if (auto* dict = dynamic_cast<KObjectDictionaryBase*>(ADict)) {
        for (const std::string& key : dict->Keys()) {
            FWriter.WriteBeginObject();
            FWriter.WriteName(key);
            TObject* value = dict->Find(key);
            if (value)
                WriteSingleObject(value);
            else
                FWriter.WriteNull();
            FWriter.WriteEndObject();
        }
    }
    FWriter.WriteEndArray();
    FWriter.fFullName = fullName;
}

void KWriter::WriteList(TObject* AList) {
    const std::string fullName = FWriter.fFullName;
    FWriter.WriteBeginArray();
    if (auto* list = dynamic_cast<TList*>(AList))
        for (int i = 0; i < list->Count(); ++i) WriteElement(list->Items(i));
    FWriter.WriteEndArray();
    FWriter.fFullName = fullName;
}

void KWriter::WriteCollection(TObject* ACollection) {
    const std::string fullName = FWriter.fFullName;
    FWriter.WriteBeginArray();
    if (auto* coll = dynamic_cast<TCollection*>(ACollection))
        for (int i = 0; i < coll->Count(); ++i) WriteElement(coll->Items(i));
    FWriter.WriteEndArray();
    FWriter.fFullName = fullName;
}

void KWriter::WriteStrings(TObject* AStrings) {
    FWriter.WriteBeginArray();
    if (auto* strings = dynamic_cast<TStrings*>(AStrings))
        for (int i = 0; i < strings->Count(); ++i) FWriter.WriteString(strings->Strings(i));
    FWriter.WriteEndArray();
}

void KWriter::WriteBitmap(TObject* ABitmap) {
    auto* bitmap = dynamic_cast<TBitmap*>(ABitmap);
    if (!bitmap || bitmap->Empty()) {
        FWriter.WriteString("");
        return;
    }
    std::ostringstream bytes;
    bitmap->SaveToStream(bytes);
    const std::string raw = bytes.str();
    std::string hex;
    hex.reserve(raw.size() * 2);
    for (unsigned char b : raw) {
        hex += kHexDigits[b >> 4];
        hex += kHexDigits[b & 0x0F];
    }
    FWriter.WriteString(hex);
}

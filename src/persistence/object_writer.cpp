#include "persistence/object_writer.h"

#include <sstream>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/graphics.h"
#include "core/string_list.h"

namespace {

// A character code as UTF-8.
std::string CodeToUtf8(int64_t code) {
    std::string out;
    const auto c = static_cast<uint32_t>(code);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

KWriter::KWriter(std::ostream& AStream) : KSelectionRules(sWriter), FWriter(AStream) {
    Init();
}

KWriter::KWriter(std::string& target) : KSelectionRules(sWriter), FWriter(target) {
    Init();
}

void KWriter::Init() {
    SetExcludedComponents(false);
    SetExcludeEvents(true);
    SetMode(0);
    Log = false;
    DoPropList = true;
}

void KWriter::SetIOReference(TObject* value) {
    FIOReference = value;
    KPersistence::FIOReference = value;
}

void KWriter::SetRootObject(TObject* value) {
    FRootObject = value;
    KPersistence::FRootObject = value;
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
    if (!KPersistence::ClassTypeVariable.empty()) {
        FWriter.WriteName(KPersistence::ClassTypeVariable);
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
        accepted = !InList(KPersistence::FExcludeProperties, name);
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
    bool assignable = KPersistence::IsAssignableProperty(AObject, AProp);
    if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
    if (!assignable) {
        WriteObject(value);
    } else if (value && KPersistence::IsComponent(value->ClassType())) {
        FWriter.WriteString(static_cast<TComponent*>(value)->Name());
    } else {
        FWriter.WriteString("");
    }
}

void KWriter::WritePropInfoValue(TObject* AInstance, const TPropInfo* APropInfo) {
    if (!APropInfo->HasGetter()) {
        FWriter.WriteNull();
        return;
    }
    switch (APropInfo->Kind()) {
        case tkInteger:
            if (KPersistence::IsColor(APropInfo->TypeName())) {
                const auto c = static_cast<int32_t>(APropInfo->GetOrd(AInstance));
                if (c == -1)
                    FWriter.WriteString("gcNull");
                else
                    FWriter.WriteString(ColorToHTMLEx(TColor(c)));
            } else {
                FWriter.WriteInteger(APropInfo->GetOrd(AInstance));
            }
            break;
        case tkChar:
        case tkWChar:
            FWriter.WriteString(CodeToUtf8(APropInfo->GetOrd(AInstance)));
            break;
        case tkString:
        case tkLString:
        case tkUString:
            FWriter.WriteString(APropInfo->GetStr(AInstance));
            break;
        case tkEnumeration:
            if (APropInfo->PropType->IsBoolean())
                FWriter.WriteBoolean(APropInfo->GetOrd(AInstance) != 0);
            else
                FWriter.WriteInteger(APropInfo->GetOrd(AInstance));
            break;
        case tkFloat:
            FWriter.WriteDouble(APropInfo->GetFloat(AInstance));
            break;
        case tkSet:
            FWriter.WriteInteger(APropInfo->GetOrd(AInstance));
            break;
        case tkMethod: {
            const TMethod m = APropInfo->GetMethod(AInstance);
            TObject* root = KPersistence::FRootObject;
            if (m.Code && root)
                FWriter.WriteString(root->ClassType()->MethodName(m.Code));
            else
                FWriter.WriteNull();
            break;
        }
        case tkInt64:
            FWriter.WriteInteger(APropInfo->GetInt64(AInstance));
            break;
        default:
            FWriter.WriteNull();
            break;
    }
    if (APropInfo->Name == "Size" && KPersistence::IsDescendingClass(AInstance->ClassType(), {"TFont"})) {
        FWriter.WriteName("IsFMX");
        FWriter.WriteBoolean(false);
    }
}

// ---- containers -----------------------------------------------------------------------------------

void KWriter::WriteGenericValueList(TObject* AList) {
    FWriter.WriteBeginArray();
    if (auto* strings = dynamic_cast<KStringList*>(AList)) {
        for (const std::string& s : strings->Items()) FWriter.WriteString(s);
    } else if (auto* ints = dynamic_cast<KIntegerList*>(AList)) {
        for (int32_t v : ints->Items()) FWriter.WriteInteger(v);
    } else if (auto* doubles = dynamic_cast<KDoubleList*>(AList)) {
        for (double v : doubles->Items()) FWriter.WriteDouble(v);
    } else if (auto* list = dynamic_cast<KValueListBase*>(AList)) {
        const KValueShape shape = KPersistence::ShapeOf(AList->ClassType());
        for (int i = 0; i < list->Count(); ++i) {
            const Variant v = list->GetItem(i);
            if (shape == KValueShape::StringList)
                FWriter.WriteString(v.AsString());
            else if (shape == KValueShape::IntegerList)
                FWriter.WriteInteger(v.AsInt64());
            else
                FWriter.WriteDouble(v.AsDouble());
        }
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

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

// The length of the last document written on this thread: the next one is likely as long, and
// its text is given that room at once instead of being moved as it grows.
thread_local std::size_t tLastLength = 0;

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
    SetClassTypeVariable(settings.ClassTypeVariable);
    FRootObject = settings.RootObject;
    FIOReference = settings.IOReference;
    // No onLog is attached yet: these lines go nowhere.
    SetExcludeEvents(true);
    SetMode(0);
    Log = false;
    DoPropList = true;
}

void KWriter::Begin() {
    // The full names serve the selection rules of modes 1 and 2; code of the program that gets to
    // see the JSON writer (or may reach it from the writer) while it writes sees all names.
    using T = KJSONWriter::TNameTracking;
    FWriter.SetNameTracking(OnCustomWriteProperty || OnCustomIsAssignableProperty || FIOReference || Logging()
                                ? T::All
                            : Mode() != 0 ? T::FullNames
                                          : T::None);
    FNamesOwn = FWriter.NameTracking() == T::FullNames;
    // Without the list of accepted names and the log the rules look at the names only now and
    // then: they are kept apart, and made when asked for.
    FNamesApart = FNamesOwn && !DoPropList && !Log && FWriter.fObjName.empty();
    if (FNamesApart) {
        FWriter.SetNameTracking(T::None);
        FNames.Start(FWriter.fFullName);
    }
    // A little more than the last length: a text that ends up as long as the last one never has
    // to be moved for the last few characters.
    if (tLastLength) FWriter.ReserveTotal(tLastLength + tLastLength / 16 + 4096);
}

void KWriter::End() {
    KeepNames();
    tLastLength = FWriter.Text().size();
}

void KWriter::SyncNamesNow() {
    FWriter.fFullName = FNames.Text();
    FWriter.fObjName = FNames.ItemText();
}

void KWriter::DropNames() {
    if (!FNamesApart) return;
    FNamesApart = false;
    FWriter.SetNameTracking(KJSONWriter::TNameTracking::FullNames);
}

void KWriter::KeepNames() {
    SyncNames();
    DropNames();
}

KWriter::TSavedNames KWriter::SaveNames() const {
    if (FNamesApart) return {true, FNames.FullName(), {}};
    return {false, {}, FWriter.fFullName};
}

void KWriter::RestoreNames(const TSavedNames& saved) {
    if (!saved.Apart) {
        FWriter.fFullName = saved.Text;
    } else if (FNamesApart) {
        FNames.SetFullName(saved.Pieces);
    } else {
        // The JSON writer has taken the names over since (see KeepNames).
        KWriteNames names;
        names.SetFullName(saved.Pieces);
        FWriter.fFullName = names.Text();
    }
}

void KWriter::Write(TObject* AObject) {
    Begin();
    if (Mode() != 0) GetWildIncs();
    // The decisions kept during the write are dropped with it, so that later calls of CheckProp
    // see the lists as they are then; the names kept apart go too (a write cut short by an error
    // leaves the JSON writer's as they were).
    struct TForget {
        KWriter* w;
        ~TForget() {
            w->ForgetDecisions();
            w->DropNames();
        }
    } forget{this};
    WriteObject(AObject);
    End();
}

void KWriter::WriteArray(const std::string& AName, const std::vector<TObject*>& AArray) {
    Begin();
    struct TForget {
        KWriter* w;
        ~TForget() { w->DropNames(); }
    } forget{this};
    BeginObject();
    WriteName(AName);
    FWriter.WriteBeginArray();
    for (TObject* obj : AArray) WriteElement(obj);
    FWriter.WriteEndArray();
    EndObject();
    End();
}

// ---- dispatch -------------------------------------------------------------------------------------

void KWriter::WriteObject(TObject* AObject, TOwnerDecisions::THeld* held) {
    if (!AObject) {
        FWriter.WriteNull();
        return;
    }
    const KWritePlan& plan = PlanOf(AObject->ClassType());
    switch (plan.Shape) {
        case KValueShape::StringList:
        case KValueShape::IntegerList:
        case KValueShape::DoubleList:
        case KValueShape::ValueList:
            WriteGenericValueList(AObject);
            return;
        case KValueShape::ObjectList:
            WriteGenericObjectList(AObject, held ? &held->Items : nullptr);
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
    // The plan again after code of the program ran (the resolver), which may have replaced the table.
    WriteSingleObject(AObject, FIOReference ? PlanOf(AObject->ClassType()) : plan,
                      held ? &held->Object : nullptr);
}

void KWriter::WriteElement(TObject* AObject, TOwnerDecisions** known) {
    if (AObject)
        WriteSingleObject(AObject, PlanOf(AObject->ClassType()), known);
    else
        FWriter.WriteNull();
}

void KWriter::WriteSingleObject(TObject* AObject, const KWritePlan& plan, TOwnerDecisions** known) {
    BeginObject();
    if (!FClassTypeVariable.empty()) FWriter.WriteMemberQuoted(FClassTypeName, plan.QuotedClassName);
    WriteProperties(AObject, plan, known);
    EndObject();
}

void KWriter::WriteProperties(TObject* AObject, const KWritePlan& plan, TOwnerDecisions** known) {
    IKPersistence* veto = plan.VetoOf(AObject);
    FDecisionsHere = nullptr;
    if (known) {
        if (!*known) {
            SyncNames();
            *known = DecisionsFor(FWriter.fFullName, FWriter.fObjName);
        }
        FDecisionsHere = *known;
    }
    for (const KWriteMember& m : plan.Members) WriteProperty(AObject, m, veto);
}

void KWriter::WriteProperty(TObject* AObject, const KWriteMember& member, IKPersistence* veto) {
    const std::string& name = member.Prop->Name;
    const TTypeKind kind = member.Kind;
    bool accepted;
    if (Mode() == 0) {
        // The plan's mark, unless code of the program has set another list since it was made.
        accepted = FPlans.ExcludedVersion() == ExcludePropertiesVersion()
                       ? !member.Excluded
                       : !InList(ExcludeProperties(), name);
        if (veto) accepted = veto->AllowWriteProperty(AObject, name, kind);
    } else {
        // The names stay the same for every property of the object, unless code of the program
        // that ran for a property before (a hook, a getter, a nested value) changed them.
        const int kept = FDecisionsHere ? KeptDecision(FDecisionsHere, member.Prop) : -1;
        if (kept >= 0) {
            accepted = kept != 0;
        } else {
            SyncNames();
            if (!FDecisionsHere) FDecisionsHere = DecisionsFor(FWriter.fFullName, FWriter.fObjName);
            accepted = KSelectionRules::CheckProp(FDecisionsHere, AObject, member.Prop, FWriter.fFullName,
                                                  FWriter.fObjName);
        }
        if (OnCustomWriteProperty || Logging()) FDecisionsHere = nullptr;
    }
    if (Logging()) {
        if (!accepted)
            DoLog("   Skipped " + name);
        else if (!LogOnlyExcluded)
            DoLog("   Writing " + name);
    }
    if (!accepted) return;

    if (OnCustomWriteProperty) {
        KeepNames();  // set since the write began
        bool canWrite = true;
        OnCustomWriteProperty(AObject, name, kind, FWriter, canWrite);
        if (!canWrite) return;
    }

    if (kind == tkClass) {
        WriteName(member);
        TOwnerDecisions* here = FDecisionsHere;
        if (!FNamesOwn || !here) {
            WriteClassProperty(AObject, member, nullptr);
            FDecisionsHere = nullptr;
            return;
        }
        // The owner's decisions stay its own if the names come back as they were: a list of the
        // owner's ends the item name an owner of a list element was checked under.
        const uint32_t generation = DecisionsGeneration();
        const bool apart = FNamesApart;
        const KWriteNames::TMark mark = FNames.Mark();
        const std::size_t length = FWriter.fFullName.size();
        const bool items = apart ? FNames.HasItem() : !FWriter.fObjName.empty();
        WriteClassProperty(AObject, member, &here->Held(member.Prop, generation));
        bool same = DecisionsGeneration() == generation && apart == FNamesApart;
        if (same && apart)
            same = FNames.Mark() == mark && FNames.HasItem() == items;
        else if (same)
            same = FWriter.fFullName.size() == length && FWriter.fObjName.empty() != items;
        FDecisionsHere = same ? here : nullptr;
        return;
    }
    if (!WriteFieldMember(AObject, member)) {
        WriteName(member);
        WritePropInfoValue(AObject, member.Prop);
        if (!FNamesOwn) FDecisionsHere = nullptr;
    }
    if (member.FontSize) {
        WriteName("IsFMX");
        FWriter.WriteBoolean(false);
    }
}

bool KWriter::WriteFieldMember(TObject* AObject, const KWriteMember& member) {
    if (member.Form == KWriteMember::General) return false;
    const void* at = member.Prop->FieldAddress(AObject);
    if (!at) return false;
    switch (member.Form) {
        case KWriteMember::Integer:
            FWriter.WriteMemberInteger(member.Name, KLoadWhole(member.Storage, at));
            return true;
        case KWriteMember::UInt64:
            FWriter.WriteMemberUInt64(member.Name, static_cast<uint64_t>(KLoadWhole(member.Storage, at)));
            return true;
        case KWriteMember::Boolean:
            FWriter.WriteMemberBoolean(member.Name, KLoadWhole(member.Storage, at) != 0);
            return true;
        case KWriteMember::Float:
            FWriter.WriteMemberDouble(member.Name, member.Storage == KStorage::Double
                                                       ? *static_cast<const double*>(at)
                                                       : static_cast<double>(*static_cast<const float*>(at)));
            return true;
        case KWriteMember::String:
            FWriter.WriteMemberString(member.Name, *static_cast<const std::string*>(at));
            return true;
        case KWriteMember::General:
            break;
    }
    return false;
}

void KWriter::WriteClassProperty(TObject* AObject, const KWriteMember& member, TOwnerDecisions::THeld* held) {
    const TPropInfo* AProp = member.Prop;
    TObject* value = AProp->HasGetter() ? AProp->GetObj(AObject) : nullptr;
    bool assignable;
    if (FPlans.BuiltInTable() && AProp->FieldAddress(AObject)) {
        // The built-in test, without reading the field a second time: a nil object, or a component
        // while components are excluded.
        assignable = !value || (ExcludeComponents() && PlanOf(value->ClassType()).Component);
    } else {
        assignable = KPersistence::IsAssignableProperty(AObject, AProp, ExcludeComponents());
    }
    if (OnCustomIsAssignableProperty) {
        KeepNames();  // set since the write began
        OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
    }
    if (!assignable) {
        WriteObject(value, held);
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

void KWriter::WriteGenericObjectList(TObject* AList, TOwnerDecisions** items) {
    const std::string listName(FWriter.DeferredName());
    if (items && !ItemsShareNames(listName)) items = nullptr;
    const TSavedNames saved = SaveNames();
    FWriter.WriteBeginArray();
    const std::string prefix = listName + ".Item";
    // The names kept apart refer to the prefix: they are put back before it goes, also on an error.
    struct TRestore {
        KWriter* w;
        const TSavedNames& saved;
        ~TRestore() {
            if (w->FNamesApart) {
                w->FNames.SetItem(nullptr, 0);
                w->RestoreNames(saved);
            }
        }
    } restore{this, saved};
    if (auto* list = dynamic_cast<KObjectListBase*>(AList)) {
        // listName + ".Item" + i, made in the storage the name had already (while names are
        // tracked).
        std::string& objName = FWriter.fObjName;
        for (int i = 0; i < list->Count(); ++i) {
            if (FNamesApart) {
                FNames.SetItem(&prefix, i);
            } else if (FWriter.NameTracking() != KJSONWriter::TNameTracking::None) {
                // The prefix stays unless a nested list has put another name there.
                if (objName.size() >= prefix.size() &&
                    kjson_text::EqualText(std::string_view(objName).substr(0, prefix.size()), prefix))
                    objName.resize(prefix.size());
                else
                    objName.assign(prefix);
                char digits[24];
                objName.append(digits, kjson_text::AppendInt64(i, digits));
            }
            WriteElement(list->ItemAt(i), items);
        }
    }
    FWriter.WriteEndArray();
    FWriter.fObjName.clear();
    if (!FNamesApart) RestoreNames(saved);
}

void KWriter::WriteGenericDictionary(TObject* ADict) {
    // The owner's full name is put back afterwards, so that its later properties are judged under
    // their own names.
    const TSavedNames saved = SaveNames();
    FWriter.WriteBeginArray();
    if (auto* dict = dynamic_cast<KObjectDictionaryBase*>(ADict)) {
        for (const std::string& key : dict->Keys()) {
            BeginObject();
            WriteName(key);
            TObject* value = dict->Find(key);
            if (value)
                WriteSingleObject(value, PlanOf(value->ClassType()));
            else
                FWriter.WriteNull();
            EndObject();
        }
    }
    FWriter.WriteEndArray();
    RestoreNames(saved);
}

void KWriter::WriteList(TObject* AList) {
    const TSavedNames saved = SaveNames();
    FWriter.WriteBeginArray();
    if (auto* list = dynamic_cast<TList*>(AList))
        for (int i = 0; i < list->Count(); ++i) WriteElement(list->Items(i));
    FWriter.WriteEndArray();
    RestoreNames(saved);
}

void KWriter::WriteCollection(TObject* ACollection) {
    const TSavedNames saved = SaveNames();
    FWriter.WriteBeginArray();
    if (auto* coll = dynamic_cast<TCollection*>(ACollection))
        for (int i = 0; i < coll->Count(); ++i) WriteElement(coll->Items(i));
    FWriter.WriteEndArray();
    RestoreNames(saved);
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

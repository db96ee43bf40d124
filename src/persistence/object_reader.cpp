#include "persistence/object_reader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <typeinfo>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/graphics.h"
#include "core/string_list.h"
#include "json/json_text.h"
#include "json/json_well_formed.h"
#include "json/kj_report.h"
#include "persistence/element_store.h"
#include "persistence/scalar_values.h"

namespace {

using EInvalidState = KJSONReader::EInvalidStateException;

bool IsValueState(KJSONState s) {
    switch (s) {
        case jstBeginObject:
        case jstBeginArray:
        case jstTrue:
        case jstFalse:
        case jstNull:
        case jstDoubleQuoted:
        case jstBuffered:
        case jstInt64:
        case jstNumber:
            return true;
        default:
            return false;
    }
}

// The first code point of UTF-8 text (0 for the empty text).
int64_t FirstCodePoint(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80 || s.size() < 2) return b0;
    const auto b1 = static_cast<unsigned char>(s[1]) & 0x3F;
    if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | b1;
    if (s.size() < 3) return b0;
    const auto b2 = static_cast<unsigned char>(s[2]) & 0x3F;
    if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
    if (s.size() < 4) return b0;
    const auto b3 = static_cast<unsigned char>(s[3]) & 0x3F;
    return ((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

KReader::KReader(std::istream& AStream, const KPersistenceSettings& settings)
    : KSelectionRules(sReader, settings), FReader(AStream) {
    Init(settings);
}

KReader::KReader(const std::string& text, const KPersistenceSettings& settings)
    : KSelectionRules(sReader, settings), FReader(KJSONBorrowedText{text}) {
    Init(settings);
}

KReader::KReader(std::string&& text, const KPersistenceSettings& settings)
    : KSelectionRules(sReader, settings), FReader(std::move(text)) {
    Init(settings);
}

KReader::KReader(KJSONBorrowedText text, const KPersistenceSettings& settings)
    : KSelectionRules(sReader, settings), FReader(text) {
    Init(settings);
}

void KReader::Init(const KPersistenceSettings& settings) {
    // The engine's own number format, whatever the process's separators are.
    FReader.SetFixedDecimalSeparator('.');
    SetClassTypeVariable(settings.ClassTypeVariable);
    FRootObject = settings.RootObject;
    FIOReference = settings.IOReference;
}

// ---- entry points ---------------------------------------------------------------------------------

void KReader::CheckWellFormed() {
    // Text that is no JSON document is refused before anything has been changed. A quick scan
    // passes the text the parser surely reads; whatever else is left to a pass of the tokenizer
    // alone, which raises the error the reading would meet.
    const KJSONStreamReader& in = FReader.StreamReader();
    const std::string_view rest(in.Data() + in.Position(), in.Size() - in.Position());
    if (kjson_text::IsWellFormedDocument(rest.data(), rest.data() + rest.size())) return;
    KJSONReader check(KJSONBorrowedText{rest});
    check.SkipValue();
    check.Eof();  // throws EMultipleRootNotAllowed for anything but white space after the root
}

void KReader::TrackNamesIfNeeded() {
    // The full names serve the selection rules of modes 1 and 2; code of the program that gets to
    // see the parser or the reader while it reads sees all names.
    using T = KJSONReader::TNameTracking;
    FReader.SetNameTracking(OnCustomReadProperty || FIOReference ? T::All
                            : Mode() != 0                        ? T::FullNames
                                                                 : T::None);
}

std::string_view KReader::MemberName() const {
    return FReader.NameTracking() == KJSONReader::TNameTracking::All ? std::string_view(FReader.fDeferredName)
                                                                     : FMemberName;
}

void KReader::Read(TObject* AObject) {
    CheckWellFormed();
    TrackNamesIfNeeded();
    if (Mode() != 0) GetWildIncs();
    ReadObject(AObject);
}

std::unique_ptr<TObject> KReader::Read(TClass* AClass) {
    CheckWellFormed();
    TrackNamesIfNeeded();
    if (Mode() != 0) GetWildIncs();
    return ReadSingleObject(AClass ? AClass : TObject::StaticClass());
}

KObjectArray KReader::ReadArray(const std::string& AName) {
    CheckWellFormed();
    TrackNamesIfNeeded();
    KObjectArray out;
    FReader.ReadBeginObject();
    while (FReader.HasNext()) {
        FReader.ReadName(FName);
        if (FName != AName) {
            FReader.SkipValue();
            continue;
        }
        FReader.ReadBeginArray();
        while (FReader.HasNext()) {
            if (FReader.IsNull()) {
                FReader.ReadNull();
                continue;
            }
            if (auto obj = ReadSingleObject(TObject::StaticClass())) out.push_back(std::move(obj));
        }
        FReader.ReadEndArray();
    }
    FReader.ReadEndObject();
    return out;
}

void KReader::SolveReferences() {
    auto* io = FIOReference ? dynamic_cast<IKPersistenceIO*>(FIOReference) : nullptr;
    if (!io) return;
    for (const auto& ref : FReferences) ref->Prop->SetObj(ref->Instance, io->FindReferencedObject(ref->Id));
}

// ---- objects --------------------------------------------------------------------------------------

void KReader::ReadObject(TObject* AObject) {
    if (!AObject) {
        FReader.ReadNull();
        return;
    }
    const KValueShape shape = KPersistence::ShapeOf(AObject->ClassType());
    if (shape == KValueShape::Object)
        ReadExistingObject(AObject);
    else
        ReadContainer(shape, AObject);
}

void KReader::ReadContainer(KValueShape shape, TObject* AObject) {
    if (!AObject) {
        // Nothing to read into: only a null fits.
        FReader.ReadNull();
        return;
    }
    switch (shape) {
        case KValueShape::StringList:
        case KValueShape::IntegerList:
        case KValueShape::DoubleList:
        case KValueShape::ValueList:
            ReadGenericValueList(AObject);
            break;
        case KValueShape::ObjectList:
            ReadGenericObjectList(AObject);
            break;
        case KValueShape::Dictionary:
            ReadGenericDictionary(AObject);
            break;
        case KValueShape::PointerList:
            ReadList(AObject);
            break;
        case KValueShape::Collection:
            ReadCollection(AObject);
            break;
        case KValueShape::Bitmap:
            ReadBitmap(AObject);
            break;
        case KValueShape::Strings:
            ReadStrings(AObject);
            break;
        case KValueShape::Object:
            ReadExistingObject(AObject);
            break;
    }
}

void KReader::ReadExistingObject(TObject* AObject, TOwnerDecisions** known) {
    if (!AObject) {
        FReader.ReadNull();
        return;
    }
    FReader.ReadBeginObject();
    CheckClassName(ReadClassName(), AObject->ClassType());
    ReadProperties(AObject, known);
    FReader.ReadEndObject();
}

void KReader::CheckClassName(std::string_view className, const TClass* cls) {
    if (className.empty() || !cls) return;
    // The object's class or one of its ancestors: the text holds (a part of) what it is.
    for (const TClass* c = cls; c; c = c->ClassParent())
        if (kjson_text::EqualText(c->ClassName(), className)) return;
    // A class below it: the text holds more than it has, and it reads what it has.
    const std::string name(className);
    if (const TClass* named = GetClass(name); named && named->InheritsFrom(cls)) return;
    throw EKReaderException("Type \"" + name + "\" does not match the object's class " + cls->ClassName());
}

std::string_view KReader::ReadClassName() {
    const std::string& key = FClassTypeVariable;
    if (key.empty()) return {};
    if (!(FClassKeyPlain ? FReader.ReadPlainNameIf(key) : FReader.ReadNameIf(key)))
        throw EKReaderException("\"" + key + "\" property not found in Object descriptor.");
    return FReader.ReadStringView(FClassName);
}

IKPersistence* KReader::VetoOf(TObject* AObject) {
    if (!AObject) return nullptr;
    // A cross cast walks the class hierarchy; the types known to have no veto are remembered.
    const std::type_info* type = &typeid(*AObject);
    for (const std::type_info* none : FNoVeto)
        if (none == type) return nullptr;
    auto* veto = dynamic_cast<IKPersistence*>(AObject);
    if (!veto) {
        FNoVeto[FNoVetoNext] = type;
        FNoVetoNext = (FNoVetoNext + 1) % std::size(FNoVeto);
    }
    return veto;
}

void KReader::ReadProperties(TObject* AObject, TOwnerDecisions** known) {
    const TClass* cls = AObject ? AObject->ClassType() : nullptr;
    const KClassReadPlan* plan = cls ? &FPlans.Of(cls) : nullptr;
    IKPersistence* veto = VetoOf(AObject);
    FDecisionsHere = nullptr;
    if (known) {
        if (!*known) *known = DecisionsFor(FReader.fFullName, FReader.fObjName);
        FDecisionsHere = *known;
    }
    while (FReader.HasNext()) {
        if (FReader.IsNull()) {
            FReader.SkipValue();
            continue;
        }
        // The member the plan expects is taken straight when its name is there as declared.
        const KReadPlanProperty* prop = plan ? plan->Expected() : nullptr;
        if (prop && prop->PlainName && FReader.ReadPlainNameIf(prop->Prop->Name)) {
            plan->Passed(prop);
            FMemberName = prop->Prop->Name;
            FMemberPlain = true;
        } else {
            const std::string_view name = FReader.ReadNameView();
            FMemberName = name;
            FMemberPlain = false;
            prop = plan && name.size() < 256 ? plan->Find(name) : nullptr;
        }
        if (!prop)
            FReader.SkipValue();
        else
            ReadProperty(AObject, *prop, veto);
    }
}

void KReader::SaveNames(int depth) {
    if (FSavedNames.size() <= static_cast<size_t>(depth)) FSavedNames.resize(static_cast<size_t>(depth) + 1);
    TSavedNames& saved = FSavedNames[static_cast<size_t>(depth)];
    saved.FullName.assign(FReader.fFullName);
    saved.ObjName.assign(FReader.fObjName);
}

void KReader::RestoreNames(int depth) {
    const TSavedNames& saved = FSavedNames[static_cast<size_t>(depth)];
    FReader.fFullName.assign(saved.FullName);
    FReader.fObjName.assign(saved.ObjName);
}

void KReader::ReadProperty(TObject* AObject, const KReadPlanProperty& AProp, IKPersistence* veto) {
    const std::string& name = AProp.Prop->Name;
    const TTypeKind kind = AProp.Kind;
    const int depth = FReader.StackSize();
    // A nested value moves the parser's names; they are put back when it fails halfway.
    const bool saveNames = kind == tkClass && FReader.NameTracking() != KJSONReader::TNameTracking::None;
    if (saveNames) SaveNames(depth);
    try {
        bool accepted;
        if (Mode() == 0) {
            accepted = ExcludeProperties().empty() || !InList(ExcludeProperties(), name);
            if (veto) accepted = veto->AllowReadProperty(AObject, name, kind);
        } else {
            // The names stay the same for every property of the object, unless code of the
            // program (a hook) or a nested value has moved them since the decisions were asked for.
            if (!FDecisionsHere) FDecisionsHere = DecisionsFor(FReader.fFullName, FReader.fObjName);
            accepted = KSelectionRules::CheckProp(FDecisionsHere, AObject, AProp.Prop, FReader.fFullName,
                                                  FReader.fObjName);
        }
        if (!accepted) {
            FReader.SkipValue();
            return;
        }
        bool canRead = true;
        if (OnCustomReadProperty) {
            OnCustomReadProperty(AObject, name, kind, FReader, canRead);
            FDecisionsHere = nullptr;
        }
        if (!canRead) return;
        if (kind == tkClass) {
            TOwnerDecisions* here = FDecisionsHere;
            if (!here || FReader.NameTracking() != KJSONReader::TNameTracking::FullNames) {
                // The nested object's properties ask for decisions of their own.
                ReadClassProperty(AObject, AProp, nullptr);
                FDecisionsHere = nullptr;
                return;
            }
            // Only this reader moves the names. The nested object is named after the owner and
            // the member name, which is the property's own when it was read as declared: its
            // decisions are then remembered by the owner's. The owner's decisions stay its own
            // if the names come back as they were (a list of the owner's ends the item name).
            const uint32_t generation = DecisionsGeneration();
            const bool items = !FReader.fObjName.empty();
            ReadClassProperty(AObject, AProp, FMemberPlain ? &here->Held(AProp.Prop, generation) : nullptr);
            const bool same = DecisionsGeneration() == generation && FReader.fObjName.empty() != items &&
                              FReader.fFullName == FSavedNames[static_cast<size_t>(depth)].FullName;
            FDecisionsHere = same ? here : nullptr;
        } else {
            ReadPropInfoValue(AObject, AProp);
        }
    } catch (const std::exception& e) {
        DoLog("FAIL " + name + " (" + e.what() + ")  kreader.readproperty");
        RecoverTo(depth);
        if (saveNames) RestoreNames(depth);
        FDecisionsHere = nullptr;
    }
}

void KReader::RecoverTo(int depth) {
    while (FReader.StackSize() > depth) {
        if (FReader.HasNext())
            FReader.SkipValue();
        else if (FReader.Peek() == jstoEndObject)
            FReader.ReadEndObject();
        else
            FReader.ReadEndArray();
    }
    if (IsValueState(FReader.PeekState())) FReader.SkipValue();
}

void KReader::ReadClassProperty(TObject* AObject, const KReadPlanProperty& APlan,
                                TOwnerDecisions::THeld* held) {
    const TPropInfo* AProp = APlan.Prop;
    TClass* declared = AProp->PropType->ClassType();
    TObject* current = APlan.HasGetter ? AProp->GetObj(AObject) : nullptr;
    if (!APlan.ShapeKnown) {
        APlan.ShapeOfClass = KPersistence::ShapeOf(declared);
        APlan.ShapeKnown = true;
    }
    const KValueShape shape = APlan.ShapeOfClass;
    if (shape != KValueShape::Object) {
        ReadContainer(shape, current);
        return;
    }
    if (auto* io = FIOReference ? dynamic_cast<IKPersistenceIO*>(FIOReference) : nullptr;
        io && io->IsReferenceClass(declared)) {
        if (FReader.IsNull()) {
            FReader.ReadNull();
            AProp->SetObj(AObject, static_cast<TObject*>(nullptr));
        } else {
            FReferences.push_back(std::make_unique<KObjectReference>(AObject, AProp, FReader.ReadString()));
        }
        return;
    }
    bool assignable = KPersistence::IsAssignableProperty(AObject, AProp, ExcludeComponents());
    if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, AProp->Name, assignable);
    if (!assignable) {
        ReadExistingObject(current, held ? &held->Object : nullptr);
        return;
    }
    const std::string componentName = FReader.ReadString();
    if (auto* root = dynamic_cast<TComponent*>(FRootObject))
        AProp->SetObj(AObject, static_cast<TObject*>(root->FindComponent(componentName)));
}

template <class Slot, class Set>
bool KReader::ReadScalar(const TTypeInfo* type, const Slot& slot, const Set& set) {
    switch (type->Kind) {
        case tkInteger:
            if (KPersistence::IsColor(type->Name)) {
                // Only a text is a colour; a number is refused before it is read.
                if (FReader.Peek() != jstoText) throw EInvalidState(jstDoubleQuoted);
                const std::string text = FReader.ReadString();
                set([&] {
                    TColor c = -1;
                    if (text != "gcNull" && !TryHTMLToColorEx(text, c))
                        throw EConvertError("Invalid colour text \"" + text + "\"");
                    slot.SetOrd(c);
                });
            } else {
                const KWholeNumber n = KReadWholeNumber(FReader);
                set([&] { slot.SetOrd(KWholeFor(type, n)); });
            }
            return true;
        case tkChar:
        case tkWChar: {
            const int64_t v = FirstCodePoint(FReader.ReadStringView(FValue));
            set([&] {
                KCheckCodeUnit(type, v);
                slot.SetOrd(v);
            });
            return true;
        }
        case tkString:
        case tkLString:
        case tkUString: {
            const std::string_view v = FReader.ReadStringView(FValue);
            set([&] { slot.SetStr(v); });
            return true;
        }
        case tkEnumeration:
            if (type->IsBoolean()) {
                const bool v = FReader.ReadBoolean();
                set([&] { slot.SetOrd(v ? 1 : 0); });
            } else {
                const KWholeNumber n = KReadWholeNumber(FReader);
                set([&] { slot.SetOrd(KWholeFor(type, n)); });
            }
            return true;
        case tkFloat: {
            // The writer writes NaN and the infinities as null; null reads as NaN.
            double v = std::numeric_limits<double>::quiet_NaN();
            if (FReader.IsNull())
                FReader.ReadNull();
            else
                v = FReader.ReadDouble();
            set([&] { slot.SetFloat(v); });
            return true;
        }
        case tkSet: {
            const KWholeNumber n = KReadWholeNumber(FReader);
            set([&] { slot.SetOrd(KSetBitsFor(type, n)); });
            return true;
        }
        case tkInt64: {
            const KWholeNumber n = KReadWholeNumber(FReader);
            set([&] { slot.SetInt64(KWholeFor(type, n)); });
            return true;
        }
        default:
            return false;
    }
}

bool KReader::ReadQuick(TObject* AInstance, const KReadPlanProperty& AProp) {
    const KJSONState state = FReader.PeekState();
    switch (AProp.Quick) {
        case KQuickRead::Whole: {
            if (state != jstInt64) return false;
            void* field = AProp.Prop->FieldAddress(AInstance);
            int64_t v;
            if (!field || !FReader.TakeInt64(AProp.Lo, AProp.Hi, v)) return false;
            KFieldSlot{AProp.Storage, field}.SetOrd(v);
            return true;
        }
        case KQuickRead::Boolean: {
            if (state != jstTrue && state != jstFalse) return false;
            void* field = AProp.Prop->FieldAddress(AInstance);
            if (!field) return false;
            KFieldSlot{AProp.Storage, field}.SetOrd(FReader.ReadBoolean() ? 1 : 0);
            return true;
        }
        case KQuickRead::Float: {
            if (state != jstInt64 && state != jstNumber) return false;
            void* field = AProp.Prop->FieldAddress(AInstance);
            if (!field) return false;
            // What the conversion raises is a failure of the member, as on the general way.
            KFieldSlot{AProp.Storage, field}.SetFloat(FReader.ReadDouble());
            return true;
        }
        case KQuickRead::String: {
            if (state != jstDoubleQuoted) return false;
            void* field = AProp.Prop->FieldAddress(AInstance);
            if (!field) return false;
            KFieldSlot{AProp.Storage, field}.SetStr(FReader.ReadStringView(FValue));
            return true;
        }
        case KQuickRead::None:
            break;
    }
    return false;
}

void KReader::ReadPropInfoValue(TObject* AInstance, const KReadPlanProperty& AProp) {
    if (AProp.Quick != KQuickRead::None && ReadQuick(AInstance, AProp)) return;
    const TPropInfo* APropInfo = AProp.Prop;
    // Null leaves a property as it is, but a float's null stands for NaN.
    if (!AProp.HasGetter || (FReader.IsNull() && AProp.Kind != tkFloat)) {
        FReader.ReadNull();
        return;
    }
    // Runs the setting step when the property can be set; what it raises is logged and skipped.
    auto set = [&](auto&& step) {
        if (!AProp.HasSetter && AProp.Kind != tkMethod) return;
        try {
            step();
        } catch (const std::exception& e) {
            DoLog("SET FAIL " + APropInfo->Name + " (" + e.what() + ")  kreader.readpropinfovalue");
        }
    };
    // A field of a common scalar type is stored in place; the rest through the property.
    void* field = AProp.Direct ? APropInfo->FieldAddress(AInstance) : nullptr;
    const bool scalar = field ? ReadScalar(APropInfo->PropType, KFieldSlot{AProp.Storage, field}, set)
                              : ReadScalar(APropInfo->PropType, KPropertySlot{AInstance, APropInfo}, set);
    if (!scalar) {
        if (AProp.Kind == tkMethod && FRootObject) {
            TObject* root = FRootObject;
            const std::string methodName = FReader.ReadString();
            set([&] {
                const TMethodInfo* m = root->ClassType()->MethodAddress(methodName);
                APropInfo->SetMethod(AInstance, m ? TMethod{m, root} : TMethod{});
            });
        } else {
            FReader.ReadNull();
        }
    }
    // A font's size may be followed by the size unit of the other form library.
    if (AProp.IsSize && FReader.HasNext() && FReader.Peek() == jstoName &&
        KPersistence::IsDescendingClass(AInstance->ClassType(), {"TFont"}) &&
        FReader.PeekNameView() == "IsFMX") {
        FReader.ReadName(FName);
        const bool fmx = FReader.ReadBoolean();
        if (fmx) {
            set([&] {
                const double size = static_cast<double>(APropInfo->GetOrd(AInstance));
                APropInfo->SetOrd(AInstance, std::lround(size / 96.0 * 72.0));
            });
        }
    }
}

// ---- new objects ----------------------------------------------------------------------------------

std::unique_ptr<TObject> KReader::CreateObject(std::string_view className, TClass* ABaseClass) {
    TClass* cls = nullptr;
    for (const TMadeClass& made : FMadeClasses)
        if (made.Base == ABaseClass && kjson_text::EqualText(made.Name, className)) {
            cls = made.Cls;
            break;
        }
    if (!cls) {
        // The tests KPersistence::CreateObject makes; a class that passes them is remembered.
        std::string name(className);
        TClass* named = GetClass(name);
        if (named && (!ABaseClass || named->InheritsFrom(ABaseClass)) &&
            KPersistence::IsDescendingClass(named, {"TPersistent"}) && named->CanCreate()) {
            cls = named;
            if (FMadeClasses.size() < 64) FMadeClasses.push_back({std::move(name), ABaseClass, cls});
        }
    }
    if (cls)
        if (auto obj = cls->Create()) return obj;
    // What does not pass is refused with the factory's own error.
    return KPersistence::CreateObject(std::string(className), ABaseClass);
}

std::unique_ptr<TObject> KReader::MakeObject(std::string_view className, TClass* ABaseClass) {
    // A resolver that implements neither hook is treated as absent.
    if (auto* io = FIOReference ? dynamic_cast<IKBasePersistenceIO*>(FIOReference) : nullptr) {
        if (auto obj = io->CreateNamedObject(std::string(className), ABaseClass)) return obj;
    } else {
        if (auto obj = CreateObject(className, ABaseClass)) return obj;
    }
    // Application objects can always be made as the base class.
    if (KPersistence::IsDescendingClass(ABaseClass, {"TAO"}))
        if (auto obj = ABaseClass->Create()) return obj;
    throw EKReaderException("Cannot create an object of class \"" + std::string(className) + "\"");
}

std::unique_ptr<TObject> KReader::ReadSingleObject(TClass* ABaseClass, TOwnerDecisions** known) {
    FReader.ReadBeginObject();
    std::string_view className = ReadClassName();
    if (FClassTypeVariable.empty()) className = ABaseClass->ClassName();
    std::unique_ptr<TObject> obj;
    try {
        obj = MakeObject(className, ABaseClass);
    } catch (const std::exception& e) {
        TKjReporter().error("ReadSingleObject", std::string(e.what()), kError);
    }
    if (!obj) {
        // Its members go unread.
        while (FReader.HasNext()) {
            FReader.ReadName(FName);
            FReader.SkipValue();
        }
        FReader.ReadEndObject();
        return nullptr;
    }
    ReadProperties(obj.get(), known);
    FReader.ReadEndObject();
    return obj;
}

// ---- containers -----------------------------------------------------------------------------------

TClass* KReader::ListItemClass(TObject* AList) {
    if (auto* io = dynamic_cast<IKBaseListIO*>(AList)) return io->ItemClass();
    return TObject::StaticClass();
}

void KReader::TellObjectRead(TObject* element, TObject* list) {
    if (auto* io = FIOReference ? dynamic_cast<IKPersistenceIO*>(FIOReference) : nullptr)
        io->ObjectRead(element, list);
}

void KReader::ReadGenericValueList(TObject* AList) {
    auto* list = dynamic_cast<KValueListBase*>(AList);
    if (!list) {
        // A class of the value-list families that holds no values: there is nothing to fill.
        ReadElements([] {}, [this] { FReader.SkipValue(); });
        return;
    }
    // Each element is read into a value of the element type and appended once it is set; an element
    // that does not fit the type is logged and left out.
    const TTypeInfo* type = list->ItemType();
    const std::shared_ptr<void> value = type->Ops->New();
    const KValueSlot slot{type->Ops, value.get()};
    const std::string listName(MemberName());
    auto set = [&](auto&& step) {
        try {
            step();
            list->AddValue(value.get());
        } catch (const std::exception& e) {
            DoLog("SET FAIL " + listName + " (" + e.what() + ")  kreader.readpropinfovalue");
        }
    };
    ReadElementsKeepingNames([&] {
        FReader.ReadBeginArray();
        list->Clear();
        while (FReader.HasNext()) {
            // A null element stands for nothing, but in a list of floats for NaN.
            if (FReader.IsNull() && type->Kind != tkFloat)
                FReader.ReadNull();
            else
                ReadScalar(type, slot, set);
        }
        FReader.ReadEndArray();
    });
}

TClass* KReader::ElementClassOf(TObject* AContainer, const char* where) {
    if (auto* io = dynamic_cast<IKBaseListIO*>(AContainer)) return io->ItemClass();
    try {
        const std::string name = qrCleanClass(AContainer->ClassName());
        if (TClass* cls = GetClass(name)) return cls;
        TKjReporter().Send("Cannot find class", name, kNormal);
    } catch (const std::exception& e) {
        TKjReporter().error(where, std::string(e.what()), kError);
    }
    return TObject::StaticClass();
}

void KReader::ReadGenericObjectList(TObject* AList) {
    TClass* itemClass = ElementClassOf(AList, "ReadGenericObjectList");
    // The elements' item names, while the parser tracks names.
    const bool named = FReader.NameTracking() != KJSONReader::TNameTracking::None;
    const std::string listName = named ? std::string(MemberName()) : std::string();
    std::string itemPrefix;
    if (named) itemPrefix = listName + (listName.empty() || listName.back() == '.' ? "Item" : ".Item");
    // After an element read as an object, the next one is named "root." + its item name, like
    // every one after it: while only this reader moves the names, and the check leaves out the
    // item numbers of all of them alike, they share their decisions. (The first is named after
    // the list's member, as the parser still holds it.)
    const bool share =
        named && FReader.NameTracking() == KJSONReader::TNameTracking::FullNames && ItemsShareNames(listName);
    TOwnerDecisions* shared = nullptr;
    bool afterObject = false;
    KElementStore store(AList);
    int count = 0;
    ReadElements(
        [&store] { store.Clear(); },
        [&] {
            char digits[16];
            const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, ++count).ptr;
            if (named)
                FReader.fObjName.assign(itemPrefix).append(digits, static_cast<size_t>(digitsEnd - digits));
            std::unique_ptr<TObject> element =
                ReadSingleObject(itemClass, share && afterObject ? &shared : nullptr);
            afterObject = true;
            if (!element) return;  // reported where it could not be made
            TellObjectRead(element.get(), AList);
            store.Append(std::move(element));
        });
    FReader.fObjName.clear();
}

void KReader::ReadList(TObject* AList) {
    TClass* itemClass = ListItemClass(AList);
    KElementStore store(AList);
    ReadElements([&store] { store.Clear(); },
                 [&] {
                     std::unique_ptr<TObject> element = ReadSingleObject(itemClass);
                     if (!element) return;
                     TellObjectRead(element.get(), AList);
                     store.Append(std::move(element));
                 });
}

void KReader::ReadCollection(TObject* ACollection) {
    auto* coll = dynamic_cast<TCollection*>(ACollection);
    TClass* itemClass = ListItemClass(ACollection);
    ReadElements(
        [coll] {
            if (coll) coll->Clear();
        },
        [&] {
            std::unique_ptr<TObject> read = ReadSingleObject(itemClass);
            auto* source = dynamic_cast<TPersistent*>(read.get());
            if (!source || !coll) return;
            TCollectionItem* item = nullptr;
            if (auto* io = dynamic_cast<IKBaseCollectionIO*>(ACollection))
                item = io->AddCollectionItem(read.get());
            else
                item = coll->Add();
            if (item) item->Assign(source);
        });
}

void KReader::ReadGenericDictionary(TObject* ADict) {
    auto* dict = dynamic_cast<KObjectDictionaryBase*>(ADict);
    // Without class names in the text, the value class comes from the dictionary's class name.
    TClass* itemClass = ElementClassOf(ADict, "ReadGenericDictionary");
    std::string key;
    ReadElements(
        [dict] {
            if (dict) dict->Clear();
        },
        [&] {
            FReader.ReadBeginObject();
            FReader.ReadName(FName);
            // Names come raw from the parser; keys are written escaped.
            kjson_text::Unescape(FName.data(), FName.data() + FName.size(), key);
            std::unique_ptr<TObject> value = ReadSingleObject(itemClass);
            if (value && dict) KElementStore::AddUnique(*dict, key, std::move(value));
            FReader.ReadEndObject();
        });
}

void KReader::ReadStrings(TObject* AStrings) {
    auto* strings = dynamic_cast<TStrings*>(AStrings);
    ReadElements(
        [strings] {
            if (strings) strings->Clear();
        },
        [&] {
            std::string s = FReader.ReadString();
            if (strings) strings->Add(s);
        });
}

void KReader::ReadBitmap(TObject* ABitmap) {
    if (FReader.IsNull()) {
        FReader.ReadNull();
        return;
    }
    const std::string hex = FReader.ReadString();
    auto* bitmap = dynamic_cast<TBitmap*>(ABitmap);
    if (hex.empty() || !bitmap) return;
    if (hex.size() % 2 != 0) throw EConvertError("Invalid bitmap text: odd number of hexadecimal digits");
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw EConvertError("Invalid bitmap text: not a hexadecimal digit");
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    std::istringstream in(bytes);
    bitmap->LoadFromStream(in);
}

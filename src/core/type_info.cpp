/*
 * Builds the records that describe types at run time and looks up enumeration names and ordinals
 * in them. Built-in types keep their record in a function-local static, filled on the first call,
 * while class, array, set and method records are created on demand by RecordFor and found again by
 * their operations pointer. Ordinal and enumeration records serve as their own base type, a link
 * that can be made only once the record sits at its final address. Callers receive pointers to
 * records that stay in place, so these can be kept.
 */
#include "core/type_info.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/reflection.h"

namespace {

// Indexed by TTypeKind, so the order must match the enumeration exactly; TypeKindName relies on
// tkMRecord being the last entry.
const char* const kKindNames[] = {"tkUnknown",   "tkInteger",   "tkChar",     "tkEnumeration", "tkFloat",
                                  "tkString",    "tkSet",       "tkClass",    "tkMethod",      "tkWChar",
                                  "tkLString",   "tkWString",   "tkVariant",  "tkArray",       "tkRecord",
                                  "tkInterface", "tkInt64",     "tkDynArray", "tkUString",     "tkClassRef",
                                  "tkPointer",   "tkProcedure", "tkMRecord"};

// Leaves Ops and BaseType unset. The record is returned by value, so a base pointer set here could
// refer to the local object.
TTypeInfo Ordinal(TTypeKind kind, const char* name, TOrdType ot, int64_t lo, int64_t hi) {
    TTypeInfo t;
    t.Kind = kind;
    t.Name = name;
    t.UnitName = "System";
    t.OrdType = ot;
    t.MinValue = lo;
    t.MaxValue = hi;
    return t;
}

const TTypeInfo* Self(TTypeInfo& t) {
    return KSelfBase(t);
}

TTypeInfo Float(const char* name, TFloatType ft, const KValueOps* ops) {
    TTypeInfo t;
    t.Ops = ops;
    t.Kind = tkFloat;
    t.Name = name;
    t.UnitName = "System";
    t.FloatType = ft;
    return t;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Stores the address of info itself, so a copy made afterwards would still point to this record as
// its base.
const TTypeInfo* KSelfBase(TTypeInfo& info) {
    info.BaseType = &info;
    return &info;
}

const char* TypeKindName(TTypeKind kind) {
    return kind <= tkMRecord ? kKindNames[kind] : "tkUnknown";
}

std::string TTypeInfo::QualifiedName() const {
    // Class records made by MakeClassTypeInfo carry no unit name, so the class itself supplies the
    // qualified form.
    if (Kind == tkClass && ClassType()) return ClassType()->QualifiedClassName();
    return UnitName.empty() ? Name : UnitName + "." + Name;
}

bool TTypeInfo::IsBoolean() const {
    return Kind == tkEnumeration && BaseType && BaseType->Name == "Boolean";
}

std::string GetEnumName(const TTypeInfo* type, int64_t value) {
    if (!type) return "";
    // A type with a separate base shares the base's names, and the value indexes that list
    // directly from 0.
    const TTypeInfo* base = type->BaseType ? type->BaseType : type;
    if (value < 0 || value >= static_cast<int64_t>(base->EnumNames.size())) return "";
    return base->EnumNames[static_cast<size_t>(value)];
}

// Compares lengths first, then characters without case, and returns the first match: "true" gives
// 1 for Boolean. Ordinals start at 0, so -1 cannot be mistaken for one.
int64_t GetEnumValue(const TTypeInfo* type, const std::string& name) {
    if (!type) return -1;
    const TTypeInfo* base = type->BaseType ? type->BaseType : type;
    for (size_t i = 0; i < base->EnumNames.size(); ++i) {
        const std::string& n = base->EnumNames[i];
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < n.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(n[k])) ==
                   std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return static_cast<int64_t>(i);
    }
    return -1;
}

// Splits the text at commas and trims each piece, because the list K_ENUM turns into text may have
// spaces after its commas. Position becomes ordinal: "kNormal, kError" gives 0 and 1. An empty
// piece between commas still takes an ordinal.
TTypeInfo MakeEnumTypeInfo(const char* name, const char* unitName, const char* commaNames,
                           const KValueOps* ops) {
    TTypeInfo t;
    t.Ops = ops;
    t.Kind = tkEnumeration;
    t.Name = name;
    t.UnitName = unitName;
    std::string all = commaNames, item;
    for (char c : all) {
        if (c == ',') {
            t.EnumNames.push_back(Trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // The last name has no comma after it. A blank rest adds nothing, so an empty list ends with
    // MaxValue -1.
    if (!Trim(item).empty()) t.EnumNames.push_back(Trim(item));
    // 256 names use ordinals 0 to 255, which still fit a byte.
    t.OrdType = t.EnumNames.size() <= 256 ? otUByte : otUWord;
    t.MinValue = 0;
    t.MaxValue = static_cast<int64_t>(t.EnumNames.size()) - 1;
    // The caller makes the record its own base once it sits in its final storage (KSelfBase).
    return t;
}

namespace {
// Records made at run time, one per C++ type (each type has operations of its own), kept for the
// life of the process. `fill` runs under the lock: it only copies what the caller worked out
// beforehand, never asking another record for anything.
template <class Fill>
const TTypeInfo* RecordFor(const KValueOps* ops, Fill fill) {
    // Each lambda passed as Fill has its own type, so each Make function gets its own lock and its
    // own map.
    static std::mutex lock;
    static std::unordered_map<const KValueOps*, std::unique_ptr<TTypeInfo>> records;
    std::lock_guard<std::mutex> guard(lock);
    // A new key starts with a null slot; later calls find it filled and ignore their fill. The map
    // holds pointers, so records do not move when it grows.
    auto& slot = records[ops];
    if (!slot) {
        slot = std::make_unique<TTypeInfo>();
        slot->Ops = ops;
        fill(*slot);
    }
    return slot.get();
}
}  // namespace

const TTypeInfo* MakeClassTypeInfo(TClass* (*classFn)(), const KValueOps* ops) {
    // Only the class's name: its record is made, not described (which could lead back here).
    const std::string name = classFn()->ClassName();
    return RecordFor(ops, [&](TTypeInfo& t) {
        t.Kind = tkClass;
        // Only the function is stored, so the class is looked up again whenever ClassType is
        // called.
        t.ClassTypeFn = classFn;
        t.Name = name;
    });
}

const TTypeInfo* MakeDynArrayTypeInfo(const TTypeInfo* element, const KValueOps* ops) {
    // QualifiedName may call into the element's class, so it runs before the lock is taken. An
    // Integer element gives "TArray<System.Integer>".
    const std::string name = "TArray<" + element->QualifiedName() + ">";
    return RecordFor(ops, [&](TTypeInfo& t) {
        t.Kind = tkDynArray;
        t.Name = name;
        t.UnitName = "System";
        t.ElementType = element;
    });
}

const TTypeInfo* MakeSetTypeInfo(const TTypeInfo* element, const KValueOps* ops) {
    return RecordFor(ops, [&](TTypeInfo& t) {
        t.Kind = tkSet;
        // Reads plain fields of the element only, which is why this can happen under the lock.
        t.Name = "set of " + element->Name;
        t.UnitName = element->UnitName;
        t.CompType = element;
        t.OrdType = otULong;
    });
}

const TTypeInfo* MakeMethodTypeInfo(const char* name, const KValueOps* ops) {
    return RecordFor(ops, [&](TTypeInfo& t) {
        t.Kind = tkMethod;
        t.Name = name;
        t.UnitName = "System.Classes";
    });
}

const TTypeInfo* TColor::KTypeInfo() {
    static TTypeInfo t = Ordinal(tkInteger, "TColor", otSLong, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max());
    // Initialising p completes the record exactly once, even with several threads, and replaces
    // the unit name that Ordinal filled in.
    static const TTypeInfo* p = (t.UnitName = "System.UITypes", t.Ops = KOpsFor<TColor>(), Self(t));
    return p;
}

// The record is built in t first, then p adds the operations and the base link, so no caller gets
// the pointer before both are set.
#define K_ORDINAL(T, kind, name, ot)                                                               \
    const TTypeInfo* KTypeTraits<T>::Info() {                                                      \
        static TTypeInfo t =                                                                       \
            Ordinal(kind, name, ot, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()); \
        static const TTypeInfo* p = (t.Ops = KOpsFor<T>(), Self(t));                               \
        return p;                                                                                  \
    }
K_ORDINAL(char, tkChar, "AnsiChar", otUByte)
K_ORDINAL(char16_t, tkWChar, "Char", otUWord)
K_ORDINAL(int8_t, tkInteger, "ShortInt", otSByte)
K_ORDINAL(uint8_t, tkInteger, "Byte", otUByte)
K_ORDINAL(int16_t, tkInteger, "SmallInt", otSWord)
K_ORDINAL(uint16_t, tkInteger, "Word", otUWord)
K_ORDINAL(int32_t, tkInteger, "Integer", otSLong)
K_ORDINAL(uint32_t, tkInteger, "Cardinal", otULong)
K_ORDINAL(int64_t, tkInt64, "Int64", otSQWord)
K_ORDINAL(uint64_t, tkInt64, "UInt64", otUQWord)
#undef K_ORDINAL

const TTypeInfo* KTypeTraits<bool>::Info() {
    static TTypeInfo t = [] {
        TTypeInfo b = MakeEnumTypeInfo("Boolean", "System", "False,True", KOpsFor<bool>());
        b.OrdType = otUByte;
        return b;
    }();
    // The base link waits until the record is in t. IsBoolean needs it, together with the exact
    // name "Boolean".
    static const TTypeInfo* p = Self(t);
    return p;
}

// Float records have no base type. KFloatToVariant recognises the date and time types by the names
// given here, so both places must change together.
#define K_FLOAT(T, name, ft)                                      \
    const TTypeInfo* KTypeTraits<T>::Info() {                     \
        static const TTypeInfo t = Float(name, ft, KOpsFor<T>()); \
        return &t;                                                \
    }
K_FLOAT(float, "Single", ftSingle)
K_FLOAT(double, "Double", ftDouble)
K_FLOAT(TDateTime, "TDateTime", ftDouble)
K_FLOAT(TDate, "TDate", ftDouble)
K_FLOAT(TTime, "TTime", ftDouble)
#undef K_FLOAT

const TTypeInfo* KTypeTraits<std::string>::Info() {
    static const TTypeInfo t = [] {
        TTypeInfo s;
        s.Kind = tkUString;
        s.Ops = KOpsFor<std::string>();
        s.Name = "string";
        s.UnitName = "System";
        return s;
    }();
    return &t;
}

const TTypeInfo* KTypeTraits<Variant>::Info() {
    static const TTypeInfo t = [] {
        TTypeInfo s;
        s.Kind = tkVariant;
        s.Ops = KOpsFor<Variant>();
        s.Name = "Variant";
        s.UnitName = "System";
        return s;
    }();
    return &t;
}

// Type records of the reflection layer. A property's type record follows from its C++ type:
//   int32_t -> Integer/tkInteger, TColor -> TColor/tkInteger, bool -> Boolean/tkEnumeration,
//   an enumeration declared with K_ENUM -> tkEnumeration, TSet<E> -> tkSet, std::string ->
//   string/tkUString, double -> Double/tkFloat, TDateTime -> TDateTime/tkFloat, int64_t ->
//   Int64/tkInt64, Variant -> tkVariant, a pointer (or unique_ptr) to a TObject class -> tkClass,
//   TEvent<...> -> tkMethod.
// A type of one's own supplies its record through a static member `static const TTypeInfo*
// KTypeInfo()`; an enumeration through K_ENUM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class TClass;
class TObject;
class Variant;
class KValueOps;
struct TDateTime;
struct TDate;
struct TTime;

// A callback as reflection sees it: a code address plus the object it runs on.
struct TMethod {
    const void* Code = nullptr;  // a published method's record, or a token for another callable
    TObject* Data = nullptr;     // the object the method runs on
    bool operator==(const TMethod&) const = default;
    explicit operator bool() const { return Code != nullptr; }
};

struct TTypeInfo;

// A field of a record type.
struct TRecordField {
    std::string Name;
    const TTypeInfo* Type = nullptr;
    void* (*Address)(void* record, const void* member) = nullptr;  // the field inside a record
    std::shared_ptr<const void> Member;                            // what Address needs to find it
    void* In(void* record) const { return Address(record, Member.get()); }
    const void* In(const void* record) const { return Address(const_cast<void*>(record), Member.get()); }
};

enum TTypeKind : uint8_t {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
    tkUString,
    tkClassRef,
    tkPointer,
    tkProcedure,
    tkMRecord
};

// The name of a type kind ("tkInteger").
const char* TypeKindName(TTypeKind kind);

enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong, otSQWord, otUQWord };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    std::string Name;      // "Integer", "TColor", "Boolean", "string", "TDateTime"
    std::string UnitName;  // "System", "System.UITypes", ...

    // Ordinal types: range and base type (an enumeration is its own base; Boolean is recognised by
    // its base type's name). Enumerations carry their value names.
    TOrdType OrdType = otSLong;
    int64_t MinValue = 0;
    int64_t MaxValue = 0;
    const TTypeInfo* BaseType = nullptr;
    std::vector<std::string> EnumNames;

    TFloatType FloatType = ftDouble;

    // Sets: the element type.
    const TTypeInfo* CompType = nullptr;

    // Class types: the declared class, resolved on first use.
    TClass* (*ClassTypeFn)() = nullptr;
    TClass* ClassType() const { return ClassTypeFn ? ClassTypeFn() : nullptr; }

    // Dynamic arrays: the element type.
    const TTypeInfo* ElementType = nullptr;

    // Records: the fields in declared order.
    std::vector<TRecordField> Fields;

    // Operations on a value of this type held at an address (value_ops.h).
    const KValueOps* Ops = nullptr;

    // "System.Integer"
    std::string QualifiedName() const;
    bool IsOrdinal() const {
        return Kind == tkInteger || Kind == tkChar || Kind == tkEnumeration || Kind == tkWChar;
    }
    bool IsBoolean() const;
};

// The name of enumeration value `value` of an enumeration type (Boolean included); "" outside the range.
std::string GetEnumName(const TTypeInfo* type, int64_t value);
// The ordinal of an enumeration value name, compared without case; -1 when unknown.
int64_t GetEnumValue(const TTypeInfo* type, const std::string& name);

// Builds the record of an enumeration whose value names are given as one comma-separated text.
TTypeInfo MakeEnumTypeInfo(const char* name, const char* unitName, const char* commaNames,
                           const KValueOps* ops = nullptr);
template <class T>
const KValueOps* KOpsFor();  // value_ops.h
// Makes a record its own base type (enumerations, ordinals) and returns it.
const TTypeInfo* KSelfBase(TTypeInfo& info);

// Declares the type record of an enumeration whose values run from 0 in the listed order. Place it
// after the enumeration, in the same namespace:
//     enum TLevel { kNormal, kError, kWarn, kinfo };
//     K_ENUM(TLevel, kNormal, kError, kWarn, kinfo)
#define K_ENUM(E, ...)                                                                \
    inline const TTypeInfo* KTypeInfoOf(E*) {                                         \
        static TTypeInfo info = MakeEnumTypeInfo(#E, "", #__VA_ARGS__, KOpsFor<E>()); \
        static const TTypeInfo* const p = KSelfBase(info);                            \
        return p;                                                                     \
    }
// The same for an enumeration nested in a class, placed inside that class.
#define K_ENUM_IN_CLASS(E, ...)                                                       \
    friend const TTypeInfo* KTypeInfoOf(E*) {                                         \
        static TTypeInfo info = MakeEnumTypeInfo(#E, "", #__VA_ARGS__, KOpsFor<E>()); \
        static const TTypeInfo* const p = KSelfBase(info);                            \
        return p;                                                                     \
    }

// A 32-bit colour laid out as 0x00BBGGRR; a distinct type so that its properties report "TColor".
struct TColor {
    int32_t Value = 0;
    constexpr TColor() = default;
    constexpr TColor(int32_t v) : Value(v) {}
    constexpr operator int32_t() const { return Value; }
    static const TTypeInfo* KTypeInfo();
};

// A set of enumeration values (ordinals 0..63).
template <class E>
class TSet {
  public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }
    static constexpr TSet FromBits(uint64_t bits) {
        TSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr uint64_t Bits() const { return bits_; }
    constexpr bool Contains(E v) const { return (bits_ >> static_cast<unsigned>(v)) & 1u; }
    constexpr TSet& Include(E v) {
        bits_ |= uint64_t{1} << static_cast<unsigned>(v);
        return *this;
    }
    constexpr TSet& Exclude(E v) {
        bits_ &= ~(uint64_t{1} << static_cast<unsigned>(v));
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TSet&) const = default;
    static const TTypeInfo* KTypeInfo();

  private:
    uint64_t bits_ = 0;
};

// ---- type record lookup -------------------------------------------------------------------------

template <class T>
struct KTypeTraits;  // built-in types, specialised in this header

template <class T>
concept KHasTypeInfoMember = requires {
    { T::KTypeInfo() } -> std::convertible_to<const TTypeInfo*>;
};
template <class T>
concept KHasTypeInfoAdl = requires(T* p) {
    { KTypeInfoOf(p) } -> std::convertible_to<const TTypeInfo*>;
};
template <class T>
concept KHasTypeTraits = requires {
    { KTypeTraits<T>::Info() } -> std::convertible_to<const TTypeInfo*>;
};

template <class T>
struct KIsObjectPointer : std::false_type {};
template <class T>
struct KIsObjectPointer<T*> : std::is_base_of<TObject, T> {};
template <class T>
struct KIsObjectPointer<std::unique_ptr<T>> : std::is_base_of<TObject, T> {};

template <class T>
struct KPointee {
    using type = void;
};
template <class T>
struct KPointee<T*> {
    using type = T;
};
template <class T>
struct KPointee<std::unique_ptr<T>> {
    using type = T;
};

// The record of a class-typed value (a pointer or a unique_ptr) whose declared class is classFn().
const TTypeInfo* MakeClassTypeInfo(TClass* (*classFn)(), const KValueOps* ops);
// The record of a dynamic array (std::vector) of `element`.
const TTypeInfo* MakeDynArrayTypeInfo(const TTypeInfo* element, const KValueOps* ops);

template <class T>
const TTypeInfo* TypeInfoOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (KHasTypeInfoMember<U>) {
        return U::KTypeInfo();
    } else if constexpr (KHasTypeInfoAdl<U>) {
        return KTypeInfoOf(static_cast<U*>(nullptr));
    } else if constexpr (KIsObjectPointer<U>::value) {
        using C = typename KPointee<U>::type;
        static const TTypeInfo* info = MakeClassTypeInfo(&C::StaticClass, KOpsFor<U>());
        return info;
    } else if constexpr (KHasTypeTraits<U>) {
        return KTypeTraits<U>::Info();
    } else {
        static_assert(sizeof(U) == 0, "no type record for this type: give it K_ENUM or KTypeInfo()");
        return nullptr;
    }
}

#define K_BUILTIN_TYPE(T)               \
    template <>                         \
    struct KTypeTraits<T> {             \
        static const TTypeInfo* Info(); \
    };
K_BUILTIN_TYPE(bool)
K_BUILTIN_TYPE(char)
K_BUILTIN_TYPE(char16_t)
K_BUILTIN_TYPE(int8_t)
K_BUILTIN_TYPE(uint8_t)
K_BUILTIN_TYPE(int16_t)
K_BUILTIN_TYPE(uint16_t)
K_BUILTIN_TYPE(int32_t)
K_BUILTIN_TYPE(uint32_t)
K_BUILTIN_TYPE(int64_t)
K_BUILTIN_TYPE(uint64_t)
K_BUILTIN_TYPE(float)
K_BUILTIN_TYPE(double)
K_BUILTIN_TYPE(std::string)
K_BUILTIN_TYPE(TDateTime)
K_BUILTIN_TYPE(TDate)
K_BUILTIN_TYPE(TTime)
K_BUILTIN_TYPE(Variant)
#undef K_BUILTIN_TYPE

template <class E>
struct KTypeTraits<std::vector<E>> {
    static const TTypeInfo* Info() {
        static const TTypeInfo* info = MakeDynArrayTypeInfo(TypeInfoOf<E>(), KOpsFor<std::vector<E>>());
        return info;
    }
};

// The record of a set type over the enumeration type `element`.
const TTypeInfo* MakeSetTypeInfo(const TTypeInfo* element, const KValueOps* ops);

template <class E>
const TTypeInfo* TSet<E>::KTypeInfo() {
    static const TTypeInfo* info = MakeSetTypeInfo(TypeInfoOf<E>(), KOpsFor<TSet<E>>());
    return info;
}

#include "core/value_ops.h"

// Type-erased operations on a value held at an address: the value families (ordinal, string,
// float, 64-bit, object, method, variant), default values and copies, and for dynamic arrays
// their length and elements. Every type record carries the operations of its C++ type
// (TTypeInfo::Ops), so record fields and array elements are read and written like properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/date_time.h"
#include "core/object.h"
#include "core/type_info.h"
#include "core/variant.h"

// Raised by an operation that the value's type does not offer; callers turn it into an error that
// names what was asked.
struct KFamilyMismatch {};

// How a value is held in memory, for code that reads or stores the common scalar types in place
// instead of through the operations (KValueOps::Storage). Enumerations are held as their
// underlying integer; every other type is Other.
enum class KStorage : uint8_t {
    Other,
    Bool,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    String,  // std::string
};

// Whether values held as `s` are whole numbers (Bool included): of any width, or of 32 bits at most.
constexpr bool KIsWholeStorage(KStorage s) {
    return s >= KStorage::Bool && s <= KStorage::UInt64;
}
constexpr bool KIsSmallWholeStorage(KStorage s) {
    return s >= KStorage::Bool && s <= KStorage::UInt32;
}

class KValueOps {
  public:
    explicit KValueOps(KStorage storage = KStorage::Other) : FStorage(storage) {}
    virtual ~KValueOps() = default;
    // How the type's values are held; Other when only the operations below reach them.
    KStorage Storage() const { return FStorage; }
    // A new default value of the type.
    virtual std::shared_ptr<void> New() const = 0;
    virtual void Copy(void* dst, const void* src) const = 0;

    virtual int64_t GetOrd(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetOrd(void*, int64_t) const { throw KFamilyMismatch{}; }
    virtual std::string GetStr(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetStr(void*, const std::string&) const { throw KFamilyMismatch{}; }
    virtual double GetFloat(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetFloat(void*, double) const { throw KFamilyMismatch{}; }
    virtual int64_t GetInt64(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetInt64(void*, int64_t) const { throw KFamilyMismatch{}; }
    virtual TObject* GetObj(const void*) const { throw KFamilyMismatch{}; }
    // Stores a reference; a value that owns its object accepts only the object it holds already.
    virtual void SetObj(void*, TObject*) const { throw KFamilyMismatch{}; }
    // Hands the object over: to the value when it owns, otherwise kept until the process ends.
    virtual void SetOwnedObj(void*, std::unique_ptr<TObject>) const { throw KFamilyMismatch{}; }
    virtual bool OwnsValue() const { return false; }
    virtual TMethod GetMethod(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetMethod(void*, const TMethod&) const { throw KFamilyMismatch{}; }
    virtual Variant GetVariant(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetVariant(void*, const Variant&) const { throw KFamilyMismatch{}; }

    // Dynamic arrays.
    virtual size_t Length(const void*) const { throw KFamilyMismatch{}; }
    virtual void SetLength(void*, size_t) const { throw KFamilyMismatch{}; }
    virtual void* Element(void*, size_t) const { throw KFamilyMismatch{}; }
    virtual const void* Element(const void*, size_t) const { throw KFamilyMismatch{}; }

  private:
    const KStorage FStorage;
};

// ---- which family a C++ type belongs to ---------------------------------------------------------

template <class T>
struct KIsSet : std::false_type {};
template <class E>
struct KIsSet<TSet<E>> : std::true_type {};

template <class T>
struct KIsVector : std::false_type {};
template <class E>
struct KIsVector<std::vector<E>> : std::true_type {};

// std::vector claims to be copyable whatever its elements are; look inside.
template <class T>
struct KCopyable : std::is_copy_assignable<T> {};
template <class E>
struct KCopyable<std::vector<E>> : KCopyable<E> {};

template <class T>
concept KEventType = requires(T e, const T ce, TMethod m) {
    { ce.GetMethod() } -> std::same_as<TMethod>;
    e.SetMethod(m);
};

template <class T>
inline constexpr bool KIsInt64 = std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;
template <class T>
inline constexpr bool KIsOrdinal = (std::is_integral_v<T> && !KIsInt64<T>) || std::is_enum_v<T> ||
                                   std::is_same_v<T, TColor> || KIsSet<T>::value;
template <class T>
inline constexpr bool KIsFloat = std::is_floating_point_v<T> || std::is_base_of_v<TDateTime, T>;

template <class T>
int64_t KToOrd(const T& v) {
    if constexpr (KIsSet<T>::value)
        return static_cast<int64_t>(v.Bits());
    else if constexpr (std::is_same_v<T, TColor>)
        return v.Value;
    else
        return static_cast<int64_t>(v);
}
template <class T>
T KFromOrd(int64_t v) {
    if constexpr (KIsSet<T>::value)
        return T::FromBits(static_cast<uint64_t>(v));
    else if constexpr (std::is_same_v<T, TColor>)
        return TColor(static_cast<int32_t>(v));
    else if constexpr (std::is_same_v<T, bool>)
        return v != 0;
    else
        return static_cast<T>(v);
}

// Variant conversions of the ordinal and float families (property_access.cpp).
Variant KOrdToVariant(const TTypeInfo* type, int64_t v);
int64_t KVariantToOrd(const TTypeInfo* type, const Variant& v);
Variant KFloatToVariant(const TTypeInfo* type, double v);

[[noreturn]] void KThrowWrongClass(const TObject* value, const TClass* declared);
[[noreturn]] void KThrowOwningProperty();
void KeepUntilExit(std::unique_ptr<TObject> obj);

template <class T>
const TTypeInfo* TypeInfoOf();

// The storage of T: the scalar it is held as, or Other.
template <class T>
constexpr KStorage KStorageOf() {
    if constexpr (std::is_enum_v<T>) {
        return KStorageOf<std::underlying_type_t<T>>();
    } else if constexpr (std::is_same_v<T, bool>) {
        return KStorage::Bool;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return KStorage::String;
    } else if constexpr (std::is_same_v<T, float>) {
        return KStorage::Float;
    } else if constexpr (std::is_same_v<T, double>) {
        return KStorage::Double;
    } else if constexpr (std::is_integral_v<T> &&
                         (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8)) {
        constexpr int kBits = static_cast<int>(sizeof(T)) * 8;
        if constexpr (std::is_signed_v<T>)
            return kBits == 8    ? KStorage::Int8
                   : kBits == 16 ? KStorage::Int16
                   : kBits == 32 ? KStorage::Int32
                                 : KStorage::Int64;
        else
            return kBits == 8    ? KStorage::UInt8
                   : kBits == 16 ? KStorage::UInt16
                   : kBits == 32 ? KStorage::UInt32
                                 : KStorage::UInt64;
    } else {
        return KStorage::Other;
    }
}

// ---- the operations of one C++ type -------------------------------------------------------------

template <class T>
class KTypedOps final : public KValueOps {
  public:
    KTypedOps() : KValueOps(KStorageOf<T>()) {}
    std::shared_ptr<void> New() const override {
        if constexpr (std::is_default_constructible_v<T>)
            return std::make_shared<T>();
        else
            throw KFamilyMismatch{};
    }
    void Copy(void* dst, const void* src) const override {
        if constexpr (KCopyable<T>::value)
            *static_cast<T*>(dst) = *static_cast<const T*>(src);
        else
            throw KFamilyMismatch{};
    }

    int64_t GetOrd(const void* p) const override {
        if constexpr (KIsOrdinal<T>) return KToOrd(V(p));
        throw KFamilyMismatch{};
    }
    void SetOrd(void* p, int64_t v) const override {
        if constexpr (KIsOrdinal<T>) return void(V(p) = KFromOrd<T>(v));
        throw KFamilyMismatch{};
    }
    int64_t GetInt64(const void* p) const override {
        if constexpr (KIsInt64<T>) return static_cast<int64_t>(V(p));
        if constexpr (KIsOrdinal<T>) return KToOrd(V(p));
        throw KFamilyMismatch{};
    }
    void SetInt64(void* p, int64_t v) const override {
        if constexpr (KIsInt64<T>) return void(V(p) = static_cast<T>(v));
        if constexpr (KIsOrdinal<T>) return void(V(p) = KFromOrd<T>(v));
        throw KFamilyMismatch{};
    }
    double GetFloat(const void* p) const override {
        if constexpr (KIsFloat<T>) return static_cast<double>(V(p));
        throw KFamilyMismatch{};
    }
    void SetFloat(void* p, double v) const override {
        if constexpr (std::is_same_v<T, float>) return void(V(p) = static_cast<float>(v));
        if constexpr (KIsFloat<T>) return void(V(p) = T(v));
        throw KFamilyMismatch{};
    }
    std::string GetStr(const void* p) const override {
        if constexpr (std::is_same_v<T, std::string>) return V(p);
        throw KFamilyMismatch{};
    }
    void SetStr(void* p, const std::string& v) const override {
        if constexpr (std::is_same_v<T, std::string>) return void(V(p) = v);
        throw KFamilyMismatch{};
    }
    TMethod GetMethod(const void* p) const override {
        if constexpr (KEventType<T>) return V(p).GetMethod();
        throw KFamilyMismatch{};
    }
    void SetMethod(void* p, const TMethod& m) const override {
        if constexpr (KEventType<T>) return V(p).SetMethod(m);
        throw KFamilyMismatch{};
    }
    Variant GetVariant(const void* p) const override {
        if constexpr (std::is_same_v<T, Variant>) return V(p);
        if constexpr (std::is_same_v<T, std::string>) return Variant(V(p));
        if constexpr (KIsInt64<T>) return Variant(static_cast<int64_t>(V(p)));
        if constexpr (KIsOrdinal<T>) return KOrdToVariant(TypeInfoOf<T>(), KToOrd(V(p)));
        if constexpr (KIsFloat<T>) return KFloatToVariant(TypeInfoOf<T>(), static_cast<double>(V(p)));
        throw KFamilyMismatch{};
    }
    void SetVariant(void* p, const Variant& v) const override {
        if constexpr (std::is_same_v<T, Variant>) return void(V(p) = v);
        if constexpr (std::is_same_v<T, std::string>) return void(V(p) = v.AsString());
        if constexpr (KIsInt64<T>) return void(V(p) = static_cast<T>(v.AsInt64()));
        if constexpr (KIsOrdinal<T>) return void(V(p) = KFromOrd<T>(KVariantToOrd(TypeInfoOf<T>(), v)));
        if constexpr (KIsFloat<T>) return SetFloat(p, v.AsDouble());
        throw KFamilyMismatch{};
    }

    // Objects: a plain pointer refers, a unique_ptr owns.
    TObject* GetObj(const void* p) const override {
        if constexpr (std::is_pointer_v<T> && KIsObjectPointer<T>::value) return V(p);
        if constexpr (!std::is_pointer_v<T> && KIsObjectPointer<T>::value) return V(p).get();
        throw KFamilyMismatch{};
    }
    void SetObj(void* p, TObject* v) const override {
        if constexpr (KIsObjectPointer<T>::value) {
            using P = typename KPointee<T>::type;
            P* typed = Checked<P>(v);
            if constexpr (std::is_pointer_v<T>) {
                V(p) = typed;
                return;
            } else {
                if (V(p).get() != typed) KThrowOwningProperty();
                return;
            }
        }
        throw KFamilyMismatch{};
    }
    void SetOwnedObj(void* p, std::unique_ptr<TObject> v) const override {
        if constexpr (KIsObjectPointer<T>::value) {
            using P = typename KPointee<T>::type;
            P* typed = Checked<P>(v.get());
            v.release();
            std::unique_ptr<P> held(typed);
            if constexpr (std::is_pointer_v<T>) {
                V(p) = typed;
                KeepUntilExit(std::unique_ptr<TObject>(held.release()));
            } else {
                V(p) = std::move(held);
            }
            return;
        }
        throw KFamilyMismatch{};
    }
    bool OwnsValue() const override { return KIsObjectPointer<T>::value && !std::is_pointer_v<T>; }

    size_t Length(const void* p) const override {
        if constexpr (KIsVector<T>::value) return V(p).size();
        throw KFamilyMismatch{};
    }
    void SetLength(void* p, size_t n) const override {
        if constexpr (KIsVector<T>::value) return V(p).resize(n);
        throw KFamilyMismatch{};
    }
    void* Element(void* p, size_t i) const override {
        if constexpr (KIsVector<T>::value) return &V(p).at(i);
        throw KFamilyMismatch{};
    }
    const void* Element(const void* p, size_t i) const override {
        if constexpr (KIsVector<T>::value) return &V(p).at(i);
        throw KFamilyMismatch{};
    }

  private:
    static T& V(void* p) { return *static_cast<T*>(p); }
    static const T& V(const void* p) { return *static_cast<const T*>(p); }
    template <class P>
    static P* Checked(TObject* v) {
        if (!v) return nullptr;
        auto* typed = dynamic_cast<P*>(v);
        if (!typed) KThrowWrongClass(v, P::StaticClass());
        return typed;
    }
};

template <class T>
const KValueOps* KOpsFor() {
    static const KTypedOps<T> ops;
    return &ops;
}

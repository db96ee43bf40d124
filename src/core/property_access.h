// Type-erased access to one property or field, built at registration from a field pointer or a
// getter/setter pair. Each value family (ordinal, string, float, 64-bit, object, method, variant)
// is offered when the C++ type belongs to it; the others raise KFamilyMismatch, which TPropInfo
// turns into an error that names the property and its class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "core/date_time.h"
#include "core/event.h"
#include "core/object.h"
#include "core/type_info.h"
#include "core/variant.h"

struct KFamilyMismatch {};

class KPropAccessor {
  public:
    virtual ~KPropAccessor() = default;
    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;
    virtual bool OwnsValue() const { return false; }
    virtual int64_t GetOrd(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetOrd(TObject*, int64_t) const { throw KFamilyMismatch{}; }
    virtual std::string GetStr(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetStr(TObject*, const std::string&) const { throw KFamilyMismatch{}; }
    virtual double GetFloat(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetFloat(TObject*, double) const { throw KFamilyMismatch{}; }
    virtual int64_t GetInt64(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetInt64(TObject*, int64_t) const { throw KFamilyMismatch{}; }
    virtual TObject* GetObj(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetObj(TObject*, TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetOwnedObj(TObject*, std::unique_ptr<TObject>) const { throw KFamilyMismatch{}; }
    virtual TMethod GetMethod(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetMethod(TObject*, const TMethod&) const { throw KFamilyMismatch{}; }
    virtual Variant GetVariant(const TObject*) const { throw KFamilyMismatch{}; }
    virtual void SetVariant(TObject*, const Variant&) const { throw KFamilyMismatch{}; }
};

// ---- which family a C++ type belongs to ---------------------------------------------------------

template <class T>
struct KIsSet : std::false_type {};
template <class E>
struct KIsSet<TSet<E>> : std::true_type {};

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

// Variant <-> typed value for the variant family; defined in property_access.cpp for each kind.
Variant KOrdToVariant(const TTypeInfo* type, int64_t v);
int64_t KVariantToOrd(const TTypeInfo* type, const Variant& v);
Variant KFloatToVariant(const TTypeInfo* type, double v);

// ---- the accessor for a value type T held by class C ------------------------------------------

template <class C, class T>
class KValueAccessor final : public KPropAccessor {
  public:
    using Getter = std::function<T(const C*)>;
    using Setter = std::function<void(C*, const T&)>;
    KValueAccessor(Getter g, Setter s) : get_(std::move(g)), set_(std::move(s)) {}

    bool CanRead() const override { return static_cast<bool>(get_); }
    bool CanWrite() const override { return static_cast<bool>(set_); }

    int64_t GetOrd(const TObject* o) const override {
        if constexpr (KIsOrdinal<T>) return KToOrd(Get(o));
        throw KFamilyMismatch{};
    }
    void SetOrd(TObject* o, int64_t v) const override {
        if constexpr (KIsOrdinal<T>) return Set(o, KFromOrd<T>(v));
        throw KFamilyMismatch{};
    }
    int64_t GetInt64(const TObject* o) const override {
        if constexpr (KIsInt64<T>) return static_cast<int64_t>(Get(o));
        if constexpr (KIsOrdinal<T>) return KToOrd(Get(o));
        throw KFamilyMismatch{};
    }
    void SetInt64(TObject* o, int64_t v) const override {
        if constexpr (KIsInt64<T>) return Set(o, static_cast<T>(v));
        if constexpr (KIsOrdinal<T>) return Set(o, KFromOrd<T>(v));
        throw KFamilyMismatch{};
    }
    double GetFloat(const TObject* o) const override {
        if constexpr (KIsFloat<T>) return static_cast<double>(Get(o));
        throw KFamilyMismatch{};
    }
    void SetFloat(TObject* o, double v) const override {
        if constexpr (KIsFloat<T>)
            return Set(o, T(static_cast<std::conditional_t<std::is_same_v<T, float>, float, double>>(v)));
        throw KFamilyMismatch{};
    }
    std::string GetStr(const TObject* o) const override {
        if constexpr (std::is_same_v<T, std::string>) return Get(o);
        throw KFamilyMismatch{};
    }
    void SetStr(TObject* o, const std::string& v) const override {
        if constexpr (std::is_same_v<T, std::string>) return Set(o, v);
        throw KFamilyMismatch{};
    }
    TMethod GetMethod(const TObject* o) const override {
        if constexpr (KEventType<T>) return Get(o).GetMethod();
        throw KFamilyMismatch{};
    }
    void SetMethod(TObject* o, const TMethod& m) const override {
        if constexpr (KEventType<T>) {
            T e;
            e.SetMethod(m);
            return Set(o, e);
        }
        throw KFamilyMismatch{};
    }
    Variant GetVariant(const TObject* o) const override {
        if constexpr (std::is_same_v<T, Variant>) return Get(o);
        if constexpr (std::is_same_v<T, std::string>) return Variant(Get(o));
        if constexpr (KIsInt64<T>) return Variant(static_cast<int64_t>(Get(o)));
        if constexpr (KIsOrdinal<T>) return KOrdToVariant(TypeInfoOf<T>(), KToOrd(Get(o)));
        if constexpr (KIsFloat<T>) return KFloatToVariant(TypeInfoOf<T>(), static_cast<double>(Get(o)));
        throw KFamilyMismatch{};
    }
    void SetVariant(TObject* o, const Variant& v) const override {
        if constexpr (std::is_same_v<T, Variant>) return Set(o, v);
        if constexpr (std::is_same_v<T, std::string>) return Set(o, v.AsString());
        if constexpr (KIsInt64<T>) return Set(o, static_cast<T>(v.AsInt64()));
        if constexpr (KIsOrdinal<T>) return Set(o, KFromOrd<T>(KVariantToOrd(TypeInfoOf<T>(), v)));
        if constexpr (KIsFloat<T>) return SetFloat(o, v.AsDouble());
        throw KFamilyMismatch{};
    }

  private:
    T Get(const TObject* o) const { return get_(static_cast<const C*>(o)); }
    void Set(TObject* o, const T& v) const { set_(static_cast<C*>(o), v); }
    Getter get_;
    Setter set_;
};

// ---- the accessor for an object-typed property -------------------------------------------------

[[noreturn]] void KThrowWrongClass(const TObject* value, const TClass* declared);
[[noreturn]] void KThrowOwningProperty();

template <class C, class P>
class KObjectAccessor final : public KPropAccessor {
  public:
    using Getter = std::function<P*(const C*)>;
    using RawSetter = std::function<void(C*, P*)>;
    using OwnedSetter = std::function<void(C*, std::unique_ptr<P>)>;
    KObjectAccessor(Getter g, RawSetter raw, OwnedSetter owned)
        : get_(std::move(g)), raw_(std::move(raw)), owned_(std::move(owned)) {}

    bool CanRead() const override { return static_cast<bool>(get_); }
    bool CanWrite() const override { return raw_ || owned_; }
    bool OwnsValue() const override { return static_cast<bool>(owned_); }

    TObject* GetObj(const TObject* o) const override { return get_(static_cast<const C*>(o)); }
    void SetObj(TObject* o, TObject* v) const override {
        if (owned_) {
            if (get_ && get_(static_cast<const C*>(o)) == v) return;
            KThrowOwningProperty();
        }
        raw_(static_cast<C*>(o), Checked(v));
    }
    void SetOwnedObj(TObject* o, std::unique_ptr<TObject> v) const override {
        P* p = Checked(v.get());
        v.release();
        std::unique_ptr<P> typed(p);
        if (owned_) return owned_(static_cast<C*>(o), std::move(typed));
        raw_(static_cast<C*>(o), p);
        KeepUntilExitTyped(std::move(typed));
    }

  private:
    static P* Checked(TObject* v) {
        if (!v) return nullptr;
        auto* p = dynamic_cast<P*>(v);
        if (!p) KThrowWrongClass(v, P::StaticClass());
        return p;
    }
    static void KeepUntilExitTyped(std::unique_ptr<P> p);
    Getter get_;
    RawSetter raw_;
    OwnedSetter owned_;
};

void KeepUntilExit(std::unique_ptr<TObject> obj);
template <class C, class P>
void KObjectAccessor<C, P>::KeepUntilExitTyped(std::unique_ptr<P> p) {
    KeepUntilExit(std::unique_ptr<TObject>(p.release()));
}

// ---- building accessors from member pointers --------------------------------------------------

template <class C, class T>
std::unique_ptr<KPropAccessor> KMakeFieldAccessor(T C::*field) {
    if constexpr (KIsObjectPointer<T>::value) {
        using P = typename KPointee<T>::type;
        auto get = [field](const C* c) -> P* {
            if constexpr (std::is_pointer_v<T>)
                return c->*field;
            else
                return (c->*field).get();
        };
        if constexpr (std::is_pointer_v<T>)
            return std::make_unique<KObjectAccessor<C, P>>(
                get, [field](C* c, P* v) { c->*field = v; }, nullptr);
        else
            return std::make_unique<KObjectAccessor<C, P>>(
                get, nullptr, [field](C* c, std::unique_ptr<P> v) { c->*field = std::move(v); });
    } else {
        return std::make_unique<KValueAccessor<C, T>>([field](const C* c) -> T { return c->*field; },
                                                      [field](C* c, const T& v) { c->*field = v; });
    }
}

// The value type of a property from its getter and setter forms.
template <class C, class F>
struct KMemberValueType {
    using type = void;
};
template <class C, class T>
struct KMemberValueType<C, T C::*> {
    using type = T;
};
template <class C, class R>
struct KMemberValueType<C, R (C::*)() const> {
    using type = std::remove_cvref_t<R>;
};
template <class C, class A>
struct KMemberValueType<C, void (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

template <class C, class G, class S>
struct KAccessorTypes {
    using FromG = typename KMemberValueType<C, G>::type;
    using FromS = typename KMemberValueType<C, S>::type;
    using type = std::conditional_t<std::is_void_v<FromG>, FromS, FromG>;
    static_assert(!std::is_void_v<type>, "a property needs a getter or a setter");
};

template <class C, class T, class G>
auto KMakeGetter(G g) {
    if constexpr (std::is_same_v<G, std::nullptr_t>)
        return std::function<T(const C*)>{};
    else if constexpr (std::is_member_object_pointer_v<G>)
        return std::function<T(const C*)>([g](const C* c) -> T { return c->*g; });
    else
        return std::function<T(const C*)>([g](const C* c) -> T { return (c->*g)(); });
}

template <class C, class T, class S>
auto KMakeSetter(S s) {
    if constexpr (std::is_same_v<S, std::nullptr_t>)
        return std::function<void(C*, const T&)>{};
    else if constexpr (std::is_member_object_pointer_v<S>)
        return std::function<void(C*, const T&)>([s](C* c, const T& v) { c->*s = v; });
    else
        return std::function<void(C*, const T&)>([s](C* c, const T& v) { (c->*s)(v); });
}

template <class C, class T, class G, class S>
std::unique_ptr<KPropAccessor> KMakeAccessor(G g, S s) {
    if constexpr (KIsObjectPointer<T>::value) {
        using P = typename KPointee<T>::type;
        std::function<P*(const C*)> get;
        if constexpr (!std::is_same_v<G, std::nullptr_t>) {
            if constexpr (std::is_member_object_pointer_v<G>)
                get = [g](const C* c) -> P* {
                    if constexpr (std::is_pointer_v<T>)
                        return c->*g;
                    else
                        return (c->*g).get();
                };
            else
                get = [g](const C* c) -> P* {
                    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype((c->*g)())>>)
                        return (c->*g)();
                    else
                        return (c->*g)().get();
                };
        }
        std::function<void(C*, P*)> raw;
        std::function<void(C*, std::unique_ptr<P>)> owned;
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            using A = typename KMemberValueType<C, S>::type;
            if constexpr (std::is_pointer_v<A>)
                raw = [s](C* c, P* v) {
                    if constexpr (std::is_member_object_pointer_v<S>)
                        c->*s = v;
                    else
                        (c->*s)(v);
                };
            else
                owned = [s](C* c, std::unique_ptr<P> v) {
                    if constexpr (std::is_member_object_pointer_v<S>)
                        c->*s = std::move(v);
                    else
                        (c->*s)(std::move(v));
                };
        }
        return std::make_unique<KObjectAccessor<C, P>>(get, raw, owned);
    } else {
        return std::make_unique<KValueAccessor<C, T>>(KMakeGetter<C, T>(g), KMakeSetter<C, T>(s));
    }
}

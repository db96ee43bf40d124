// Access to one property or field, built at registration from a field pointer or a getter/setter
// pair. An accessor only hands out the property's value at an address (Read) or lets it be changed
// there (Modify); the value families are the type's own operations (value_ops.h) applied to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "core/event.h"
#include "core/object.h"
#include "core/type_info.h"

class KPropAccessor {
  public:
    virtual ~KPropAccessor() = default;
    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;
    // Calls `use` with the address of the current value (or of a copy of it).
    virtual void Read(const TObject* obj, const std::function<void(const void*)>& use) const = 0;
    // Calls `change` with the address of the value to change and stores the result: a field in
    // place; through a setter starting from the getter's value, or a default value without getter.
    virtual void Modify(TObject* obj, const std::function<void(void*)>& change) const = 0;
    // The address of the value inside obj when the property is a field; nullptr when it is reached
    // through functions. Code that reads or stores fields often goes there directly.
    virtual void* FieldAddress(const TObject*) const { return nullptr; }

    // Objects, which a getter/setter pair may hand out and take in different forms.
    virtual bool OwnsValue() const = 0;
    virtual TObject* GetObj(const TObject* obj) const = 0;
    virtual void SetObj(TObject* obj, TObject* v) const = 0;
    virtual void SetOwnedObj(TObject* obj, std::unique_ptr<TObject> v) const = 0;
};

// ---- fields -------------------------------------------------------------------------------------

template <class C, class T>
class KFieldAccessor final : public KPropAccessor {
  public:
    explicit KFieldAccessor(T C::*field) : field_(field) {}
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }
    void Read(const TObject* obj, const std::function<void(const void*)>& use) const override {
        use(&(static_cast<const C*>(obj)->*field_));
    }
    void Modify(TObject* obj, const std::function<void(void*)>& change) const override {
        change(&(static_cast<C*>(obj)->*field_));
    }
    void* FieldAddress(const TObject* obj) const override {
        // The object is the caller's; constness is the caller's to keep.
        return const_cast<T*>(&(static_cast<const C*>(obj)->*field_));
    }
    bool OwnsValue() const override { return Ops()->OwnsValue(); }
    TObject* GetObj(const TObject* obj) const override {
        return Ops()->GetObj(&(static_cast<const C*>(obj)->*field_));
    }
    void SetObj(TObject* obj, TObject* v) const override {
        Ops()->SetObj(&(static_cast<C*>(obj)->*field_), v);
    }
    void SetOwnedObj(TObject* obj, std::unique_ptr<TObject> v) const override {
        Ops()->SetOwnedObj(&(static_cast<C*>(obj)->*field_), std::move(v));
    }

  private:
    static const KValueOps* Ops() { return KOpsFor<T>(); }
    T C::*field_;
};

// ---- getter and setter functions (or a field for one side) --------------------------------------

template <class C, class T>
class KFunctionAccessor final : public KPropAccessor {
  public:
    using Getter = std::function<T(const C*)>;
    using Setter = std::function<void(C*, const T&)>;
    KFunctionAccessor(Getter g, Setter s) : get_(std::move(g)), set_(std::move(s)) {}

    bool CanRead() const override { return static_cast<bool>(get_); }
    bool CanWrite() const override { return static_cast<bool>(set_); }
    void Read(const TObject* obj, const std::function<void(const void*)>& use) const override {
        const T value = get_(static_cast<const C*>(obj));
        use(&value);
    }
    void Modify(TObject* obj, const std::function<void(void*)>& change) const override {
        T value = get_ ? get_(static_cast<const C*>(obj)) : T{};
        change(&value);
        set_(static_cast<C*>(obj), value);
    }
    bool OwnsValue() const override { return false; }
    TObject* GetObj(const TObject*) const override { throw KFamilyMismatch{}; }
    void SetObj(TObject*, TObject*) const override { throw KFamilyMismatch{}; }
    void SetOwnedObj(TObject*, std::unique_ptr<TObject>) const override { throw KFamilyMismatch{}; }

  private:
    Getter get_;
    Setter set_;
};

// Objects through functions: a getter gives a pointer (or a unique_ptr's pointer); a setter that
// takes a pointer refers to the object, one that takes a unique_ptr owns it.
template <class C, class P>
class KObjectFunctionAccessor final : public KPropAccessor {
  public:
    using Getter = std::function<P*(const C*)>;
    using RawSetter = std::function<void(C*, P*)>;
    using OwnedSetter = std::function<void(C*, std::unique_ptr<P>)>;
    KObjectFunctionAccessor(Getter g, RawSetter raw, OwnedSetter owned)
        : get_(std::move(g)), raw_(std::move(raw)), owned_(std::move(owned)) {}

    bool CanRead() const override { return static_cast<bool>(get_); }
    bool CanWrite() const override { return raw_ || owned_; }
    void Read(const TObject*, const std::function<void(const void*)>&) const override {
        throw KFamilyMismatch{};
    }
    void Modify(TObject*, const std::function<void(void*)>&) const override { throw KFamilyMismatch{}; }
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
        KeepUntilExit(std::unique_ptr<TObject>(typed.release()));
    }

  private:
    static P* Checked(TObject* v) {
        if (!v) return nullptr;
        auto* p = dynamic_cast<P*>(v);
        if (!p) KThrowWrongClass(v, P::StaticClass());
        return p;
    }
    Getter get_;
    RawSetter raw_;
    OwnedSetter owned_;
};

// ---- building accessors from member pointers --------------------------------------------------

template <class C, class T>
std::unique_ptr<KPropAccessor> KMakeFieldAccessor(T C::*field) {
    return std::make_unique<KFieldAccessor<C, T>>(field);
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

template <class C, class T, class G, class S>
std::unique_ptr<KPropAccessor> KMakeAccessor(G g, S s) {
    constexpr bool noGetter = std::is_same_v<G, std::nullptr_t>;
    constexpr bool noSetter = std::is_same_v<S, std::nullptr_t>;
    if constexpr (KIsObjectPointer<T>::value) {
        using P = typename KPointee<T>::type;
        std::function<P*(const C*)> get;
        if constexpr (!noGetter) {
            get = [g](const C* c) -> P* {
                decltype(auto) v = [&]() -> decltype(auto) {
                    if constexpr (std::is_member_object_pointer_v<G>)
                        return (c->*g);
                    else
                        return (c->*g)();
                }();
                if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(v)>>)
                    return v;
                else
                    return v.get();
            };
        }
        std::function<void(C*, P*)> raw;
        std::function<void(C*, std::unique_ptr<P>)> owned;
        if constexpr (!noSetter) {
            using A = typename KMemberValueType<C, S>::type;
            auto assign = [s](C* c, A v) {
                if constexpr (std::is_member_object_pointer_v<S>)
                    c->*s = std::move(v);
                else
                    (c->*s)(std::move(v));
            };
            if constexpr (std::is_pointer_v<A>)
                raw = assign;
            else
                owned = assign;
        }
        return std::make_unique<KObjectFunctionAccessor<C, P>>(get, raw, owned);
    } else {
        std::function<T(const C*)> get;
        std::function<void(C*, const T&)> set;
        if constexpr (!noGetter) {
            if constexpr (std::is_member_object_pointer_v<G>)
                get = [g](const C* c) -> T { return c->*g; };
            else
                get = [g](const C* c) -> T { return (c->*g)(); };
        }
        if constexpr (!noSetter) {
            if constexpr (std::is_member_object_pointer_v<S>)
                set = [s](C* c, const T& v) { c->*s = v; };
            else
                set = [s](C* c, const T& v) { (c->*s)(v); };
        }
        return std::make_unique<KFunctionAccessor<C, T>>(get, set);
    }
}

// The reflection layer: class records, property descriptors with typed access by value family,
// published methods, attributes, and the registry of classes by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/exception.h"
#include "core/object.h"
#include "core/property_access.h"
#include "core/type_info.h"

enum TMemberVisibility : uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };

// Base of the attributes that can be attached to a property.
class TCustomAttribute {
  public:
    virtual ~TCustomAttribute() = default;
    virtual const char* AttributeName() const = 0;
};

// Marks a published property as worth watching.
class TW : public TCustomAttribute {
  public:
    const char* AttributeName() const override { return "TW"; }
};

// A property or field of a class.
class TPropInfo {
  public:
    TPropInfo(std::string name, const TTypeInfo* type, std::unique_ptr<KPropAccessor> access,
              TMemberVisibility visibility, bool isField)
        : Name(std::move(name)),
          PropType(type),
          Visibility(visibility),
          IsField(isField),
          access_(std::move(access)) {}

    const std::string Name;
    const TTypeInfo* const PropType;
    const TMemberVisibility Visibility;
    const bool IsField;
    TClass* Parent = nullptr;  // the class that declares it
    std::vector<std::shared_ptr<const TCustomAttribute>> Attributes;

    bool HasGetter() const { return access_->CanRead(); }
    bool HasSetter() const { return access_->CanWrite(); }
    TTypeKind Kind() const { return PropType->Kind; }
    const std::string& TypeName() const { return PropType->Name; }
    // A class-typed property that owns its value takes ownership of what is assigned to it.
    bool OwnsValue() const { return access_->OwnsValue(); }
    // The address of the value inside obj when the property is a field (PropType->Ops applies
    // there, and PropType->Ops->Storage() tells how it is held); nullptr for a property reached
    // through getter and setter functions.
    const void* FieldAddress(const TObject* obj) const { return access_->FieldAddress(obj); }
    void* FieldAddress(TObject* obj) const { return access_->FieldAddress(obj); }

    template <class A>
    const A* Attribute() const {
        for (auto& a : Attributes)
            if (auto* p = dynamic_cast<const A*>(a.get())) return p;
        return nullptr;
    }
    template <class A>
    int AttributeCount() const {
        int n = 0;
        for (auto& a : Attributes) n += dynamic_cast<const A*>(a.get()) != nullptr;
        return n;
    }

    // Value families. Each raises EPropertyError naming the property and its class when the
    // property cannot be read (written) or its kind does not belong to the family.
    int64_t GetOrd(const TObject* obj) const;
    void SetOrd(TObject* obj, int64_t v) const;
    std::string GetStr(const TObject* obj) const;
    void SetStr(TObject* obj, const std::string& v) const;
    double GetFloat(const TObject* obj) const;
    void SetFloat(TObject* obj, double v) const;
    int64_t GetInt64(const TObject* obj) const;
    void SetInt64(TObject* obj, int64_t v) const;
    TObject* GetObj(const TObject* obj) const;
    void SetObj(TObject* obj, TObject* v) const;  // a property that owns: v must be its value already
    void SetObj(TObject* obj, std::unique_ptr<TObject> v) const;  // hands v over to the property or its owner
    TMethod GetMethod(const TObject* obj) const;
    void SetMethod(TObject* obj, const TMethod& v) const;
    // The value itself, copied to or from storage of the property's C++ type (PropType->Ops->New()
    // makes such storage): records, dynamic arrays and every other kind but objects.
    void GetValue(const TObject* obj, void* out) const;
    void SetValue(TObject* obj, const void* in) const;
    Variant GetVariant(const TObject* obj) const;  // any kind but class and method
    void SetVariant(TObject* obj, const Variant& v) const;
    // The value as text: integers in decimal, enumerations by name, sets as "[a,b]", floats in the
    // general form, strings as they are, objects as "(TClassName @ 00000000DEADBEEF)" or "(empty)".
    std::string GetText(const TObject* obj) const;

  private:
    [[noreturn]] void Fail(const char* what) const;
    std::unique_ptr<KPropAccessor> access_;
};

// The record of a class.
//
// A class record is made in two stages, so that describing a class never waits for another one:
//   - made: name, parent and factory. StaticClass() hands the record out in this state; making it
//     makes the parents' records and nothing else.
//   - described: its describer (the K_REFLECT block) lists the unit, members and methods. The unit
//     is learned on first asking for it (UnitName, QualifiedClassName), by running the block in a
//     mode that records the unit only; members and methods on the first use of any accessor that
//     lists them, for the class and each of its parents. Each stage runs once per class, on the
//     first thread that needs it, without any lock shared between classes; other threads wait for
//     it. A describer that, on the same thread, asks for the stage it is running gets the record as
//     it stands.
class TClass {
  public:
    using TFactory = std::unique_ptr<TObject> (*)();
    // Lists the class's unit (unitOnly) or its members and methods (!unitOnly) into `cls`.
    using TDescriber = void (*)(TClass* cls, bool unitOnly);
    TClass(std::string name, TClass* parent, TFactory factory, TDescriber describer = nullptr)
        : name_(std::move(name)), parent_(parent), factory_(factory), describer_(describer) {}

    const std::string& ClassName() const { return name_; }
    const std::string& UnitName() const {
        EnsureUnit();
        return unit_;
    }
    std::string QualifiedClassName() const {
        const std::string& unit = UnitName();
        return unit.empty() ? name_ : unit + "." + name_;
    }
    TClass* ClassParent() const { return parent_; }
    bool InheritsFrom(const TClass* other) const;

    // A new instance through the class's virtual constructor, after its AfterConstruction step;
    // nullptr for a class without one. Throws what the constructor or AfterConstruction throws (the
    // half-made object is destroyed).
    std::unique_ptr<TObject> Create() const;
    bool CanCreate() const { return factory_ != nullptr; }

    // The published properties, inherited ones included, sorted by ComparePropNames. Computed once.
    const std::vector<const TPropInfo*>& Properties() const;
    // A published property by name (letter case ignored), or nullptr.
    const TPropInfo* FindProperty(const std::string& name) const;
    // A published property by name; raises EPropertyError when the class has none.
    const TPropInfo& Property(const std::string& name) const;
    // Every property and field of the class and its ancestors with at least the given visibility,
    // fields first, each group from the class itself up to the root, in declaration order.
    std::vector<const TPropInfo*> Members(TMemberVisibility minVisibility) const;
    std::vector<const TPropInfo*> Fields(TMemberVisibility minVisibility = mvPrivate) const;
    std::vector<const TPropInfo*> AllProperties(TMemberVisibility minVisibility = mvPrivate) const;
    // Declared here, not inherited.
    const std::vector<std::unique_ptr<TPropInfo>>& DeclaredMembers() const {
        EnsureMembers();
        return members_;
    }

    // Published methods: the record of a method by name (here or inherited), and the name of the
    // method whose record is at `code` ("" when none).
    const TMethodInfo* MethodAddress(const std::string& name) const;
    std::string MethodName(const void* code) const;

    // Building (the describer, or whoever makes a record by hand before handing it out).
    void SetUnitName(std::string unit) { unit_ = std::move(unit); }
    TPropInfo& AddMember(std::unique_ptr<TPropInfo> p);
    void AddMethod(std::unique_ptr<TMethodInfo> m);

  private:
    void EnsureUnit() const { RunStage(unitOnce_, unitDone_, true); }
    void EnsureMembers() const { RunStage(membersOnce_, membersDone_, false); }
    void RunStage(std::once_flag& once, std::atomic<bool>& done, bool unitOnly) const;

    std::string name_;
    std::string unit_;
    TClass* parent_;
    TFactory factory_;
    TDescriber describer_;
    std::vector<std::unique_ptr<TPropInfo>> members_;
    std::vector<std::unique_ptr<TMethodInfo>> methods_;
    mutable std::once_flag unitOnce_;
    mutable std::atomic<bool> unitDone_{false};
    mutable std::once_flag membersOnce_;
    mutable std::atomic<bool> membersDone_{false};
    mutable std::once_flag sortedOnce_;
    mutable std::vector<const TPropInfo*> sorted_;
};

// The property-name order: bytes compared with bit 5 cleared (so ASCII letters compare without
// case and digits sort before letters); a prefix sorts before the longer name. <0, 0, >0.
int ComparePropNames(const std::string& a, const std::string& b);

// ---- registry by name ---------------------------------------------------------------------------
// Registering a class again is harmless. Lookups give nullptr for an unknown name.
void RegisterClass(TClass* cls);
void UnRegisterClass(TClass* cls);
TClass* GetClass(const std::string& name);
TClass* FindClass(const std::string& name);  // the same lookup; kept for callers that use this name
template <class... C>
void RegisterClasses() {
    (RegisterClass(C::StaticClass()), ...);
}

// ---- shorthands on objects --------------------------------------------------------------------
const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name);  // nullptr when missing
int64_t GetOrdProp(const TObject* obj, const std::string& name);
void SetOrdProp(TObject* obj, const std::string& name, int64_t v);
std::string GetStrProp(const TObject* obj, const std::string& name);
void SetStrProp(TObject* obj, const std::string& name, const std::string& v);
double GetFloatProp(const TObject* obj, const std::string& name);
void SetFloatProp(TObject* obj, const std::string& name, double v);
int64_t GetInt64Prop(const TObject* obj, const std::string& name);
void SetInt64Prop(TObject* obj, const std::string& name, int64_t v);
TObject* GetObjectProp(const TObject* obj, const std::string& name);
TMethod GetMethodProp(const TObject* obj, const std::string& name);
void SetMethodProp(TObject* obj, const std::string& name, const TMethod& v);
Variant GetPropValue(const TObject* obj, const std::string& name);
void SetPropValue(TObject* obj, const std::string& name, const Variant& v);

// Set text "[a,b]" of the bits of a set over `element`, and back (EConvertError on an unknown name).
std::string SetToString(const TTypeInfo* setType, int64_t bits, bool brackets = true);
int64_t StringToSet(const TTypeInfo* setType, const std::string& text);

// Keeps objects handed to a property that refers to its value without owning it, until the process
// ends.
void KeepUntilExit(std::unique_ptr<TObject> obj);

// ---- declaring a class's members ----------------------------------------------------------------

// What a declaration returns, to attach attributes: published("count", &C::Fcount).attr(TW{}).
struct KMemberRef {
    TPropInfo* prop = nullptr;  // nullptr while only the unit is being learned
    template <class A>
    KMemberRef& attr(A a) {
        if (prop) prop->Attributes.push_back(std::make_shared<const A>(std::move(a)));
        return *this;
    }
};

template <class C>
struct KClassBuilder {
    // The class record, made on first use with its name, parent and factory; the K_REFLECT block
    // describes it later, when its unit or members are first asked for (see TClass).
    static TClass* Get(const char* name, TClass* (*parent)()) {
        static TClass cls(name, parent ? parent() : nullptr, Factory(), &Run);
        return &cls;
    }
    static void Run(TClass* target, bool unitOnly) {
        KClassBuilder b{target, unitOnly};
        b.Describe();
    }
    static TClass::TFactory Factory() {
        if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>)
            return []() -> std::unique_ptr<TObject> { return std::make_unique<C>(); };
        else
            return nullptr;
    }

    // The members of C; the body of K_REFLECT. It runs twice: once to learn the unit (every other
    // declaration is then skipped), once for the members; so it should only declare.
    void Describe();

    // A published property backed by a field.
    template <class T>
    KMemberRef published(const char* name, T C::*field) {
        if (unitOnly) return {};
        return Add(name, KMakeFieldAccessor<C, T>(field), TypeInfoOf<T>(), mvPublished, false);
    }
    // A published property with a getter and/or a setter (either may be nullptr); a field for one
    // side and a member function for the other also works.
    template <class G, class S>
    KMemberRef published(const char* name, G getter, S setter) {
        using T = typename KAccessorTypes<C, G, S>::type;
        if (unitOnly) return {};
        return Add(name, KMakeAccessor<C, T>(getter, setter), TypeInfoOf<T>(), mvPublished, false);
    }
    // A public (not published) property.
    template <class T>
    KMemberRef property(const char* name, T C::*field, TMemberVisibility v = mvPublic) {
        if (unitOnly) return {};
        return Add(name, KMakeFieldAccessor<C, T>(field), TypeInfoOf<T>(), v, false);
    }
    template <class G, class S>
    KMemberRef property(const char* name, G getter, S setter, TMemberVisibility v = mvPublic) {
        using T = typename KAccessorTypes<C, G, S>::type;
        if (unitOnly) return {};
        return Add(name, KMakeAccessor<C, T>(getter, setter), TypeInfoOf<T>(), v, false);
    }
    // A field, for object descriptions.
    template <class T>
    KMemberRef field(const char* name, T C::*member, TMemberVisibility v = mvPrivate) {
        if (unitOnly) return {};
        return Add(name, KMakeFieldAccessor<C, T>(member), TypeInfoOf<T>(), v, true);
    }
    // A published method, callable through events whose argument list is Args.
    template <class... Args>
    void method(const char* name, void (C::*m)(Args...)) {
        if (unitOnly) return;
        using Fn = std::function<void(TObject*, Args...)>;
        auto invoker = std::make_shared<Fn>([m](TObject* data, Args... a) {
            if (auto* self = dynamic_cast<C*>(data)) (self->*m)(a...);
        });
        cls->AddMethod(std::make_unique<TMethodInfo>(name, std::type_index(typeid(void(Args...))), invoker));
    }
    void unit(const char* unitName) {
        if (unitOnly) cls->SetUnitName(unitName);
    }

    TClass* cls;
    bool unitOnly = false;

  private:
    KMemberRef Add(const char* name, std::unique_ptr<KPropAccessor> a, const TTypeInfo* type,
                   TMemberVisibility v, bool isField) {
        return KMemberRef{&cls->AddMember(std::make_unique<TPropInfo>(name, type, std::move(a), v, isField))};
    }
};

// Gives a K_CLASS class its record; the block that follows lists its members.
#define K_REFLECT(Cls)                                                      \
    TClass* Cls::StaticClass() {                                            \
        return KClassBuilder<Cls>::Get(#Cls, &Cls::inherited::StaticClass); \
    }                                                                       \
    template <>                                                             \
    void KClassBuilder<Cls>::Describe()

// ---- records ------------------------------------------------------------------------------------
// A record is a plain struct whose fields reflection can see; properties, record fields and array
// elements may be records.
//     struct TPoint { K_RECORD(TPoint) int32_t x = 0; int32_t y = 0; };
//     K_REFLECT_RECORD(TPoint) { field("x", &TPoint::x); field("y", &TPoint::y); }
#define K_RECORD(R) \
  public:           \
    static const TTypeInfo* KTypeInfo();

template <class R>
struct KRecordBuilder {
    static const TTypeInfo* Get(const char* name) {
        static TTypeInfo type = [&] {
            TTypeInfo t;
            t.Kind = tkRecord;
            t.Name = name;
            t.Ops = KOpsFor<R>();
            return t;
        }();
        static std::atomic<int> state{0};
        if (state.load(std::memory_order_acquire) == 2) return &type;
        static std::recursive_mutex lock;
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (state.load(std::memory_order_relaxed) == 0) {
            state.store(1, std::memory_order_relaxed);
            KRecordBuilder b{&type};
            b.Describe();
            state.store(2, std::memory_order_release);
        }
        return &type;
    }

    // The fields of R; the body of K_REFLECT_RECORD.
    void Describe();

    template <class T>
    void field(const char* name, T R::*member) {
        TRecordField f;
        f.Name = name;
        f.Type = TypeInfoOf<T>();
        f.Member = std::make_shared<T R::*>(member);
        f.Address = [](void* record, const void* m) -> void* {
            return &(static_cast<R*>(record)->**static_cast<T R::*const*>(m));
        };
        type->Fields.push_back(std::move(f));
    }
    void unit(const char* unitName) { type->UnitName = unitName; }

    TTypeInfo* type;
};

#define K_REFLECT_RECORD(R)                \
    const TTypeInfo* R::KTypeInfo() {      \
        return KRecordBuilder<R>::Get(#R); \
    }                                      \
    template <>                            \
    void KRecordBuilder<R>::Describe()

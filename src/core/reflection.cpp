/*
 * Implements the run-time side of the reflection layer: it fills class records on demand, reads
 * and writes properties by name, and finds classes by name. A named access goes from a shorthand
 * such as GetOrdProp through Prop to TClass::Property and on to a TPropInfo method, where Guard
 * checks access before the accessor touches the value. Member lists are filled lazily by RunStage,
 * so code that reads them has to pass through EnsureMembers first. The class registry and the set
 * of method records are shared between threads behind reader/writer locks, while each class record
 * carries its own once-flags.
 */
#include "core/reflection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <shared_mutex>
#include <unordered_set>

#include "core/format_settings.h"

// ---- TObject ------------------------------------------------------------------------------------

template <>
void KClassBuilder<TObject>::Describe() {
    // The builder records the unit only in the unit-only pass. In the member pass this call does
    // nothing, so the describer gives the root class no members or methods.
    unit("System");
}

// The null parent makes this record the root, where the loops that follow parent_ upwards end.
TClass* TObject::StaticClass() {
    return KClassBuilder<TObject>::Get("TObject", nullptr);
}

const std::string& TObject::ClassName() const {
    return ClassType()->ClassName();
}

bool TObject::InheritsFrom(const TClass* cls) const {
    return ClassType()->InheritsFrom(cls);
}

// ---- names and errors -----------------------------------------------------------------------------

int ComparePropNames(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Clearing bit 5 turns both 'a' (0x61) and 'A' (0x41) into 0x41, and '1' (0x31) into 0x11,
        // while '_' stays 0x5F and so sorts after 'Z' (0x5A). Some different bytes also become
        // equal, such as '[' (0x5B) and '{' (0x7B), so a result of 0 does not prove that SameText
        // holds.
        const unsigned ca = static_cast<unsigned char>(a[i]) & ~0x20u;
        const unsigned cb = static_cast<unsigned char>(b[i]) & ~0x20u;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

// Names compare without regard to ASCII letter case (whatever the locale).
inline unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Only A to Z are folded; other bytes, including those from 0x80 up, must match exactly. Comparing
// lengths first lets the loop index both strings with one bound.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] &&
            AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string HexAddress(const void* p) {
    char buf[32];
    // The address is padded to 16 digits, so 0xDEADBEEF gives "00000000DEADBEEF"; with the
    // terminator that takes 17 of the 32 bytes.
    std::snprintf(buf, sizeof buf, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

}  // namespace

void ThrowEventMismatch(const std::string& methodName) {
    throw EPropertyError("Method " + methodName + " does not fit the event's parameters");
}

// Both pointers are dereferenced for their class names, so callers must pass neither as null.
void KThrowWrongClass(const TObject* value, const TClass* declared) {
    throw EPropertyError("An object of class " + value->ClassName() +
                         " cannot be assigned to a property of class " + declared->ClassName());
}

void KThrowOwningProperty() {
    throw EPropertyError("The property owns its object: assign it with ownership");
}

// ---- published methods ----------------------------------------------------------------------------

namespace {
// The lock and the set are function statics made on first call, so class records described during
// static initialisation can already use them.
std::shared_mutex& MethodCodesLock() {
    static std::shared_mutex m;
    return m;
}
std::unordered_set<const void*>& MethodCodes() {
    static std::unordered_set<const void*> codes;
    return codes;
}
}  // namespace

// A method's code is the address of its TMethodInfo record, not of a machine function. The pointer
// is only looked up in the set and is not read through, so a value that belongs to no record
// simply gives false.
bool TMethodInfo::IsMethodCode(const void* code) {
    std::shared_lock lock(MethodCodesLock());
    return MethodCodes().count(code) != 0;
}

void TMethodInfo::Remember(const TMethodInfo* info) {
    std::unique_lock lock(MethodCodesLock());
    MethodCodes().insert(info);
}

// ---- TPropInfo ------------------------------------------------------------------------------------

void TPropInfo::Fail(const char* what) const {
    // Parent stays null until TClass::AddMember sets it, so a property that belongs to no class
    // yet is reported with "?".
    const std::string cls = Parent ? Parent->ClassName() : std::string("?");
    throw EPropertyError("Property " + Name + " of class " + cls + " " + what);
}

namespace {
// Runs f for one property access and turns failures into EPropertyError. Access is checked first,
// so f does not run on a property that lacks the needed side. A KFamilyMismatch thrown from inside
// f becomes a message naming the property, its class, kind and type; other exceptions, such as
// those thrown by a setter, pass through unchanged.
template <class F>
auto Guard(const TPropInfo& p, bool can, const char* notAllowed, const char* family, F&& f) -> decltype(f()) {
    if (!can) {
        const std::string cls = p.Parent ? p.Parent->ClassName() : std::string("?");
        throw EPropertyError("Property " + p.Name + " of class " + cls + " " + notAllowed);
    }
    try {
        return f();
    } catch (const KFamilyMismatch&) {
        const std::string cls = p.Parent ? p.Parent->ClassName() : std::string("?");
        throw EPropertyError("Property " + p.Name + " of class " + cls + " (" + TypeKindName(p.Kind()) + " " +
                             p.TypeName() + ") has no " + family + " value");
    }
}
constexpr const char* kNoRead = "cannot be read";
constexpr const char* kNoWrite = "cannot be written";
}  // namespace

// The return is part of the macro, so it must be the last statement of the getter. It also works
// in GetValue, where the expression is void.
#define K_GET(family, expr) return Guard(*this, HasGetter(), kNoRead, family, [&] { return expr; })
// The expression is a statement inside the lambda, so whatever it returns is dropped and Guard
// yields void.
#define K_SET(family, expr) Guard(*this, HasSetter(), kNoWrite, family, [&] { expr; })

namespace {
// Reads one family of the value at the property through its type's operations.
template <class R, class F>
R ReadWith(const KPropAccessor& a, const TObject* obj, F&& f) {
    // The value is copied out within the callback, so the pointer p is not used after Read
    // returns. R has to be default-constructible and assignable for this.
    R result{};
    a.Read(obj, [&](const void* p) { result = f(p); });
    return result;
}
}  // namespace

int64_t TPropInfo::GetOrd(const TObject* obj) const {
    K_GET("ordinal",
          ReadWith<int64_t>(*access_, obj, [&](const void* p) { return PropType->Ops->GetOrd(p); }));
}
void TPropInfo::SetOrd(TObject* obj, int64_t v) const {
    K_SET("ordinal", access_->Modify(obj, [&](void* p) { PropType->Ops->SetOrd(p, v); }));
}
std::string TPropInfo::GetStr(const TObject* obj) const {
    K_GET("string",
          ReadWith<std::string>(*access_, obj, [&](const void* p) { return PropType->Ops->GetStr(p); }));
}
void TPropInfo::SetStr(TObject* obj, const std::string& v) const {
    K_SET("string", access_->Modify(obj, [&](void* p) { PropType->Ops->SetStr(p, v); }));
}
double TPropInfo::GetFloat(const TObject* obj) const {
    K_GET("float",
          ReadWith<double>(*access_, obj, [&](const void* p) { return PropType->Ops->GetFloat(p); }));
}
void TPropInfo::SetFloat(TObject* obj, double v) const {
    K_SET("float", access_->Modify(obj, [&](void* p) { PropType->Ops->SetFloat(p, v); }));
}
int64_t TPropInfo::GetInt64(const TObject* obj) const {
    K_GET("64-bit integer",
          ReadWith<int64_t>(*access_, obj, [&](const void* p) { return PropType->Ops->GetInt64(p); }));
}
void TPropInfo::SetInt64(TObject* obj, int64_t v) const {
    K_SET("64-bit integer", access_->Modify(obj, [&](void* p) { PropType->Ops->SetInt64(p, v); }));
}
TObject* TPropInfo::GetObj(const TObject* obj) const {
    // Object values go straight to the accessor instead of through PropType->Ops, because
    // ownership is the accessor's concern.
    K_GET("object", access_->GetObj(obj));
}
void TPropInfo::SetObj(TObject* obj, TObject* v) const {
    K_SET("object", access_->SetObj(obj, v));
}
void TPropInfo::SetObj(TObject* obj, std::unique_ptr<TObject> v) const {
    K_SET("object", access_->SetOwnedObj(obj, std::move(v)));
}
TMethod TPropInfo::GetMethod(const TObject* obj) const {
    K_GET("method",
          ReadWith<TMethod>(*access_, obj, [&](const void* p) { return PropType->Ops->GetMethod(p); }));
}
void TPropInfo::SetMethod(TObject* obj, const TMethod& v) const {
    K_SET("method", access_->Modify(obj, [&](void* p) { PropType->Ops->SetMethod(p, v); }));
}
Variant TPropInfo::GetVariant(const TObject* obj) const {
    K_GET("variant",
          ReadWith<Variant>(*access_, obj, [&](const void* p) { return PropType->Ops->GetVariant(p); }));
}
void TPropInfo::SetVariant(TObject* obj, const Variant& v) const {
    K_SET("variant", access_->Modify(obj, [&](void* p) { PropType->Ops->SetVariant(p, v); }));
}
void TPropInfo::GetValue(const TObject* obj, void* out) const {
    // Copy takes the destination first. Nothing here checks what out points to, so it must be live
    // storage of exactly the property's C++ type; SetValue asks the same of its input.
    K_GET("plain", access_->Read(obj, [&](const void* p) { PropType->Ops->Copy(out, p); }));
}
void TPropInfo::SetValue(TObject* obj, const void* in) const {
    K_SET("plain", access_->Modify(obj, [&](void* p) { PropType->Ops->Copy(p, in); }));
}

#undef K_GET
#undef K_SET

// Picks the value family that fits the kind and formats the result. Because it reads through the
// guarded getters, a write-only property raises EPropertyError for the kinds that fetch a value,
// while the default branch reads nothing.
std::string TPropInfo::GetText(const TObject* obj) const {
    switch (Kind()) {
        case tkEnumeration:
            return GetEnumName(PropType, GetOrd(obj));
        case tkSet:
            return SetToString(PropType, GetOrd(obj));
        case tkInteger:
        case tkInt64:
            return std::to_string(GetInt64(obj));
        case tkChar:
        case tkWChar: {
            const int64_t c = GetOrd(obj);
            // Codes below 0x80 become the character itself and higher ones their decimal number:
            // 65 gives "A", 233 gives "233".
            return c < 0x80 ? std::string(1, static_cast<char>(c)) : std::to_string(c);
        }
        case tkFloat:
            return FloatToStr(GetFloat(obj));
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            return GetStr(obj);
        case tkVariant:
            return VarToStr(GetVariant(obj));
        case tkClass: {
            TObject* o = GetObj(obj);
            return o ? "(" + o->ClassName() + " @ " + HexAddress(o) + ")" : "(empty)";
        }
        case tkMethod: {
            const TMethod m = GetMethod(obj);
            if (!m.Code) return "(empty)";
            // The name is searched in the class of the object the method is bound to. Without that
            // object, or when no class in its chain holds the record, the address is shown
            // instead.
            const std::string name = m.Data ? m.Data->ClassType()->MethodName(m.Code) : "";
            return name.empty() ? "(method @ " + HexAddress(m.Code) + ")" : name;
        }
        default:
            // Kinds without a text form, such as records, show just their kind name in
            // parentheses.
            return "(" + std::string(TypeKindName(Kind())) + ")";
    }
}

// ---- TClass ---------------------------------------------------------------------------------------

namespace {
// The description stages running on this thread, innermost last.
thread_local std::vector<const std::once_flag*> tRunningStages;
}  // namespace

void TClass::RunStage(std::once_flag& once, std::atomic<bool>& done, bool unitOnly) const {
    // The acquire load pairs with the release store below: a thread that sees true also sees
    // everything the describer wrote, and skips call_once.
    if (done.load(std::memory_order_acquire)) return;
    // Asked again by its own describer: the record as it stands (waiting would never end).
    if (std::find(tRunningStages.begin(), tRunningStages.end(), &once) != tRunningStages.end()) return;
    std::call_once(once, [&] {
        // The unit stage has its own flag, so it can complete before the member stage starts, and
        // the member pass can rely on the unit being known.
        if (!unitOnly) EnsureUnit();
        tRunningStages.push_back(&once);
        // Popping in a destructor keeps the list right when the describer throws. In that case
        // call_once leaves the flag unset and done stays false, so the next caller runs the stage
        // again.
        struct Pop {
            ~Pop() { tRunningStages.pop_back(); }
        } pop;
        // A record made by hand may have no describer; the stage is then just marked done.
        if (describer_) describer_(const_cast<TClass*>(this), unitOnly);
        done.store(true, std::memory_order_release);
    });
}

std::unique_ptr<TObject> TClass::Create() const {
    if (!factory_) return nullptr;
    std::unique_ptr<TObject> obj = factory_();
    // Called once the constructor has finished, so virtual calls inside it reach the most derived
    // class. If it throws, obj destroys the instance on the way out.
    if (obj) obj->AfterConstruction();
    return obj;
}

bool TClass::InheritsFrom(const TClass* other) const {
    // Starts at this class, so a class inherits from itself. A null argument matches nothing and
    // gives false. Records are compared by address, which relies on there being one record per
    // class.
    for (const TClass* c = this; c; c = c->parent_)
        if (c == other) return true;
    return false;
}

TPropInfo& TClass::AddMember(std::unique_ptr<TPropInfo> p) {
    // Kind, TypeName and the value getters dereference PropType or its Ops unchecked, so a
    // property lacking either is refused here.
    if (!p->PropType || !p->PropType->Ops)
        throw EPropertyError("Property " + p->Name + " of class " + name_ +
                             " has a type without a type record");
    p->Parent = this;
    members_.push_back(std::move(p));
    // The vector holds pointers, so this reference, and the pointers handed out by the listing
    // methods, stay valid when members_ grows.
    return *members_.back();
}

void TClass::AddMethod(std::unique_ptr<TMethodInfo> m) {
    // The address is taken before the move; moving the unique_ptr leaves the record where it is,
    // so the remembered address stays right.
    TMethodInfo::Remember(m.get());
    methods_.push_back(std::move(m));
}

const std::vector<const TPropInfo*>& TClass::Properties() const {
    // The list is built once and then fixed, so members added after the first call do not appear
    // in it. Describers should therefore not ask for it while they are still adding members.
    std::call_once(sortedOnce_, [this] {
        // Own declarations hide inherited ones of the same name.
        std::vector<const TPropInfo*> all;
        for (const TClass* c = this; c; c = c->parent_)
            for (auto& m : c->DeclaredMembers()) {
                // This test comes before the hiding check, so only a published property hides an
                // inherited one; redeclaring a name as public leaves the inherited published one
                // in the list.
                if (m->IsField || m->Visibility != mvPublished) continue;
                const bool hidden = std::any_of(
                    all.begin(), all.end(), [&](const TPropInfo* p) { return SameText(p->Name, m->Name); });
                if (!hidden) all.push_back(m.get());
            }
        // Being stable, the sort keeps names that compare equal in the order found, derived class
        // before parent.
        std::stable_sort(all.begin(), all.end(), [](const TPropInfo* a, const TPropInfo* b) {
            return ComparePropNames(a->Name, b->Name) < 0;
        });
        sorted_ = std::move(all);
    });
    return sorted_;
}

const TPropInfo* TClass::FindProperty(const std::string& name) const {
    // Scans the whole list, since matching uses SameText while the order uses ComparePropNames,
    // and the two differ on some characters.
    for (const TPropInfo* p : Properties())
        if (SameText(p->Name, name)) return p;
    return nullptr;
}

const TPropInfo& TClass::Property(const std::string& name) const {
    if (const TPropInfo* p = FindProperty(name)) return *p;
    throw EPropertyError("Class " + name_ + " has no property " + name);
}

std::vector<const TPropInfo*> TClass::Fields(TMemberVisibility minVisibility) const {
    std::vector<const TPropInfo*> out;
    // Unlike Properties, this applies no hiding: a name declared in both a class and its parent is
    // listed twice. The >= test relies on TMemberVisibility running from mvPrivate up to
    // mvPublished.
    for (const TClass* c = this; c; c = c->parent_)
        for (auto& m : c->DeclaredMembers())
            if (m->IsField && m->Visibility >= minVisibility) out.push_back(m.get());
    return out;
}

std::vector<const TPropInfo*> TClass::AllProperties(TMemberVisibility minVisibility) const {
    std::vector<const TPropInfo*> out;
    for (const TClass* c = this; c; c = c->parent_)
        for (auto& m : c->DeclaredMembers())
            if (!m->IsField && m->Visibility >= minVisibility) out.push_back(m.get());
    return out;
}

std::vector<const TPropInfo*> TClass::Members(TMemberVisibility minVisibility) const {
    std::vector<const TPropInfo*> out = Fields(minVisibility);
    std::vector<const TPropInfo*> props = AllProperties(minVisibility);
    out.insert(out.end(), props.begin(), props.end());
    return out;
}

const TMethodInfo* TClass::MethodAddress(const std::string& name) const {
    for (const TClass* c = this; c; c = c->parent_) {
        // methods_ is read directly here, so the member stage has to be run by hand for each class
        // on the way up. The search starts at the class itself, so its own method wins over an
        // inherited one of the same name.
        c->EnsureMembers();
        for (auto& m : c->methods_)
            if (SameText(m->Name, name)) return m.get();
    }
    return nullptr;
}

std::string TClass::MethodName(const void* code) const {
    for (const TClass* c = this; c; c = c->parent_) {
        c->EnsureMembers();
        // Compares record addresses, the same values that AddMethod remembers for IsMethodCode.
        for (auto& m : c->methods_)
            if (m.get() == code) return m->Name;
    }
    return "";
}

// ---- registry -------------------------------------------------------------------------------------

namespace {
struct Registry {
    std::shared_mutex lock;
    std::map<std::string, TClass*> byName;  // names compared without case, as class lookups are
};
Registry& TheRegistry() {
    static Registry r;
    return r;
}
std::string Lower(const std::string& s) {
    std::string r = s;
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a plain char can hold.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}
}  // namespace

void RegisterClass(TClass* cls) {
    if (!cls) return;
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    // The last registration wins: another class whose name differs only in case, or not at all,
    // replaces the earlier entry.
    r.byName[Lower(cls->ClassName())] = cls;
}

void UnRegisterClass(TClass* cls) {
    if (!cls) return;
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    auto it = r.byName.find(Lower(cls->ClassName()));
    // The entry goes only if it still points to this class, so unregistering a class that was
    // replaced leaves its successor in place.
    if (it != r.byName.end() && it->second == cls) r.byName.erase(it);
}

TClass* GetClass(const std::string& name) {
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    auto it = r.byName.find(Lower(name));
    if (it != r.byName.end()) return it->second;
    // A qualified name ("uTests.tApple") finds the class by its unit and name too.
    for (auto& [key, cls] : r.byName)
        if (SameText(cls->QualifiedClassName(), name)) return cls;
    return nullptr;
}

TClass* FindClass(const std::string& name) {
    return GetClass(name);
}

// ---- shorthands -----------------------------------------------------------------------------------

const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name) {
    // A null object gives nullptr here, whereas the value shorthands below go through Prop, which
    // raises EPropertyError for a null object or an unknown name.
    return obj ? obj->ClassType()->FindProperty(name) : nullptr;
}

namespace {
const TPropInfo& Prop(const TObject* obj, const std::string& name) {
    if (!obj) throw EPropertyError("Property " + name + " asked of a nil object");
    return obj->ClassType()->Property(name);
}
}  // namespace

int64_t GetOrdProp(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetOrd(obj);
}
void SetOrdProp(TObject* obj, const std::string& name, int64_t v) {
    Prop(obj, name).SetOrd(obj, v);
}
std::string GetStrProp(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetStr(obj);
}
void SetStrProp(TObject* obj, const std::string& name, const std::string& v) {
    Prop(obj, name).SetStr(obj, v);
}
double GetFloatProp(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetFloat(obj);
}
void SetFloatProp(TObject* obj, const std::string& name, double v) {
    Prop(obj, name).SetFloat(obj, v);
}
int64_t GetInt64Prop(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetInt64(obj);
}
void SetInt64Prop(TObject* obj, const std::string& name, int64_t v) {
    Prop(obj, name).SetInt64(obj, v);
}
TObject* GetObjectProp(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetObj(obj);
}
TMethod GetMethodProp(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetMethod(obj);
}
void SetMethodProp(TObject* obj, const std::string& name, const TMethod& v) {
    Prop(obj, name).SetMethod(obj, v);
}
Variant GetPropValue(const TObject* obj, const std::string& name) {
    return Prop(obj, name).GetVariant(obj);
}
void SetPropValue(TObject* obj, const std::string& name, const Variant& v) {
    Prop(obj, name).SetVariant(obj, v);
}

// ---- sets -------------------------------------------------------------------------------------------

std::string SetToString(const TTypeInfo* setType, int64_t bits, bool brackets) {
    std::string out;
    const TTypeInfo* elem = setType ? setType->CompType : nullptr;
    for (int i = 0; i < 64; ++i) {
        // Shifting the value as unsigned keeps bit 63 an ordinary element instead of a sign.
        if (!((static_cast<uint64_t>(bits) >> i) & 1u)) continue;
        if (!out.empty()) out += ',';
        const std::string name = elem ? GetEnumName(elem, i) : "";
        // Elements without a name are written as their number: bits 5 (binary 101) with no element
        // type gives "[0,2]". No bits at all gives "[]".
        out += name.empty() ? std::to_string(i) : name;
    }
    return brackets ? "[" + out + "]" : out;
}

int64_t StringToSet(const TTypeInfo* setType, const std::string& text) {
    const TTypeInfo* elem = setType ? setType->CompType : nullptr;
    std::string s = text;
    // Each bracket is optional and removed on its own, so text made with brackets set to false is
    // read as well.
    if (!s.empty() && s.front() == '[') s.erase(0, 1);
    if (!s.empty() && s.back() == ']') s.pop_back();
    uint64_t bits = 0;
    size_t start = 0;
    // With s = "a, b" the passes take "a" (start 0, end 1) and " b" (start 2, end 4); start then
    // becomes 5, past the size of 4, and the loop ends. Using <= lets an empty string make one
    // pass, which yields an empty item.
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(start, end - start);
        // For an item of blanks only, find_first_not_of gives npos and the whole item is erased;
        // the next line then computes npos + 1, which wraps to 0 and is harmless on an empty
        // string.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            const int64_t v = GetEnumValue(elem, item);
            // The range is checked before the shift because shifting a 64-bit value by a negative
            // count or by 64 and more is undefined. Empty items never get here, so "a,,b" is
            // accepted, and a repeated name just sets the same bit again.
            if (v < 0 || v > 63) throw EConvertError("Invalid set element \"" + item + "\"");
            bits |= uint64_t{1} << v;
        }
        start = end + 1;
    }
    return static_cast<int64_t>(bits);
}

// ---- objects kept until the process ends ----------------------------------------------------------

void KeepUntilExit(std::unique_ptr<TObject> obj) {
    static std::mutex lock;
    // The static vector owns the objects, so their destructors run during static destruction at
    // exit and should not depend on statics that may already be gone.
    static std::vector<std::unique_ptr<TObject>> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::move(obj));
}

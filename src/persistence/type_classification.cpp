// The class-wide tests of KPersistence, the object factory of the reader and qrCleanClass.
#include <atomic>
#include <cctype>
#include <unordered_map>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "persistence/persistence.h"

namespace {

// Process-wide flags. Each stands alone and orders no other data, so relaxed access is enough.
std::atomic<bool> gExcludeComponents{false};
std::atomic<bool> gExcludeEvents{true};

// The table in use; replaced as a whole. The generation tells the per-thread shape caches that
// the answers they hold may be stale.
std::unique_ptr<KPersistenceClassOps>& OpsSlot() {
    // Built on first use, so a call made while other statics are being initialised still finds a
    // table. The slot never holds null.
    static std::unique_ptr<KPersistenceClassOps> ops = std::make_unique<KPersistenceClassOps>();
    return ops;
}
// Starts at 0 like each thread's own number in ShapeOf, whose cache is empty then, so nothing
// needs clearing until the first replacement.
std::atomic<uint32_t> gOpsGeneration{0};

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Compares byte by byte. The casts matter: passing a negative char to tolower is undefined.
bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The element type name of a generic class name, without its unit: "TList<System.string>" gives
// "string", "TObjectList<uTests.tStringNote>" "tStringNote", "TList<a.TList<System.string>>"
// "TList<System.string>".
std::string_view GenericElementName(std::string_view n) {
    // The outermost brackets are the first "<" and the last ">"; a name without such a pair gives
    // an empty view. The result points into n, which must outlive it.
    const size_t open = n.find('<');
    const size_t close = n.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    std::string_view arg = n.substr(open + 1, close - open - 1);
    // The dot is sought only before a nested "<". For "a.TList<System.string>" that part is
    // "a.TList", its dot is at 1 and "TList<System.string>" is left; a search of the whole text
    // would leave "string>".
    const size_t nested = arg.find('<');
    const size_t dot = arg.substr(0, nested).rfind('.');
    return dot == std::string_view::npos ? arg : arg.substr(dot + 1);
}

}  // namespace

bool GetExcludeComponents() {
    return gExcludeComponents.load(std::memory_order_relaxed);
}
void SetExcludeComponents(bool v) {
    gExcludeComponents.store(v, std::memory_order_relaxed);
}
bool GetExcludeEvents() {
    return gExcludeEvents.load(std::memory_order_relaxed);
}
void SetExcludeEvents(bool v) {
    gExcludeEvents.store(v, std::memory_order_relaxed);
}

// ---- the built-in table ---------------------------------------------------------------------------

bool KPersistenceClassOps::IsAssignableProperty(const TObject* obj, const TPropInfo* p,
                                                bool excludeComponents) const {
    // Other kinds are turned away before the getter is called, as GetObj only makes sense for an
    // object value.
    if (GetPropInfoType(p) != tkClass) return false;
    const TObject* value = p->HasGetter() ? p->GetObj(obj) : nullptr;
    // A property without a getter counts as holding null, and null answers true whatever
    // excludeComponents says. An object that is held answers true only if it is a component and
    // components are excluded.
    if (!value) return true;
    return excludeComponents && IsComponent(value->ClassType());
}

bool KPersistenceClassOps::IsColor(std::string_view typeName) const {
    return typeName == "TAlphaColor" || typeName == "TColor" || typeName == "TGraphicsColor";
}

// Compares names up the ancestor chain, starting with cls itself, so the classes sought need not
// be known here. Letter case counts, and a null cls gives false.
bool KPersistenceClassOps::IsDescendingClass(const TClass* cls,
                                             std::initializer_list<std::string_view> names) const {
    for (const TClass* c = cls; c; c = c->ClassParent())
        for (std::string_view n : names)
            if (c->ClassName() == n) return true;
    return false;
}

// Ancestors count too: a class derived from "TList<System.Integer>" is an Integer list although
// its own name has no brackets. An empty type accepts any element.
bool KPersistenceClassOps::IsGenericList(const TClass* cls, std::string_view type) const {
    for (const TClass* c = cls; c; c = c->ClassParent()) {
        const std::string& n = c->ClassName();
        // The "<" is part of the prefix, which keeps the plain TList out.
        if ((StartsWith(n, "TList<") || StartsWith(n, "TObjectList<")) &&
            (type.empty() || SameTextNoCase(GenericElementName(n), type)))
            return true;
    }
    return false;
}

bool KPersistenceClassOps::IsGenericDictionary(const TClass* cls) const {
    for (const TClass* c = cls; c; c = c->ClassParent()) {
        const std::string& n = c->ClassName();
        if (StartsWith(n, "TDictionary<") || StartsWith(n, "TObjectDictionary<")) return true;
    }
    return false;
}

// ---- KPersistence: the table and shapes -----------------------------------------------------------

const KPersistenceClassOps& KPersistence::ClassOps() {
    // The reference is good only until the next SetClassOps, which destroys the table it replaces.
    return *OpsSlot();
}

// Null brings the built-in table back. The number moves on after the swap, since an answer worked
// out between the two steps in the other order would be filed as current though it came from the
// old table. Caches are not emptied here; each thread drops its own at its next ShapeOf.
void KPersistence::SetClassOps(std::unique_ptr<KPersistenceClassOps> ops) {
    OpsSlot() = ops ? std::move(ops) : std::make_unique<KPersistenceClassOps>();
    gOpsGeneration.fetch_add(1);
}

KValueShape KPersistence::ShapeOf(const TClass* cls) {
    // The answer for a class only changes with the table, so each thread keeps the answers it has
    // worked out until the table is replaced.
    thread_local std::unordered_map<const TClass*, KValueShape> cache;
    thread_local uint32_t generation = 0;
    // Read before the table is asked: if the table changes meanwhile, the answer is filed under
    // the old number and dropped at the next call.
    const uint32_t now = gOpsGeneration.load(std::memory_order_relaxed);
    if (generation != now) {
        cache.clear();
        generation = now;
    }
    auto it = cache.find(cls);
    if (it != cache.end()) return it->second;

    const KPersistenceClassOps& ops = ClassOps();
    KValueShape shape = KValueShape::Object;
    // The first match wins, so narrow tests precede wide ones. "TList<System.Integer>" fails for
    // String and matches Integer; with the test for any element moved to the front, it would come
    // out as ObjectList. What matches nothing stays Object.
    if (ops.IsGenericList(cls, "String"))
        shape = KValueShape::StringList;
    else if (ops.IsGenericList(cls, "Integer"))
        shape = KValueShape::IntegerList;
    else if (ops.IsGenericList(cls, "Double"))
        shape = KValueShape::DoubleList;
    else if (KValueListItemType(cls))
        shape = KValueShape::ValueList;
    else if (ops.IsGenericList(cls, ""))
        shape = KValueShape::ObjectList;
    else if (ops.IsGenericDictionary(cls))
        shape = KValueShape::Dictionary;
    else if (ops.IsList(cls))
        shape = KValueShape::PointerList;
    else if (ops.IsCollection(cls))
        shape = KValueShape::Collection;
    else if (ops.IsBitmap(cls))
        shape = KValueShape::Bitmap;
    else if (ops.IsStrings(cls))
        shape = KValueShape::Strings;
    cache.emplace(cls, shape);
    return shape;
}

// ---- property descriptors -------------------------------------------------------------------------

const TTypeInfo* KPersistence::GetPropInfoDataTypeInfo(const TPropInfo* p) {
    const TTypeInfo* t = p->PropType;
    if (!t->IsOrdinal() && t->Kind != tkInt64) return nullptr;
    // A subrange gives its base type, so the limits of the result can be wider than those of the
    // property. Non-ordinal types other than Int64 have given null above.
    return t->BaseType ? t->BaseType : t;
}

TClass* KPersistence::GetPropInfoDataTypeInfoClassType(const TPropInfo* p) {
    return p->Kind() == tkClass ? p->PropType->ClassType() : nullptr;
}

void KPersistence::GetEnumValues(TStrings& values, const TPropInfo* p) {
    const TTypeInfo* t = p->PropType;
    // A set is listed by its element type; a set without one, like any other non-enumeration, adds
    // nothing. Names are appended to what values already holds.
    if (t->Kind == tkSet) t = t->CompType;
    if (!t || t->Kind != tkEnumeration) return;
    // Limits come from the type itself, names from its base: a subrange 1..2 of (a, b, c, d) adds
    // b and c.
    const TTypeInfo* base = t->BaseType ? t->BaseType : t;
    for (int64_t v = t->MinValue; v <= t->MaxValue; ++v) values.Add(::GetEnumName(base, v));
}

// ---- objects --------------------------------------------------------------------------------------

std::unique_ptr<TObject> KPersistence::CreateObject(const std::string& className, const TClass* baseClass) {
    TClass* cls = GetClass(className);
    if (!cls) throw EKReaderException("Type \"" + className + "\" not found");
    // Checked before anything is made, so a name of the wrong class in the input creates no
    // object. A null baseClass accepts every class found.
    if (baseClass && !cls->InheritsFrom(baseClass))
        throw EKReaderException("Type \"" + className + "\" does not inherit from " + baseClass->ClassName());
    // Controls and components are made without an owner, collection items without a collection,
    // other persistent classes with their plain constructor; all of them through the class's factory.
    const KPersistenceClassOps& ops = ClassOps();
    const bool persistent = ops.IsDescendingClass(cls, {"TPersistent"});
    if (persistent && cls->CanCreate()) {
        // The caller owns the object. A factory that returns null falls through to the same error
        // as a class outside TPersistent or one that cannot be created.
        if (auto obj = cls->Create()) return obj;
    }
    throw EKReaderException("Type \"" + className + "\" not supported");
}

// Without a handler canWrite keeps the value the caller gave it, so the caller must set it
// beforehand; the same goes for canRead below.
void KPersistence::DoCustomWriteProperty(TObject* obj, const std::string& name, TTypeKind kind,
                                         KJSONWriter& writer, bool& canWrite) {
    if (FOnCustomWriteProperty) FOnCustomWriteProperty(obj, name, kind, writer, canWrite);
}

void KPersistence::DoCustomReadProperty(TObject* obj, const std::string& name, TTypeKind kind,
                                        KJSONReader& reader, bool& canRead) {
    if (FOnCustomReadProperty) FOnCustomReadProperty(obj, name, kind, reader, canRead);
}

// A snapshot: later changes to the class-wide values do not reach settings already taken. The two
// object pointers are copied without ownership, so their objects must outlive the use of the
// settings.
KPersistenceSettings KPersistence::ClassWideSettings() {
    KPersistenceSettings s;
    s.ClassTypeVariable = ClassTypeVariable;
    s.RootObject = FRootObject;
    s.IOReference = FIOReference;
    s.ExcludeProperties = FExcludeProperties;
    s.ExcludeComponents = GetExcludeComponents();
    s.OnCustomWriteProperty = FOnCustomWriteProperty;
    s.OnCustomReadProperty = FOnCustomReadProperty;
    return s;
}

std::string KPersistence::ClassTypeVariable = "$type";
KReaderCustomReadPropertyEvent KPersistence::FOnCustomReadProperty;
KWriterCustomWritePropertyEvent KPersistence::FOnCustomWriteProperty;
TObject* KPersistence::FRootObject = nullptr;
KExcludePropertyListArray KPersistence::FExcludeProperties;
TObject* KPersistence::FIOReference = nullptr;

// ---- generic class names --------------------------------------------------------------------------

std::string qrCleanClass(const std::string& s) {
    // A name without "<" gives an empty result. The inner text ends at the first ">", or at the
    // end of s if there is none, so "TList<a.TList<System.string>>" gives "string", the innermost
    // name, where GenericElementName keeps the nested list.
    const size_t open = s.find('<');
    std::string inner;
    if (open != std::string::npos) {
        const size_t close = s.find('>', open + 1);
        inner = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    // A dictionary's items are its values: the last of its type arguments.
    const size_t comma = inner.rfind(',');
    // Cut before the dot is sought: "System.string,Integer" becomes "Integer", whereas the dot
    // alone would leave "string,Integer".
    if (comma != std::string::npos) inner.erase(0, comma + 1);
    const size_t dot = inner.rfind('.');
    return dot == std::string::npos ? inner : inner.substr(dot + 1);
}

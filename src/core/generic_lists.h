// The generic containers the persistence engine serializes. Their class names follow the generic
// form that the engine tests by name: KObjectList<tApple> is "TObjectList<uTests.tApple>",
// KStringList "TList<System.string>", KIntegerList "TList<System.Integer>", KDoubleList
// "TList<System.Double>", KObjectDictionary<tApple> "TObjectDictionary<System.string,uTests.tApple>".
// Each family has a base class that the engine works through without knowing the item type.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/classes.h"

// A class record for a generic instance, kept for the life of the process.
TClass* KNewGenericClass(const std::string& name, TClass* parent, TClass::TFactory factory,
                         TClass::TDescriber describer = nullptr);

// The members of a generic container class: its Count, public.
template <class L>
void KDescribeGeneric(TClass* cls, bool unitOnly) {
    if (unitOnly) return;  // the unit is set when the record is made
    cls->AddMember(std::make_unique<TPropInfo>(
        "Count", TypeInfoOf<int32_t>(), KMakeAccessor<L, int32_t>(&L::Count, nullptr), mvPublic, false));
}

// The class record of container class L, made on first use under `name`. Making it asks the item
// class for its qualified name only, never for its members, so an item class may hold lists of its
// own kind.
template <class L>
TClass* KGenericClassOf(const std::string& name) {
    static TClass* const cls = [&] {
        TClass* c = KNewGenericClass(
            name, TObject::StaticClass(), []() -> std::unique_ptr<TObject> { return std::make_unique<L>(); },
            &KDescribeGeneric<L>);
        c->SetUnitName("System.Generics.Collections");
        return c;
    }();
    return cls;
}

// ---- lists of objects -------------------------------------------------------------------------

class KObjectListBase : public TObject {
  public:
    virtual TClass* ItemClass() const = 0;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TObject* ItemAt(int index) const {
        CheckListIndex(index, Count());
        return items_[static_cast<size_t>(index)].get();
    }
    // Adds an item of the item class (or below); raises EConvertError for another class (and
    // `item` is destroyed). While OwnsObjects is false the list only refers to the item.
    int AddObject(std::unique_ptr<TObject> item);
    // Adds an item that the list owns whatever OwnsObjects says: it is freed when it leaves the
    // list (Delete, Clear) or with the list. Raises EConvertError for another class (and `item` is
    // destroyed). This is how a list that refers to its items takes objects made for it.
    int Adopt(std::unique_ptr<TObject> item);
    void Delete(int index) {
        CheckListIndex(index, Count());
        Forget(static_cast<size_t>(index));
    }
    void Clear() {
        while (!items_.empty()) Forget(items_.size() - 1);
    }
    // True when the item at `index` is freed by the list (OwnsObjects, or adopted).
    bool OwnsItem(int index) const {
        CheckListIndex(index, Count());
        return OwnsObjects || adopted_[static_cast<size_t>(index)];
    }
    // When false, the list refers to its items and frees none of them but the adopted ones.
    bool OwnsObjects = true;
    ~KObjectListBase() override { Clear(); }

  private:
    int Insert(std::unique_ptr<TObject> item, bool adopted);
    void Forget(size_t index) {
        if (!OwnsObjects && !adopted_[index]) items_[index].release();
        items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
        adopted_.erase(adopted_.begin() + static_cast<ptrdiff_t>(index));
    }
    std::vector<std::unique_ptr<TObject>> items_;
    std::vector<bool> adopted_;  // per item: handed over with Adopt
};

template <class T>
class KObjectList : public KObjectListBase {
  public:
    static TClass* StaticClass() {
        static TClass* const cls =
            KGenericClassOf<KObjectList<T>>("TObjectList<" + T::StaticClass()->QualifiedClassName() + ">");
        return cls;
    }
    TClass* ClassType() const override { return StaticClass(); }
    TClass* ItemClass() const override { return T::StaticClass(); }

    T* operator[](int index) const { return static_cast<T*>(ItemAt(index)); }
    T* Add(std::unique_ptr<T> item) {
        T* raw = item.get();
        AddObject(std::move(item));
        return raw;
    }
    T* Adopt(std::unique_ptr<T> item) {
        T* raw = item.get();
        KObjectListBase::Adopt(std::move(item));
        return raw;
    }
};

// ---- lists of values ----------------------------------------------------------------------------

// The element types a value list may hold: strings, integers of every width, characters,
// enumerations, sets, colours, floats and date-times. Others are refused where the list is
// declared: variants, records, arrays and objects (a list of objects is a KObjectList), and
// Booleans, whose std::vector gives no element an address of its own.
template <class T>
inline constexpr bool KIsListValue =
    !std::is_same_v<T, bool> &&
    (std::is_same_v<T, std::string> || KIsOrdinal<T> || KIsInt64<T> || KIsFloat<T>);

// Marks cls as the class of value lists of `itemType` and returns it.
TClass* KMarkValueListClass(TClass* cls, const TTypeInfo* itemType);
// The element type of the value-list class cls or of its nearest such ancestor; nullptr for a class
// that holds no values.
const TTypeInfo* KValueListItemType(const TClass* cls);

class KValueListBase : public TObject {
  public:
    virtual const TTypeInfo* ItemType() const = 0;
    virtual int32_t Count() const = 0;
    virtual Variant GetItem(int index) const = 0;
    virtual void AddItem(const Variant& value) = 0;
    // The element at index, held as a value of ItemType() (ItemType()->Ops works on it).
    virtual const void* ItemAddress(int index) const = 0;
    // Appends a copy of the value of ItemType() held at value.
    virtual void AddValue(const void* value) = 0;
    virtual void Clear() = 0;
};

template <class T>
class KValueList : public KValueListBase {
    static_assert(KIsListValue<T>,
                  "a value list holds strings, numbers, characters, enumerations, sets "
                  "or date-times; use KObjectList for objects");

  public:
    static TClass* StaticClass() {
        static TClass* const cls = KMarkValueListClass(
            KGenericClassOf<KValueList<T>>("TList<" + TypeInfoOf<T>()->QualifiedName() + ">"),
            TypeInfoOf<T>());
        return cls;
    }
    TClass* ClassType() const override { return StaticClass(); }
    const TTypeInfo* ItemType() const override { return TypeInfoOf<T>(); }

    int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
    const T& operator[](int index) const {
        CheckListIndex(index, Count());
        return items_[static_cast<size_t>(index)];
    }
    T& operator[](int index) {
        CheckListIndex(index, Count());
        return items_[static_cast<size_t>(index)];
    }
    int Add(T value) {
        items_.push_back(std::move(value));
        return Count() - 1;
    }
    void Delete(int index) {
        CheckListIndex(index, Count());
        items_.erase(items_.begin() + index);
    }
    void Clear() override { items_.clear(); }
    Variant GetItem(int index) const override { return KOpsFor<T>()->GetVariant(&(*this)[index]); }
    void AddItem(const Variant& value) override {
        T item{};
        KOpsFor<T>()->SetVariant(&item, value);
        Add(std::move(item));
    }
    const void* ItemAddress(int index) const override { return &(*this)[index]; }
    void AddValue(const void* value) override { Add(*static_cast<const T*>(value)); }
    const std::vector<T>& Items() const { return items_; }

  private:
    std::vector<T> items_;
};

using KStringList = KValueList<std::string>;
using KIntegerList = KValueList<int32_t>;
using KDoubleList = KValueList<double>;

// ---- dictionaries of objects ------------------------------------------------------------------

// A map from string keys to owned objects; keys keep the order they were added in.
class KObjectDictionaryBase : public TObject {
  public:
    virtual TClass* ItemClass() const = 0;
    int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
    const std::vector<std::string>& Keys() const { return keys_; }
    TObject* Find(const std::string& key) const {
        auto it = items_.find(key);
        return it == items_.end() ? nullptr : it->second.get();
    }
    // Adds the object under a new key. Raises EListError "Duplicate key \"k\"" when the key is
    // present (the object already there stays) and EConvertError for an object of another class;
    // either way `item` is destroyed.
    void AddObject(const std::string& key, std::unique_ptr<TObject> item);
    // Adds or replaces (and destroys) the object under `key`; raises EConvertError for an object of
    // another class.
    void AddOrSetObject(const std::string& key, std::unique_ptr<TObject> item);
    bool Remove(const std::string& key);
    void Clear() {
        items_.clear();
        keys_.clear();
    }

  private:
    std::vector<std::string> keys_;
    std::unordered_map<std::string, std::unique_ptr<TObject>> items_;
};

template <class T>
class KObjectDictionary : public KObjectDictionaryBase {
  public:
    static TClass* StaticClass() {
        static TClass* const cls = KGenericClassOf<KObjectDictionary<T>>(
            "TObjectDictionary<System.string," + T::StaticClass()->QualifiedClassName() + ">");
        return cls;
    }
    TClass* ClassType() const override { return StaticClass(); }
    TClass* ItemClass() const override { return T::StaticClass(); }
    T* operator[](const std::string& key) const { return static_cast<T*>(Find(key)); }
    T* Add(const std::string& key, std::unique_ptr<T> item) {
        T* raw = item.get();
        AddObject(key, std::move(item));
        return raw;
    }
    T* AddOrSet(const std::string& key, std::unique_ptr<T> item) {
        T* raw = item.get();
        AddOrSetObject(key, std::move(item));
        return raw;
    }
};

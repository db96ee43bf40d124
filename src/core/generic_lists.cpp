/*
 * Keeps the class records of generic containers and does the checked insertions for the object
 * lists and dictionaries. Records and the table of value-list element types sit in function-local
 * statics, each guarded by a mutex. Both containers pass an item through CheckItemClass before
 * they change anything, so a refused item leaves them as they were. The containers themselves take
 * no lock.
 */
#include "core/generic_lists.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

TClass* KNewGenericClass(const std::string& name, TClass* parent, TClass::TFactory factory,
                         TClass::TDescriber describer) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<TClass>> records;
    std::lock_guard<std::mutex> guard(lock);
    // Records are held by pointer, so the addresses handed out stay valid when the vector grows.
    records.push_back(std::make_unique<TClass>(name, parent, factory, describer));
    return records.back().get();
}

namespace {
// The element types of the value-list classes, guarded by ValueListLock().
std::mutex& ValueListLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_map<const TClass*, const TTypeInfo*>& ValueListTypes() {
    static std::unordered_map<const TClass*, const TTypeInfo*> types;
    return types;
}
}  // namespace

TClass* KMarkValueListClass(TClass* cls, const TTypeInfo* itemType) {
    std::lock_guard<std::mutex> guard(ValueListLock());
    ValueListTypes()[cls] = itemType;
    return cls;
}

const TTypeInfo* KValueListItemType(const TClass* cls) {
    std::lock_guard<std::mutex> guard(ValueListLock());
    // Walking up the parents lets a class derived from a value list find the element type marked
    // on its nearest ancestor.
    for (const TClass* c = cls; c; c = c->ClassParent()) {
        auto it = ValueListTypes().find(c);
        if (it != ValueListTypes().end()) return it->second;
    }
    return nullptr;
}

namespace {
void CheckItemClass(const TObject* item, const TClass* itemClass, const TObject* container) {
    // A null item passes the check and is stored as an empty entry.
    if (item && !item->InheritsFrom(itemClass))
        throw EConvertError("An object of class " + item->ClassName() + " cannot be added to a " +
                            container->ClassName());
}
}  // namespace

int KObjectListBase::AddObject(std::unique_ptr<TObject> item) {
    return Insert(std::move(item), false);
}

int KObjectListBase::Adopt(std::unique_ptr<TObject> item) {
    return Insert(std::move(item), true);
}

int KObjectListBase::Insert(std::unique_ptr<TObject> item, bool adopted) {
    CheckItemClass(item.get(), ItemClass(), this);
    // Forget uses one index for both vectors, so they must stay equally long. If storing the item
    // throws, the flag just added is taken back.
    adopted_.push_back(adopted);
    try {
        items_.push_back(std::move(item));
    } catch (...) {
        adopted_.pop_back();
        throw;
    }
    return Count() - 1;
}

void KObjectDictionaryBase::AddObject(const std::string& key, std::unique_ptr<TObject> item) {
    CheckItemClass(item.get(), ItemClass(), this);
    // The key is tested here because AddOrSetObject would replace the object already there.
    if (items_.count(key)) throw EListError("Duplicate key \"" + key + "\"");
    AddOrSetObject(key, std::move(item));
}

void KObjectDictionaryBase::AddOrSetObject(const std::string& key, std::unique_ptr<TObject> item) {
    CheckItemClass(item.get(), ItemClass(), this);
    auto [it, added] = items_.insert_or_assign(key, std::move(item));
    // A replaced key is not listed again and keeps its old place in the order.
    if (added) keys_.push_back(key);
}

bool KObjectDictionaryBase::Remove(const std::string& key) {
    if (!items_.erase(key)) return false;
    keys_.erase(std::find(keys_.begin(), keys_.end(), key));
    return true;
}

/*
 * Implements the base containers and settles who frees what. TComponent and TCollection own their
 * children outright; TList keeps FItems for the order and FOwned for the objects it must free, so
 * one list can mix borrowed and adopted objects. An adopted object is freed when its last entry
 * leaves FItems or the list is cleared. Indexes start at 0 and go through CheckListIndex, which
 * throws EListError.
 */
#include "core/classes.h"

#include <algorithm>
#include <cctype>

void CheckListIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// ---- TPersistent --------------------------------------------------------------------------------

K_REFLECT(TPersistent) {
    unit("System.Classes");
}

// The last resort for sources a class cannot copy: it throws whatever the source is, so an
// override handles its own kinds first and passes on only the rest, as TCollection::Assign does.
void TPersistent::Assign(const TPersistent* source) {
    const std::string from = source ? source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

// ---- TComponent ---------------------------------------------------------------------------------

K_REFLECT(TComponent) {
    unit("System.Classes");
    published("Name", &TComponent::Name, &TComponent::SetName);
    published("Tag", &TComponent::FTag);
}

// Frees the children newest first, one at a time, in an order the vector's own destructor does not
// promise.
TComponent::~TComponent() {
    while (!FComponents.empty()) FComponents.pop_back();
}

TComponent* TComponent::Components(int index) const {
    CheckListIndex(index, ComponentCount());
    return FComponents[static_cast<size_t>(index)].get();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Unnamed components have an empty name, so an empty search would otherwise find one of them.
    if (name.empty()) return nullptr;
    auto same = [&](const std::string& n) {
        return n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (auto& c : FComponents)
        if (same(c->FName)) return c.get();
    return nullptr;
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
    if (!component) return;
    // The other owner's list holds a second unique_ptr to the same object. Taking it out and
    // releasing it leaves the parameter as the sole holder; letting kept run out unreleased would
    // delete the object.
    if (component->FOwner && component->FOwner != this) {
        auto kept = component->FOwner->RemoveComponent(component.get());
        kept.release();  // the same object, now held by `component`
    }
    component->FOwner = this;
    FComponents.push_back(std::move(component));
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find_if(FComponents.begin(), FComponents.end(),
                           [&](const std::unique_ptr<TComponent>& c) { return c.get() == component; });
    if (it == FComponents.end()) return nullptr;
    std::unique_ptr<TComponent> out = std::move(*it);
    FComponents.erase(it);
    out->FOwner = nullptr;
    return out;
}

// ---- TCollection --------------------------------------------------------------------------------

K_REFLECT(TCollectionItem) {
    unit("System.Classes");
}

int TCollectionItem::Index() const {
    return FCollection ? FCollection->IndexOf(this) : -1;
}

K_REFLECT(TCollection) {
    unit("System.Classes");
    property("Count", &TCollection::Count, nullptr);
}

TCollection::TCollection(TClass* itemClass) : FItemClass(itemClass) {
    if (!FItemClass || !FItemClass->InheritsFrom(TCollectionItem::StaticClass()))
        throw EConvertError("A collection's item class must descend from TCollectionItem");
}

TCollectionItem* TCollection::Items(int index) const {
    CheckListIndex(index, Count());
    return FItems[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::Add() {
    return Insert(Count());
}

// An index equal to Count appends: with 3 items, 0 to 3 are accepted and 4 throws. The cast comes
// before the release, so an object of the wrong class is still freed when the exception leaves.
TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count()) CheckListIndex(index, Count());
    std::unique_ptr<TObject> obj = FItemClass->Create();
    auto* item = dynamic_cast<TCollectionItem*>(obj.get());
    if (!item) throw EConvertError("Cannot create an item of class " + FItemClass->ClassName());
    obj.release();
    item->FCollection = this;
    FItems.insert(FItems.begin() + index, std::unique_ptr<TCollectionItem>(item));
    return item;
}

void TCollection::Delete(int index) {
    CheckListIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

void TCollection::Clear() {
    FItems.clear();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TCollection::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TCollection*>(source);
    if (!other) return TPersistent::Assign(source);
    // Without this, Clear would empty the very collection about to be copied.
    if (other == this) return;
    Clear();
    for (auto& item : other->FItems) {
        TCollectionItem* mine = Add();
        // Items copy what they know how to copy; the plain item has no state of its own.
        if (item->ClassType() == mine->ClassType() && item->ClassType() != TCollectionItem::StaticClass())
            mine->Assign(item.get());
    }
}

// ---- TList --------------------------------------------------------------------------------------

K_REFLECT(TList) {
    unit("System.Classes");
    property("Count", &TList::Count, nullptr);
}

TObject* TList::Items(int index) const {
    CheckListIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

int TList::Add(TObject* item) {
    FItems.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, TObject* item) {
    if (index != Count()) CheckListIndex(index, Count());
    FItems.insert(FItems.begin() + index, item);
}

// A second hand-over arrives as another unique_ptr to an object already in FOwned; releasing it
// keeps the object from being freed twice. Otherwise the entry goes in first and is taken back if
// FOwned cannot grow, because the item is then freed with the parameter and the entry would
// dangle. A null item becomes an entry with nothing owned.
int TList::Adopt(std::unique_ptr<TObject> item) {
    // Handed over a second time: one more entry for an object the list owns already.
    if (Owns(item.get())) return Add(item.release());
    FItems.push_back(item.get());
    if (item) {
        try {
            FOwned.push_back(std::move(item));
        } catch (...) {
            FItems.pop_back();
            throw;
        }
    }
    return Count() - 1;
}

// The entry goes before FreeIfGone looks, so that only other entries keep the object alive. An
// adopted object added once more has two entries: the first Delete leaves it, the second frees it.
void TList::Delete(int index) {
    CheckListIndex(index, Count());
    TObject* item = FItems[static_cast<size_t>(index)];
    FItems.erase(FItems.begin() + index);
    FreeIfGone(item);
}

void TList::Clear() {
    FItems.clear();
    FOwned.clear();
}

bool TList::Owns(const TObject* item) const {
    return item && std::any_of(FOwned.begin(), FOwned.end(),
                               [&](const std::unique_ptr<TObject>& o) { return o.get() == item; });
}

void TList::FreeIfGone(TObject* item) {
    if (!item || IndexOf(item) >= 0) return;
    auto it = std::find_if(FOwned.begin(), FOwned.end(),
                           [&](const std::unique_ptr<TObject>& o) { return o.get() == item; });
    if (it != FOwned.end()) FOwned.erase(it);
}

// Takes out the first entry only and returns the index it had, or -1. An owned object is freed if
// that was its last entry, so the caller's pointer may no longer be valid.
int TList::Remove(TObject* item) {
    const int i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
}

// Compares addresses, not contents; a null item finds the first null entry.
int TList::IndexOf(const TObject* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == item) return static_cast<int>(i);
    return -1;
}

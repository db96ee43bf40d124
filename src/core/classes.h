// The base classes that the persistence engine recognises by class name: TPersistent,
// TComponent (named components owned by an owner), TCollection with its items, and TList.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/reflection.h"

class TPersistent : public TObject {
    K_CLASS(TPersistent, TObject)
  public:
    // Copies the state of `source`; the base raises EConvertError, as nothing can be assigned.
    virtual void Assign(const TPersistent* source);
};

// A component has a name and may have an owner; an owner owns the components given to it and
// destroys them with itself, last inserted first.
class TComponent : public TPersistent {
    K_CLASS(TComponent, TPersistent)
  public:
    TComponent() = default;
    ~TComponent() override;

    // Creates a component of class T owned by `owner` (not nullptr) and returns it; the owner keeps
    // it. The component's AfterConstruction step runs once it is in its owner, as for a component
    // whose constructor took the owner. When construction or that step throws, the component is
    // taken out of the owner again and destroyed, and the exception passes on.
    template <class T, class... A>
    static T* Make(TComponent* owner, A&&... args) {
        auto obj = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = obj.get();
        owner->InsertComponent(std::move(obj));
        try {
            raw->AfterConstruction();
        } catch (...) {
            owner->RemoveComponent(raw).reset();
            throw;
        }
        return raw;
    }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t tag) { FTag = tag; }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    // The owned component with this name (letter case ignored), or nullptr.
    TComponent* FindComponent(const std::string& name) const;
    void InsertComponent(std::unique_ptr<TComponent> component);
    // Gives up ownership of `component`; nullptr when this does not own it.
    std::unique_ptr<TComponent> RemoveComponent(TComponent* component);

  private:
    std::string FName;
    int32_t FTag = 0;
    TComponent* FOwner = nullptr;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};

class TCollection;

class TCollectionItem : public TPersistent {
    K_CLASS(TCollectionItem, TPersistent)
  public:
    TCollectionItem() = default;
    TCollection* Collection() const { return FCollection; }
    int Index() const;
    virtual std::string DisplayName() const { return ClassName(); }

  private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

// An owning list of items of one item class.
class TCollection : public TPersistent {
    K_CLASS(TCollection, TPersistent)
  public:
    explicit TCollection(TClass* itemClass = TCollectionItem::StaticClass());

    TClass* ItemClass() const { return FItemClass; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int index) const;
    // A new item of the item class at the end (Add) or at `index` (Insert).
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    int IndexOf(const TCollectionItem* item) const;
    void Assign(const TPersistent* source) override;

  private:
    TClass* FItemClass;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

// A list of object references. It owns only the objects handed to it with Adopt: those it frees
// when their last entry leaves the list (Delete, Remove, Clear) or when the list is destroyed.
//
//     TList refs;
//     refs.Add(&someone);                            // referred to, never freed
//     refs.Adopt(std::make_unique<tApple>());        // the list's own
class TList : public TObject {
    K_CLASS(TList, TObject)
  public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError "List index out of bounds (%d)" outside [0, Count()).
    TObject* Items(int index) const;
    int Add(TObject* item);
    // Adds `item` at the end and takes ownership of it; returns its index (nullptr adds a nil entry).
    int Adopt(std::unique_ptr<TObject> item);
    void Insert(int index, TObject* item);
    void Delete(int index);
    int Remove(TObject* item);
    int IndexOf(const TObject* item) const;
    void Clear();
    // True when the list owns `item` (it came through Adopt and is still in the list).
    bool Owns(const TObject* item) const;

  private:
    void FreeIfGone(TObject* item);
    std::vector<TObject*> FItems;
    std::vector<std::unique_ptr<TObject>> FOwned;  // adopted objects that are still in FItems
};

// Raises EListError "List index out of bounds (%d)" when index is outside [0, count).
void CheckListIndex(int index, int count);

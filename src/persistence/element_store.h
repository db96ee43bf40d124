// Where the reader puts the elements it makes: an object list or a pointer list, each keeping the
// new element alive for as long as it holds it (an owning list owns it; a list that only refers to
// its items adopts the elements the reader made for it).
#pragma once

#include <memory>
#include <string>

#include "core/classes.h"
#include "core/generic_lists.h"

class KElementStore {
  public:
    explicit KElementStore(TObject* list)
        : FObjects(dynamic_cast<KObjectListBase*>(list)), FPointers(dynamic_cast<TList*>(list)) {}

    void Clear() {
        if (FObjects) FObjects->Clear();
        if (FPointers) FPointers->Clear();
    }
    // Appends the element; a container of no known family drops it.
    void Append(std::unique_ptr<TObject> element) {
        if (FObjects) {
            if (FObjects->OwnsObjects)
                FObjects->AddObject(std::move(element));
            else
                FObjects->Adopt(std::move(element));
        } else if (FPointers) {
            FPointers->Adopt(std::move(element));
        }
    }
    // Adds under a key that must not be present yet (raises otherwise).
    static void AddUnique(KObjectDictionaryBase& dict, const std::string& key,
                          std::unique_ptr<TObject> value) {
        dict.AddObject(key, std::move(value));
    }

  private:
    KObjectListBase* FObjects;
    TList* FPointers;
};

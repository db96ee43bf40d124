// tKJItemIndex: which item is the first of each object, for a record's item list. A record that kj
// makes serves one object, so up to kFew entries sit inline in a short vector searched in order
// (no hash table to allocate, one cache line to read); past that one hash map takes them all, so a
// record with many objects still finds each in constant time.
//
//     tKJItemIndex index;
//     index.Add(apple, item);        // true: apple had no entry
//     tKJItem* first = index.Find(apple);
//     index.Remove(apple);           // true: the entry was there
//
// Not guarded: it belongs to one record, which runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TObject;
class tKJItem;

class tKJItemIndex {
  public:
    // The item entered for obj, or nullptr.
    tKJItem* Find(TObject* obj) const;
    bool Contains(TObject* obj) const { return Find(obj) != nullptr; }
    // Enters item for obj unless obj has an entry; true when it was entered.
    bool Add(TObject* obj, tKJItem* item);
    // Removes obj's entry; true when it had one.
    bool Remove(TObject* obj);
    void Clear();
    std::size_t Size() const { return FMany ? FMany->size() : FFew.size(); }

    // Calls f(obj) for each object with an entry, in no particular order; f must not change the
    // index.
    template <class F>
    void ForEachObject(F&& f) const {
        if (FMany) {
            for (const auto& entry : *FMany) f(entry.first);
        } else {
            for (const auto& entry : FFew) f(entry.first);
        }
    }

    static constexpr std::size_t kFew = 8;

  private:
    std::vector<std::pair<TObject*, tKJItem*>> FFew;                // while there are kFew or fewer
    std::unique_ptr<std::unordered_map<TObject*, tKJItem*>> FMany;  // all entries once there were more
};

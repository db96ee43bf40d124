/*
 * Keeps entries in FFew until a ninth object arrives, then moves them to FMany; a set FMany sends
 * lookups, additions and removals to the map. Removals never switch back, only Clear does.
 */
#include "kjson/kj_item_index.h"

tKJItem* tKJItemIndex::Find(TObject* obj) const {
    if (FMany) {
        auto it = FMany->find(obj);
        return it == FMany->end() ? nullptr : it->second;
    }
    for (const auto& entry : FFew)
        if (entry.first == obj) return entry.second;
    return nullptr;
}

bool tKJItemIndex::Add(TObject* obj, tKJItem* item) {
    if (FMany) return FMany->emplace(obj, item).second;
    if (Find(obj)) return false;
    if (FFew.size() < kFew) {
        FFew.emplace_back(obj, item);
        return true;
    }
    FMany = std::make_unique<std::unordered_map<TObject*, tKJItem*>>(FFew.begin(), FFew.end());
    FFew.clear();
    FFew.shrink_to_fit();
    FMany->emplace(obj, item);
    return true;
}

bool tKJItemIndex::Remove(TObject* obj) {
    if (FMany) return FMany->erase(obj) > 0;
    for (auto it = FFew.begin(); it != FFew.end(); ++it) {
        if (it->first != obj) continue;
        *it = FFew.back();
        // The last pair has filled the gap: removing A from A, B, C leaves C, B.
        FFew.pop_back();
        return true;
    }
    return false;
}

void tKJItemIndex::Clear() {
    FFew.clear();
    FMany.reset();
}

/*
 * Keeps a map from names to converters behind one mutex: setting a converter's name enters it, and
 * its destructor erases it from the map.
 */
#include "ajo/value_converter.h"

#include <atomic>

K_REFLECT(tAJC) {
    published("name", &tAJC::Getname, &tAJC::Setname);
}

namespace {

std::atomic<tAJCList*> gList{nullptr};

}  // namespace

tAJC::~tAJC() {
    // Peeks instead of using ajcList, so that destroying a converter does not create a registry
    // that nothing has used yet.
    if (tAJCList* list = PeekAJCList()) list->Unregister(this);
}

TJV tAJC::Convert(const TJV& jv) {
    return jv;
}

void tAJC::Setname(const std::string& value) {
    Fname = value;
    ajcList->Register(value, this);
}

void tAJCList::Register(const std::string& name, tAJC* converter) {
    std::lock_guard<std::mutex> guard(FLock);
    FMap[name] = converter;
}

void tAJCList::Unregister(const tAJC* converter) {
    std::lock_guard<std::mutex> guard(FLock);
    // Compares pointers, not names: a converter named twice has two entries, and an entry since
    // taken over by another converter must stay.
    std::erase_if(FMap, [converter](const auto& entry) { return entry.second == converter; });
}

tAJC* tAJCList::Find(const std::string& name) const {
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FMap.find(name);
    return it == FMap.end() ? nullptr : it->second;
}

std::size_t tAJCList::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FMap.size();
}

tAJCList* GetAJCList() {
    static tAJCList* list = [] {
        auto* made = new tAJCList;  // lives until the process ends: converters may outlive statics
        gList.store(made);
        return made;
    }();
    return list;
}

tAJCList* PeekAJCList() {
    return gList.load();
}

// TPointerMap<V>: a hash map keyed by object address, held in one array (open addressing, linear
// probing). The registry keeps one entry per object it serves, often a hundred thousand: here a
// lookup reads one slot instead of a bucket and a node elsewhere, an insert allocates nothing until
// the array doubles, and a removal shifts the following entries back, so removing every entry
// leaves the array as fast as new (no markers of removed entries to step over).
//
//     TPointerMap<std::unique_ptr<tKJOps>> map;
//     std::unique_ptr<tKJOps>& slot = map.FindOrAdd(obj);  // a new slot holds V{}
//     if (auto* found = map.Find(obj)) ...
//     map.Remove(obj);  // the value is destroyed after the map is whole again
//
// A reference into the map holds only until the next FindOrAdd. Not guarded: the owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class V>
class TPointerMap {
  public:
    std::size_t Size() const { return FSize; }

    V* Find(const void* key) {
        if (key == nullptr) return FHasNull ? &FNullValue : nullptr;
        if (FUsed == 0) return nullptr;
        for (std::size_t i = Home(key);; i = Next(i)) {
            if (FSlots[i].key == key) return &FSlots[i].value;
            if (FSlots[i].key == nullptr) return nullptr;
        }
    }

    // The value of key, entered as V{} when missing.
    V& FindOrAdd(const void* key) {
        if (key == nullptr) {
            if (!FHasNull) {
                FHasNull = true;
                ++FSize;
            }
            return FNullValue;
        }
        if (4 * (FUsed + 1) > 3 * FSlots.size()) Grow();
        std::size_t i = Home(key);
        for (; FSlots[i].key != nullptr; i = Next(i))
            if (FSlots[i].key == key) return FSlots[i].value;
        FSlots[i].key = key;
        ++FUsed;
        ++FSize;
        return FSlots[i].value;
    }

    // Removes key's entry; true when there was one. The value is destroyed once the map is whole,
    // so its destructor may use the map.
    bool Remove(const void* key) {
        [[maybe_unused]] V doomed;  // destroyed on return
        if (key == nullptr) {
            if (!FHasNull) return false;
            doomed = std::move(FNullValue);
            FNullValue = V{};
            FHasNull = false;
            --FSize;
            return true;
        }
        if (FUsed == 0) return false;
        std::size_t hole = Home(key);
        while (FSlots[hole].key != key) {
            if (FSlots[hole].key == nullptr) return false;
            hole = Next(hole);
        }
        doomed = std::move(FSlots[hole].value);
        // Shift back the entries after the hole that would not be found past it.
        for (std::size_t i = Next(hole); FSlots[i].key != nullptr; i = Next(i)) {
            const std::size_t home = Home(FSlots[i].key);
            const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (reachable) continue;
            FSlots[hole].key = FSlots[i].key;
            FSlots[hole].value = std::move(FSlots[i].value);
            hole = i;
        }
        FSlots[hole].key = nullptr;
        FSlots[hole].value = V{};
        --FUsed;
        --FSize;
        return true;
    }

  private:
    struct TSlot {
        const void* key = nullptr;
        V value{};
    };

    std::size_t Home(const void* key) const {
        // Fibonacci hashing of the address: the low bits of heap addresses repeat, the high ones
        // of the product do not.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> FShift);
    }
    std::size_t Next(std::size_t i) const { return (i + 1) & (FSlots.size() - 1); }

    void Grow() {
        std::vector<TSlot> old(FSlots.size() < 16 ? 16 : 2 * FSlots.size());
        old.swap(FSlots);
        FShift = 64;
        for (std::size_t n = FSlots.size(); n > 1; n >>= 1) --FShift;
        for (TSlot& slot : old) {
            if (slot.key == nullptr) continue;
            std::size_t i = Home(slot.key);
            while (FSlots[i].key != nullptr) i = Next(i);
            FSlots[i].key = slot.key;
            FSlots[i].value = std::move(slot.value);
        }
    }

    std::vector<TSlot> FSlots;  // a power of two long, at most three quarters used
    unsigned FShift = 64;       // 64 - log2(FSlots.size())
    std::size_t FUsed = 0;      // slots in use
    std::size_t FSize = 0;      // entries, the null key's included
    bool FHasNull = false;      // GetOps(nullptr) has a record too
    V FNullValue{};
};

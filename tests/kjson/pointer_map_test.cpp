// The registry's address-keyed map: entries found, added and removed in any order across growth,
// removal that leaves nothing behind, and values whose destruction reaches back into the map.
#include "kjson/pointer_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

TEST(PointerMapTest, AgreesWithAStandardMapThroughAddsAndRemovals) {
    // Keys spaced like heap objects of a few sizes, so that many share their low bits.
    struct Case {
        std::size_t keys;
        std::size_t stride;
    };
    const Case cases[] = {{40, 16}, {3000, 48}, {3000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stride);
        std::vector<char> arena(c.keys * c.stride + 1);
        auto key = [&](std::size_t i) { return static_cast<const void*>(&arena[i * c.stride]); };
        TPointerMap<int> map;
        std::unordered_map<const void*, int> expected;
        std::mt19937 random(7);
        for (int step = 0; step < 20000; ++step) {
            const std::size_t i = random() % c.keys;
            if (random() % 3 == 0) {
                EXPECT_EQ(map.Remove(key(i)), expected.erase(key(i)) == 1);
            } else {
                map.FindOrAdd(key(i)) = step;
                expected[key(i)] = step;
            }
        }
        EXPECT_EQ(map.Size(), expected.size());
        for (std::size_t i = 0; i < c.keys; ++i) {
            auto it = expected.find(key(i));
            int* found = map.Find(key(i));
            ASSERT_EQ(found != nullptr, it != expected.end()) << i;
            if (found) {
                EXPECT_EQ(*found, it->second) << i;
            }
        }
        for (std::size_t i = 0; i < c.keys; ++i) map.Remove(key(i));  // emptied: found as never added
        EXPECT_EQ(map.Size(), 0u);
        for (std::size_t i = 0; i < c.keys; ++i) EXPECT_EQ(map.Find(key(i)), nullptr);
        EXPECT_EQ(map.FindOrAdd(key(1)), 0);  // a new entry starts from a fresh value
    }
}

TEST(PointerMapTest, TheNullKeyIsAnEntryLikeAnyOther) {
    TPointerMap<int> map;
    EXPECT_EQ(map.Find(nullptr), nullptr);
    EXPECT_FALSE(map.Remove(nullptr));
    map.FindOrAdd(nullptr) = 5;
    EXPECT_EQ(map.Size(), 1u);
    ASSERT_NE(map.Find(nullptr), nullptr);
    EXPECT_EQ(*map.Find(nullptr), 5);
    int other = 0;
    EXPECT_EQ(map.Find(&other), nullptr);
    EXPECT_TRUE(map.Remove(nullptr));
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.FindOrAdd(nullptr), 0);
}

// A value that, when destroyed, removes another entry of the same map.
struct TChained {
    TPointerMap<std::unique_ptr<TChained>>* map = nullptr;
    const void* next = nullptr;
    ~TChained() {
        if (map && next) map->Remove(next);
    }
};

TEST(PointerMapTest, AValueMayRemoveOtherEntriesWhileItIsDestroyed) {
    TPointerMap<std::unique_ptr<TChained>> map;
    std::vector<char> arena(64 * 16);
    for (std::size_t i = 0; i < 64; ++i) {
        auto value = std::make_unique<TChained>();
        value->map = &map;
        value->next = i + 1 < 64 ? &arena[(i + 1) * 16] : nullptr;
        map.FindOrAdd(&arena[i * 16]) = std::move(value);
    }
    EXPECT_TRUE(map.Remove(&arena[0]));  // takes the whole chain with it
    EXPECT_EQ(map.Size(), 0u);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(map.Find(&arena[i * 16]), nullptr);
}

}  // namespace

/*
 * Hashes a byte stream in 4-byte little-endian words, carrying up to three leftover bytes in FTail
 * from one Add to the next, so how the input is split does not change the result.
 */
#include "transport/murmur_hash.h"

#include <cstring>

namespace {

// Both constants shape every hash; a different value would no longer match the other side.
constexpr uint32_t M = 0x5BD1E995;
constexpr int R = 24;

inline void Mix(uint32_t& h, uint32_t k) {
    k *= M;
    k ^= k >> R;
    k *= M;
    h *= M;
    h ^= k;
}

inline uint32_t ReadWordLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

void TMurmurHash2A::MixTail(const uint8_t*& data, std::size_t& len) {
    // Completes a pending tail first; with fewer than 4 bytes left they all join the tail.
    while (len != 0 && (len < 4 || FCount != 0)) {
        FTail |= uint32_t(*data++) << (FCount * 8);
        ++FCount;
        --len;
        if (FCount == 4) {
            Mix(FHash, FTail);
            FTail = 0;
            FCount = 0;
        }
    }
}

void TMurmurHash2A::Add(const void* data, std::size_t len) {
    auto* p = static_cast<const uint8_t*>(data);
    FSize += static_cast<uint32_t>(len);
    // After 3 pending bytes, adding 6 completes a word with the first, mixes four directly and
    // leaves one pending.
    MixTail(p, len);
    while (len >= 4) {
        Mix(FHash, ReadWordLE(p));
        p += 4;
        len -= 4;
    }
    MixTail(p, len);
}

uint32_t TMurmurHash2A::End() {
    // Works on a copy, so the running state is untouched and more data may still be added.
    uint32_t h = FHash;
    Mix(h, FTail);
    Mix(h, FSize);
    h ^= h >> 13;
    h *= M;
    h ^= h >> 15;
    return h;
}

uint32_t TMurmurHash2A::Hash(const void* data, std::size_t len, uint32_t seed) {
    TMurmurHash2A h(seed);
    h.Add(data, len);
    return h.End();
}

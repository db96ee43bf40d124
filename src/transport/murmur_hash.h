// MurmurHash2A, the incremental form of MurmurHash2: the integrity hash that closes every message
// exchanged with the log broker. Hashing several buffers one after the other gives the same value
// as hashing their concatenation.
#pragma once

#include <cstddef>
#include <cstdint>

class TMurmurHash2A {
  public:
    explicit TMurmurHash2A(uint32_t seed = 0) { Begin(seed); }

    void Begin(uint32_t seed = 0) {
        FHash = seed;
        FTail = 0;
        FCount = 0;
        FSize = 0;
    }
    void Add(const void* data, std::size_t len);
    uint32_t End();

    // The hash of one buffer.
    static uint32_t Hash(const void* data, std::size_t len, uint32_t seed = 0);

  private:
    void MixTail(const uint8_t*& data, std::size_t& len);

    uint32_t FHash = 0;
    uint32_t FTail = 0;
    uint32_t FCount = 0;
    uint32_t FSize = 0;
};

/*
 * Makes random identifiers and converts them to and from their text form. The text shows D1 to D3
 * as numbers and D4 byte by byte, and the parser splits it at the same places, so a formatted
 * value reads back equal. StringToGUID only adds an exception to TryStringToGUID.
 */
#include "core/guid.h"

#include <cstdio>
#include <random>

#include "core/exception.h"

K_REFLECT_RECORD(TGUID) {
    unit("System");
    field("D1", &TGUID::D1);
    field("D2", &TGUID::D2);
    field("D3", &TGUID::D3);
}

TGUID TGUID::NewGuid() {
    // Each thread has its own generator, seeded once, so no lock is needed.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    TGUID g;
    const uint64_t a = rng(), b = rng();
    g.D1 = static_cast<uint32_t>(a);
    g.D2 = static_cast<uint16_t>(a >> 32);
    // The top four bits become the version number 4: 0xABCD turns into 0x4BCD.
    g.D3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.D4[static_cast<size_t>(i)] = static_cast<uint8_t>(b >> (8 * i));
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
    return g;
}

std::string GUIDToString(const TGUID& g) {
    // The text takes 38 characters and a terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                  g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

bool TryStringToGUID(const std::string& s, TGUID& out) {
    // The length is tested first, which makes the fixed positions below valid.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return false;
    auto hex = [&](size_t pos, size_t len, uint64_t& v) {
        v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t d1, d2, d3, d4a, d4b;
    if (!hex(1, 8, d1) || !hex(10, 4, d2) || !hex(15, 4, d3) || !hex(20, 4, d4a) || !hex(25, 12, d4b))
        return false;
    // The output is written only once every group has parsed, so failure leaves it unchanged.
    out.D1 = static_cast<uint32_t>(d1);
    out.D2 = static_cast<uint16_t>(d2);
    out.D3 = static_cast<uint16_t>(d3);
    // The fourth group fills two bytes, high one first: "8a1b" gives 0x8A and 0x1B.
    out.D4[0] = static_cast<uint8_t>(d4a >> 8);
    out.D4[1] = static_cast<uint8_t>(d4a);
    for (int i = 0; i < 6; ++i)
        out.D4[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(d4b >> (8 * (5 - i)));
    return true;
}

TGUID StringToGUID(const std::string& s) {
    TGUID g;
    if (!TryStringToGUID(s, g)) throw EConvertError("'" + s + "' is not a valid GUID value");
    return g;
}

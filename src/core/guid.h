// Globally unique identifiers: a record with the usual four parts and its text form in braces,
// "{00000000-0000-0000-0000-000000000000}".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/reflection.h"

struct TGUID {
    K_RECORD(TGUID)
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};

    bool operator==(const TGUID&) const = default;
    bool IsEmpty() const { return *this == TGUID{}; }
    // A new random (version 4) identifier.
    static TGUID NewGuid();
};

std::string GUIDToString(const TGUID& g);
// EConvertError for text that is not a GUID in braces.
TGUID StringToGUID(const std::string& s);
bool TryStringToGUID(const std::string& s, TGUID& out);

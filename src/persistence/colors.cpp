// Colour components and the "#RRGGBB" text of colours.
#include <string>

#include "core/colors.h"
#include "persistence/persistence.h"

namespace {
// Resolves the colour first, then makes it unsigned so that the shifts in the getters work on
// plain bits. Red is the lowest byte: 0x332211 has red 0x11, green 0x22 and blue 0x33.
uint32_t Resolved(TColor color) {
    return static_cast<uint32_t>(static_cast<int32_t>(ColorToRGB(color)));
}
// Takes both letter cases; -1 marks any other character, which TryHTMLToColorEx tests for.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

uint8_t GetColorRed(TColor color) {
    return static_cast<uint8_t>(Resolved(color) & 0xFF);
}
uint8_t GetColorGreen(TColor color) {
    return static_cast<uint8_t>((Resolved(color) >> 8) & 0xFF);
}
uint8_t GetColorBlue(TColor color) {
    return static_cast<uint8_t>((Resolved(color) >> 16) & 0xFF);
}

std::string ColorToHTMLEx(TColor color) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "#RRGGBB";
    const uint8_t parts[3] = {GetColorRed(color), GetColorGreen(color), GetColorBlue(color)};
    for (int i = 0; i < 3; ++i) {
        // Part i fills positions 1 + 2i and 2 + 2i after the '#', high digit first: green (i = 1)
        // goes to 3 and 4.
        out[1 + 2 * i] = kDigits[parts[i] >> 4];
        out[2 + 2 * i] = kDigits[parts[i] & 0x0F];
    }
    return out;
}

// Leaves color untouched when it returns false, since it is assigned only after all six digits
// have passed.
bool TryHTMLToColorEx(std::string_view html, TColor& color) {
    if (html.size() != 7 || html[0] != '#') return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(html[1 + 2 * i]);
        const int lo = HexDigit(html[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        parts[i] = hi * 16 + lo;
    }
    // Red goes back to the lowest byte: "#FF8000" gives 255 + (128 << 8) + 0 = 33023, or 0x0080FF.
    color = TColor(parts[0] + (parts[1] << 8) + (parts[2] << 16));
    return true;
}

TColor HTMLToColorEx(std::string_view html) {
    TColor c;
    if (!TryHTMLToColorEx(html, c)) throw EConvertError("Invalid colour text \"" + std::string(html) + "\"");
    return c;
}

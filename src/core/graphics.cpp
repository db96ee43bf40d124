/*
 * Implements a font and a bitmap whose properties are published through reflection, and converts
 * the bitmap to and from BMP data. Pixels lie in one vector, row by row from the top, so the pixel
 * at (x, y) is at y * FWidth + x and the vector's length must match width times height. SetSize
 * and LoadFromStream therefore build a complete new vector before they touch the members. The byte
 * helpers in the middle of the code fix the little-endian order that saving and loading share.
 */
#include "core/graphics.h"

#include <array>
#include <istream>
#include <ostream>

// ---- TFont --------------------------------------------------------------------------------------

K_REFLECT(TFont) {
    unit("Vcl.Graphics");
    published("Color", &TFont::Color, &TFont::SetColor);
    published("Name", &TFont::Name, &TFont::SetName);
    published("Size", &TFont::Size, &TFont::SetSize);
    published("Style", &TFont::Style, &TFont::SetStyle);
}

void TFont::Assign(const TPersistent* source) {
    // The cast also yields null for a null source, so that case goes to the base class together
    // with foreign classes.
    auto* other = dynamic_cast<const TFont*>(source);
    if (!other) return TPersistent::Assign(source);
    FName = other->FName;
    FSize = other->FSize;
    FColor = other->FColor;
    FStyle = other->FStyle;
}

// ---- TBitmap ------------------------------------------------------------------------------------

K_REFLECT(TBitmap) {
    unit("Vcl.Graphics");
    published("Height", &TBitmap::Height, &TBitmap::SetHeight);
    published("Width", &TBitmap::Width, &TBitmap::SetWidth);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
    // The sides are tested before the product. The pixel limit is 67,108,864, so 32767 x 2048
    // (67,106,816) is accepted and 32767 x 2049 (67,139,583) is refused.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
        int64_t{width} * height > kMaxPixels)
        throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(width) + " x " +
                                       std::to_string(height));
    if (width == FWidth && height == FHeight) return;
    // A new width changes where each row starts, so the pixels are copied one by one into a new
    // vector. Going from width 2 to 3 moves pixel (0,1) from index 2 to index 3. With one side
    // still 0 the vector is empty but the other side is remembered: SetWidth(5) and then
    // SetHeight(4) on a new bitmap give 5 x 4 black pixels.
    std::vector<TColor> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), clBlack);
    for (int32_t y = 0; y < std::min(height, FHeight); ++y)
        for (int32_t x = 0; x < std::min(width, FWidth); ++x)
            pixels[static_cast<size_t>(y) * width + x] = FPixels[static_cast<size_t>(y) * FWidth + x];
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
}

void TBitmap::CheckPoint(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        throw EInvalidGraphicOperation("Pixel (" + std::to_string(x) + "," + std::to_string(y) +
                                       ") is outside the image");
}

TColor TBitmap::Pixel(int32_t x, int32_t y) const {
    CheckPoint(x, y);
    return FPixels[static_cast<size_t>(y) * FWidth + x];
}

void TBitmap::SetPixel(int32_t x, int32_t y, TColor color) {
    CheckPoint(x, y);
    // The mask keeps the top byte zero, as in pixels that LoadFromStream builds, so SameImage can
    // compare a drawn image with a loaded one.
    FPixels[static_cast<size_t>(y) * FWidth + x] = ColorToRGB(color).Value & 0xFFFFFF;
}

void TBitmap::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TBitmap*>(source);
    if (!other) return TPersistent::Assign(source);
    FWidth = other->FWidth;
    FHeight = other->FHeight;
    FPixels = other->FPixels;
}

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxInfoHeaderSize = 124;  // the longest information header (version 5)

// Low byte first, whatever the byte order of the machine: Put32 turns 54 into the bytes 36 00 00
// 00 (hexadecimal).
void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
uint32_t Get16(const unsigned char* p) {
    return p[0] | (uint32_t{p[1]} << 8);
}
uint32_t Get32(const unsigned char* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

[[noreturn]] void Invalid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}

// Reads exactly n bytes or fails as an invalid image.
void ReadExactly(std::istream& in, unsigned char* to, size_t n) {
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in.gcount()) != n) Invalid();
}

}  // namespace

void TBitmap::SaveToStream(std::ostream& out) const {
    if (Empty()) return;
    // This fits in 32 bits even with the headers added, since kMaxPixels times 4 is 2^28.
    const uint32_t imageSize = static_cast<uint32_t>(FPixels.size() * 4);
    std::string bytes;
    bytes.reserve(kFileHeaderSize + kInfoHeaderSize + imageSize);
    bytes += "BM";
    // The whole file's size. A 2 x 1 image takes 54 + 8 = 62 bytes, and its pixels start at offset
    // 54.
    Put32(bytes, kFileHeaderSize + kInfoHeaderSize + imageSize);
    Put32(bytes, 0);  // reserved
    Put32(bytes, kFileHeaderSize + kInfoHeaderSize);
    Put32(bytes, kInfoHeaderSize);
    Put32(bytes, static_cast<uint32_t>(FWidth));
    Put32(bytes, static_cast<uint32_t>(FHeight));  // positive: rows from the bottom up
    Put16(bytes, 1);                               // planes
    Put16(bytes, 32);                              // bits per pixel
    Put32(bytes, 0);                               // no compression
    Put32(bytes, imageSize);
    Put32(bytes, 2835);  // 72 dots per inch, as dots per metre
    Put32(bytes, 2835);
    Put32(bytes, 0);  // colours used
    Put32(bytes, 0);  // colours important
    // The last row goes first, to match the positive height in the header. With 4 bytes per pixel
    // each row is already a multiple of 4 long, so no padding is written.
    for (int32_t y = FHeight - 1; y >= 0; --y)
        for (int32_t x = 0; x < FWidth; ++x) {
            const auto c = static_cast<uint32_t>(FPixels[static_cast<size_t>(y) * FWidth + x].Value);
            bytes += static_cast<char>((c >> 16) & 0xFF);  // blue
            bytes += static_cast<char>((c >> 8) & 0xFF);   // green
            bytes += static_cast<char>(c & 0xFF);          // red
            bytes += '\0';
        }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TBitmap::LoadFromStream(std::istream& in) {
    // No bytes left means an empty image, the counterpart of SaveToStream writing nothing for one.
    // A stream that ends after at least one byte is an error instead.
    if (in.peek() == std::char_traits<char>::eof()) {
        FWidth = 0;
        FHeight = 0;
        FPixels.clear();
        return;
    }
    std::array<unsigned char, kFileHeaderSize + kMaxInfoHeaderSize> head{};
    // The first 18 bytes are the file header and the length of the information header. That length
    // has to be known before the rest of the header can be read.
    ReadExactly(in, head.data(), kFileHeaderSize + 4);
    if (head[0] != 'B' || head[1] != 'M') Invalid();
    const uint32_t offBits = Get32(&head[10]);
    const uint32_t infoSize = Get32(&head[14]);
    // The upper bound keeps the next read inside head, which has room for 14 + 124 bytes.
    if (infoSize < kInfoHeaderSize || infoSize > kMaxInfoHeaderSize) Invalid();
    ReadExactly(in, &head[kFileHeaderSize + 4], infoSize - 4);
    const unsigned char* info = &head[kFileHeaderSize];
    const auto width = static_cast<int32_t>(Get32(info + 4));
    const auto rawHeight = static_cast<int32_t>(Get32(info + 8));
    const uint32_t planes = Get16(info + 12);
    const uint32_t bits = Get16(info + 14);
    const uint32_t compression = Get32(info + 16);
    if (planes != 1 || (bits != 24 && bits != 32) || compression != 0) Invalid();
    // Negating this value would overflow, so it is refused before the sign is removed.
    if (rawHeight == INT32_MIN) Invalid();
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        int64_t{width} * height > kMaxPixels)
        Invalid();

    // Anything between the headers and the pixels (a colour table nobody needs) is skipped.
    const uint32_t consumed = kFileHeaderSize + infoSize;
    // The first test keeps the unsigned subtraction from wrapping round. The second limits the
    // skipped part to 4096 bytes.
    if (offBits < consumed || offBits - consumed > 1024 * 4) Invalid();
    std::vector<unsigned char> skip(offBits - consumed);
    if (!skip.empty()) ReadExactly(in, skip.data(), skip.size());

    // Rows are read one at a time, so that a header that promises more than the stream holds fails
    // before it costs memory.
    const size_t bytesPerPixel = bits / 8;
    // Rounds the row up to a multiple of 4. Three 24-bit pixels take 9 bytes, and (9 + 3) & ~3
    // gives 12; five take 15 and give 16.
    const size_t rowBytes = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    std::vector<unsigned char> row(rowBytes);
    std::vector<TColor> pixels;
    for (int32_t r = 0; r < height; ++r) {
        ReadExactly(in, row.data(), rowBytes);
        for (int32_t x = 0; x < width; ++x) {
            // The file holds blue, green, red, while a TColor has red in its low byte, so the
            // bytes FF 00 00 become 0xFF0000, which is blue. The fourth byte of a 32-bit pixel is
            // ignored.
            const unsigned char* p = &row[static_cast<size_t>(x) * bytesPerPixel];
            pixels.push_back(
                TColor(static_cast<int32_t>(p[2] | (uint32_t{p[1]} << 8) | (uint32_t{p[0]} << 16))));
        }
    }
    // Rows are swapped in pairs from the outside in. With three rows, 0 and 2 change places and
    // row 1 stays.
    if (!topDown)  // stored from the bottom up
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(top) * width,
                             pixels.begin() + static_cast<ptrdiff_t>(top + 1) * width,
                             pixels.begin() + static_cast<ptrdiff_t>(bottom) * width);
    // The members change only after the last step that can fail, so a bad stream leaves the old
    // image whole. Reading stops right after the last row, and data that follows stays in the
    // stream.
    FWidth = width;
    FHeight = height;
    FPixels = std::move(pixels);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterGraphicsClasses() {
    RegisterClasses<TFont, TBitmap>();
}

namespace {
// Programs that link these classes find them by name without asking.
[[maybe_unused]] const bool kRegistered = (RegisterGraphicsClasses(), true);
}  // namespace

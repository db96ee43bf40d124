// Stand-ins for the form library's graphics objects that the persistence engine meets: a font
// (TFont) and a bitmap (TBitmap). Both are reflected, registered by name on RegisterGraphicsClasses()
// (and whenever this file's code is linked in), so a reader can create them from their class name.
//
//     TFont f;                        // "Tahoma", size 8, clWindowText, no style
//     f.SetStyle({fsBold, fsItalic});
//     GetStrProp(&f, "Style");        // "[fsBold,fsItalic]" via GetText; SetOrdProp takes the bits
//
//     TBitmap b;
//     b.SetSize(2, 1);
//     b.SetPixel(0, 0, clRed);
//     std::stringstream s;
//     b.SaveToStream(s);              // a 32-bit BMP image
//     TBitmap c;
//     c.LoadFromStream(s);            // the same pixels
//
// Bitmap stream format: an uncompressed Windows BMP file. Saving writes a 54-byte header
// ("BM", file header, 40-byte information header) and 32 bits per pixel, rows from the bottom up,
// each pixel as the bytes blue, green, red, 0. Loading takes that layout, 24-bit pixels (rows padded
// to 4 bytes), top-down images (negative height) and the longer information headers; anything else
// is rejected. An empty image saves as no bytes at all, and loading from a stream that holds no more
// bytes gives an empty image.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/colors.h"

// A bitmap stream that cannot be read, or an image operation outside the image.
K_EXCEPTION(EInvalidGraphic, Exception);
K_EXCEPTION(EInvalidGraphicOperation, Exception);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
K_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = TSet<TFontStyle>;

// A font description. Published: Name (string), Size (Integer, in points), Color (TColor) and
// Style (set of TFontStyle).
class TFont : public TPersistent {
    K_CLASS(TFont, TPersistent)
  public:
    TFont() = default;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t size) { FSize = size; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style) { FStyle = style; }

    // Copies another font's name, size, colour and style; anything else raises EConvertError.
    void Assign(const TPersistent* source) override;

  private:
    std::string FName = "Tahoma";
    int32_t FSize = 8;
    TColor FColor = clWindowText;
    TFontStyles FStyle;
};

// An image of Width x Height pixels, each a TColor (0x00BBGGRR). Published: Width and Height.
class TBitmap : public TPersistent {
    K_CLASS(TBitmap, TPersistent)
  public:
    // The largest side, and the most pixels, an image may have.
    static constexpr int32_t kMaxSide = 32767;
    static constexpr int64_t kMaxPixels = int64_t{1} << 26;

    TBitmap() = default;

    // True when the image has no pixels (a side is 0).
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Resizes the image; pixels inside both sizes keep their colour, new ones are black. A side
    // below 0 or above kMaxSide, or more than kMaxPixels pixels, raises EInvalidGraphicOperation.
    void SetSize(int32_t width, int32_t height);
    void SetWidth(int32_t width) { SetSize(width, FHeight); }
    void SetHeight(int32_t height) { SetSize(FWidth, height); }

    // A pixel's colour; outside the image raises EInvalidGraphicOperation. SetPixel stores the
    // colour's RGB value (system colours resolved).
    TColor Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor color);

    // Writes the image in the stream format above (nothing for an empty image).
    void SaveToStream(std::ostream& out) const;
    // Replaces the image with the one read from the stream's current position. A stream that does
    // not hold a supported image raises EInvalidGraphic "Bitmap image is not valid" and leaves this
    // image unchanged.
    void LoadFromStream(std::istream& in);

    // Copies another bitmap's pixels; anything else raises EConvertError.
    void Assign(const TPersistent* source) override;
    bool SameImage(const TBitmap& other) const {
        return FWidth == other.FWidth && FHeight == other.FHeight && FPixels == other.FPixels;
    }

  private:
    void CheckPoint(int32_t x, int32_t y) const;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<TColor> FPixels;  // rows from the top, left to right
};

// Registers TFont and TBitmap by name (GetClass("TFont")). Harmless to repeat.
void RegisterGraphicsClasses();

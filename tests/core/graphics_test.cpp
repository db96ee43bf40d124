/*
 * Exercises colours, fonts, bitmaps and controls, both by direct calls and by property name, so
 * the two ways must agree on the same object. The bitmap tests work on the raw bytes of a BMP
 * stream, where 54 header bytes come before the pixels, and check that a refused stream or size
 * leaves the bitmap as it was. The control test follows the parent links while parents and
 * children move and are destroyed in different orders.
 */
#include "core/graphics.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/controls.h"

namespace {

// A system colour has the top bit set and an index in its low byte, so 0x80000005 means entry 5.
// clNone and clDefault lack that bit and pass through. Plain colours are 0x00BBGGRR, which puts
// red in the low byte.
TEST(Colors, SystemColorsResolveToRgbOthersPassUnchanged) {
    struct Case {
        TColor in;
        int32_t out;
    } cases[] = {
        {clBtnFace, 0xF0F0F0},
        {clWindow, 0xFFFFFF},
        {clWindowText, 0x000000},
        {clHighlight, 0xD77800},
        {clInfoBk, 0xE1FFFF},
        {clMenuBar, 0xF0F0F0},
        {TColor(int32_t(0xFF0000FFu)), 0},         // an index past the table: black
        {TColor(int32_t(0x80000005u)), 0xFFFFFF},  // only the top bit and the low byte count
        {clRed, 0x0000FF},
        {clWhite, 0xFFFFFF},
        {clNone, 0x1FFFFFFF},
        {clDefault, 0x20000000},
        {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorToRGB(c.in).Value, c.out) << std::hex << c.in.Value;
        // The top bit makes an int32_t negative, so a result of 0 or more is no longer a system
        // colour.
        EXPECT_GE(ColorToRGB(c.in).Value, 0);
    }
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_FALSE(IsSystemColor(clNone));
}

// The stand-ins are registered by name, made by their class's factory, and publish what the
// persistence engine reads and writes.
TEST(PlatformClasses, RegisteredByNameWithTheirPublishedProperties) {
    struct Case {
        const char* name;
        const char* qualified;
        const char* parent;
        std::vector<std::string> published;
    } cases[] = {
        {"TFont", "Vcl.Graphics.TFont", "TPersistent", {"Color", "Name", "Size", "Style"}},
        {"TBitmap", "Vcl.Graphics.TBitmap", "TPersistent", {"Height", "Width"}},
        {"TControl", "Vcl.Controls.TControl", "TComponent", {"Name", "Tag"}},
    };
    // Registration comes first, because GetClass looks classes up by their registered names.
    RegisterGraphicsClasses();
    RegisterControlClasses();
    for (const Case& c : cases) {
        TClass* cls = GetClass(c.name);
        // ASSERT stops the test here, since cls is dereferenced below.
        ASSERT_NE(cls, nullptr) << c.name;
        EXPECT_EQ(GetClass(c.qualified), cls);
        EXPECT_EQ(cls->ClassParent()->ClassName(), c.parent);
        std::vector<std::string> names;
        for (const TPropInfo* p : cls->Properties()) names.push_back(p->Name);
        // Compares order as well as content: the properties are expected in alphabetical order.
        EXPECT_EQ(names, c.published) << c.name;
        std::unique_ptr<TObject> made = cls->Create();
        ASSERT_NE(made, nullptr);
        // The factory must make exactly this class, not a base of it.
        EXPECT_EQ(made->ClassType(), cls);
    }
}

TEST(Font, PropertiesThroughReflection) {
    TFont f;
    EXPECT_EQ(GetStrProp(&f, "Name"), "Tahoma");
    EXPECT_EQ(GetOrdProp(&f, "Size"), 8);
    EXPECT_EQ(GetOrdProp(&f, "Color"), clWindowText.Value);
    const TPropInfo& style = f.ClassType()->Property("Style");
    EXPECT_EQ(style.Kind(), tkSet);
    EXPECT_EQ(style.PropType->CompType->Name, "TFontStyle");
    EXPECT_EQ(f.ClassType()->Property("Color").TypeName(), "TColor");

    SetStrProp(&f, "Name", "Arial");
    SetOrdProp(&f, "Size", 12);
    SetOrdProp(&f, "Color", clRed);
    // A set travels through reflection as an ordinal: StringToSet makes it from the text and the
    // property's type, and GetText below turns it back.
    SetOrdProp(&f, "Style", StringToSet(style.PropType, "[fsBold,fsStrikeOut]"));
    EXPECT_EQ(f.Name(), "Arial");
    EXPECT_EQ(f.Size(), 12);
    EXPECT_EQ(f.Color(), clRed);
    EXPECT_EQ(f.Style(), (TFontStyles{fsBold, fsStrikeOut}));
    EXPECT_EQ(style.GetText(&f), "[fsBold,fsStrikeOut]");

    TFont copy;
    copy.Assign(&f);
    EXPECT_EQ(copy.Name(), "Arial");
    EXPECT_EQ(copy.Style(), f.Style());
    TBitmap notAFont;
    EXPECT_THROW(copy.Assign(&notAFont), EConvertError);
}

// The saved image as a string, for comparing byte by byte. An empty bitmap gives an empty string,
// not a bare header.
std::string Bytes(const TBitmap& b) {
    std::ostringstream s;
    b.SaveToStream(s);
    return s.str();
}

TEST(Bitmap, SavesAndLoadsItsPixels) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(Bytes(b), "");
    b.SetSize(3, 2);
    EXPECT_FALSE(b.Empty());
    b.SetPixel(0, 0, clRed);
    b.SetPixel(2, 1, TColor(0x123456));
    b.SetPixel(1, 0, clBtnFace);  // stored resolved
    EXPECT_EQ(b.Pixel(1, 0), 0xF0F0F0);

    const std::string bytes = Bytes(b);
    // 54 header bytes and 6 pixels of 4 bytes make 78. A row takes 12 bytes, so pixel (2,1) starts
    // at 54 + 8 and the top row at 54 + 12.
    ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Bottom row first: pixel (0,1) black, (1,1) black, (2,1) 0x123456 as blue, green, red, 0.
    EXPECT_EQ(bytes.substr(54 + 8, 4), std::string("\x12\x34\x56\x00", 4));
    // Then the top row: (0,0) red.
    EXPECT_EQ(bytes.substr(54 + 12, 4), std::string("\x00\x00\xFF\x00", 4));

    std::istringstream in(bytes);
    TBitmap c;
    c.LoadFromStream(in);
    EXPECT_TRUE(c.SameImage(b));
    EXPECT_EQ(GetOrdProp(&c, "Width"), 3);
    EXPECT_EQ(GetOrdProp(&c, "Height"), 2);

    // An empty stream is the saved form of an empty bitmap, so loading it clears the image and
    // raises no error.
    std::istringstream none("");
    c.LoadFromStream(none);
    EXPECT_TRUE(c.Empty());

    TBitmap d;
    d.Assign(&b);
    EXPECT_TRUE(d.SameImage(b));
}

TEST(Bitmap, ResizingKeepsOverlapAndChecksBounds) {
    TBitmap b;
    b.SetSize(2, 2);
    b.SetPixel(1, 1, clBlue);
    // Old pixels keep their coordinates although the rows get longer, and the new column starts
    // black.
    b.SetWidth(3);
    EXPECT_EQ(b.Pixel(1, 1), clBlue);
    EXPECT_EQ(b.Pixel(2, 1), clBlack);
    // Row 0 alone remains, so y = 1 is out of bounds from here on.
    b.SetHeight(1);
    EXPECT_THROW(b.Pixel(1, 1), EInvalidGraphicOperation);
    EXPECT_THROW(b.SetPixel(-1, 0, clRed), EInvalidGraphicOperation);
    EXPECT_THROW(b.SetSize(-1, 2), EInvalidGraphicOperation);
    EXPECT_THROW(b.SetSize(TBitmap::kMaxSide, TBitmap::kMaxSide), EInvalidGraphicOperation);
    // The refused SetSize calls changed nothing: the width is still the 3 set above.
    EXPECT_EQ(b.Width(), 3);
}

// A header of a width x height image with the given fields, without pixels.
std::string Header(int32_t width, int32_t height, uint16_t bits = 32, uint32_t compression = 0,
                   uint32_t offBits = 54, const char* magic = "BM") {
    std::string h(magic, 2);
    // Appends the low n bytes of v, lowest first, as BMP fields are little-endian: put(54, 4) adds
    // the bytes 36 00 00 00 in hexadecimal.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The order of the calls is the order of the fields in the file. The file size and the
    // reserved field stay 0.
    put(0, 4), put(0, 4), put(offBits, 4), put(40, 4), put(static_cast<uint32_t>(width), 4);
    // The height goes out as its bit pattern, so -2, which marks rows stored top first, becomes FE
    // FF FF FF.
    put(static_cast<uint32_t>(height), 4), put(1, 2), put(bits, 2), put(compression, 4);
    // Five more fields left at 0 bring the header to 54 bytes, the default offset of the pixels.
    put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    return h;
}

TEST(Bitmap, ReadsTopDownAnd24BitImages) {
    // 2 x 2, top down, 24 bits: rows of 6 bytes padded to 8.
    std::string s = Header(2, -2, 24);
    // The explicit length keeps the zero bytes; without it the text would end at its first byte.
    // Each pixel is blue, green, red, so 00 00 FF is red.
    s += std::string(
        "\x00\x00\xFF"
        "\x00\xFF\x00"
        "\0\0",
        8);  // red, green
    s += std::string(
        "\xFF\x00\x00"
        "\x01\x02\x03"
        "\0\0",
        8);  // blue, 0x010203 as B,G,R
    std::istringstream in(s);
    TBitmap b;
    b.LoadFromStream(in);
    EXPECT_EQ(b.Pixel(0, 0), clRed);
    EXPECT_EQ(b.Pixel(1, 0), clLime);
    EXPECT_EQ(b.Pixel(0, 1), clBlue);
    EXPECT_EQ(b.Pixel(1, 1), 0x010203);  // 0x00BBGGRR
}

TEST(Bitmap, RejectsStreamsThatHoldNoSupportedImageAndKeepsItsOwn) {
    // One whole 32-bit pixel. It completes the 1 x 1 images, so those are refused for the header
    // field named in the case and not for missing data.
    const std::string pixel(4, '\0');
    // The lowest height is a case of its own because INT32_MIN has no positive counterpart:
    // negating it to get the row count would overflow.
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"not a bitmap", "hello, world, this is no image at all, not at all!" + std::string(20, 'x')},
        {"cut in the header", Header(1, 1).substr(0, 30)},
        {"cut in the pixels", Header(2, 2) + pixel},
        {"8 bits per pixel", Header(1, 1, 8) + pixel},
        {"compressed", Header(1, 1, 32, 1) + pixel},
        {"zero width", Header(0, 1) + pixel},
        {"too wide", Header(TBitmap::kMaxSide + 1, 1) + pixel},
        {"too many pixels promised", Header(TBitmap::kMaxSide, TBitmap::kMaxSide) + pixel},
        {"pixels inside the header", Header(1, 1, 32, 0, 20) + pixel},
        {"lowest height", Header(1, INT32_MIN) + pixel},
    };
    for (const Case& c : cases) {
        TBitmap b;
        // Gives the bitmap an image of its own, to show that a failed load replaces neither its
        // size nor its pixel.
        b.SetSize(1, 1);
        b.SetPixel(0, 0, clAqua);
        std::istringstream in(c.bytes);
        // Caught by hand because the message is checked too. An exception of another type escapes
        // and fails the test.
        try {
            b.LoadFromStream(in);
            ADD_FAILURE() << "no error for " << c.why;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid") << c.why;
        }
        EXPECT_EQ(b.Width(), 1) << c.why;
        EXPECT_EQ(b.Pixel(0, 0), clAqua) << c.why;
    }
}

// Owner and parent are separate links: form owns both controls throughout, while button's parent
// changes from panel to form and then to a temporary control.
TEST(Control, ParentLinksStaySoundWhicheverGoesFirst) {
    TControl form;
    auto* panel = TComponent::Make<TControl>(&form);
    auto* button = TComponent::Make<TControl>(&form);
    panel->SetParent(&form);
    button->SetParent(panel);
    EXPECT_EQ(button->Owner(), &form);
    EXPECT_EQ(button->Parent(), panel);
    EXPECT_EQ(panel->ControlCount(), 1);
    EXPECT_EQ(panel->Controls(0), button);
    EXPECT_THROW(panel->Controls(1), EListError);
    EXPECT_EQ(button->ClassType()->FindProperty("Parent"), nullptr) << "Parent is public, not published";
    // Asks for public visibility, since the default list leaves Parent out.
    const TPropInfo* parentProp = button->ClassType()->AllProperties(mvPublic)[0];
    EXPECT_EQ(parentProp->Name, "Parent");
    EXPECT_EQ(parentProp->GetObj(button), panel);
    EXPECT_EQ(button->ClassType()->Properties().size(), 2u);

    // button is inside panel and panel inside form, so this link would close a ring.
    EXPECT_THROW(form.SetParent(button), EInvalidOperation);  // would be shown inside itself
    EXPECT_THROW(form.SetParent(&form), EInvalidOperation);

    // A control is in one parent's list at a time: moving button empties panel's list and gives
    // form its second child.
    button->SetParent(&form);
    EXPECT_EQ(panel->ControlCount(), 0);
    EXPECT_EQ(form.ControlCount(), 2);

    // A parent destroyed before its children leaves them without a parent.
    {
        TControl transient;
        // transient dies at the end of this block, while button lives on because form owns it.
        button->SetParent(&transient);
    }
    EXPECT_EQ(button->Parent(), nullptr);
    // A child destroyed first leaves its parent's list.
    form.RemoveComponent(panel).reset();
    // button lost its parent along with transient, so panel was the last child in form's list.
    EXPECT_EQ(form.ControlCount(), 0);
}

}  // namespace

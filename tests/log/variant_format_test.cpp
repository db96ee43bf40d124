/*
 * Pins the exact text that variants, arrays and variant type codes turn into. Each test walks a
 * table of inputs or a few direct calls and compares whole strings, so a change of one bracket or
 * separator shows up. Two helpers build integer arrays with different lower bounds. Tests that
 * alter the process-wide format settings keep a copy, take the text and put the copy back before
 * they compare.
 */
#include "log/variant_format.h"

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "core/format_settings.h"

namespace {

Variant IntArray(std::initializer_list<int32_t> items) {
    // The bounds are inclusive: three items give 0 to 2, and an empty list would give 0 to -1, an
    // array without elements.
    Variant a = Variant::Array1D(varInteger, 0, static_cast<int>(items.size()) - 1);
    int i = 0;
    for (int32_t v : items) a.At({i++}) = Variant(v);
    return a;
}

Variant Grid(int rows, int cols) {
    // Both dimensions start at 1, so the rendering has to follow the array's own bounds. The cells
    // count up row by row: Grid(2, 3) holds 1 2 3 and then 4 5 6.
    Variant a = Variant::Array2D(varInteger, 1, rows, 1, cols);
    int n = 1;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) a.At({i, j}) = Variant(int32_t{n++});
    return a;
}

struct VariantCase {
    const char* label;
    Variant value;
    bool includeType;
    std::string expected;
};

TEST(VariantToStr, RendersEachKindAsTheLogShowsIt) {
    const TDateTime when = EncodeDateTime(2026, 12, 15, 14, 24, 57, 7);
    // Rows worth knowing: an error code prints as unsigned hex, so a negative one keeps its eight
    // digits. Rows of a two-dimensional array are preceded by a carriage return, an empty
    // dimension collapses the whole array to "[]", and three dimensions give only their number.
    // Milliseconds are padded to three digits, but a date held by reference shows none.
    const VariantCase cases[] = {
        {"empty", Variant(), false, "#EMPTY"},
        {"null", Variant::Null(), false, "#NULL"},
        {"empty with type", Variant(), true, "#EMPTY{Default}"},
        {"null with type", Variant::Null(), true, "#NULL{Null}"},
        {"integer with type", Variant::Integer(42), true, "42{Integer}"},
        {"text", Variant("pump"), false, "pump"},
        {"unicode text names its code", Variant("pump"), true, "pump{258}"},
        {"8-bit text", Variant::String("x"), true, "x{string}"},
        {"boolean", Variant(true), true, "True{Boolean}"},
        {"double", Variant(2.5), false, "2.5"},
        {"date with milliseconds", Variant(when), false, "12/15/2026 2:24:57 PM.007"},
        {"error code, negative as 32 bits", Variant::Error(static_cast<int32_t>(0x80020004u)), false,
         "Error($80020004)"},
        {"error code, upper-case hex", Variant::Error(255), true, "Error($FF){Error}"},
        {"by reference", Variant::ByRef(Variant::Integer(7)), true, "7{Integer (Reference)}"},
        {"by-reference date takes the plain conversion", Variant::ByRef(Variant(EncodeDate(2026, 1, 2))),
         false, "1/2/2026"},
        {"array", IntArray({1, 2, 3}), false, "[1,2,3]"},
        {"array with type", IntArray({1, 2, 3}), true, "[1,2,3]{Array of Integer}"},
        {"empty array", Variant::Array1D(varInteger, 0, -1), false, "[]"},
        {"array of unassigned items", Variant::Array1D(varVariant, 1, 2), false, "[#EMPTY,#EMPTY]"},
        {"two dimensions", Grid(2, 2), false, "[\r[1,2]\r[3,4]]"},
        {"two dimensions, one empty", Variant::Array2D(varInteger, 0, 1, 0, -1), false, "[]"},
        {"three dimensions", Variant::ArrayND(varInteger, {{0, 1}, {0, 1}, {0, 1}}), false, "[Array Dim=3]"},
    };
    for (const VariantCase& c : cases) EXPECT_EQ(VariantToStr(c.value, c.includeType), c.expected) << c.label;
}

// The field order is en-US whatever the process uses; separators and AM/PM texts are the process's.
TEST(VariantToStr, DateUsesProcessSeparatorsInEnUsOrder) {
    const TFormatSettings saved = FormatSettings();
    TFormatSettings fs = saved;
    fs.DateSeparator = '.';
    fs.TimeSeparator = '-';
    fs.TimePMString = "nachm.";
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.LongTimeFormat = "HH:mm:ss";
    SetFormatSettings(fs);
    // 4 March at 13:05:06 becomes "3.4.2026 1-05-06 nachm..789": month first and a 12-hour clock,
    // although the patterns set above say otherwise. One of the two dots ends the PM text and the
    // other introduces the milliseconds.
    const std::string text = VariantToStr(Variant(EncodeDateTime(2026, 3, 4, 13, 5, 6, 789)));
    SetFormatSettings(saved);
    EXPECT_EQ(text, "3.4.2026 1-05-06 nachm..789");
}

TEST(VarArrayToStr, DelimitersAndNonArrays) {
    // The first delimiter goes between items, the second in front of every row, the first row
    // included.
    EXPECT_EQ(VarArrayToStr(Grid(2, 3), ';', '|'), "[|[1;2;3]|[4;5;6]]");
    EXPECT_EQ(VarArrayToStr(Grid(1, 2)), "[,[1,2]]");  // both delimiters default to the list separator
    EXPECT_EQ(VarArrayToStr(IntArray({7}), ';'), "[7]");
    EXPECT_EQ(VarArrayToStr(Variant::Integer(42)), "42");  // no brackets
    // An unassigned variant gives empty text here, whereas VariantToStr writes "#EMPTY".
    EXPECT_EQ(VarArrayToStr(Variant()), "");
    // A list separator of the process does not matter.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings fs = saved;
    fs.ListSeparator = ';';
    SetFormatSettings(fs);
    const std::string text = VariantToStr(IntArray({1, 2}));
    SetFormatSettings(saved);
    EXPECT_EQ(text, "[1,2]");
}

TEST(VarTypeToString, NamesBaseTypesAndFlags) {
    // 0x2000 adds "Array of" in front and 0x4000 adds "(Reference)" behind; 0x6003 carries both.
    // Base type 0x0100 is "string" by itself but "OleStr" with either flag. A code without a name
    // prints as a decimal number, so 0x0102 gives 258.
    const struct {
        uint16_t type;
        const char* name;
    } cases[] = {
        {0x0000, "Default"},
        {0x0003, "Integer"},
        {0x0014, "Int64"},
        {0x0015, "21"},  // no name of its own
        {0x2003, "Array of Integer"},
        {0x6003, "Array of Integer (Reference)"},
        {0x4005, "Double (Reference)"},
        {0x0102, "258"},
        {0x2100, "Array of OleStr"},
        {0x4100, "OleStr (Reference)"},
        {0x0100, "string"},
        {0x0FFF, "4095"},
    };
    for (const auto& c : cases) EXPECT_EQ(VarTypeToString(c.type), c.name) << std::hex << c.type;
}

TEST(VarTypeToPsVarDataType, IndexesTheNameTable) {
    // The flags are dropped before the lookup, so 0x2005 gives 5. Codes up to 20 index themselves,
    // 0x100 shares entry 8, and a code without an entry falls to 21, the "Unsupported" name.
    const struct {
        uint16_t type;
        int index;
    } cases[] = {{0, 0}, {3, 3}, {20, 20}, {21, 21}, {0x100, 8}, {0x102, 21}, {0x2005, 5}, {0x6100, 8}};
    for (const auto& c : cases) EXPECT_EQ(VarTypeToPsVarDataType(c.type), c.index) << std::hex << c.type;
    // Must be an ASSERT: with a shorter table the reads of entries 14 and 21 below would run past
    // its end.
    ASSERT_EQ(SPsVarDataTypes.size(), 22u);
    EXPECT_STREQ(SPsVarDataTypes[14], "Decimal");
    EXPECT_STREQ(SPsVarDataTypes[21], "Unsupported");
}

}  // namespace

/*
 * Tests the Variant value type: the type code set on construction, conversion between kinds,
 * arrays with their own bounds per dimension, and copying and moving. Tables and direct checks
 * pair a value with its expected type, text or number. Two error classes divide the failures: a
 * value that cannot be converted raises EConvertError, while a wrong array index, bound or element
 * type raises EListError.
 */
#include "core/variant.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/exception.h"

namespace {

// The type is compared whole, flag bits included, which is why the by-reference row expects
// varInteger combined with varByRef.
struct KindCase {
    const char* name;
    Variant value;
    uint16_t type;
    const char* text;
};

TEST(VariantTest, KindsAndTheirText) {
    // A single is written at its own precision: 0.1f widened to double is about 0.10000000149, yet
    // its text is "0.1". Currency keeps four decimals, so -0.0001 is its smallest step below zero.
    const KindCase cases[] = {
        {"empty", Variant(), varEmpty, ""},
        {"null", Variant::Null(), varNull, ""},
        {"bool", Variant(true), varBoolean, "True"},
        {"false", Variant(false), varBoolean, "False"},
        {"int32", Variant(42), varInteger, "42"},
        {"int64", Variant(int64_t{-9000000000}), varInt64, "-9000000000"},
        {"uint32", Variant(uint32_t{4000000000u}), varLongWord, "4000000000"},
        {"uint64", Variant(uint64_t{18446744073709551615u}), varUInt64, "18446744073709551615"},
        {"double", Variant(2.5), varDouble, "2.5"},
        {"single", Variant::Single(0.1f), varSingle, "0.1"},
        {"smallint", Variant::Smallint(-300), varSmallint, "-300"},
        {"shortint", Variant::ShortInt(-5), varShortInt, "-5"},
        {"byte", Variant::Byte(200), varByte, "200"},
        {"word", Variant::Word(65535), varWord, "65535"},
        {"currency", Variant::Currency(12.5), varCurrency, "12.5"},
        {"currency4", Variant::Currency(-0.0001), varCurrency, "-0.0001"},
        {"currency0", Variant::Currency(7), varCurrency, "7"},
        {"date", Variant(EncodeDateTime(2026, 12, 15, 10, 24, 57, 0)), varDate, "12/15/2026 10:24:57 AM"},
        {"error", Variant::Error(-2147352572), varError, "-2147352572"},
        {"ustring", Variant("héllo"), varUString, "héllo"},
        {"string", Variant::String("abc"), varString, "abc"},
        {"olestr", Variant::OleStr("x y"), varOleStr, "x y"},
        {"byref", Variant::ByRef(Variant(7)), varInteger | varByRef, "7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.VarType(), c.type) << c.name;
        EXPECT_EQ(VarToStr(c.value), c.text) << c.name;
        EXPECT_FALSE(c.value.IsArray()) << c.name;
    }
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_TRUE(Variant::Null().IsNull());
}

TEST(VariantTest, Conversions) {
    EXPECT_EQ(Variant("12").AsInt64(), 12);
    EXPECT_EQ(Variant("2.5").AsDouble(), 2.5);
    EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).AsInt64(), 4);
    // Currency is held as a whole number of ten-thousandths: 1.23456 becomes 12345.6 and rounds to
    // 12346.
    EXPECT_EQ(Variant::Currency(1.23456).CurrencyScaled(), 12346);
    EXPECT_EQ(Variant::Currency(1.5).AsDouble(), 1.5);
    // Plain widening would give 0.10000000149..., so the conversion has to go by the single's
    // short decimal value.
    EXPECT_EQ(Variant::Single(0.1f).AsDouble(), 0.1);
    EXPECT_TRUE(Variant("TRUE").AsBool());
    EXPECT_FALSE(Variant("false").AsBool());
    EXPECT_TRUE(Variant(3).AsBool());
    EXPECT_EQ(Variant(true).AsInt64(), 1);
    // An empty variant converts to zero or an empty string, whereas Null raises when a number or
    // date is asked of it.
    EXPECT_EQ(Variant().AsInt64(), 0);
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant::Error(-5).AsInt64(), -5);
    EXPECT_EQ(Variant(EncodeDate(2026, 1, 2)).AsDouble(), EncodeDate(2026, 1, 2));
    // Date text is read month first, so this is January 2.
    EXPECT_EQ(Variant("1/2/2026").AsDateTime(), EncodeDate(2026, 1, 2));
    EXPECT_EQ(Variant::ByRef(Variant("9")).AsInt64(), 9);
    EXPECT_EQ(Variant(uint64_t{5}).AsUInt64(), 5u);
}

TEST(VariantTest, ImpossibleConversionsRaise) {
    EXPECT_THROW(Variant("abc").AsInt64(), EConvertError);
    EXPECT_THROW(Variant("abc").AsDouble(), EConvertError);
    EXPECT_THROW(Variant("maybe").AsBool(), EConvertError);
    EXPECT_THROW(Variant::Null().AsInt64(), EConvertError);
    EXPECT_THROW(Variant::Null().AsDateTime(), EConvertError);
    EXPECT_THROW(Variant(1e300).AsInt64(), EConvertError);
    // 2^64 - 1 lies above the signed maximum of 2^63 - 1 and must raise, not wrap to -1.
    EXPECT_THROW(Variant(uint64_t{18446744073709551615u}).AsInt64(), EConvertError);
    // 2^40 fits in 64 bits but not in the 32 that AsInteger returns.
    EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EConvertError);
    EXPECT_THROW(Variant(-1).AsUInt64(), EConvertError);
    EXPECT_THROW(Variant::Array1D(varInteger, 0, 1).AsString(), EConvertError);
    // The factory itself raises, since the scaled amount has to fit when the value is made.
    EXPECT_THROW(Variant::Currency(1e300), EConvertError);
}

TEST(VariantTest, OfTypeConvertsAndChecksRange) {
    EXPECT_EQ(Variant::OfType(varSmallint, Variant("123")).VarType(), varSmallint);
    EXPECT_EQ(Variant::OfType(varSmallint, Variant("123")).AsInt64(), 123);
    EXPECT_EQ(Variant::OfType(varUString, Variant(2.5)).AsString(), "2.5");
    EXPECT_EQ(Variant::OfType(varBoolean, Variant(0)).AsBool(), false);
    EXPECT_EQ(Variant::OfType(varDouble, Variant::Currency(1.25)), Variant(1.25));
    // 256 and -129 are the first values outside the ranges 0 to 255 and -128 to 127.
    EXPECT_THROW(Variant::OfType(varByte, Variant(256)), EConvertError);
    EXPECT_THROW(Variant::OfType(varShortInt, Variant(-129)), EConvertError);
    EXPECT_THROW(Variant::OfType(varDispatch, Variant(1)), EConvertError);
}

TEST(VariantArrayTest, OneDimension) {
    // Both bounds are inclusive, so this holds three elements. Dimensions are numbered from 1 as
    // well.
    Variant a = Variant::Array1D(varInteger, 1, 3);
    EXPECT_EQ(a.VarType(), varArray | varInteger);
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.DimCount(), 1);
    EXPECT_EQ(a.LowBound(1), 1);
    EXPECT_EQ(a.HighBound(1), 3);
    // New elements are empty variants, not zeros, even when the array's element type is integer.
    EXPECT_TRUE(a.At({2}).IsEmpty());
    // At returns a reference to the element, so assigning to it changes the array.
    for (int i = 1; i <= 3; ++i) a.At({i}) = Variant(i * 10);
    EXPECT_EQ(a.At({3}).AsInt64(), 30);

    // A high bound one below the low bound is valid and means no elements. A larger gap, such as 5
    // to 3, is refused.
    Variant empty = Variant::Array1D(varVariant, 0, -1);
    EXPECT_EQ(empty.HighBound(1), -1);
    EXPECT_THROW(empty.At({0}), EListError);
}

TEST(VariantArrayTest, TwoAndMoreDimensionsAreRowMajor) {
    Variant m = Variant::Array2D(varVariant, 0, 1, 5, 6);
    // Three of the four cells get different values and the last must stay empty, so two indexes
    // that landed on one cell would show.
    m.At({0, 5}) = Variant(1);
    m.At({0, 6}) = Variant("b");
    m.At({1, 5}) = Variant(3.5);
    EXPECT_EQ(m.DimCount(), 2);
    EXPECT_EQ(m.LowBound(2), 5);
    EXPECT_EQ(m.At({0, 6}).AsString(), "b");
    EXPECT_EQ(m.At({1, 5}).AsDouble(), 3.5);
    EXPECT_TRUE(m.At({1, 6}).IsEmpty());
    Variant cube = Variant::ArrayND(varDouble, {{0, 1}, {0, 1}, {0, 1}});
    EXPECT_EQ(cube.DimCount(), 3);
}

TEST(VariantArrayTest, IndexAndBoundErrorsRaiseNeverCorrupt) {
    Variant m = Variant::Array2D(varInteger, 0, 1, 0, 1);
    EXPECT_THROW(m.At({2, 0}), EListError);
    EXPECT_THROW(m.At({0, -1}), EListError);
    // The number of indexes has to match the number of dimensions, neither fewer nor more.
    EXPECT_THROW(m.At({0}), EListError);
    EXPECT_THROW(m.At({0, 0, 0}), EListError);
    EXPECT_THROW(m.LowBound(0), EListError);
    EXPECT_THROW(m.HighBound(3), EListError);
    EXPECT_THROW(Variant(1).LowBound(1), EListError);
    EXPECT_EQ(Variant(1).DimCount(), 0);
    EXPECT_THROW(Variant::Array1D(varInteger, 5, 3), EListError);
    EXPECT_THROW(Variant::ArrayND(varInteger, {}), EListError);
    // Each dimension is acceptable alone, but together they ask for about 1.1 * 10^12 elements, so
    // the product has to be checked too.
    EXPECT_THROW(Variant::ArrayND(varInteger, {{0, 1 << 20}, {0, 1 << 20}}), EListError);
    EXPECT_THROW(Variant::Array1D(0x0FFF, 0, 1), EListError);
}

TEST(VariantArrayTest, CopiesAreIndependent) {
    Variant a = Variant::Array1D(varVariant, 0, 1);
    a.At({0}) = Variant("first");
    Variant b = a;
    // Writing through the copy must leave the source alone, so copying an array duplicates its
    // elements.
    b.At({0}) = Variant("changed");
    EXPECT_EQ(a.At({0}).AsString(), "first");
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    Variant moved = std::move(b);
    EXPECT_EQ(moved, a);
    EXPECT_TRUE(b.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved-from variant is empty

    // The reference reports the array's type with varByRef added, and bounds and elements are
    // reached through it.
    Variant ref = Variant::ByRef(a);
    EXPECT_EQ(ref.VarType(), varArray | varVariant | varByRef);
    EXPECT_TRUE(ref.IsArray());
    EXPECT_EQ(ref.DimCount(), 1);
    EXPECT_EQ(ref.At({0}).AsString(), "first");
}

TEST(VariantTest, PointersDoNotTurnIntoBooleans) {
    // C++ converts any object pointer to bool implicitly, so without a guard a stray pointer would
    // quietly become a boolean variant.
    static_assert(!std::is_constructible_v<Variant, const int*>);
    static_assert(!std::is_constructible_v<Variant, void*>);
    static_assert(std::is_constructible_v<Variant, const char*>);
    // Narrow C++ types are widened by the constructors; the small kinds come from named factories
    // such as Smallint and Single.
    EXPECT_EQ(Variant(static_cast<int16_t>(3)).VarType(), varInteger);
    EXPECT_EQ(Variant(2.5f).VarType(), varDouble);
}

}  // namespace

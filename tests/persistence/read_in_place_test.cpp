// The reader stores fields of the common scalar types in place; properties behind functions go
// through their setters. Both must end with the same values and the same log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/reflection.h"
#include "persistence/object_reader.h"
#include "persistence_test_util.h"

// One field of every common scalar type.
class tInPlace : public TPersistent {
    K_CLASS(tInPlace, TPersistent)
  public:
    // The numeric fields start at 1 and not at 0, so a member that stored 0 can be told from one
    // that was never stored. The class below inherits these starting values, which gives both
    // objects of a comparison the same state before the read.
    int8_t Fi8 = 1;
    uint8_t Fu8 = 1;
    int16_t Fi16 = 1;
    uint16_t Fu16 = 1;
    int32_t Fi32 = 1;
    uint32_t Fu32 = 1;
    int64_t Fi64 = 1;
    uint64_t Fu64 = 1;
    bool Fflag = false;
    float Fsingle = 1;
    double Fdouble = 1;
    // A text that no row of the tests contains, so it stays recognisable when the reader leaves
    // the field alone.
    std::string Ftext = "keep";
    char Fletter = 'a';
    char16_t Fwide = u'a';
    TShade Fshade = shMid;
};

// The same values behind getter and setter functions.
class tThroughFunctions : public tInPlace {
    K_CLASS(tThroughFunctions, tInPlace)
  public:
    // Getters and setters work on the inherited fields and add no state or checks. That lets
    // SameValues compare both kinds of object through a tInPlace reference, whichever way a value
    // arrived.
    int8_t GetI8() const { return Fi8; }
    void SetI8(int8_t v) { Fi8 = v; }
    uint8_t GetU8() const { return Fu8; }
    void SetU8(uint8_t v) { Fu8 = v; }
    int16_t GetI16() const { return Fi16; }
    void SetI16(int16_t v) { Fi16 = v; }
    uint16_t GetU16() const { return Fu16; }
    void SetU16(uint16_t v) { Fu16 = v; }
    int32_t GetI32() const { return Fi32; }
    void SetI32(int32_t v) { Fi32 = v; }
    uint32_t GetU32() const { return Fu32; }
    void SetU32(uint32_t v) { Fu32 = v; }
    int64_t GetI64() const { return Fi64; }
    void SetI64(int64_t v) { Fi64 = v; }
    uint64_t GetU64() const { return Fu64; }
    void SetU64(uint64_t v) { Fu64 = v; }
    bool GetFlag() const { return Fflag; }
    void SetFlag(bool v) { Fflag = v; }
    float GetSingle() const { return Fsingle; }
    void SetSingle(float v) { Fsingle = v; }
    double GetDouble() const { return Fdouble; }
    void SetDouble(double v) { Fdouble = v; }
    std::string GetText() const { return Ftext; }
    void SetText(std::string v) { Ftext = std::move(v); }
    char GetLetter() const { return Fletter; }
    void SetLetter(char v) { Fletter = v; }
    char16_t GetWide() const { return Fwide; }
    void SetWide(char16_t v) { Fwide = v; }
    TShade GetShade() const { return Fshade; }
    void SetShade(TShade v) { Fshade = v; }
};

K_REFLECT(tInPlace) {
    // The order of these calls is the declared order that the first row of
    // MembersInAnyOrderAndFormEndAsThroughFunctions follows. Moving a line here means moving the
    // member in that row too.
    published("i8", &tInPlace::Fi8);
    published("u8", &tInPlace::Fu8);
    published("i16", &tInPlace::Fi16);
    published("u16", &tInPlace::Fu16);
    published("i32", &tInPlace::Fi32);
    published("u32", &tInPlace::Fu32);
    published("i64", &tInPlace::Fi64);
    published("u64", &tInPlace::Fu64);
    published("flag", &tInPlace::Fflag);
    published("single", &tInPlace::Fsingle);
    published("double", &tInPlace::Fdouble);
    published("text", &tInPlace::Ftext);
    published("letter", &tInPlace::Fletter);
    published("wide", &tInPlace::Fwide);
    published("shade", &tInPlace::Fshade);
}

// Declared again here, the functions hide the fields of the same names.
K_REFLECT(tThroughFunctions) {
    // Each name must match one of tInPlace exactly. The probe test looks every name up in this
    // class and expects no field address; a name left out here would not be hidden and could lead
    // to the inherited field.
    published("i8", &tThroughFunctions::GetI8, &tThroughFunctions::SetI8);
    published("u8", &tThroughFunctions::GetU8, &tThroughFunctions::SetU8);
    published("i16", &tThroughFunctions::GetI16, &tThroughFunctions::SetI16);
    published("u16", &tThroughFunctions::GetU16, &tThroughFunctions::SetU16);
    published("i32", &tThroughFunctions::GetI32, &tThroughFunctions::SetI32);
    published("u32", &tThroughFunctions::GetU32, &tThroughFunctions::SetU32);
    published("i64", &tThroughFunctions::GetI64, &tThroughFunctions::SetI64);
    published("u64", &tThroughFunctions::GetU64, &tThroughFunctions::SetU64);
    published("flag", &tThroughFunctions::GetFlag, &tThroughFunctions::SetFlag);
    published("single", &tThroughFunctions::GetSingle, &tThroughFunctions::SetSingle);
    published("double", &tThroughFunctions::GetDouble, &tThroughFunctions::SetDouble);
    published("text", &tThroughFunctions::GetText, &tThroughFunctions::SetText);
    published("letter", &tThroughFunctions::GetLetter, &tThroughFunctions::SetLetter);
    published("wide", &tThroughFunctions::GetWide, &tThroughFunctions::SetWide);
    published("shade", &tThroughFunctions::GetShade, &tThroughFunctions::SetShade);
}

namespace {

// Compares field by field. NaN is unequal to itself, so two NaNs are accepted explicitly; the row
// with null for single and double depends on that. Other floats use ==, by which 0.0 and -0.0 are
// equal.
bool SameValues(const tInPlace& a, const tInPlace& b) {
    const bool floats = (std::isnan(a.Fsingle) && std::isnan(b.Fsingle)) || a.Fsingle == b.Fsingle;
    const bool doubles = (std::isnan(a.Fdouble) && std::isnan(b.Fdouble)) || a.Fdouble == b.Fdouble;
    return a.Fi8 == b.Fi8 && a.Fu8 == b.Fu8 && a.Fi16 == b.Fi16 && a.Fu16 == b.Fu16 && a.Fi32 == b.Fi32 &&
           a.Fu32 == b.Fu32 && a.Fi64 == b.Fi64 && a.Fu64 == b.Fu64 && a.Fflag == b.Fflag && floats &&
           doubles && a.Ftext == b.Ftext && a.Fletter == b.Fletter && a.Fwide == b.Fwide &&
           a.Fshade == b.Fshade;
}

// Every test gets its own fixture object, so the guard saves the class-wide settings before SetUp
// and puts them back after the test body.
class ReadInPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterClasses<tInPlace, tThroughFunctions>(); }
    // Reads the members into an object with fields and into one behind functions: both must end
    // with the same values and the same log, which is returned.
    static std::vector<std::string> ReadBothWays(const std::string& members) {
        // The same text, with tInPlace as its type name, goes into both objects, also into the one
        // of the derived class. The members must not be empty, as a comma already stands before
        // them.
        const std::string text = std::string(R"({"$type":"tInPlace",)") + members + "}";
        // Both objects are new for each call, so nothing from an earlier row can hide a member
        // that was not stored.
        tInPlace fields;
        tThroughFunctions functions;
        const std::vector<std::string> fieldLog = ReadJson(text, &fields);
        const std::vector<std::string> functionLog = ReadJson(text, &functions);
        EXPECT_TRUE(SameValues(fields, functions));
        EXPECT_EQ(fieldLog, functionLog);
        // The checks above do not stop the test, so after a mismatch this is still the log of the
        // object with fields.
        return fieldLog;
    }
    TClassWideGuard guard;
};

TEST_F(ReadInPlaceTest, FieldsEndAsPropertiesBehindFunctionsDo) {
    // The fields really are reached in place on one side and through functions on the other.
    tInPlace fieldProbe;
    // Without this probe the comparison could pass while both objects were filled the same way,
    // and would then prove nothing about the stores in place.
    tThroughFunctions functionProbe;
    for (const TPropInfo* p : tInPlace::StaticClass()->Properties()) {
        EXPECT_NE(p->FieldAddress(&fieldProbe), nullptr) << p->Name;
        EXPECT_EQ(tThroughFunctions::StaticClass()->FindProperty(p->Name)->FieldAddress(&functionProbe),
                  nullptr)
            << p->Name;
    }
    // Many rows sit on a limit: 255 fits u8 and gives no line, 256 gives SET FAIL. That prefix
    // goes with values the type cannot hold, plain FAIL with forms it does not take, such as 2.5
    // for i32. 9007199254740993 is 2^53 + 1, which a double cannot represent, so a detour through
    // double would lose the last digit. Members after a refused one must still end the same both
    // ways.
    const struct {
        const char* members;
        const char* log;  // the start of the one log line expected, "" for none
    } cases[] = {
        {R"("i8":-128,"u8":255,"i16":-32768,"u16":65535,"i32":-2147483648,"u32":4294967295)", ""},
        {R"("i64":-9223372036854775808,"u64":18446744073709551615)", ""},
        {R"("i64":"9007199254740993","u64":"1e19")", ""},
        {R"("flag":true,"single":0.1,"double":-2.5e-300,"text":"t\u00e9\"x\"","letter":"z","wide":"\u00e9")",
         ""},
        {R"("shade":2,"single":null,"double":null)", ""},
        {R"("u8":256,"i32":5)", "SET FAIL u8"},
        {R"("i8":-129)", "SET FAIL i8"},
        {R"("u16":-1)", "SET FAIL u16"},
        {R"("u32":4294967296)", "SET FAIL u32"},
        {R"("u64":-1)", "SET FAIL u64"},
        {R"("i64":9223372036854775808)", "SET FAIL i64"},
        {R"("shade":3,"i32":5)", "SET FAIL shade"},
        {R"("letter":"\u0100")", "SET FAIL letter"},
        {R"("i32":2.5,"text":"next")", "FAIL i32"},
        {R"("i32":"abc")", "FAIL i32"},
        {R"("text":"bad\x","i32":7)", "FAIL text"},
        {R"("text":5)", ""},
        {R"("text":null,"i32":null,"flag":null)", ""},
        {R"("flag":1)", "FAIL flag"},
        {R"("double":"x")", "FAIL double"},
        {R"("WEIGHT":1,"I32":9,"Text":"case","u8":3,"I8":4)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const std::vector<std::string> fieldLog = ReadBothWays(c.members);
        if (*c.log) {
            // Stops here if the count is off, because the next check reads element 0.
            ASSERT_EQ(fieldLog.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the rest of the line is left open.
            EXPECT_EQ(fieldLog[0].rfind(c.log, 0), 0u) << fieldLog[0];
        } else {
            // The message is built only on failure, when the log has a first line to show.
            EXPECT_TRUE(fieldLog.empty()) << fieldLog.front();
        }
    }
}

// Members the plan takes straight (the next one in declared order, its name as declared) and
// those it has to look up end the same; so do the value forms the quick stores take and the forms
// they leave to the general way, next to each other.
TEST_F(ReadInPlaceTest, MembersInAnyOrderAndFormEndAsThroughFunctions) {
    // The rows run through declared order, reverse order, repeated and nearly equal names, escaped
    // names, numbers out of range and a mixed order. In the fourth row the escapes spell i32. In
    // the fifth, 1e39 exceeds the largest float and the i64 value is one below its minimum. Rows
    // 2, 3 and 5, counted from 0, are read again by index below, so a new row belongs at the end.
    const char* const cases[] = {
        R"("i8":1,"u8":2,"i16":3,"u16":4,"i32":5,"u32":6,"i64":7,"u64":8,"flag":true,"single":9,"double":10,)"
        R"("text":"t","letter":"l","wide":"w","shade":0)",
        R"("shade":2,"wide":"v","letter":"m","text":"u","double":-0,"single":-0,"flag":false,"u64":0,)"
        R"("i64":-0,"u32":0,"i32":-0,"u16":0,"i16":0,"u8":0,"i8":0)",
        R"("i32":1,"i32":2,"I32":3,"i3":4,"i322":5,"i32":6)",
        R"("i\u0033\u0032":5,"te\"xt":"q","text":"a\nb")",
        R"("double":12345678901234567890,"single":1e39,"i64":-9223372036854775809,"i32":1e2)",
        R"("double":1,"single":2,"flag":false,"text":"","i32":2147483647,"u8":255,"i8":-128)",
    };
    for (const char* members : cases) {
        SCOPED_TRACE(members);
        // The returned log is dropped: no particular lines are expected here, only that both ways
        // agree, which the call checks itself.
        ReadBothWays(members);
    }
    // The values themselves, for the forms the quick stores take.
    tInPlace k;
    // One object takes all three reads, so each check must concern a member that the row just read
    // contains.
    ReadJson(std::string(R"({"$type":"tInPlace",)") + cases[2] + "}", &k);
    // The name i32 comes three times, with 1, 2 and 6, and the last one wins.
    EXPECT_EQ(k.Fi32, 6);
    ReadJson(std::string(R"({"$type":"tInPlace",)") + cases[3] + "}", &k);
    // The raw literal holds a backslash and an n; the reader turns them into one newline
    // character.
    EXPECT_EQ(k.Ftext, "a\nb");
    ReadJson(std::string(R"({"$type":"tInPlace",)") + cases[5] + "}", &k);
    EXPECT_EQ(k.Fdouble, 1.0);
    EXPECT_EQ(k.Fsingle, 2.0f);
    EXPECT_EQ(k.Fi32, 2147483647);
    EXPECT_EQ(k.Fi8, -128);
}

}  // namespace

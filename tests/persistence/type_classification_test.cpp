/*
 * Checks the decisions that steer reading and writing: how colours turn into text, which shape a
 * class has, which classes may be created by name, and how item class names and enumeration names
 * are found. Most checks are tables of inputs with their expected answers and need only class
 * descriptions, not filled objects. Shapes depend on a replaceable table of class tests held for
 * the whole process, so a test that swaps it has to put the usual one back.
 */
#include <gtest/gtest.h>

#include "core/controls.h"
#include "persistence/persistence.h"
#include "persistence_test_util.h"

namespace {

class TypeClassificationTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterPersistenceModels(); }
    TClassWideGuard guard;
};

TEST_F(TypeClassificationTest, ColoursToTextAndBack) {
    // Red sits in the low byte: 153, 102 and 51 are hex 99, 66 and 33, so the value is 0x336699
    // while the text reads #996633.
    const TColor c = 153 | (102 << 8) | (51 << 16);
    EXPECT_EQ(ColorToHTMLEx(c), "#996633");
    EXPECT_EQ(HTMLToColorEx("#996633"), c);
    // Lower-case digits are accepted on input; the output below uses capitals.
    EXPECT_EQ(HTMLToColorEx("#ff0000"), TColor(0x0000FF));
    EXPECT_EQ(ColorToHTMLEx(0x0000FF), "#FF0000");
    EXPECT_EQ(GetColorRed(c), 153);
    EXPECT_EQ(GetColorGreen(c), 102);
    EXPECT_EQ(GetColorBlue(c), 51);
    // A system colour is resolved before its components are taken.
    EXPECT_EQ(ColorToHTMLEx(clBtnFace), ColorToHTMLEx(ColorToRGB(clBtnFace)));
    // Only a # followed by exactly six hex digits passes; five, seven, a leading space or a colour
    // name are refused.
    for (const char* bad : {"", "#", "FF0000", "#FF000", "#FF00000", "#GG0000", " #FF0000", "red"}) {
        // The preset 7 shows that a failed try leaves the output argument alone.
        TColor out = 7;
        EXPECT_FALSE(TryHTMLToColorEx(bad, out)) << bad;
        EXPECT_EQ(out, 7);
        EXPECT_THROW(HTMLToColorEx(bad), EConvertError) << bad;
    }
}

TEST_F(TypeClassificationTest, ClassTestsWalkTheClassChainByName) {
    struct Case {
        TClass* cls;
        KValueShape shape;
    };
    const Case cases[] = {
        {KStringList::StaticClass(), KValueShape::StringList},
        {KIntegerList::StaticClass(), KValueShape::IntegerList},
        {KDoubleList::StaticClass(), KValueShape::DoubleList},
        {KObjectList<tApple>::StaticClass(), KValueShape::ObjectList},
        {KObjectDictionary<tApple>::StaticClass(), KValueShape::Dictionary},
        {TList::StaticClass(), KValueShape::PointerList},
        {tItems::StaticClass(), KValueShape::Collection},
        {TBitmap::StaticClass(), KValueShape::Bitmap},
        {TStringList::StaticClass(), KValueShape::Strings},
        {tApple::StaticClass(), KValueShape::Object},
    };
    for (const Case& c : cases) EXPECT_EQ(KPersistence::ShapeOf(c.cls), c.shape) << c.cls->ClassName();

    EXPECT_TRUE(KPersistence::IsGenericList(KIntegerList::StaticClass(), "Integer"));
    EXPECT_FALSE(KPersistence::IsGenericList(KStringList::StaticClass(), "Integer"));
    EXPECT_TRUE(KPersistence::IsGenericList(KStringList::StaticClass(), ""));
    EXPECT_TRUE(KPersistence::IsComponent(tForm::StaticClass()));  // two levels below TComponent
    EXPECT_TRUE(KPersistence::IsControl(TControl::StaticClass()));
    EXPECT_FALSE(KPersistence::IsComponent(nullptr));
    EXPECT_TRUE(KPersistence::IsColor("TColor"));
    // The type name is compared with regard to letter case.
    EXPECT_FALSE(KPersistence::IsColor("tcolor"));
    EXPECT_TRUE(KPersistence::IsDateTime("TDateTime"));
}

TEST_F(TypeClassificationTest, ARedefinedTableChangesTheShapes) {
    // Overrides a single test and inherits the others, so TList loses its list shape and falls
    // through to Object.
    struct tNoLists : KPersistenceClassOps {
        bool IsList(const TClass*) const override { return false; }
    };
    KPersistence::SetClassOps(std::make_unique<tNoLists>());
    EXPECT_EQ(KPersistence::ShapeOf(TList::StaticClass()), KValueShape::Object);
    // Passing nullptr brings the usual table back, as the next check shows; without it later shape
    // tests would see no pointer lists.
    KPersistence::SetClassOps(nullptr);
    EXPECT_EQ(KPersistence::ShapeOf(TList::StaticClass()), KValueShape::PointerList);
}

TEST_F(TypeClassificationTest, CreateObjectChecksNameAncestryAndKind) {
    // The returned owner is a temporary that lives until the end of the statement, so the object
    // has to be examined within it.
    EXPECT_NE(dynamic_cast<tApple*>(KPersistence::CreateObject("tApple", TPersistent::StaticClass()).get()),
              nullptr);
    // A null base switches the ancestry check off.
    EXPECT_NE(dynamic_cast<TComponent*>(KPersistence::CreateObject("TComponent", nullptr).get()), nullptr);
    struct Case {
        const char* name;
        TClass* base;
        const char* message;
    };
    // TList has to be registered, or its row would end in "not found" before reaching the "not
    // supported" refusal.
    RegisterClass(TList::StaticClass());
    const Case cases[] = {
        {"tUnknown", nullptr, "Type \"tUnknown\" not found"},
        {"tApple", tMango::StaticClass(), "Type \"tApple\" does not inherit from tMango"},
        {"TList", nullptr, "Type \"TList\" not supported"},
    };
    for (const Case& c : cases) {
        try {
            KPersistence::CreateObject(c.name, c.base);
            ADD_FAILURE() << c.name;
        } catch (const EKReaderException& e) {
            // The exception type is the same for all three refusals, so only the message tells
            // which check stopped the creation.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(TypeClassificationTest, QrCleanClassTakesTheItemClassName) {
    EXPECT_EQ(qrCleanClass("TObjectList<uTests.tApple>"), "tApple");
    EXPECT_EQ(qrCleanClass("TObjectList<a.b.tItem>"), "tItem");
    EXPECT_EQ(qrCleanClass("TList<tPlain>"), "tPlain");
    EXPECT_EQ(qrCleanClass(KObjectList<tApple>::StaticClass()->ClassName()), "tApple");
    // With two type arguments the last one counts, and then whatever follows its last dot:
    // "System.string,u.tApple" gives "u.tApple", then "tApple".
    EXPECT_EQ(qrCleanClass("TObjectDictionary<System.string,tApple>"), "tApple");
    EXPECT_EQ(qrCleanClass("TObjectDictionary<System.string,u.tApple>"), "tApple");
}

TEST_F(TypeClassificationTest, EnumValuesOfASetOrAnEnumeration) {
    TStringList names;
    KPersistence::GetEnumValues(names, tKinds::StaticClass()->FindProperty("shades"));
    // The second call adds to the list instead of clearing it, so the set and the enumeration
    // together give six names.
    KPersistence::GetEnumValues(names, tKinds::StaticClass()->FindProperty("shade"));
    EXPECT_EQ(names.CommaText(), "shLight,shMid,shDark,shLight,shMid,shDark");
}

}  // namespace

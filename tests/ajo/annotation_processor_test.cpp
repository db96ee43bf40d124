/*
 * Checks the annotation processor from key syntax to keyed lists. parse takes ownership of a
 * document, handles nested objects before the ones that hold them, applies converters and orders,
 * then strips the annotations and records them in a TAJInfo that the tAJO keeps. parse and
 * ArraytoList throw on refused input, while joInfo reports the failure and returns null.
 * Converters are found by name in the process-wide ajcList, which does not own them, so a test
 * must keep its converter alive while it is in use.
 */
#include "ajo/annotation_processor.h"

#include <gtest/gtest.h>

#include <string>

#include "ajo_test_support.h"

namespace {

using ajo_test::Doc;
using ajo_test::PropsLine;

// One document with its expected outcome. The label is only printed on failure, and noinfo is
// passed to parse as it stands.
struct ParseCase {
    const char* label;
    const char* json;
    bool noinfo;
    const char* result;  // the document after parse, compact
    const char* props;   // the recorded annotations, in recording order
};

TEST(AjoParse, StripsRecordsAndReordersAnnotations) {
    // An order is a position in the member list after the field has been taken out, with the
    // annotations still in it. For {"A":1,"B":2,"$A-order":2} the list without A is [B, $A-order];
    // position 2 is its end, and stripping leaves B, A. The expected annotations form one flat
    // list over all objects, where a repeated key takes the new value but keeps its first place:
    // "$x-hl" goes from 1 to 3 and still stands before "$y-hl".
    const ParseCase cases[] = {
        {"hl is recorded and stripped", R"({"F":1,"$F-hl":2})", false, R"({"F":1})", "$F-hl=2"},
        {"order moves the field", R"({"A":1,"B":2,"$B-order":0})", false, R"({"B":2,"A":1})", "$B-order=0"},
        {"order to the end", R"({"A":1,"B":2,"$A-order":2})", false, R"({"B":2,"A":1})", "$A-order=2"},
        {"order of a missing field", R"({"A":1,"$Z-order":0})", false, R"({"A":1})", "$Z-order=0"},
        {"unregistered converter", R"({"A":1,"$A-dtype":"nosuch"})", false, R"({"A":1})", "$A-dtype=nosuch"},
        // The list without B is [$A-hl, A, $B-order]; B goes to position 1 of it.
        {"annotations count for the position", R"({"$A-hl":1,"A":1,"B":2,"$B-order":1})", false,
         R"({"B":2,"A":1})", "$A-hl=1;$B-order=1"},
        {"each order once, in member order", R"({"A":1,"B":2,"C":3,"$C-order":0,"$A-order":2})", false,
         R"({"C":3,"B":2,"A":1})", "$C-order=0;$A-order=2"},
        {"property name inside the field name", R"({"x":1,"orderNo":5,"$orderNo-order":0})", false,
         R"({"orderNo":5,"x":1})", "$orderNo-order=0"},
        {"value texts", R"({"a":1,"$a-b":true,"$a-n":null,"$a-f":2.5,"$a-s":"t x","$a-i":-7})", false,
         R"({"a":1})", "$a-b=true;$a-n=null;$a-f=2.5;$a-s=t x;$a-i=-7"},
        {"quotes leave the field name", R"({"a":1,"$\"a\"-hl":1})", false, R"({"a":1})", "$a-hl=1"},
        {"a key after the first dash is the property", R"({"a":1,"$a-x-y":"v"})", false, R"({"a":1})",
         "$a-x-y=v"},
        {"keys without $ or - are data", R"({"$type":"t","a-b":1,"x$-y":2})", false,
         R"({"$type":"t","a-b":1,"x$-y":2})", ""},
        // An annotation names a field of its object or a property the processor knows.
        {"a $ key of no field and no known property is data", R"({"$ref-id":"r7","a":1,"$a-hl":1})", false,
         R"({"$ref-id":"r7","a":1})", "$a-hl=1"},
        {"known properties without their field", R"({"$z-hl":1,"$z-order":0,"$z-dtype":"x"})", false, "{}",
         "$z-hl=1;$z-order=0;$z-dtype=x"},
        {"any property of a field the object has", R"({"Ref":1,"$ref-id":"x"})", false, R"({"Ref":1})",
         "$ref-id=x"},
        {"structured data under a $ key is processed and kept", R"({"$a-b":{"c":1,"$c-hl":1},"$d-e":[1]})",
         false, R"({"$a-b":{"c":1},"$d-e":[1]})", "$c-hl=1"},
        {"an annotation with a structured value is kept unused", R"({"a":1,"$a-note":{"x":1},"$a-hl":[2]})",
         false, R"({"a":1,"$a-note":{"x":1},"$a-hl":[2]})", ""},
        // Nested objects are processed before their parent, array elements in order.
        {"the last one processed wins", R"({"$x-hl":2,"list":[{"x":1,"$x-hl":1},{"x":2,"$x-hl":3}]})", false,
         R"({"list":[{"x":1},{"x":2}]})", "$x-hl=2"},
        {"array elements in order", R"({"list":[{"$x-hl":1},{"$x-hl":3}],"o":{"$y-hl":4}})", false,
         R"({"list":[{},{}],"o":{}})", "$x-hl=3;$y-hl=4"},
        {"noinfo skips only the root's own", R"({"A":1,"B":2,"$B-order":0,"$A-hl":1,"o":{"c":1,"$c-hl":1}})",
         true, R"({"B":2,"A":1,"o":{"c":1}})", "$c-hl=1"},
        {"noinfo does not apply to a root array", R"([{"a":1,"$a-hl":1}])", true, R"([{"a":1}])", "$a-hl=1"},
        // Elements that are not objects are left alone, at the root as deeper down.
        {"root array with other elements", R"([1,"x",null,[{"$a-hl":1}],{"a":1,"$a-hl":2}])", false,
         R"([1,"x",null,[{}],{"a":1}])", "$a-hl=2"},
        {"arrays of arrays at the root", R"([[{"a":1,"b":2,"$b-order":0}]])", false, R"([[{"b":2,"a":1}]])",
         "$b-order=0"},
        {"arrays of arrays in an object", R"({"m":[[{"$a-hl":1}],[[{"b":1,"$b-hl":3}]]]})", false,
         R"({"m":[[{}],[[{"b":1}]]]})", "$a-hl=1;$b-hl=3"},
        {"scalar root", "5", false, "5", ""},
        {"empty object", "{}", false, "{}", ""},
    };
    for (const auto& c : cases) {
        tAJO ajo;
        TAJInfo* info = ajo.parse(Doc(c.json), c.noinfo);
        ASSERT_NE(info, nullptr) << c.label;
        EXPECT_EQ(info->jv()->dump(), c.result) << c.label;
        EXPECT_EQ(PropsLine(*info), c.props) << c.label;
        // The info can be found again by the address of its document, so that address must not
        // change while the processor keeps the info.
        EXPECT_EQ(ajo.joInfo(info->jv()), info) << c.label;
    }
}

TEST(AjoParse, RepeatedKeysKeepTheirFirstPlaceWithTheLastValue) {
    // Small objects are searched member by member, larger ones by an index: both the same way.
    for (int members : {3, 40}) {
        // Builds {"k0":0,"k1":1,...} and then repeats "k1" twice at the end. The expected text has
        // the last value, {"x":[2]}, in the second place, where "k1" first appeared.
        std::string text = "{";
        std::string expected = "{";
        for (int i = 0; i < members; ++i) {
            const std::string member = "\"k" + std::to_string(i) + "\":" + std::to_string(i);
            text += (i ? "," : "") + member;
            expected += (i ? "," : "") + (i == 1 ? std::string("\"k1\":{\"x\":[2]}") : member);
        }
        text += R"(,"k1":"again","k1":{"x":[2]}})";
        expected += "}";
        tAJO ajo;
        TAJInfo* info = ajo.joInfo(text);
        ASSERT_NE(info, nullptr) << members;
        EXPECT_EQ(info->jv()->dump(), expected) << members;
        // Even positions are named by their number and odd ones all "1"; a last element repeats
        // "0" with the value -1. Both repeated names thus come from elements that are far apart in
        // the longer list.
        std::string list = "[";
        for (int i = 0; i < members; ++i)
            list += R"({"n":")" + std::to_string(i % 2 ? 1 : i) + R"(","v":)" + std::to_string(i) + "},";
        list += R"({"n":"0","v":-1}])";
        const TJV keyed = *ajo.ArraytoList(list, "n")->jv();
        EXPECT_EQ(keyed.begin().key(), "0") << members;
        EXPECT_EQ(keyed.begin().value(), TJV::parse(R"({"v":-1})")) << members;
        // The last odd position supplies the value kept under "1": 1 for 3 members and 39 for 40.
        const int lastOdd = members % 2 == 0 ? members - 1 : members - 2;
        EXPECT_EQ(keyed["1"], TJV::parse(R"({"v":)" + std::to_string(lastOdd) + "}")) << members;
        // One key for each even position and one for "1": 2 + 1 = 3 keys for 3 members, 20 + 1 =
        // 21 for 40. The repeated "0" adds none.
        EXPECT_EQ(keyed.size(), static_cast<std::size_t>((members + 1) / 2 + 1)) << members;
    }
}

TEST(AjoParse, HighlightAnnotationIsReadBack) {
    tAJO ajo;
    TAJInfo* info = ajo.joInfo(R"({"F":"v","$F-hl":2})");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->jv()->dump(), R"({"F":"v"})");
    EXPECT_EQ(info->Prop("F", "hl"), "2");
    EXPECT_EQ(info->getHL("F"), 2);
    EXPECT_TRUE(info->isHL("F"));
    // A field without a highlight annotation is simply not highlighted; asking for it is no error.
    EXPECT_FALSE(info->isHL("G"));
}

TEST(AjoParse, BadOrderLeavesParseNamingTheFieldAndReleasesTheDocument) {
    // The upper bound is the length of the list without the field. In the third case [A, $B-order]
    // has two entries, so 2 would still be accepted and 3 is refused. Messages name the nested
    // object as a JSON Pointer, where "/" in a key is written "~1" and "~" is written "~0"; for
    // the root no path is given.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"A":1,"B":2,"$B-order":"x"})", R"(Field "B" ("$B-order"): 'x' is not a valid integer value)"},
        {R"({"A":1,"B":2,"$B-order":1.5})", R"(Field "B" ("$B-order"): '1.5' is not a valid integer value)"},
        {R"({"A":1,"B":2,"$B-order":3})", R"(Field "B" ("$B-order"): List index out of bounds (3))"},
        {R"({"A":1,"B":2,"$B-order":-1})", R"(Field "B" ("$B-order"): List index out of bounds (-1))"},
        {R"({"l":[{"x":0},{"A":1,"$A-order":7}]})",
         R"(Field "A" ("$A-order" in the object at /l/1): List index out of bounds (7))"},
        {R"({"a/b":{"~":{"A":1,"$A-order":2}}})",
         R"(Field "A" ("$A-order" in the object at /a~1b/~0): List index out of bounds (2))"},
    };
    for (const auto& c : cases) {
        tAJO ajo;
        auto doc = Doc(c.json);
        // Taken before the document is moved away. After the refusal it serves only as a lookup
        // key and must not be dereferenced, because the document has been released.
        const TJV* root = doc.get();
        try {
            ajo.parse(std::move(doc));
            ADD_FAILURE() << c.json << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.json;
        }
        // A refusal keeps nothing.
        EXPECT_EQ(ajo.joInfo(root), nullptr) << c.json;
        // The text overload catches the same error that parse throws, so its callers have to test
        // for null.
        EXPECT_EQ(ajo.joInfo(c.json), nullptr) << c.json;  // reported, no info
        EXPECT_TRUE(ajo.infoList().empty()) << c.json;
    }
}

TEST(AjoParse, AnnotationsThatCannotBeUsedAreListed) {
    // A structured value cannot be recorded, so its member stays in the document and is listed. An
    // unknown converter or a missing field is listed too, but that annotation is recorded and
    // stripped. "$ref-id" with an object is not listed, because it names neither a field of the
    // object nor a known property and so counts as data.
    const struct {
        const char* json;
        const char* result;
        const char* unusable;  // "object key: reason", separated by ";"
    } cases[] = {
        {R"({"a":1,"$a-note":{"x":1},"$a-hl":[2]})", R"({"a":1,"$a-note":{"x":1},"$a-hl":[2]})",
         "/ $a-note: the value is an object;/ $a-hl: the value is an array"},
        {R"({"l":[{"a":1,"$a-dtype":"nosuch"}]})", R"({"l":[{"a":1}]})",
         R"(/l/0 $a-dtype: no converter is registered under "nosuch")"},
        {R"({"a":1,"$z-order":0})", R"({"a":1})", R"(/ $z-order: the object has no field "z")"},
        {R"({"a":1,"$a-hl":1,"$ref-id":{"x":1}})", R"({"a":1,"$ref-id":{"x":1}})", ""},
    };
    for (const auto& c : cases) {
        tAJO ajo;
        TAJInfo* info = ajo.parse(Doc(c.json));
        EXPECT_EQ(info->jv()->dump(), c.result) << c.json;
        std::string listed;
        // The root has an empty path, which is shown as "/" to keep the expected texts readable.
        for (const TAJUnusable& u : info->Unusable())
            listed += (listed.empty() ? "" : ";") + (u.object.empty() ? "/" : u.object) + " " + u.key + ": " +
                      u.reason;
        EXPECT_EQ(listed, c.unusable) << c.json;
    }
}

TEST(AjoParse, TextsThatAreNoDocumentGiveNoInfo) {
    tAJO ajo;
    // "[1e999]" is well-formed, but the number does not fit a double, so the parser refuses it as
    // well.
    for (const char* text : {"", "{", R"({"a":})", "[1,]", "nul", "[1e999]"})
        EXPECT_EQ(ajo.joInfo(text), nullptr) << text;
    // Nesting is bounded so that processing and printing stay within the stack.
    const int depth = tAJO::kMaxDepth;
    // The limit is inclusive: kMaxDepth nested arrays are accepted and can be printed, and one
    // level more is refused. The brackets are balanced in both texts, so depth is the only
    // difference.
    TAJInfo* deepest = ajo.joInfo(std::string(depth, '[') + std::string(depth, ']'));
    ASSERT_NE(deepest, nullptr);
    EXPECT_FALSE(deepest->jvString().empty());
    EXPECT_EQ(ajo.joInfo(std::string(depth + 1, '[') + std::string(depth + 1, ']')), nullptr);
    EXPECT_EQ(ajo.joInfo(std::string(100000, '{')), nullptr);
}

// ---- keys ---------------------------------------------------------------------------------------

TEST(AjoKeys, PropertyAndFieldNames) {
    // The key is split at the first dash after the "$", so "$a-b-c" is property "b-c" of field
    // "a". An empty property does not prove that a key has no field, as "$a-" shows; keys without
    // the "$" or without a dash give two empty texts.
    const struct {
        const char* key;
        const char* property;
        const char* field;
    } cases[] = {
        {"$price-hl", "hl", "price"},
        {"$orderNo-order", "order", "orderNo"},  // not "Noorder"
        {"$hlx-hl", "hl", "hlx"},
        {"$a-b-c", "b-c", "a"},
        {"$\"a\"-hl", "hl", "a"},
        {"$-hl", "hl", ""},
        {"$a-", "", "a"},
        {"price", "", ""},
        {"$price", "", ""},
        {"price-hl", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tAJO::isProp(c.key), c.property) << c.key;
        EXPECT_EQ(tAJO::propField(c.key), c.field) << c.key;
    }
}

// ---- converters ---------------------------------------------------------------------------------

class AjoConverters : public ::testing::Test {
  protected:
    // Each test starts with a fresh converter under "upper". Setname is what enters it into the
    // registry.
    void SetUp() override {
        upper_ = tAJC::Create<ajo_test::tUpperAJC>();
        upper_->Setname("upper");
    }
    // Owns the converter. The registry holds only a pointer and forgets it when the fixture
    // destroys the converter.
    std::unique_ptr<ajo_test::tUpperAJC> upper_;
};

TEST_F(AjoConverters, DtypeAppliesTheConverterRegisteredByName) {
    // Create and Setname together have run init exactly once.
    EXPECT_EQ(upper_->Inits, 1);
    EXPECT_EQ(upper_->Getname(), "upper");
    ASSERT_EQ(ajcList->Find("upper"), upper_.get());
    const struct {
        const char* json;
        const char* result;
    } cases[] = {
        {R"({"name":"ada","$name-dtype":"upper"})", R"({"name":"ADA"})"},
        // Field and member names compare without regard to letter case.
        {R"({"Name":"ada","$name-dtype":"upper"})", R"({"Name":"ADA"})"},
        {R"({"name":"ada","$NAME-dtype":"upper"})", R"({"name":"ADA"})"},
        // The first matching member only.
        {R"({"a":"x","b":"y","$B-dtype":"upper"})", R"({"a":"x","b":"Y"})"},
        // Converted where it is, nested too, before the annotations are stripped.
        {R"({"o":{"s":"q","$s-dtype":"upper"},"l":[{"s":"r","$s-dtype":"upper"}]})",
         R"({"o":{"s":"Q"},"l":[{"s":"R"}]})"},
        {R"({"s":"q","$s-dtype":"Upper"})", R"({"s":"q"})"},  // converter names are exact
    };
    // One processor serves all cases, so the infos of earlier cases are still held while later
    // ones are parsed.
    tAJO ajo;
    for (const auto& c : cases) {
        TAJInfo* info = ajo.joInfo(c.json);
        ASSERT_NE(info, nullptr) << c.json;
        EXPECT_EQ(info->jv()->dump(), c.result) << c.json;
    }
    EXPECT_EQ(ajo.GetAJC("upper"), upper_.get());
    EXPECT_EQ(ajo.GetAJC("lower"), nullptr);
}

TEST_F(AjoConverters, RegistryReplacesByNameAndForgetsDestroyedConverters) {
    auto second = tAJC::Create<ajo_test::tUpperAJC>();
    second->Setname("upper");
    // The newer converter takes over the name although upper_ is still alive. Once it is destroyed
    // the name is free: the registry does not fall back to upper_, which the null result for
    // "upper" below shows.
    EXPECT_EQ(ajcList->Find("upper"), second.get());
    second->Setname("other");  // registered under both names now
    EXPECT_EQ(ajcList->Find("other"), second.get());
    second.reset();
    EXPECT_EQ(ajcList->Find("upper"), nullptr);
    EXPECT_EQ(ajcList->Find("other"), nullptr);
    // The name is also a published property.
    ajo_test::tUpperAJC byProperty;
    // Setting the published property registers the converter just as Setname does. The object
    // lives on the stack, so its entry must go when the test ends.
    SetPropValue(&byProperty, "name", Variant("viaprop"));
    EXPECT_EQ(ajcList->Find("viaprop"), &byProperty);
}

TEST_F(AjoConverters, ConverterErrorsLeaveParseNamingTheField) {
    auto failing = tAJC::Create<ajo_test::tFailingAJC>();
    failing->Setname("fail");
    // This converter throws an int, which a handler for standard exceptions would miss. parse
    // still has to turn it into an EConvertError that names the field and the converter.
    auto throwsInt = tAJC::Create<ajo_test::tThrowingAJC>();
    throwsInt->Setname("int");
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"a":1,"$a-dtype":"fail"})", R"(Field "a" ("$a-dtype"): converter "fail": cannot convert)"},
        {R"({"o":{"A":1,"$a-dtype":"int"}})",
         R"(Field "A" ("$a-dtype" in the object at /o): converter "int" failed with an exception of unknown type)"},
    };
    tAJO ajo;
    for (const auto& c : cases) {
        try {
            ajo.parse(Doc(c.json));
            ADD_FAILURE() << c.json << ": no error";
        } catch (const EConvertError& e) {
            // The message spells the field as the document does and the annotation as its key
            // does: "A" next to "$a-dtype", which matched without regard to case.
            EXPECT_EQ(std::string(e.what()), c.message) << c.json;
        }
        EXPECT_EQ(ajo.joInfo(c.json), nullptr) << c.json;  // caught and reported
    }
    // Neither the throwing calls nor the reported ones left an info behind.
    EXPECT_TRUE(ajo.infoList().empty());
    // The base converter keeps the value.
    tAJC base;
    base.Setname("same");
    // The value is an array, which shows that a converter receives the value of the field whatever
    // its type.
    TAJInfo* info = ajo.joInfo(R"({"a":[1],"$a-dtype":"same"})");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->jv()->dump(), R"({"a":[1]})");
}

// ---- keyed lists --------------------------------------------------------------------------------

TEST(AjoArraytoList, KeysElementsByTheirNameMember) {
    tAJO ajo;
    // The name member is taken out of its element wherever it stands: first in P, last in Q.
    TAJInfo* info = ajo.ArraytoList(R"([{"name":"P","v":1},{"v":2,"name":"Q"}])", "name");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->jv()->dump(), R"({"P":{"v":1},"Q":{"v":2}})");
    // Each key is given highlight 1 and order 0, but the order is only recorded here. If it were
    // applied to the document, Q would have been moved in front of P.
    EXPECT_EQ(PropsLine(*info), "$P-hl=1;$P-order=0;$Q-hl=1;$Q-order=0");
    EXPECT_EQ(info->getHL("P"), 1);
    EXPECT_EQ(info->Prop("Q", "order"), "0");
    EXPECT_EQ(ajo.joInfo(info->jv()), info);
}

TEST(AjoArraytoList, SkipsElementsWithoutANameAndRefusesOtherTexts) {
    tAJO ajo;
    // 1 is no object and {"v":0} has no name, so both are skipped. The number 7 becomes the key
    // "7". The second P replaces the value of the first, and its annotations are still listed
    // once.
    TAJInfo* info =
        ajo.ArraytoList(R"([1,{"v":0},{"name":7,"v":1},{"name":"P","v":2},{"name":"P","v":3}])", "name");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->jv()->dump(), R"({"7":{"v":1},"P":{"v":3}})");
    EXPECT_EQ(PropsLine(*info), "$7-hl=1;$7-order=0;$P-hl=1;$P-order=0");
    // An empty array is valid input and gives an empty object.
    EXPECT_EQ(ajo.ArraytoList("[]", "name")->jv()->dump(), "{}");
    // An object at the root is refused with the processor's own error, while malformed text and
    // numbers out of range let the parser's exceptions through. Callers must be ready for both
    // kinds.
    EXPECT_THROW(ajo.ArraytoList(R"({"name":"P"})", "name"), EAJOError);
    EXPECT_THROW(ajo.ArraytoList("[", "name"), TJV::parse_error);
    EXPECT_THROW(ajo.ArraytoList("[1e999]", "name"), TJV::out_of_range);
}

// ---- the process-wide processor -----------------------------------------------------------------

TEST(AjoModule, StartUpMakesOneProcessorAndRegistry) {
    StartAnnotationProcessor();
    ASSERT_NE(PeekAJCList(), nullptr);
    tAJO* first = aJ.get();
    ASSERT_NE(first, nullptr);
    // Starting again must keep the existing processor, since replacing it would invalidate the
    // infos that callers got from it.
    StartAnnotationProcessor();
    EXPECT_EQ(aJ.get(), first);
    EXPECT_EQ(ajcList.get(), PeekAJCList());
    // The settings a processor has after start-up: automatic dates off, and the short format
    // selected.
    EXPECT_FALSE(aJ->FAutoDates);
    EXPECT_EQ(aJ->FfmtDates, dfShort);
}

}  // namespace

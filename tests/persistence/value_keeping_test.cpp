// The object writer and reader keep every value: lists of classes whose names hold the element-type
// words, value lists of every element type, dictionaries without class names, integers of every
// width read exactly, characters as their code units, NaN, text after the root value, text that is
// cut short, and class names that do not fit the object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keeping_models.h"
#include "persistence_test_util.h"

namespace {

static_assert(!KIsListValue<Variant>, "a variant list is refused where it is declared");
static_assert(!KIsListValue<tApple*>, "objects go into KObjectList");
static_assert(!KIsListValue<std::vector<int32_t>>);
static_assert(!KIsListValue<bool>, "a std::vector<bool> gives no element an address");
// The accepting side of the trait; without it, a trait that refused every type would pass the
// checks above.
static_assert(KIsListValue<int64_t> && KIsListValue<float> && KIsListValue<TShades> &&
              KIsListValue<char16_t>);

class ValueKeepingTest : public ::testing::Test {
  protected:
    // The texts below name model classes, and a class name that is not registered cannot be turned
    // into an object, so registration comes before each test body.
    void SetUp() override { RegisterKeepingModels(); }
    static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    TClassWideGuard guard;
};

// ---- generic lists are told apart by their exact element type ---------------------------------

TEST_F(ValueKeepingTest, ListsAreClassifiedByTheirExactElementType) {
    struct Case {
        TClass* cls;
        KValueShape shape;
    };
    // Names such as tStringNote and tDoubleRoom contain element-type words, yet their lists hold
    // objects. Only std::string, int32_t and double have shapes of their own; int64_t, float,
    // enumerations and TColor share ValueList, so a 64-bit list is not taken for an integer list.
    const Case cases[] = {
        {KObjectList<tStringNote>::StaticClass(), KValueShape::ObjectList},
        {KObjectList<tIntegerRange>::StaticClass(), KValueShape::ObjectList},
        {KObjectList<tDoubleRoom>::StaticClass(), KValueShape::ObjectList},
        {KObjectList<tSubstring>::StaticClass(), KValueShape::ObjectList},
        {KObjectDictionary<tStringNote>::StaticClass(), KValueShape::Dictionary},
        {KValueList<std::string>::StaticClass(), KValueShape::StringList},
        {KValueList<int32_t>::StaticClass(), KValueShape::IntegerList},
        {KValueList<double>::StaticClass(), KValueShape::DoubleList},
        {KValueList<int64_t>::StaticClass(), KValueShape::ValueList},
        {KValueList<uint64_t>::StaticClass(), KValueShape::ValueList},
        {KValueList<float>::StaticClass(), KValueShape::ValueList},
        {KValueList<TShade>::StaticClass(), KValueShape::ValueList},
        {KValueList<TColor>::StaticClass(), KValueShape::ValueList},
    };
    for (const Case& c : cases) EXPECT_EQ(KPersistence::ShapeOf(c.cls), c.shape) << c.cls->ClassName();
    // A search for the word in the class name would say yes here, because tStringNote contains it.
    EXPECT_FALSE(KPersistence::IsGenericList(KObjectList<tStringNote>::StaticClass(), "String"));
    EXPECT_FALSE(KPersistence::IsGenericList(KObjectList<tSubstring>::StaticClass(), "String"));
    EXPECT_TRUE(KPersistence::IsGenericList(KValueList<std::string>::StaticClass(), "string"));
    EXPECT_TRUE(KPersistence::IsGenericList(KObjectList<tSubstring>::StaticClass(), ""));
}

TEST_F(ValueKeepingTest, ObjectListsOfWordyClassesKeepTheirObjects) {
    // The whole round trip runs once for each class-name key, with new objects each time, so
    // nothing carries over from one turn to the next.
    for (const std::string key : {"$type", ""}) {
        KPersistence::ClassTypeVariable = key;
        tWordyLists w;
        w.Fnotes->Add(std::make_unique<tStringNote>())->Ftext = "note";
        // The list owns the new range; the plain pointer is good only as long as the list keeps
        // it.
        auto* range = w.Franges->Add(std::make_unique<tIntegerRange>());
        range->Flow = -3;
        range->Fhigh = 7;
        w.Frooms->Add(std::make_unique<tDoubleRoom>())->Fprice = 99.5;
        w.Fparts->Add(std::make_unique<tSubstring>())->Ftext = "part";
        w.Fbyname->Add("k", std::make_unique<tStringNote>())->Ftext = "by key";
        const std::string text = WriteJson(&w);
        EXPECT_NE(text.find(R"("notes":[{)"), std::string::npos) << text;
        // Members are written in name order, so high precedes low although low was set first.
        EXPECT_NE(text.find(R"("high":7,"low":-3)"), std::string::npos) << text;
        tWordyLists copy;
        EXPECT_TRUE(ReadJson(text, &copy).empty()) << text;
        // The count is asserted, not just expected, because element 0 is read straight after and
        // would not exist in an empty list.
        ASSERT_EQ(copy.Fnotes->Count(), 1) << key;
        EXPECT_EQ((*copy.Fnotes)[0]->Ftext, "note");
        ASSERT_EQ(copy.Franges->Count(), 1);
        EXPECT_EQ((*copy.Franges)[0]->Flow, -3);
        ASSERT_EQ(copy.Frooms->Count(), 1);
        EXPECT_EQ((*copy.Frooms)[0]->Fprice, 99.5);
        ASSERT_EQ(copy.Fparts->Count(), 1);
        EXPECT_EQ((*copy.Fparts)[0]->Ftext, "part");
        // The lookup is compared with null first, since the next line dereferences it.
        ASSERT_NE((*copy.Fbyname)["k"], nullptr) << key;
        EXPECT_EQ((*copy.Fbyname)["k"]->Ftext, "by key");
        EXPECT_EQ(WriteJson(&copy), text);
    }
}

TEST_F(ValueKeepingTest, ValueListsOfEveryElementTypeAreWrittenAndRead) {
    tEveryKind k;
    k.Fi64s->Add(std::numeric_limits<int64_t>::min());
    // A double cannot hold this maximum: 9223372036854775807 would round to 9223372036854775808.
    // The exact text can therefore only come from integer formatting, and the same goes for the
    // unsigned maximum below.
    k.Fi64s->Add(std::numeric_limits<int64_t>::max());
    k.Fu64s->Add(std::numeric_limits<uint64_t>::max());
    k.Fsingles->Add(0.1f);
    k.Fbytes->Add(255);
    k.Fwchars->Add(u'\u20AC');
    // Enumeration elements are written as ordinals: shLight is 0, shMid 1 and shDark 2, hence [2]
    // in the text.
    k.Fshadelist->Add(shDark);
    k.Fdates->Add(TDateTime(36526.5));
    // The low byte FF is red, 80 is green and 00 is blue, which gives #FF8000.
    k.Fcolors->Add(TColor(0x0080FF));
    // The value -1 is written by name as gcNull, not as six hex digits, and has to be read back
    // from that name.
    k.Fcolors->Add(TColor(-1));
    const std::string text = WriteJson(&k);
    for (const char* part :
         {R"("i64s":[-9223372036854775808,9223372036854775807])", R"("u64s":[18446744073709551615])",
          R"("bytes":[255])", R"("wchars":["\u20AC"])", R"("shadelist":[2])", R"("dates":[36526.5])",
          R"("colors":["#FF8000","gcNull"])"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    tEveryKind copy;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    EXPECT_EQ(copy.Fi64s->Items(), k.Fi64s->Items());
    EXPECT_EQ(copy.Fu64s->Items(), k.Fu64s->Items());
    EXPECT_EQ(copy.Fsingles->Items(), k.Fsingles->Items());
    EXPECT_EQ(copy.Fbytes->Items(), k.Fbytes->Items());
    EXPECT_EQ(copy.Fwchars->Items(), k.Fwchars->Items());
    EXPECT_EQ(copy.Fshadelist->Items(), k.Fshadelist->Items());
    // Dates and colours are compared by count only; the text comparison at the end covers their
    // values.
    EXPECT_EQ(copy.Fdates->Count(), 1);
    EXPECT_EQ(copy.Fcolors->Count(), 2);
    EXPECT_EQ(WriteJson(&copy), text);
}

TEST_F(ValueKeepingTest, AValueListElementThatDoesNotFitIsLoggedAndLeftOut) {
    tEveryKind k;
    // Byte holds 0 to 255, so 256 is refused while 1 and 2 on either side are kept and close up.
    // Reading then goes on to i32, so one bad element costs neither the list nor the members after
    // it.
    const auto lines = ReadJson(R"({"$type":"tEveryKind","bytes":[1,256,2],"i32":5})", &k);
    EXPECT_EQ(k.Fbytes->Items(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(k.Fi32, 5);
    // One refused element gives one log line; the assertion also protects the access to the first
    // line below.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "SET FAIL bytes (Value 256 is out of range for Byte (0..255))  kreader.readpropinfovalue");
}

// ---- dictionaries without class names -----------------------------------------------------------

TEST_F(ValueKeepingTest, DictionaryValuesTakeTheirClassFromTheDictionary) {
    KPersistence::ClassTypeVariable = "";
    tCatalogue c;
    for (const char* title : {"one", "two", "three"})
        c.Fbooks->Add(title, std::make_unique<tBook>())->Ftitle = title;
    const std::string text = WriteJson(&c);
    // No class name appears in the text, so the reader can learn that the values are tBook objects
    // only from the declared type of the dictionary.
    EXPECT_EQ(text.find("$type"), std::string::npos);
    tCatalogue copy;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    ASSERT_EQ(copy.Fbooks->Count(), 3);
    EXPECT_EQ((*copy.Fbooks)["two"]->Ftitle, "two");
    EXPECT_EQ(WriteJson(&copy), text);
}

// ---- text after the root value ------------------------------------------------------------------

TEST_F(ValueKeepingTest, AnythingButWhiteSpaceAfterTheRootIsMalformed) {
    const std::string doc = R"({"$type":"tSimples","aInt":5})";
    // The tails cover stray words, closing brackets without an opening one, a continued list and a
    // second root of each JSON kind.
    for (const std::string tail : {" x", "}", "]", R"(,{"aInt":6})", "{}", "[]", "null", "1", "\"s\""}) {
        tSimples s;
        EXPECT_THROW(ReadJson(doc + tail, &s), KJSONReader::EMultipleRootNotAllowed) << tail;
        // The root object itself is complete and holds aInt 5, yet the value stays 0: the tail has
        // to be found before anything is stored in the object.
        EXPECT_EQ(s.FaInt, 0) << tail;
    }
    tSimples s;
    ReadJson(doc + " \r\n\t ", &s);
    EXPECT_EQ(s.FaInt, 5);
    // The reader is built outside the check, so taking the text must not throw; the error has to
    // come from Read. This form gets a class instead of an existing object to fill.
    KReader r(doc + " x");
    EXPECT_THROW(r.Read(tSimples::StaticClass()), KJSONReader::EMultipleRootNotAllowed);
}

// ---- malformed text changes nothing ---------------------------------------------------------------

TEST_F(ValueKeepingTest, TextCutAnywhereLeavesTheObjectAsItWas) {
    tEveryKind original;
    original.Fi32 = 42;
    original.Ftext = "text";
    original.Fleaves->Add(std::make_unique<tLeaf>())->Fname = "leaf";
    original.Fbyname->Add("a", std::make_unique<tLeaf>())->Fnum = 1;
    original.Fbyname->Add("b", std::make_unique<tLeaf>())->Fnum = 2;
    original.Fstrings->Add("s");
    original.Fdoubles->Add(0.5);
    // The snapshot is the written text, so a change in any written member, list or dictionary
    // shows up as a difference.
    const std::string before = WriteJson(&original);
    // The second object differs from the first in each part set here: 7 against 42, key z against
    // a and b, 1.5 against 0.5. Anything taken over from a cut text would therefore alter the
    // snapshot.
    tEveryKind other;
    other.Fi32 = 7;
    other.Fbyname->Add("z", std::make_unique<tLeaf>());
    other.Fdoubles->Add(1.5);
    const std::string text = WriteJson(&other);
    // The root closes with the last character, so each shorter prefix is malformed, from the empty
    // text at 0 up to the one that lacks only the final brace.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_ANY_THROW(ReadJson(text.substr(0, cut), &original)) << cut;
        // This check ends the test at the first difference, since a changed object would make the
        // later cuts fail as well.
        ASSERT_EQ(WriteJson(&original), before) << "cut at " << cut << ": " << text.substr(0, cut);
    }
}

// ---- integers exactly, unsigned values unsigned, characters as code units -------------------------

TEST_F(ValueKeepingTest, IntegersAreReadExactlyAndCheckedAgainstTheirType) {
    struct Case {
        // Pasted unchanged into the object text after the class name, so a row can hold any
        // notation, including quoted numbers and exponents.
        const char* member;
        // For a refused value this tests that the preset is still there, for example 11 in the
        // integer members.
        std::function<bool(const tEveryKind&)> check;
        const char* log;  // the line logged, or "" for none
    };
    // The value 9007199254740993 is 2 to the power 53 plus 1, the first whole number a double
    // cannot hold; going through a double would give 9007199254740992. It therefore appears with a
    // zero fraction, with an exponent and in quotes, and each has to arrive exactly. Whole values
    // in float notation are accepted, so 1e3 gives 1000, while 1.5 is refused.
    const Case cases[] = {
        {R"("i64":-9223372036854775809)", [](const tEveryKind& k) { return k.Fi64 == 11; },
         "SET FAIL i64 (Value -9223372036854775809 is out of range for Int64 "
         "(-9223372036854775808..9223372036854775807))  kreader.readpropinfovalue"},
        {R"("i64":9223372036854775808)", [](const tEveryKind& k) { return k.Fi64 == 11; }, "SET FAIL i64"},
        {R"("i64":-9223372036854775808)",
         [](const tEveryKind& k) { return k.Fi64 == std::numeric_limits<int64_t>::min(); }, ""},
        {R"("i64":9007199254740993.0)", [](const tEveryKind& k) { return k.Fi64 == 9007199254740993; }, ""},
        {R"("i64":9.007199254740993e15)", [](const tEveryKind& k) { return k.Fi64 == 9007199254740993; }, ""},
        {R"("i64":"9007199254740993")", [](const tEveryKind& k) { return k.Fi64 == 9007199254740993; }, ""},
        {R"("i64":1e400)", [](const tEveryKind& k) { return k.Fi64 == 11; }, "SET FAIL i64 (Value 1e400"},
        {R"("i64":"0x10")", [](const tEveryKind& k) { return k.Fi64 == 16; }, ""},
        {R"("i64":1.5)", [](const tEveryKind& k) { return k.Fi64 == 11; }, "FAIL i64"},
        {R"("u64":18446744073709551615)",
         [](const tEveryKind& k) { return k.Fu64 == std::numeric_limits<uint64_t>::max(); }, ""},
        {R"("u64":18446744073709551616)", [](const tEveryKind& k) { return k.Fu64 == 11; },
         "SET FAIL u64 (Value 18446744073709551616 is out of range for UInt64 (0..18446744073709551615))"},
        {R"("u64":-1)", [](const tEveryKind& k) { return k.Fu64 == 11; }, "SET FAIL u64"},
        {R"("i32":2147483648)", [](const tEveryKind& k) { return k.Fi32 == 11; }, "SET FAIL i32"},
        {R"("i32":1e3)", [](const tEveryKind& k) { return k.Fi32 == 1000; }, ""},
        {R"("i32":"12")", [](const tEveryKind& k) { return k.Fi32 == 12; }, ""},
        {R"("i32":-0.0)", [](const tEveryKind& k) { return k.Fi32 == 0; }, ""},
        {R"("u32":4294967295)", [](const tEveryKind& k) { return k.Fu32 == 4294967295u; }, ""},
        {R"("i8":-129)", [](const tEveryKind& k) { return k.Fi8 == 11; }, "SET FAIL i8"},
        {R"("shade":-1)", [](const tEveryKind& k) { return k.Fshade == shMid; }, "SET FAIL shade"},
        {R"("shades":7)",
         [](const tEveryKind& k) {
             // A set is read as a bit mask by ordinal: 7 is 1 + 2 + 4, which selects shLight,
             // shMid and shDark.
             return k.Fshades == TShades{shLight, shMid, shDark};
         },
         ""},
        {R"("shades":18446744073709551615)", [](const tEveryKind& k) { return k.Fshades == TShades{shMid}; },
         "SET FAIL shades"},
        {R"("ch":"é")", [](const tEveryKind& k) { return static_cast<unsigned char>(k.Fch) == 0xE9; }, ""},
        {R"("ch":"\u00FF")", [](const tEveryKind& k) { return static_cast<unsigned char>(k.Fch) == 0xFF; },
         ""},
        {R"("ch":"€")", [](const tEveryKind& k) { return k.Fch == 'q'; }, "SET FAIL ch"},
        {R"("wch":"€")", [](const tEveryKind& k) { return k.Fwch == u'\u20AC'; }, ""},
        {R"("wch":"\uD83D\uDE00")", [](const tEveryKind& k) { return k.Fwch == u'q'; }, "SET FAIL wch"},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps an accepted value from one row out of the next.
        tEveryKind k;
        // The presets differ from the values the rows try to store, so a refused value can be told
        // from a stored one.
        k.Fi64 = 11;
        k.Fu64 = 11;
        k.Fi32 = 11;
        k.Fi8 = 11;
        k.Fshade = shMid;
        k.Fshades = TShades{shMid};
        k.Fch = 'q';
        k.Fwch = u'q';
        const auto lines = ReadJson(std::string(R"({"$type":"tEveryKind",)") + c.member + "}", &k);
        EXPECT_TRUE(c.check(k)) << c.member;
        if (*c.log) {
            ASSERT_EQ(lines.size(), 1u) << c.member;
            // Only the start of the line is compared, so a row may give the full message or just
            // the kind of failure and the member name.
            EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << c.member << " -> " << lines[0];
        } else {
            // The streamed message is evaluated only when the check fails, and then a first line
            // exists to be printed.
            EXPECT_TRUE(lines.empty()) << c.member << " -> " << lines[0];
        }
    }
}

TEST_F(ValueKeepingTest, UnsignedValuesAreWrittenUnsignedAndCharactersAsTheirCodeUnit) {
    tEveryKind k;
    k.Fu64 = std::numeric_limits<uint64_t>::max();
    k.Fu32 = std::numeric_limits<uint32_t>::max();
    k.Fch = static_cast<char>(0xE9);
    k.Fwch = u'\uFFFF';
    // shDark has ordinal 2, so the set that holds it alone is written as 1 shifted left by 2,
    // which is 4.
    k.Fshades = TShades{shDark};
    const std::string text = WriteJson(&k);
    for (const char* part : {R"("u64":18446744073709551615)", R"("u32":4294967295)", R"("ch":"\u00E9")",
                             R"("wch":"\uFFFF")", R"("shades":4)"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    tEveryKind copy;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    EXPECT_EQ(copy.Fu64, k.Fu64);
    EXPECT_EQ(copy.Fch, k.Fch);
    EXPECT_EQ(copy.Fwch, k.Fwch);
}

// ---- NaN and the infinities ------------------------------------------------------------------------

TEST_F(ValueKeepingTest, NullReadsAsNaNIntoFloats) {
    tEveryKind k;
    k.Fdouble = std::numeric_limits<double>::quiet_NaN();
    k.Fsingle = std::numeric_limits<float>::infinity();
    k.Fwhen = TDateTime(-std::numeric_limits<double>::infinity());
    // An ordinary number stands before the NaN to show that null keeps its place in the list
    // instead of being dropped.
    k.Fdoubles->Add(1);
    k.Fdoubles->Add(std::numeric_limits<double>::quiet_NaN());
    k.Fsingles->Add(std::numeric_limits<float>::quiet_NaN());
    const std::string text = WriteJson(&k);
    EXPECT_NE(text.find(R"("double":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("doubles":[1,null])"), std::string::npos) << text;
    tEveryKind copy;
    // Set to 3 so that the 0 checked below has to come from the text: a plain zero overwrites the
    // old value and is not mistaken for null.
    copy.Fleaf->Fratio = 3;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    // NaN is unequal even to itself, so an equality check could not work here.
    EXPECT_TRUE(std::isnan(copy.Fdouble));
    EXPECT_TRUE(std::isnan(copy.Fsingle));  // JSON has no infinity: it comes back as NaN
    EXPECT_TRUE(std::isnan(static_cast<double>(copy.Fwhen)));
    ASSERT_EQ(copy.Fdoubles->Count(), 2);
    EXPECT_TRUE(std::isnan((*copy.Fdoubles)[1]));
    ASSERT_EQ(copy.Fsingles->Count(), 1);
    EXPECT_TRUE(std::isnan((*copy.Fsingles)[0]));
    EXPECT_EQ(copy.Fleaf->Fratio, 0);
    // Null compares as ordinary text, so the whole object can still be compared although its NaN
    // members cannot.
    EXPECT_EQ(WriteJson(&copy), text);
}

// ---- class names that do not fit the object --------------------------------------------------------

TEST_F(ValueKeepingTest, ARootClassNameMustBeTheObjectsClassAnAncestorOrADescendant) {
    tCatalogue catalogue;
    catalogue.Ftitle = "all";
    // Both classes have an Ftitle, so without the class check "all" could end up in the book
    // unnoticed.
    const std::string catalogueText = WriteJson(&catalogue);
    tBook book;
    book.Ftitle = "mine";
    // A mismatch at the root throws, unlike one in a nested object, which is logged for its
    // member. The book must keep its title, so the class is checked before any member is stored.
    try {
        ReadJson(catalogueText, &book);
        ADD_FAILURE() << "a catalogue read into a book";
    } catch (const EKReaderException& e) {
        EXPECT_STREQ(e.what(), "Type \"tCatalogue\" does not match the object's class tBook");
    }
    EXPECT_EQ(book.Ftitle, "mine");

    tNovel novel;
    novel.Ftitle = "novel";
    novel.Fgenre = "crime";
    tBook fromNovel;
    // The log must be empty in both directions: a related class name is accepted without a
    // complaint, and the existing object is filled as the class it already has.
    EXPECT_TRUE(ReadJson(WriteJson(&novel), &fromNovel).empty());  // a descendant's text
    EXPECT_EQ(fromNovel.Ftitle, "novel");
    tNovel fromBook;
    EXPECT_TRUE(ReadJson(WriteJson(&book), &fromBook).empty());  // an ancestor's text
    EXPECT_EQ(fromBook.Ftitle, "mine");
}

TEST_F(ValueKeepingTest, ANestedClassNameThatDoesNotFitFailsThatMember) {
    tBook book;
    const auto lines =
        ReadJson(R"({"$type":"tBook","note":{"$type":"tApple","aInt":5},"title":"kept"})", &book);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "FAIL note (Type \"tApple\" does not match the object's class tSimples)  kreader.readproperty");
    EXPECT_EQ(book.Fnote->FaInt, 0);
    EXPECT_EQ(book.Ftitle, "kept");
}

}  // namespace

// Reading JSON into objects with the options-aware serializer: every value kind back, the rules
// for objects, lists, arrays and records, member-name case, and the error texts.
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "kjson/json_serializer.h"
#include "kjson_test_types.h"

namespace {

// Fills reflected test objects from JSON text and then compares their fields with the expected
// values. Read builds a new serializer for each call, so what carries over from one read to the
// next sits in the target object itself; several tests read twice into the same object to show
// what a later read keeps. ReadError wraps Read and turns a deserialize exception into its text,
// and Fill supplies the values for the write-and-read-back test.
void Read(TObject* obj, const std::string& json, bool caseSense = false) {
    TJsonSerializer s(slPublishedProperty, true);
    s.SetUseJsonCaseSense(caseSense);
    s.JsonToObject(obj, json);
}

// Catches just the deserialize error; another exception type goes on to gtest and fails the test.
// The fixed text for a read without an error matches none of the expected prefixes.
std::string ReadError(TObject* obj, const std::string& json) {
    try {
        Read(obj, json);
    } catch (const EJsonDeserializeError& e) {
        return e.Message();
    }
    return "(no error)";
}

// Fpeople takes the plain address of person, so the caller must keep person alive for as long as a
// is used. The leaves given to Fleaf and Fleaves are handed over as unique_ptr instead.
void Fill(tAll& a, tLeaf& person) {
    a.Fint = -42;
    // Minus 2 to the 40th is -1099511627776, which no 32-bit integer can hold.
    a.Fbig = -(int64_t{1} << 40);
    // The largest unsigned value, 18446744073709551615, lies above the signed 64-bit range, so a
    // detour through int64_t would lose it.
    a.Fhuge = UINT64_MAX;
    a.Fbyte = 200;
    a.Fch = 'z';
    a.Fwch = u'\u00e9';
    a.Fflag = true;
    a.Fkind = fkPlum;
    a.Fkinds = {fkApple, fkPear};
    a.Freal = -0.125;
    // 3.3 has no exact binary form, yet the test compares with EXPECT_EQ, so the written digits
    // must lead back to the very same float.
    a.Fsingle = 3.3f;
    a.Fwhen = EncodeDateTime(2026, 12, 15, 10, 24, 57, 123);
    a.Fday = TDate(EncodeDate(2025, 2, 28));
    a.Ftime = TTime(EncodeTime(13, 5, 7, 0));
    // Quotes, a newline and a non-ASCII letter make the text pass through escaping and back.
    a.Ftext = "\"quoted\" \u00fcber\nline";
    a.Fvar = Variant(std::string("v"));
    a.Fcolor = 0x336699;
    a.Fleaf = std::make_unique<tLeaf>("leaf", 3);
    a.Fnums = {1, -2, 3};
    a.Fwords = {"x", "y z"};
    a.Fpeople = {&person};
    a.Fpoint = {-1, 2, "pt"};
    a.Fid = StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    a.Fwrapped.fArray = {4, 5};
    a.Fmixed = {1, 2, "k"};
    a.Fleaves->Add(std::make_unique<tLeaf>("l1", 1));
    a.Fleaves->Add(std::make_unique<tLeaf>("l2", 2));
    a.Fstrings->Add("s1");
    a.Fints->Add(9);
    a.Fnames->Add("n1");
    a.Fnames->Add("n2");
}

TEST(SerializerRead, RoundTripOfEveryValueKind) {
    tAll a;
    tLeaf person("person", 7);
    Fill(a, person);
    TJsonSerializer s(slPublishedProperty, true);
    // Indented text is used here, so the reader also has to accept line breaks and spaces between
    // the tokens.
    const std::string json = s.ObjectToJson(&a, true);

    tAll b;
    Read(&b, json);
    EXPECT_EQ(b.Fint, a.Fint);
    EXPECT_EQ(b.Fbig, a.Fbig);
    EXPECT_EQ(b.Fhuge, a.Fhuge);
    EXPECT_EQ(b.Fbyte, a.Fbyte);
    EXPECT_EQ(b.Fch, a.Fch);
    EXPECT_EQ(b.Fwch, a.Fwch);
    EXPECT_EQ(b.Fflag, a.Fflag);
    EXPECT_EQ(b.Fkind, a.Fkind);
    EXPECT_EQ(b.Fkinds, a.Fkinds);
    EXPECT_EQ(b.Freal, a.Freal);
    EXPECT_EQ(b.Fsingle, a.Fsingle);
    // Date-times are doubles counted in days, so 1e-9 is about 0.09 milliseconds. That allows for
    // rounding but still notices a lost millisecond of the 123 set in Fill.
    EXPECT_NEAR(b.Fwhen, a.Fwhen, 1e-9);
    EXPECT_EQ(b.Fday, a.Fday);
    EXPECT_NEAR(b.Ftime, a.Ftime, 1e-9);
    EXPECT_EQ(b.Ftext, a.Ftext);
    EXPECT_EQ(b.Fvar, a.Fvar);
    EXPECT_EQ(b.Fcolor, a.Fcolor);
    ASSERT_TRUE(b.Fleaf);
    EXPECT_EQ(b.Fleaf->Fname, "leaf");
    EXPECT_EQ(b.Fnums, a.Fnums);
    EXPECT_EQ(b.Fwords, a.Fwords);
    ASSERT_EQ(b.Fpeople.size(), 1u);
    // The reader has only the JSON to go by and makes an object of its own, so the name is
    // compared and not the address of person.
    EXPECT_EQ(b.Fpeople[0]->Fname, "person");
    EXPECT_EQ(b.Fpoint, a.Fpoint);
    EXPECT_EQ(b.Fid, a.Fid);
    EXPECT_EQ(b.Fwrapped.fArray, a.Fwrapped.fArray);
    // The fields m and v are left out on writing by the default exclusions, so keep is the one
    // field of this record that can come back.
    EXPECT_EQ(b.Fmixed.keep, "k");
    ASSERT_EQ(b.Fleaves->Count(), 2);
    EXPECT_EQ((*b.Fleaves)[1]->Fname, "l2");
    EXPECT_EQ(b.Fstrings->Items(), a.Fstrings->Items());
    EXPECT_EQ(b.Fints->Items(), a.Fints->Items());
    EXPECT_EQ(b.Fnames->Items().ToVector(), a.Fnames->Items().ToVector());

    // Written again, the copy gives the same text.
    TJsonSerializer again(slPublishedProperty, true);
    // The differing m and v of Fmixed don't disturb this comparison, because neither text contains
    // them.
    EXPECT_EQ(again.ObjectToJson(&b, true), json);
}

TEST(SerializerRead, ZeroDateTimeReadBackFromNull) {
    tAll zero;
    const std::string json = TJsonSerializer(slPublishedProperty, true).ObjectToJson(&zero, false);
    tAll fresh;
    Read(&fresh, json);
    EXPECT_EQ(fresh.Fwhen, 0.0);
    EXPECT_EQ(fresh.Fday, 0.0);

    // The fresh object above holds zero whether null assigns zero or nothing at all. Starting from
    // 45000.5 tells the two apart.
    tAll set;
    set.Fwhen = 45000.5;
    Read(&set, R"({"when":null,"WHEN2":1})");
    EXPECT_EQ(set.Fwhen, 45000.5);  // null stands for no value: nothing is assigned
}

TEST(SerializerRead, MemberNameCaseRule) {
    // The property is named "int". With case sense off, "INT" and "Int" both reach it and give 5;
    // with it on, "INT" matches nothing and the field stays at 0.
    struct Case {
        const char* json;
        bool caseSense;
        int32_t expected;
    } cases[] = {
        {R"({"INT":5})", false, 5},
        {R"({"Int":5})", false, 5},
        {R"({"INT":5})", true, 0},
        {R"({"int":5})", true, 5},
    };
    for (const Case& c : cases) {
        // A new object for each row keeps a 5 from an earlier row out of the row that expects 0.
        tAll a;
        Read(&a, c.json, c.caseSense);
        EXPECT_EQ(a.Fint, c.expected) << c.json << " case sense " << c.caseSense;
    }
}

TEST(SerializerRead, ArrayIntoOwningListReplacesItsElements) {
    // The live count is shared by the whole program, so the test compares against its starting
    // value and not against zero.
    const int before = tLeaf::Alive;
    {
        KObjectList<tLeaf> list;
        list.Add(std::make_unique<tLeaf>("old1", 1));
        list.Add(std::make_unique<tLeaf>("old2", 2));
        Read(&list, R"([{"name":"new","size":3}])");
        // Two old elements and one new one: appending would give 3 and overwriting in place would
        // leave 2, so 1 shows that the list was emptied first.
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list[0]->Fname, "new");
        EXPECT_EQ(tLeaf::Alive, before + 1);  // the old elements were freed

        tAll a;
        a.Fleaves->Add(std::make_unique<tLeaf>("old", 1));
        Read(&a, R"({"leaves":[{"name":"m1"},{"name":"m2"}],"strings":["q"],"names":["a","b"]})");
        ASSERT_EQ(a.Fleaves->Count(), 2);
        EXPECT_EQ((*a.Fleaves)[0]->Fname, "m1");
        EXPECT_EQ(a.Fstrings->Items(), std::vector<std::string>{"q"});
        EXPECT_EQ(a.Fnames->Count(), 2);

        // A list the JSON does not mention keeps its elements.
        Read(&a, R"({"int":1})");
        EXPECT_EQ(a.Fleaves->Count(), 2);
    }
    // The inner scope has ended here, so list and a are destroyed and must have freed the leaves
    // they owned.
    EXPECT_EQ(tLeaf::Alive, before);
}

TEST(SerializerRead, ObjectPropertiesAreCreatedWhenEmptyAndFilledWhenSet) {
    tAll a;
    Read(&a, R"({"leaf":{"name":"made","size":4}})");
    ASSERT_TRUE(a.Fleaf);
    EXPECT_EQ(a.Fleaf->Fname, "made");
    // The address is kept to prove that the second read fills the existing leaf and doesn't put a
    // new one in its place.
    tLeaf* kept = a.Fleaf.get();
    Read(&a, R"({"leaf":{"size":5}})");
    EXPECT_EQ(a.Fleaf.get(), kept);
    EXPECT_EQ(kept->Fsize, 5);
    // The second JSON has no name, so the value from the first read must survive.
    EXPECT_EQ(kept->Fname, "made");
}

TEST(SerializerRead, AttributesAndReadOnlyRules) {
    tAnnotated a;
    Read(&a, R"({"Code_":"new","code":"ignored","secret":"x","count":9})");
    // The property answers to its attribute name "Code_". If plain "code" still reached it, the
    // later member would have left "ignored" here.
    EXPECT_EQ(a.Fcode, "new");
    EXPECT_EQ(a.Fcount, 9);
}

TEST(SerializerRead, RecordFieldsIgnoreExFieldsAndWrappedArrays) {
    tAll a;
    Read(&a, R"({"mixed":{"m":1,"v":2,"keep":"k"},"wrapped":[7,8,9],"point":{"X":3}})");
    // The default field exclusions m and v hold for writing; reading assigns both fields.
    EXPECT_EQ(a.Fmixed.m, 1);
    EXPECT_EQ(a.Fmixed.v, 2);
    EXPECT_EQ(a.Fwrapped.fArray, (std::vector<int32_t>{7, 8, 9}));
    // "X" reaches the field x because Read leaves case sense off by default, for record fields as
    // for properties.
    EXPECT_EQ(a.Fpoint.x, 3);
}

TEST(SerializerRead, StringListAddsThroughItsOwnRule) {
    TKListString names(false, true, dupIgnore);
    Read(&names, R"(["a","A","b"])");
    // "A" equals the "a" already in the list and is dropped by the list's own duplicate rule, so
    // the first spelling stays.
    EXPECT_EQ(names.Items().ToVector(), (std::vector<std::string>{"a", "b"}));
}

TEST(SerializerRead, NewInstanceOfAClass) {
    TJsonSerializer s(slPublishedProperty, true);
    auto obj = s.JsonToObject(tLeaf::StaticClass(), R"({"name":"n","size":2})");
    // The cast borrows the pointer; obj goes on owning the new instance.
    auto* leaf = dynamic_cast<tLeaf*>(obj.get());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Fsize, 2);
    // An empty JSON object gives a null result here, not a leaf with default values, so callers
    // must test for it.
    EXPECT_EQ(s.JsonToObject(tLeaf::StaticClass(), "{}"), nullptr);
}

TEST(SerializerRead, ErrorTexts) {
    // Only what fails the whole read raises; a bad member is an error line (see the bad-input
    // tests).
    tAll a;
    // The targets point into a, which must outlive the table. The text "42" is well-formed JSON
    // but is refused with the same message as broken text.
    struct Case {
        TObject* target;
        const char* json;
        std::string error;
    } cases[] = {
        {&a, "{bad", "Not a valid Json"},
        {&a, "42", "Not a valid Json"},
        {a.Fleaves.get(), R"({"List":5})", "Deserialize error for object \""},
        {a.Fleaves.get(), R"([{"name":"ok"},"bad\x"])", "Deserialize error for object \""},
    };
    // Searching backwards from position 0 can match at the start alone, so each message is tested
    // by its prefix and the rest of it may vary.
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(c.target, c.json).rfind(c.error, 0), 0u) << ReadError(c.target, c.json);

    TJsonSerializer s(slPublishedProperty, true);
    try {
        // The cast selects the overload that fills an existing object, since a bare nullptr
        // doesn't say whether an object or a class is meant.
        s.JsonToObject(static_cast<TObject*>(nullptr), "{}");
        ADD_FAILURE();
    } catch (const EJsonDeserializeError& e) {
        EXPECT_EQ(e.Message(), "Object param cannot be null!");
    }
}

}  // namespace

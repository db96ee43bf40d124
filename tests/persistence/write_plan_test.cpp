// The object writer's per-class plans and the kept selection decisions: fields read in place give
// what getters give, a veto is asked of every object that has one, settings changed halfway are
// followed, and kept decisions are the decisions made afresh, on both sides.
#include "persistence/write_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "core/generic_lists.h"
#include "persistence_test_util.h"

// ---- models -------------------------------------------------------------------------------------

// The same scalar members as fields and through getters.
class tWritePlanInPlace : public TPersistent {
    K_CLASS(tWritePlanInPlace, TPersistent)
  public:
    int32_t Fi32 = std::numeric_limits<int32_t>::min();
    uint8_t Fu8 = 255;
    int16_t Fi16 = -32768;
    uint16_t Fu16 = 65535;
    uint32_t Fu32 = 4294967295u;
    int64_t Fi64 = std::numeric_limits<int64_t>::min();
    uint64_t Fu64 = std::numeric_limits<uint64_t>::max();
    bool Fflag = true;
    TShade Fshade = shDark;
    float Ff32 = 0.1f;
    double Ff64 = -1e300;
    std::string Ftext = "q\"\\\x01 \xC3\xA9 a text longer than thirty-two characters";
};

class tThroughGetters : public TPersistent {
    K_CLASS(tThroughGetters, TPersistent)
  public:
    int32_t i32() const { return F.Fi32; }
    uint8_t u8() const { return F.Fu8; }
    int16_t i16() const { return F.Fi16; }
    uint16_t u16() const { return F.Fu16; }
    uint32_t u32() const { return F.Fu32; }
    int64_t i64() const { return F.Fi64; }
    uint64_t u64() const { return F.Fu64; }
    bool flag() const { return F.Fflag; }
    TShade shade() const { return F.Fshade; }
    float f32() const { return F.Ff32; }
    double f64() const { return F.Ff64; }
    std::string text() const { return F.Ftext; }
    tWritePlanInPlace F;
};

K_REFLECT(tWritePlanInPlace) {
    published("i32", &tWritePlanInPlace::Fi32);
    published("u8", &tWritePlanInPlace::Fu8);
    published("i16", &tWritePlanInPlace::Fi16);
    published("u16", &tWritePlanInPlace::Fu16);
    published("u32", &tWritePlanInPlace::Fu32);
    published("i64", &tWritePlanInPlace::Fi64);
    published("u64", &tWritePlanInPlace::Fu64);
    published("flag", &tWritePlanInPlace::Fflag);
    published("shade", &tWritePlanInPlace::Fshade);
    published("f32", &tWritePlanInPlace::Ff32);
    published("f64", &tWritePlanInPlace::Ff64);
    published("text", &tWritePlanInPlace::Ftext);
}
K_REFLECT(tThroughGetters) {
    published("i32", &tThroughGetters::i32, nullptr);
    published("u8", &tThroughGetters::u8, nullptr);
    published("i16", &tThroughGetters::i16, nullptr);
    published("u16", &tThroughGetters::u16, nullptr);
    published("u32", &tThroughGetters::u32, nullptr);
    published("i64", &tThroughGetters::i64, nullptr);
    published("u64", &tThroughGetters::u64, nullptr);
    published("flag", &tThroughGetters::flag, nullptr);
    published("shade", &tThroughGetters::shade, nullptr);
    published("f32", &tThroughGetters::f32, nullptr);
    published("f64", &tThroughGetters::f64, nullptr);
    published("text", &tThroughGetters::text, nullptr);
}

// Objects of one class, some of a C++ type that vetoes a property.
class tVoter : public TPersistent {
    K_CLASS(tVoter, TPersistent)
  public:
    int32_t FaInt = 1;
    std::string FaString = "s";
};
K_REFLECT(tVoter) {
    published("aInt", &tVoter::FaInt);
    published("aString", &tVoter::FaString);
}
class tVetoingVoter : public tVoter, public IKPersistence {
  public:
    bool AllowWriteProperty(TObject*, const std::string& name, TTypeKind) override { return name != "aInt"; }
    bool AllowReadProperty(TObject*, const std::string&, TTypeKind) override { return true; }
};

// Lists inside list items: a basket's properties after its apples are checked without item name.
class tBasket : public TPersistent {
    K_CLASS(tBasket, TPersistent)
  public:
    std::string Fname;
    std::unique_ptr<KObjectList<tApple>> Fapples = std::make_unique<KObjectList<tApple>>();
    std::unique_ptr<tSimples> FItem7 = std::make_unique<tSimples>();
    int32_t Fz = 0;
};
class tShelf : public TPersistent {
    K_CLASS(tShelf, TPersistent)
  public:
    std::unique_ptr<KObjectList<tBasket>> Fbaskets = std::make_unique<KObjectList<tBasket>>();
    std::unique_ptr<tFruitBowl> Fbowl = std::make_unique<tFruitBowl>();
};
// A list whose name holds an item segment (its elements are checked under names of their own)
// and a nested object with a list, in a list.
class tCrate : public TPersistent {
    K_CLASS(tCrate, TPersistent)
  public:
    std::unique_ptr<KObjectList<tApple>> FItem4 = std::make_unique<KObjectList<tApple>>();
    std::unique_ptr<tBasket> Fbasket = std::make_unique<tBasket>();
    std::string Fname;
};
class tCrates : public TPersistent {
    K_CLASS(tCrates, TPersistent)
  public:
    std::unique_ptr<KObjectList<tCrate>> Fcrates = std::make_unique<KObjectList<tCrate>>();
    std::unique_ptr<tCrate> Fspare = std::make_unique<tCrate>();
};
K_REFLECT(tCrate) {
    published("Item4", &tCrate::FItem4);
    published("basket", &tCrate::Fbasket);
    published("name", &tCrate::Fname);
}
K_REFLECT(tCrates) {
    published("crates", &tCrates::Fcrates);
    published("spare", &tCrates::Fspare);
}
K_REFLECT(tBasket) {
    published("apples", &tBasket::Fapples);
    published("Item7", &tBasket::FItem7);
    published("name", &tBasket::Fname);
    published("z", &tBasket::Fz);
}
K_REFLECT(tShelf) {
    published("baskets", &tShelf::Fbaskets);
    published("bowl", &tShelf::Fbowl);
}

// An object whose one property, read through a getter, calls the probe the test has set: code of
// the program that runs while the writer writes and looks at its names.
class tProbe;
std::function<int32_t(const tProbe*)> gProbe;
class tProbe : public TPersistent {
    K_CLASS(tProbe, TPersistent)
  public:
    int32_t probe() const { return gProbe ? gProbe(this) : 0; }
};
// A list element with a list of its own, and probes before and after it.
class tNest : public TPersistent {
    K_CLASS(tNest, TPersistent)
  public:
    std::unique_ptr<tProbe> Fa = std::make_unique<tProbe>();
    std::unique_ptr<KObjectList<tNest>> Finner = std::make_unique<KObjectList<tNest>>();
    std::unique_ptr<tProbe> Fz = std::make_unique<tProbe>();
};
// Names with dots (a property's, a dictionary's keys), lists in list elements, a dictionary, a
// collection, and probes between them.
class tNames : public TPersistent {
    K_CLASS(tNames, TPersistent)
  public:
    std::unique_ptr<tNest> Fdotted = std::make_unique<tNest>();
    std::unique_ptr<KObjectDictionary<tNest>> Fbyname = std::make_unique<KObjectDictionary<tNest>>();
    std::unique_ptr<KObjectList<tNest>> Fnests = std::make_unique<KObjectList<tNest>>();
    std::unique_ptr<tProbe> Fprobe = std::make_unique<tProbe>();
    std::unique_ptr<tItems> Fitems = std::make_unique<tItems>();
    std::unique_ptr<tProbe> Fzz = std::make_unique<tProbe>();
};
K_REFLECT(tProbe) {
    published("probe", &tProbe::probe, nullptr);
}
K_REFLECT(tNest) {
    published("a", &tNest::Fa);
    published("inner", &tNest::Finner);
    published("z", &tNest::Fz);
}
K_REFLECT(tNames) {
    published("x.y", &tNames::Fdotted);
    published("byname", &tNames::Fbyname);
    published("items", &tNames::Fitems);
    published("nests", &tNames::Fnests);
    published("probe", &tNames::Fprobe);
    published("zz", &tNames::Fzz);
}

namespace {

class WritePlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterPersistenceModels();
        RegisterClasses<tWritePlanInPlace, tThroughGetters, tVoter, tBasket, tShelf>();
    }
    TClassWideGuard guard;
};

TEST_F(WritePlanTest, FieldsReadInPlaceGiveWhatGettersGive) {
    tWritePlanInPlace fields;
    tThroughGetters getters;
    const auto noType = [](KWriter& w) { w.SetClassTypeVariable(""); };
    const std::string text = WriteJson(&fields, noType);
    EXPECT_EQ(text, WriteJson(&getters, noType));
    EXPECT_EQ(text, R"({"f32":0.10000000149011612,"f64":-1E300,"flag":true,"i16":-32768,)"
                    R"("i32":-2147483648,"i64":-9223372036854775808,"shade":2,)"
                    R"("text":"q\u0022\u005C\u0001 \u00E9 a text longer than thirty-two characters",)"
                    R"("u16":65535,"u32":4294967295,"u64":18446744073709551615,"u8":255})");
}

TEST_F(WritePlanTest, EveryObjectOfAVetoingTypeIsAsked) {
    KObjectList<tVoter> voters;
    voters.Add(std::make_unique<tVoter>());
    voters.Add(std::make_unique<tVetoingVoter>());
    voters.Add(std::make_unique<tVoter>());
    voters.Add(std::make_unique<tVetoingVoter>());
    const std::string text = WriteJson(&voters, [](KWriter& w) { w.SetClassTypeVariable(""); });
    EXPECT_EQ(text, R"([{"aInt":1,"aString":"s"},{"aString":"s"},{"aInt":1,"aString":"s"},{"aString":"s"}])");
}

TEST_F(WritePlanTest, AnExclusionListSetHalfwayCountsFromTheNextProperty) {
    tOrange orange;
    std::string text;
    {
        KWriter w(text);
        w.SetClassTypeVariable("");
        w.OnCustomWriteProperty = [&w](TObject*, const std::string& name, TTypeKind, KJSONWriter&, bool&) {
            if (name == "color") w.SetExcludeProperties({"NAME", "aString"});
        };
        w.Write(&orange);
    }
    EXPECT_EQ(text, R"({"color":"#000000","simples":{"aInt":0,"AOG":""}})");
}

// ---- kept selection decisions --------------------------------------------------------------------

struct TRules {
    int mode;
    KExcludePropertyListArray props;
};

const TRules kRules[] = {
    // After its list of apples a basket's properties are checked under their whole names.
    {1, {"root.baskets.name", "root.baskets.Item0.z"}},
    {1, {"root.baskets.apples.color", "root.baskets.z", "root.bowl.Orange.simples.aInt"}},
    {1, {"root.z", "root.apples.name", "root.baskets.Item7.AOG", "root.Item7.aInt"}},
    {2, {"root.baskets*"}},
    {2, {"root.baskets", "root.baskets.apples", "root.apples.name", "root.z", "root.baskets.name"}},
    {2, {"ROOT.BOWL", "root.bowl.Orange*", "root.bowl.appleList", "root.appleList.color"}},
    {2, {"root.baskets", "root.baskets.Item7", "root.baskets.Item7.aString", "root.baskets.z"}},
    {3, {}},
};

tShelf& FilledShelf(tShelf& shelf) {
    for (int b = 0; b < 3; ++b) {
        auto* basket = shelf.Fbaskets->Add(std::make_unique<tBasket>());
        basket->Fname = "b" + std::to_string(b);
        basket->Fz = b;
        for (int a = 0; a < b + 1; ++a)
            basket->Fapples->Add(std::make_unique<tApple>("a" + std::to_string(a), a));
    }
    shelf.Fbowl->FappleList->Add(std::make_unique<tApple>("x", 1));
    shelf.Fbowl->FappleList->Add(std::make_unique<tApple>("y", 2));
    return shelf;
}

void Select(KSelectionRules& rules, const TRules& r, bool log, std::vector<std::string>& lines) {
    rules.SetMode(r.mode);
    (r.mode == 1 ? rules.ExProps : rules.IncProps) = r.props;
    rules.Log = log;
    rules.onLog = [&lines](const std::string& s) { lines.push_back(s); };
}

TEST_F(WritePlanTest, KeptDecisionsAreTheDecisionsMadeAfresh) {
    tShelf shelf;
    FilledShelf(shelf);
    const std::string all = WriteJson(&shelf);
    for (const TRules& r : kRules) {
        const std::string what = "mode " + std::to_string(r.mode) + " " + (r.props.empty() ? "" : r.props[0]);
        // With the log on every decision is made afresh; with it off they are kept.
        std::string text[2], reread[2];
        std::vector<std::string> names[2];
        for (int log = 0; log < 2; ++log) {
            std::vector<std::string> lines;
            {
                KWriter w(text[log]);
                Select(w, r, log, lines);
                w.Write(&shelf);
                names[log] = w.PropList.ToVector();
            }
            tShelf back;
            KReader reader(all);
            Select(reader, r, log, lines);
            reader.Read(&back);
            reread[log] = WriteJson(&back);
            EXPECT_EQ(lines.empty(), log == 0) << what;
        }
        EXPECT_EQ(text[0], text[1]) << what;
        EXPECT_EQ(names[0], names[1]) << what;
        EXPECT_EQ(reread[0], reread[1]) << what;
        if (r.mode != 3) {
            EXPECT_NE(text[0], all) << what;  // the rules left something out
        }
    }
}

// The writer keeps the names up to date only as far as the rules need them; a hook sees them all,
// in every mode.
TEST_F(WritePlanTest, AHookSeesTheFullNamesInEveryMode) {
    tShelf shelf;
    FilledShelf(shelf);
    std::vector<std::string> names[2];
    for (int mode = 0; mode < 2; ++mode) {
        std::string text;
        KWriter w(text);
        w.SetMode(mode);
        w.OnCustomWriteProperty = [&names, mode](TObject*, const std::string&, TTypeKind, KJSONWriter& jw,
                                                 bool&) { names[mode].push_back(jw.CurrentFullName()); };
        w.Write(&shelf);
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_NE(std::find(names[0].begin(), names[0].end(), "root.appleList.Item1.name"), names[0].end());
    EXPECT_NE(std::find(names[0].begin(), names[0].end(), "root.baskets.Item2.z"), names[0].end());
}

// Crates with a list named "Item4" and a basket of apples each, and a spare crate.
void FillCrates(tCrates& crates, int count) {
    RegisterClasses<tCrate, tCrates>();
    for (int c = 0; c < count; ++c) {
        auto* crate = crates.Fcrates->Add(std::make_unique<tCrate>());
        crate->Fname = "c" + std::to_string(c);
        crate->Fbasket->Fname = "k" + std::to_string(c);
        crate->Fbasket->Fz = c + 1;
        for (int a = 0; a < 3; ++a) {
            crate->FItem4->Add(std::make_unique<tApple>("i" + std::to_string(a), a));
            crate->Fbasket->Fapples->Add(std::make_unique<tApple>("b" + std::to_string(a), a));
        }
    }
    crates.Fspare->FItem4->Add(std::make_unique<tApple>("s", 1));
    crates.Fspare->Fbasket->Fz = 9;
}

// The writer remembers the decisions of the objects a property holds and of the elements of a list
// by where it meets them: they are those made afresh under each object's own names.
TEST_F(WritePlanTest, RememberedDecisionsFollowTheNamesOfEveryObject) {
    tCrates crates;
    FillCrates(crates, 2);
    const TRules rules[] = {
        // Elements of a list named "Item4" are checked as "root.Item0.name", "root.Item1.name", ...
        // and the properties of an element after a list of its own under its whole name.
        {1, {"root.Item1.color", "root.crates.Item1.name", "root.crates.basket.apples", "root.Item4.name"}},
        {1, {"root.apples.color", "root.Item0.AOG", "root.crates.Item0.basket.name", "root.spare.basket.z"}},
        {2,
         {"root.crates", "root.crates.Item1.Item4", "root.Item1*", "root.crates.basket",
          "root.crates.basket.apples", "root.apples.name", "root.crates.Item0.name", "root.spare*"}},
        {2, {"root.crates*", "root.Item2.name", "root.apples.color"}},
    };
    const std::string all = WriteJson(&crates);
    for (const TRules& r : rules) {
        const std::string what = "mode " + std::to_string(r.mode) + " " + r.props[0];
        std::string text[2];
        for (int log = 0; log < 2; ++log) {
            std::vector<std::string> lines;
            KWriter w(text[log]);
            Select(w, r, log, lines);
            w.Write(&crates);
        }
        EXPECT_EQ(text[0], text[1]) << what;
        EXPECT_NE(text[0], all) << what;
    }
}

// The reader remembers the decisions of the objects a property holds and of the elements of a
// list too: what it reads is what it reads with every decision made afresh (the log on), also
// where member names in the text differ in case from the declared ones.
TEST_F(WritePlanTest, ReaderRememberedDecisionsFollowTheNamesOfEveryObject) {
    tCrates crates;
    FillCrates(crates, 4);
    const std::string all = WriteJson(&crates);
    // The same text with a few member names in other letter case.
    std::string varied = all;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"basket\"", "\"Basket\""},
                                   {"\"Item7\"", "\"item7\""},
                                   {"\"apples\"", "\"APPLES\""}})
        for (std::size_t at = varied.find(from); at != std::string::npos; at = varied.find(from, at + 1))
            varied.replace(at, from.size(), to);
    ASSERT_NE(varied, all);
    const TRules rules[] = {
        {1, {"root.Item1.color", "root.crates.Item1.name", "root.crates.basket.apples", "root.Item4.name"}},
        {1, {"root.apples.color", "root.Item0.AOG", "root.crates.Item0.basket.name", "root.spare.basket.z"}},
        {1,
         {"root.crates.basket.z", "root.crates.name", "root.basket.apples.name", "root.crates.Basket.Item7"}},
        {2,
         {"root.crates", "root.crates.Item1.Item4", "root.Item1*", "root.crates.basket",
          "root.crates.basket.apples", "root.apples.name", "root.crates.Item0.name", "root.spare*"}},
        {2, {"root.crates*", "root.Item2.name", "root.apples.color"}},
        {2,
         {"root.crates", "root.crates.basket", "root.crates.basket.z", "root.basket.name",
          "root.crates.name"}},
    };
    int changed = 0;
    const std::string* const texts[] = {&all, &varied};
    for (const std::string* text : texts)
        for (const TRules& r : rules) {
            const std::string what = "mode " + std::to_string(r.mode) + " " + r.props[0];
            std::string reread[2];
            for (int log = 0; log < 2; ++log) {
                std::vector<std::string> lines;
                tCrates back;
                KReader reader(*text);
                Select(reader, r, log, lines);
                reader.Read(&back);
                reread[log] = WriteJson(&back);
            }
            EXPECT_EQ(reread[0], reread[1]) << what << (text == &all ? "" : " (names varied)");
            changed += reread[0] != all;
        }
    EXPECT_GT(changed, 6);  // the rules left something out
}

TEST_F(WritePlanTest, ListsChangedAfterAWriteCountForLaterChecks) {
    tApple apple;
    std::string text;
    KWriter w(text);
    w.SetMode(1);
    w.ExProps = {"root.name"};
    w.Write(&apple);
    EXPECT_EQ(text, "");  // the text arrives when the writer goes
    const TPropInfo* name = tApple::StaticClass()->FindProperty("name");
    EXPECT_FALSE(w.KSelectionRules::CheckProp(&apple, name, "root", ""));
    w.ExProps = {"root.color"};
    EXPECT_TRUE(w.KSelectionRules::CheckProp(&apple, name, "root", ""));
}

// Nests with nested nests, two levels deep.
void FillNests(KObjectList<tNest>& nests, int count, int depth) {
    for (int i = 0; i < count; ++i) {
        tNest* nest = nests.Add(std::make_unique<tNest>());
        if (depth > 1) FillNests(*nest->Finner, 2, depth - 1);
    }
}

tNames& FilledNames(tNames& names) {
    RegisterClasses<tProbe, tNest, tNames>();
    FillNests(*names.Fdotted->Finner, 2, 1);
    FillNests(*names.Fnests, 3, 2);
    FillNests(*names.Fbyname->Add("k.1", std::make_unique<tNest>())->Finner, 2, 1);
    names.Fbyname->Add("k2", std::make_unique<tNest>());
    names.Fitems->Add();
    return names;
}

const TRules kNameRules[] = {
    {1,
     {"root.x.y.probe", "root.x.inner.probe", "root.nests.a.probe", "root.inner.Item1.z.probe", "root.zz"}},
    {1, {"root.k.1.z.probe", "root.nests.Item2.z.probe", "root.x.probe", "root.inner.a", "root.k2.a.probe"}},
    {2,
     {"root.x.y", "root.x.y.a*", "root.x.zz", "root.nests", "root.nests.a", "root.inner.z*", "root.k.1*",
      "root.byname", "root.probe*", "root.nests.Item1.z"}},
    {2, {"root*"}},
};

// The names the writer keeps apart (the list of accepted names and the log off) are those the JSON
// writer keeps: the text is the one written with every decision made afresh, and code of the
// program that looks at the names while the writer writes (a getter that checks a property or
// takes the JSON writer, at any object) sees what it sees with all names kept by the JSON writer.
TEST_F(WritePlanTest, NamesKeptApartAreTheNamesTheJSONWriterKeeps) {
    tNames names;
    FilledNames(names);
    tCrates crates;
    FillCrates(crates, 3);
    tShelf shelf;
    FilledShelf(shelf);
    const TPropInfo* probe = tProbe::StaticClass()->FindProperty("probe");
    for (const TRules& r : kNameRules) {
        const std::string what = "mode " + std::to_string(r.mode) + " " + r.props[0];
        std::vector<std::string> lines;
        KWriter* writer = nullptr;
        // Log on: every decision afresh; a hook: the JSON writer keeps all names itself.
        enum TWay { kApart, kLogged, kHooked };
        const auto write = [&](TObject* root, TWay way) {
            std::string text;
            {
                KWriter w(text);
                writer = &w;
                Select(w, r, way == kLogged, lines);
                w.DoPropList = false;
                if (way == kHooked)
                    w.OnCustomIsAssignableProperty = [](TObject*, const std::string&, bool&) {};
                w.Write(root);
            }
            writer = nullptr;
            return text;
        };
        for (TObject* root : std::initializer_list<TObject*>{&names, &crates, &shelf}) {
            const std::string apart = write(root, kApart);
            EXPECT_EQ(apart, write(root, kLogged)) << what;
            EXPECT_EQ(apart, write(root, kHooked)) << what;
        }
        // Every probe sees the names and the decision for its property; in the writer that keeps
        // the names apart, the probe from `from` on takes the JSON writer.
        const auto probes = [&](TWay way, int from) {
            std::vector<std::string> seen;
            gProbe = [&](const tProbe* p) {
                if (static_cast<int>(seen.size()) >= from) {
                    const KJSONWriter& jw = writer->JSONWriter();
                    const std::string names = jw.fFullName + " " + jw.fObjName;
                    seen.push_back(names + (writer->CheckProp(const_cast<tProbe*>(p), probe) ? " +" : " -"));
                } else {
                    seen.push_back(writer->CheckProp(const_cast<tProbe*>(p), probe) ? "+" : "-");
                }
                return static_cast<int32_t>(seen.size());
            };
            write(&names, way);
            gProbe = nullptr;
            return seen;
        };
        const std::vector<std::string> all = probes(kHooked, 0);
        ASSERT_GT(all.size(), 3u) << what;
        for (int from = 0; from < static_cast<int>(all.size()); ++from) {
            const std::vector<std::string> seen = probes(kApart, from);
            ASSERT_EQ(seen.size(), all.size()) << what;
            for (std::size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(seen[i], static_cast<int>(i) < from ? all[i].substr(all[i].size() - 1) : all[i])
                    << what << " probe " << i << " from " << from;
        }
    }
}

}  // namespace

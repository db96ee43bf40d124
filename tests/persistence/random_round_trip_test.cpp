// Randomized round trips of the every-kind model: random graphs with random values, the extremes
// of each type among them, and random strings drawn from every class of code point. Each graph is
// written, read into a fresh object and written again: the two texts and the two objects must be
// equal, with class names and without.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/text_file.h"
#include "keeping_models.h"
#include "persistence_test_util.h"

namespace {

class tRandom {
  public:
    explicit tRandom(uint32_t seed) : FGen(seed) {}

    uint64_t Bits() { return FGen(); }
    int Below(int n) { return static_cast<int>(FGen() % static_cast<uint64_t>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }

    // An integer of T: one of its extremes, a small value, or any bit pattern.
    template <class T>
    T Integer() {
        switch (Below(4)) {
            case 0:
                return std::numeric_limits<T>::min();
            case 1:
                return std::numeric_limits<T>::max();
            case 2:
                return static_cast<T>(Below(21) - 10);
            default:
                return static_cast<T>(Bits());
        }
    }

    // A double: an extreme, a special value, a short decimal or any finite bit pattern.
    double Double() {
        static const double specials[] = {0.0,
                                          -0.0,
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min(),
                                          -std::numeric_limits<double>::denorm_min(),
                                          std::numeric_limits<double>::epsilon(),
                                          9007199254740993.0,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};
        switch (Below(3)) {
            case 0:
                return specials[Below(std::size(specials))];
            case 1:
                return (Below(2000001) - 1000000) / 1000.0;
            default: {
                double d;
                do d = std::bit_cast<double>(Bits());
                while (!std::isfinite(d));
                return d;
            }
        }
    }
    float Single() {
        if (OneIn(3)) return static_cast<float>(Double());
        float f;
        do f = std::bit_cast<float>(static_cast<uint32_t>(Bits()));
        while (!std::isfinite(f));
        return f;
    }

    // A code point of one of the classes: ASCII letters and punctuation, the quotation mark and the
    // backslash, the escaped control characters, the other control characters (see above), two-,
    // three- and four-byte characters, and the edges of the planes.
    char32_t CodePoint() {
        static const char32_t escaped[] = {U'\b', U'\t', U'\n', U'\f', U'\r', U'"', U'\\', U'/'};
        static const char32_t edges[] = {0x7F,   0x80,   0x7FF,  0x800,   0xD7FF,  0xE000,
                                         0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
        for (;;) {
            switch (Below(8)) {
                case 0:
                case 1:
                    return static_cast<char32_t>(0x20 + Below(0x5F));
                case 2:
                    return escaped[Below(std::size(escaped))];
                case 3:  // every control character, NUL included
                    return static_cast<char32_t>(Below(0x20));
                case 4:
                    return static_cast<char32_t>(0x80 + Below(0x800 - 0x80));
                case 5: {
                    const char32_t c = static_cast<char32_t>(0x800 + Below(0x10000 - 0x800));
                    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
                    return c;
                }
                case 6:
                    return static_cast<char32_t>(0x10000 + Below(0x110000 - 0x10000));
                default:
                    return edges[Below(std::size(edges))];
            }
        }
    }
    std::string Text(int maxLength = 12) {
        std::string out;
        for (int n = Below(maxLength + 1); n > 0; --n) AppendUtf8(out, CodePoint());
        return out;
    }

  private:
    std::mt19937_64 FGen;
};

std::string AppendKeyCharacter(std::string key, tRandom& r) {
    AppendUtf8(key, r.CodePoint());
    return key;
}

void Fill(tLeaf& leaf, tRandom& r) {
    leaf.Fnum = r.Integer<int32_t>();
    leaf.Fname = r.Text();
    leaf.Fratio = r.Double();
}

std::unique_ptr<tEveryKind> RandomGraph(tRandom& r) {
    auto k = std::make_unique<tEveryKind>();
    k->Fi8 = r.Integer<int8_t>();
    k->Fu8 = r.Integer<uint8_t>();
    k->Fi16 = r.Integer<int16_t>();
    k->Fu16 = r.Integer<uint16_t>();
    k->Fi32 = r.Integer<int32_t>();
    k->Fu32 = r.Integer<uint32_t>();
    k->Fi64 = r.Integer<int64_t>();
    k->Fu64 = r.Integer<uint64_t>();
    k->Fch = static_cast<char>(r.Integer<uint8_t>());
    // Any code unit, the surrogates included.
    k->Fwch = static_cast<char16_t>(r.Integer<uint16_t>());
    k->Fflag = r.OneIn(2);
    k->Fshade = static_cast<TShade>(r.Below(3));
    k->Fshades = TShades::FromBits(static_cast<uint64_t>(r.Below(8)));
    k->Fcolor = r.OneIn(4) ? TColor(-1) : TColor(static_cast<int32_t>(r.Bits() & 0xFFFFFF));
    k->Fsingle = r.Single();
    k->Fdouble = r.Double();
    k->Fwhen = TDateTime(r.Double());
    k->Ftext = r.Text(40);
    Fill(*k->Fleaf, r);
    for (int n = r.Below(4); n > 0; --n) Fill(*k->Fleaves->Add(std::make_unique<tLeaf>()), r);
    for (int n = r.Below(4); n > 0; --n) {
        // The JSON writer refuses an empty member name, so a key has a character at least.
        const std::string key = AppendKeyCharacter(r.Text(5), r);
        if (!(*k->Fbyname)[key]) Fill(*k->Fbyname->Add(key, std::make_unique<tLeaf>()), r);
    }
    for (int n = r.Below(4); n > 0; --n) {
        k->Fstrings->Add(r.Text());
        k->Fints->Add(r.Integer<int32_t>());
        k->Fdoubles->Add(r.Double());
        k->Fi64s->Add(r.Integer<int64_t>());
        k->Fu64s->Add(r.Integer<uint64_t>());
        k->Fsingles->Add(r.Single());
        k->Fbytes->Add(r.Integer<uint8_t>());
        k->Fwchars->Add(static_cast<char16_t>(r.Integer<uint16_t>()));
        k->Fshadelist->Add(static_cast<TShade>(r.Below(3)));
        k->Fdates->Add(TDateTime(r.Double()));
        k->Fcolors->Add(TColor(static_cast<int32_t>(r.Bits() & 0xFFFFFF)));
    }
    return k;
}

// Floats are equal when their bits are, but any NaN equals any NaN, and an infinity comes back as
// NaN: JSON has no infinity, the writer writes null for it and null reads as NaN.
bool SameFloat(double written, double read) {
    if (std::isnan(written) || std::isinf(written)) return std::isnan(read);
    return std::bit_cast<uint64_t>(written) == std::bit_cast<uint64_t>(read);
}

// Whether two objects of one class hold the same values, by reflection: every published scalar,
// nested object, value list, object list and dictionary.
bool SameObject(const TObject* a, const TObject* b, std::string& where);

bool SameScalar(const TTypeInfo* t, const KValueOps* ops, const void* a, const void* b) {
    switch (t->Kind) {
        case tkFloat:
            return SameFloat(ops->GetFloat(a), ops->GetFloat(b));
        case tkUString:
            return ops->GetStr(a) == ops->GetStr(b);
        case tkInt64:
            return ops->GetInt64(a) == ops->GetInt64(b);
        default:
            return ops->GetOrd(a) == ops->GetOrd(b);
    }
}

bool SameContainer(const TObject* a, const TObject* b, std::string& where) {
    if (auto* va = dynamic_cast<const KValueListBase*>(a)) {
        auto* vb = dynamic_cast<const KValueListBase*>(b);
        if (va->Count() != vb->Count()) return false;
        const TTypeInfo* t = va->ItemType();
        for (int i = 0; i < va->Count(); ++i)
            if (!SameScalar(t, t->Ops, va->ItemAddress(i), vb->ItemAddress(i))) {
                where += "[" + std::to_string(i) + "]";
                return false;
            }
        return true;
    }
    if (auto* la = dynamic_cast<const KObjectListBase*>(a)) {
        auto* lb = dynamic_cast<const KObjectListBase*>(b);
        if (la->Count() != lb->Count()) return false;
        for (int i = 0; i < la->Count(); ++i)
            if (!SameObject(la->ItemAt(i), lb->ItemAt(i), where)) return false;
        return true;
    }
    if (auto* da = dynamic_cast<const KObjectDictionaryBase*>(a)) {
        auto* db = dynamic_cast<const KObjectDictionaryBase*>(b);
        if (da->Keys() != db->Keys()) return false;
        for (const std::string& key : da->Keys())
            if (!SameObject(da->Find(key), db->Find(key), where)) return false;
        return true;
    }
    return SameObject(a, b, where);
}

bool SameObject(const TObject* a, const TObject* b, std::string& where) {
    if (!a || !b) return a == b;
    if (a->ClassType() != b->ClassType()) return false;
    for (const TPropInfo* p : a->ClassType()->Properties()) {
        where = p->Name;
        if (p->Kind() == tkClass) {
            if (!SameContainer(p->GetObj(a), p->GetObj(b), where)) return false;
            continue;
        }
        std::shared_ptr<void> va = p->PropType->Ops->New(), vb = p->PropType->Ops->New();
        p->GetValue(a, va.get());
        p->GetValue(b, vb.get());
        if (!SameScalar(p->PropType, p->PropType->Ops, va.get(), vb.get())) return false;
    }
    return true;
}

class RandomRoundTripTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { RegisterKeepingModels(); }
    TClassWideGuard guard;
};

TEST_P(RandomRoundTripTest, WriteReadWriteKeepsTextAndObject) {
    KPersistence::ClassTypeVariable = GetParam();
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        tRandom r(seed);
        const auto original = RandomGraph(r);
        const std::string first = WriteJson(original.get());
        tEveryKind copy;
        const auto lines = ReadJson(first, &copy);
        ASSERT_TRUE(lines.empty()) << "seed " << seed << ": " << lines[0] << "\n" << first;
        std::string where;
        EXPECT_TRUE(SameObject(original.get(), &copy, where)) << "seed " << seed << " at " << where << "\n"
                                                              << first;
        ASSERT_EQ(WriteJson(&copy), first) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(ClassNames, RandomRoundTripTest, ::testing::Values("$type", ""),
                         [](const auto& info) { return std::string(*info.param ? "With" : "Without"); });

}  // namespace

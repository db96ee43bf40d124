// The processor's limits: documents nested too deeply, very large objects, and what refused
// documents leave behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ajo/annotation_processor.h"
#include "ajo_test_support.h"
#include "log/logger.h"

namespace {

using ajo_test::Doc;

// A value of `levels` nested containers, built without recursion: objects hold their child under
// "o", arrays as their only element.
std::unique_ptr<TJV> Nested(int levels, bool objects) {
    auto doc = std::make_unique<TJV>(objects ? TJV::object() : TJV::array());
    TJV* inner = doc.get();
    for (int i = 1; i < levels; ++i) {
        if (objects) {
            (*inner)["o"] = TJV::object();
            inner = &(*inner)["o"];
        } else {
            inner->push_back(TJV::array());
            inner = &inner->back();
        }
    }
    return doc;
}

class AjoLimits : public ::testing::Test {
  protected:
    void SetUp() override { trak->setenabled(false); }
    void TearDown() override { trak->setenabled(true); }
};

TEST_F(AjoLimits, ValuesNestedTooDeeplyAreRefusedAtEveryEntryPoint) {
    const struct {
        int levels;
        bool objects;
        bool accepted;
    } cases[] = {
        {tAJO::kMaxDepth, true, true},
        {tAJO::kMaxDepth, false, true},
        {tAJO::kMaxDepth + 1, true, false},
        {tAJO::kMaxDepth + 1, false, false},
        {100000, true, false},
        {100000, false, false},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.levels) + (c.objects ? " objects" : " arrays");
        tAJO ajo;
        if (c.accepted) {
            TAJInfo* info = ajo.parse(Nested(c.levels, c.objects));
            ASSERT_NE(info, nullptr) << label;
            EXPECT_FALSE(info->jvString().empty()) << label;
        } else {
            EXPECT_THROW(ajo.parse(Nested(c.levels, c.objects)), EAJOError) << label;
            EXPECT_TRUE(ajo.infoList().empty()) << label;
        }
        // An info made for a document of any depth renders it or reports that it cannot, and
        // writes annotations back without running out of stack.
        TAJInfo* held = ajo.joInfo(Nested(c.levels, c.objects));
        held->hl1("o");
        held->prepare();
        EXPECT_EQ(held->jvString().empty(), !c.accepted) << label;
    }
}

// Sizes at which the former cubic and quadratic passes took far longer than the test timeout
// (1,000 "order" fields took seconds, a plain 40,000-member object took seconds).
TEST_F(AjoLimits, LargeObjectsAreProcessedInNearLinearTime) {
    // Every field moved to position 0 by an "order" annotation, the last one applied last: the
    // fields come out in reverse.
    const int fields = 10000;
    auto doc = std::make_unique<TJV>(TJV::object());
    for (int i = 0; i < fields; ++i) ajo_test::Append(*doc, "f" + std::to_string(i), i);
    for (int i = 0; i < fields; ++i) ajo_test::Append(*doc, "$f" + std::to_string(i) + "-order", 0);
    tAJO ajo;
    TAJInfo* info = ajo.parse(std::move(doc));
    ASSERT_EQ(info->jv()->size(), static_cast<std::size_t>(fields));
    int expected = fields - 1;
    bool inOrder = true;
    for (const auto& member : info->jv()->items())
        inOrder = inOrder && member.key() == "f" + std::to_string(expected--);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(info->Props().Count(), static_cast<std::size_t>(fields));

    // A plain object as text, read and processed, and every fourth field annotated and written back.
    const int members = 400000;
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    TAJInfo* plain = ajo.joInfo(text);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->jv()->size(), static_cast<std::size_t>(members));
    for (int i = 0; i < members; i += 4) plain->hl1("k" + std::to_string(i));
    plain->prepare();
    EXPECT_EQ(plain->jv()->size(), static_cast<std::size_t>(members + members / 4));
    EXPECT_EQ(plain->jv()->back(), "1");
}

TEST_F(AjoLimits, RefusedDocumentsAreReleased) {
    auto failing = tAJC::Create<ajo_test::tFailingAJC>();
    failing->Setname("fail");
    const std::string padding(10000, 'x');
    tAJO ajo;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ajo.joInfo(R"({"p":")" + padding + R"(","a":1,"$a-order":"x"})"), nullptr);
        EXPECT_EQ(ajo.joInfo(R"({"p":")" + padding + R"(","a":1,"$a-order":9})"), nullptr);
        EXPECT_EQ(ajo.joInfo(R"({"p":")" + padding + R"(","a":1,"$a-dtype":"fail"})"), nullptr);
        EXPECT_THROW(ajo.parse(Doc(R"({"a":1,"$a-order":9})")), EListError);
        EXPECT_THROW(ajo.parse(Nested(tAJO::kMaxDepth + 1, true)), EAJOError);
    }
    EXPECT_EQ(ajo.infoList().size(), 0u);
    ASSERT_NE(ajo.joInfo(R"({"a":1})"), nullptr);
    EXPECT_EQ(ajo.infoList().size(), 1u);
}

}  // namespace

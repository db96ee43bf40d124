// Object descriptions: members by visibility, nesting, repeated objects, names written once.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/reflection.h"
#include "transport/object_description.h"

namespace {

// The two references let the tests build shared and circular graphs from nodes on the stack; a
// node doesn't own what it points to. Fname and Fshadow hold different texts so that the output
// shows which one was written.
class tNode : public TObject {
    K_CLASS(tNode, TObject)
  public:
    std::string Fname = "n";
    int32_t Fcount = 3;
    tNode* Fnext = nullptr;
    tNode* Fother = nullptr;

  private:
    int32_t Fsecret = 7;
    std::string Fshadow = "field";
};

// Must match the address form in the descriptions: 16 upper-case hex digits, padded with zeros.
std::string Address(const TObject* o) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(o)));
    return buf;
}

// Parsing an empty text would throw, so it becomes a null value. The ordered type keeps members as
// written, which lets dump() check their order too.
nlohmann::ordered_json Describe(const TObject* o, TMemberVisibility v, int nesting) {
    std::string text = DescribeObject(o, v, nesting);
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(text);
}

}  // namespace

// The order here is the order of the output.
K_REFLECT(tNode) {
    field("Fsecret", &tNode::Fsecret, mvPrivate);
    field("name", &tNode::Fshadow, mvProtected);  // same name as the property below: written once
    published("name", &tNode::Fname);
    published("count", &tNode::Fcount);
    published("next", &tNode::Fnext);
    published("other", &tNode::Fother);
}

TEST(ObjectDescription, MembersFollowTheMinimumVisibility) {
    tNode node;
    auto all = Describe(&node, mvPrivate, 5);
    EXPECT_EQ(
        all.dump(),
        R"j({"@Class":"tNode","Fsecret":"7","name":"field","count":"3","next":"(empty)","other":"(empty)"})j");
    // The protected field is now below the minimum and doesn't claim "name", so the published
    // property's "n" appears.
    auto published = Describe(&node, mvPublished, 5);
    EXPECT_EQ(published.dump(),
              R"j({"@Class":"tNode","name":"n","count":"3","next":"(empty)","other":"(empty)"})j");
}

TEST(ObjectDescription, NestingLimitAndRepeatedObjects) {
    tNode a, b, c;
    a.Fnext = &b;
    a.Fother = &b;  // the same object twice
    b.Fnext = &c;
    b.Fother = &a;  // back to the start

    EXPECT_EQ(DescribeObject(&a, mvPublished, 0), "");
    EXPECT_EQ(DescribeObject(nullptr, mvPublished, 5), "");

    auto one = Describe(&a, mvPublished, 1);  // references beyond the limit are left out entirely
    EXPECT_FALSE(one.contains("next"));
    EXPECT_FALSE(one.contains("other"));
    // Shows that the object itself was written; the two checks above would also pass on a null
    // value.
    EXPECT_EQ(one["count"], "3");

    // Members are followed in order, so b is written out in full under "next", and "other" then
    // gives only its address. The way back to a ends the same way, which stops the cycle.
    auto deep = Describe(&a, mvPublished, 5);
    EXPECT_EQ(deep["next"]["@Class"], "tNode");
    EXPECT_EQ(deep["other"], "(tNode @ " + Address(&b) + ")");
    EXPECT_EQ(deep["next"]["other"], "(tNode @ " + Address(&a) + ")");
    EXPECT_EQ(deep["next"]["next"]["@Class"], "tNode");

    // a is level 1 and b level 2, so c would be level 3 and is left out.
    auto two = Describe(&a, mvPublished, 2);
    EXPECT_EQ(two["next"]["@Class"], "tNode");
    EXPECT_FALSE(two["next"].contains("next"));
}

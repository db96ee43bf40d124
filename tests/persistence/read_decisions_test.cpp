// The object reader asks for the kept selection decisions once per object and again after each
// nested value, so that an object's later members are judged under its own names, also when it
// holds an object of its own class.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/classes.h"
#include "core/reflection.h"
#include "persistence/object_reader.h"
#include "persistence_test_util.h"

class tDecisionNode : public TPersistent {
    K_CLASS(tDecisionNode, TPersistent)
  public:
    std::string Fa = "-";
    std::unique_ptr<tDecisionNode> Finner;
    std::string Fz = "-";
};

K_REFLECT(tDecisionNode) {
    published("a", &tDecisionNode::Fa);
    published("inner", &tDecisionNode::Finner);
    published("z", &tDecisionNode::Fz);
}

namespace {

TEST(ReadDecisionsTest, MembersAfterANestedObjectAreJudgedUnderTheirOwnersName) {
    RegisterClasses<tDecisionNode>();
    TClassWideGuard guard;
    const std::string text = R"({"$type":"tDecisionNode","a":"1","inner":{"$type":"tDecisionNode","a":"2",)"
                             R"("inner":null,"z":"3"},"z":"4"})";
    const struct {
        int mode;
        KExcludePropertyListArray props;
        const char* values;  // root a, inner a, inner z, root z
    } cases[] = {
        {2, {"root.a", "root.inner", "root.inner.z"}, "1-3-"},
        {2, {"root.inner", "root.inner.a", "root.z"}, "-2-4"},
        {1, {"root.inner.z", "root.a"}, "-2-4"},
        {1, {"root.z", "root.inner.a"}, "1-3-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        for (bool log : {false, true}) {
            tDecisionNode root;
            root.Finner = std::make_unique<tDecisionNode>();
            KReader r(text);
            r.SetMode(c.mode);
            (c.mode == 1 ? r.ExProps : r.IncProps) = c.props;
            r.Log = log;
            r.onLog = [](const std::string&) {};
            r.Read(&root);
            EXPECT_EQ(root.Fa + root.Finner->Fa + root.Finner->Fz + root.Fz, c.values) << "log " << log;
        }
    }
}

}  // namespace

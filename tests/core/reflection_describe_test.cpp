// Classes are described on first use, however they refer to each other, and from any number of
// threads at once. Each test meets its classes for the first time, so every class here belongs to
// one test only.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/reflection.h"

namespace {

// A chain of three: a class with a pointer to a second that points to a third.
class tChainC : public TPersistent {
    K_CLASS(tChainC, TPersistent)
  public:
    // The value 3 is read at the end of the chain to prove that the right object was reached.
    int32_t Fdepth = 3;
};
class tChainB : public TPersistent {
    K_CLASS(tChainB, TPersistent)
  public:
    tChainC* Fnext = nullptr;
    // A second route to tChainC, this time as an array element type.
    std::vector<tChainC*> Fall;
};
class tChainA : public TPersistent {
    K_CLASS(tChainA, TPersistent)
  public:
    tChainB* Fnext = nullptr;
};

// A node that refers to its own class, first met through a holder.
class tLinkNode : public TPersistent {
    K_CLASS(tLinkNode, TPersistent)
  public:
    std::string Fname;
    tLinkNode* Fnext = nullptr;
};
class tLinkHolder : public TPersistent {
    K_CLASS(tLinkHolder, TPersistent)
  public:
    tLinkNode* Ffirst = nullptr;
};

// Classes that refer to each other every way, first used from several threads at once.
class tMtA;
// Pointers and vectors of pointers need only the declared name, which lets these classes refer to
// each other in a circle.
class tMtC;
class tMtB : public TPersistent {
    K_CLASS(tMtB, TPersistent)
  public:
    tMtA* Fa = nullptr;
    std::unique_ptr<KObjectList<tMtB>> Fpeers;
};
class tMtA : public TPersistent {
    K_CLASS(tMtA, TPersistent)
  public:
    tMtB* Fb = nullptr;
    std::vector<tMtC*> Fcs;
};
class tMtD;
// The base class holds a vector of this derived class, so describing either one leads to the
// other. Its property list also includes the inherited b and cs.
class tMtC : public tMtA {
    K_CLASS(tMtC, tMtA)
  public:
    tMtD* Fd = nullptr;
};
class tMtD : public TPersistent {
    K_CLASS(tMtD, TPersistent)
  public:
    KObjectList<tMtC>* Flist = nullptr;
    tMtA* Fa = nullptr;
};

// A tree whose nodes hold a list of their own class, first met through a forest.
class tTreeNode : public TPersistent {
    K_CLASS(tTreeNode, TPersistent)
  public:
    std::string Fname;
    // Both containers exist from construction, so a test can add children without creating them
    // first.
    std::unique_ptr<KObjectList<tTreeNode>> Fchildren = std::make_unique<KObjectList<tTreeNode>>();
    std::unique_ptr<KObjectDictionary<tTreeNode>> Fbyname = std::make_unique<KObjectDictionary<tTreeNode>>();
};
class tForest : public TPersistent {
    K_CLASS(tForest, TPersistent)
  public:
    std::unique_ptr<tTreeNode> Froot;
};

}  // namespace

K_REFLECT(tChainC) {
    // The unit becomes the prefix of the qualified name, here uChain.tChainC, and also appears in
    // the names of arrays and lists of this class.
    unit("uChain");
    published("depth", &tChainC::Fdepth);
}
K_REFLECT(tChainB) {
    unit("uChain");
    published("next", &tChainB::Fnext);
    published("all", &tChainB::Fall);
}
K_REFLECT(tChainA) {
    unit("uChain");
    published("next", &tChainA::Fnext);
}
K_REFLECT(tLinkNode) {
    unit("uLink");
    published("name", &tLinkNode::Fname);
    published("next", &tLinkNode::Fnext);
}
K_REFLECT(tLinkHolder) {
    unit("uLink");
    published("first", &tLinkHolder::Ffirst);
}
K_REFLECT(tMtA) {
    unit("uMt");
    published("b", &tMtA::Fb);
    published("cs", &tMtA::Fcs);
}
K_REFLECT(tMtB) {
    unit("uMt");
    published("a", &tMtB::Fa);
    published("peers", &tMtB::Fpeers);
}
K_REFLECT(tMtC) {
    unit("uMt");
    published("d", &tMtC::Fd);
}
K_REFLECT(tMtD) {
    unit("uMt");
    // Declared before "a", yet the property list is sorted by name, so the expected text in the
    // thread test shows a first.
    published("list", &tMtD::Flist);
    published("a", &tMtD::Fa);
}
K_REFLECT(tTreeNode) {
    unit("uTree");
    published("name", &tTreeNode::Fname);
    published("children", &tTreeNode::Fchildren);
    published("byname", &tTreeNode::Fbyname);
}
K_REFLECT(tForest) {
    unit("uTree");
    published("root", &tForest::Froot);
}

namespace {

struct PropCase {
    const char* prop;
    TTypeKind kind;
    const char* typeName;
    TClass* declared;  // for class properties
};

// Compares the number of properties first, then looks up each case by name, so the order of the
// cases is free and an extra property still fails. A null declared class skips the class check.
// The ASSERT leaves only this helper, not the test that called it.
void ExpectProps(const TClass* cls, const std::vector<PropCase>& cases) {
    ASSERT_EQ(cls->Properties().size(), cases.size()) << cls->ClassName();
    for (const PropCase& c : cases) {
        const TPropInfo& p = cls->Property(c.prop);
        EXPECT_EQ(p.Kind(), c.kind) << cls->ClassName() << "." << c.prop;
        EXPECT_EQ(p.TypeName(), c.typeName) << cls->ClassName() << "." << c.prop;
        if (c.declared) {
            EXPECT_EQ(p.PropType->ClassType(), c.declared) << c.prop;
        }
    }
}

TEST(Describing, ThreeClassesInAChain) {
    // The class at the head of the chain is asked for first, so tChainB and tChainC are met
    // through its pointer before the test names them.
    TClass* a = tChainA::StaticClass();
    EXPECT_EQ(a->ClassName(), "tChainA");
    ExpectProps(a, {{"next", tkClass, "tChainB", tChainB::StaticClass()}});
    // A property of class type shows the bare class name, while the array name carries the
    // qualified name of its element. Arrays have no declared class, hence the nullptr.
    ExpectProps(tChainB::StaticClass(), {{"next", tkClass, "tChainC", tChainC::StaticClass()},
                                         {"all", tkDynArray, "TArray<uChain.tChainC>", nullptr}});
    ExpectProps(tChainC::StaticClass(), {{"depth", tkInteger, "Integer", nullptr}});
    EXPECT_EQ(tChainC::StaticClass()->QualifiedClassName(), "uChain.tChainC");

    tChainA first;
    tChainB second;
    tChainC third;
    first.Fnext = &second;
    second.Fnext = &third;
    // The property hands back a general object pointer, so the cast also proves that the object
    // has the expected dynamic type.
    auto* reached = dynamic_cast<tChainB*>(GetObjectProp(&first, "next"));
    ASSERT_EQ(reached, &second);
    // Walks the last two links by property name alone: second to third, then its depth of 3.
    EXPECT_EQ(GetOrdProp(GetObjectProp(reached, "next"), "depth"), 3);
}

TEST(Describing, SelfReferringClassMetThroughAnother) {
    ExpectProps(tLinkHolder::StaticClass(), {{"first", tkClass, "tLinkNode", tLinkNode::StaticClass()}});
    ExpectProps(tLinkNode::StaticClass(), {{"name", tkUString, "string", nullptr},
                                           {"next", tkClass, "tLinkNode", tLinkNode::StaticClass()}});
    tLinkNode one, two;
    SetStrProp(&two, "name", "two");
    // The property is a plain pointer, so both nodes stay on the stack and neither is freed
    // through the other.
    tLinkNode::StaticClass()->Property("next").SetObj(&one, &two);
    EXPECT_EQ(GetStrProp(GetObjectProp(&one, "next"), "name"), "two");
}

TEST(Describing, NodeHoldingListsOfItsOwnClass) {
    ExpectProps(tForest::StaticClass(), {{"root", tkClass, "tTreeNode", tTreeNode::StaticClass()}});
    // The containers are described as classes with generic names. The dictionary name lists its
    // string key before the node class, although the C++ template takes only the node class.
    ExpectProps(tTreeNode::StaticClass(),
                {{"name", tkUString, "string", nullptr},
                 {"children", tkClass, "TObjectList<uTree.tTreeNode>", KObjectList<tTreeNode>::StaticClass()},
                 {"byname", tkClass, "TObjectDictionary<System.string,uTree.tTreeNode>",
                  KObjectDictionary<tTreeNode>::StaticClass()}});
    const std::vector<const TPropInfo*> listMembers =
        KObjectList<tTreeNode>::StaticClass()->AllProperties(mvPublic);
    // An ASSERT because element 0 is read next and again further down.
    ASSERT_EQ(listMembers.size(), 1u);
    EXPECT_EQ(listMembers[0]->Name, "Count");

    tForest forest;
    forest.Froot = std::make_unique<tTreeNode>();
    auto leaf = std::make_unique<tTreeNode>();
    leaf->Fname = "leaf";
    // The list takes ownership and leaf is empty afterwards, so the node is later read back
    // through the list.
    forest.Froot->Fchildren->Add(std::move(leaf));
    // The cast to the common list base gives access to the items without naming their element
    // type, using nothing but property names to get there.
    auto* children =
        dynamic_cast<KObjectListBase*>(GetObjectProp(GetObjectProp(&forest, "root"), "children"));
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(listMembers[0]->GetOrd(children), 1);
    EXPECT_EQ(GetStrProp(children->ItemAt(0), "name"), "leaf");
}

// Every thread sees each class complete, whichever class it starts with.
TEST(Describing, FirstUseFromSeveralThreadsAtOnce) {
    // Holds the functions and not their results, so that no class is described before the threads
    // call them. Storing the TClass pointers would do that work on the main thread and leave
    // nothing to race for.
    TClass* (*const classes[])() = {&tMtA::StaticClass, &tMtB::StaticClass, &tMtC::StaticClass,
                                    &tMtD::StaticClass};
    constexpr int kThreads = 8;
    std::vector<std::string> seen(kThreads);
    // Lets go once kThreads arrivals are counted, so the first uses overlap as closely as
    // possible. The count must equal the number of threads started, or they would wait forever.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::string out;
            // Each thread visits all four classes from its own starting point: thread 5 begins at
            // (5 + 0) % 4 = 1, tMtB, and goes on with tMtC, tMtD and tMtA.
            for (int k = 0; k < 4; ++k) {
                // Half the threads go through members first, half through qualified names.
                const TClass* cls = classes[(t + k) % 4]();
                if (t % 2) out += cls->QualifiedClassName() + ":";
                for (const TPropInfo* p : cls->Properties())
                    out += p->Name + "=" + p->PropType->QualifiedName() + " ";
                if (t % 2 == 0) out += ":" + cls->QualifiedClassName();
                out += "\n";
            }
            // The vector already has its full size and each thread writes only its own element, so
            // no lock is needed.
            seen[t] = out;
        });
    // All threads must have ended before seen is read below.
    for (auto& th : threads) th.join();

    // Rebuilds the text that thread t should produce for its k-th class, using the same (t + k) %
    // 4 rotation as the threads. The table holds the name-first form used by odd threads.
    auto line = [](int t, int k) {
        const char* lines[] = {
            "uMt.tMtA:b=uMt.tMtB cs=System.TArray<uMt.tMtC> ",
            "uMt.tMtB:a=uMt.tMtA peers=System.Generics.Collections.TObjectList<uMt.tMtB> ",
            "uMt.tMtC:b=uMt.tMtB cs=System.TArray<uMt.tMtC> d=uMt.tMtD ",
            "uMt.tMtD:a=uMt.tMtA list=System.Generics.Collections.TObjectList<uMt.tMtC> ",
        };
        std::string l = lines[(t + k) % 4];
        if (t % 2 == 0) {  // the name comes last
            // The first colon splits name from members. For t = 0 and k = 0 the result is
            // "b=uMt.tMtB cs=System.TArray<uMt.tMtC> :uMt.tMtA", with the space after the last
            // member kept.
            const size_t colon = l.find(':');
            l = l.substr(colon + 1) + ":" + l.substr(0, colon);
        }
        return l + "\n";
    };
    for (int t = 0; t < kThreads; ++t) {
        std::string expected;
        for (int k = 0; k < 4; ++k) expected += line(t, k);
        // Comparing whole texts catches a missing member, a half-built type name or a wrong order
        // alike.
        EXPECT_EQ(seen[t], expected) << "thread " << t;
    }
}

}  // namespace

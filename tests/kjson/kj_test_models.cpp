/*
 * Publishes the fields of the two test classes and builds the sample tree, registering both
 * classes before the first object of them is created.
 */
#include "kj_test_models.h"

K_REFLECT(tKjLeaf) {
    published("count", &tKjLeaf::Fcount);
    published("name", &tKjLeaf::Fname);
}

K_REFLECT(tKjTree) {
    published("leaf", &tKjTree::Fleaf);
    published("leaves", &tKjTree::Fleaves);
    published("title", &tKjTree::Ftitle);
}

std::unique_ptr<tKjTree> MakeOakTree() {
    RegisterClasses<tKjLeaf, tKjTree>();
    auto tree = KNew<tKjTree>();
    tree->Ftitle = "oak";
    tree->Fleaf->Fname = "first";
    tree->Fleaf->Fcount = 3;
    return tree;
}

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

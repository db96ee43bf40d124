// Small application objects for the registry, saver and application-object tests.
#pragma once

#include <memory>
#include <string>

#include "core/generic_lists.h"
#include "kjson/application_object.h"

class tKjLeaf : public TAO {
    K_CLASS(tKjLeaf, TAO)
  public:
    std::string Fname;
    int32_t Fcount = 0;
    int AfterCreates = 0;
    void AfterCreate() override { ++AfterCreates; }
};

class tKjTree : public TAO {
    K_CLASS(tKjTree, TAO)
  public:
    std::string Ftitle;
    std::unique_ptr<tKjLeaf> Fleaf = std::make_unique<tKjLeaf>();
    std::unique_ptr<KObjectList<tKjLeaf>> Fleaves = std::make_unique<KObjectList<tKjLeaf>>();
};

// The tree most registry tests start from, its classes registered: title "oak", leaf "first" with
// count 3.
std::unique_ptr<tKjTree> MakeOakTree();

// The fruit bowl: a small object graph with known contents that the "Fruit" and "Fruit Read"
// scenarios write to JSON and read back. It mixes plain and application objects, string, integer
// and colour properties, an object nested two levels down and an owning list of objects.
#pragma once

#include <memory>
#include <string>

#include "core/colors.h"
#include "core/generic_lists.h"
#include "kjson/application_object.h"

class tSimples : public TAO {
    K_CLASS(tSimples, TAO)
  public:
    std::string FaString;
    int32_t FaInt = 0;
};

class tApple : public TAO {
    K_CLASS(tApple, TAO)
  public:
    std::string Fname;
    TColor Fcolor = 0;
};

// Made with its simples: "String value" and 10.
class tOrange : public TObject {
    K_CLASS(tOrange, TObject)
  public:
    tOrange();
    std::string Fname;
    TColor Fcolor = 0;
    std::unique_ptr<tSimples> Fsimples;
};

class tMango : public TObject {
    K_CLASS(tMango, TObject)
  public:
    std::string Fname;
    TColor Fcolor = 0;
};

// Made full: the "Orchard Apple" (red), the "Orchard Blue Orange" (blue), the "Orchard mango"
// (yellow) and apple1 to apple10 (green) in its list.
class tFruitBowl : public TObject {
    K_CLASS(tFruitBowl, TObject)
  public:
    tFruitBowl();
    std::unique_ptr<tApple> FApple;
    std::unique_ptr<tOrange> fOrange;
    std::unique_ptr<tMango> FMango;
    std::unique_ptr<KObjectList<tApple>> FappleList;
};

// Models of the tests that check the object writer and reader keep every value: classes whose names
// hold the element-type words of value lists, lists and dictionaries of them, value lists of every
// element type, integers and characters of every width, two unrelated classes and a model holding
// every kind of value for randomized round trips.
#pragma once

#include <memory>
#include <string>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "persistence_models.h"

// Item classes whose names contain "String", "Integer" and "Double".
class tStringNote : public TPersistent {
    K_CLASS(tStringNote, TPersistent)
  public:
    std::string Ftext;
};
class tIntegerRange : public TPersistent {
    K_CLASS(tIntegerRange, TPersistent)
  public:
    int32_t Flow = 0;
    int32_t Fhigh = 0;
};
class tDoubleRoom : public TPersistent {
    K_CLASS(tDoubleRoom, TPersistent)
  public:
    double Fprice = 0;
};
class tSubstring : public TPersistent {
    K_CLASS(tSubstring, TPersistent)
  public:
    std::string Ftext;
};

class tWordyLists : public TPersistent {
    K_CLASS(tWordyLists, TPersistent)
  public:
    std::unique_ptr<KObjectList<tStringNote>> Fnotes = std::make_unique<KObjectList<tStringNote>>();
    std::unique_ptr<KObjectList<tIntegerRange>> Franges = std::make_unique<KObjectList<tIntegerRange>>();
    std::unique_ptr<KObjectList<tDoubleRoom>> Frooms = std::make_unique<KObjectList<tDoubleRoom>>();
    std::unique_ptr<KObjectList<tSubstring>> Fparts = std::make_unique<KObjectList<tSubstring>>();
    std::unique_ptr<KObjectDictionary<tStringNote>> Fbyname =
        std::make_unique<KObjectDictionary<tStringNote>>();
};

// A leaf of the every-kind model.
class tLeaf : public TPersistent {
    K_CLASS(tLeaf, TPersistent)
  public:
    int32_t Fnum = 0;
    std::string Fname;
    double Fratio = 0;
};

// Every kind of value the engine writes, each scalar kind in every width.
class tEveryKind : public TPersistent {
    K_CLASS(tEveryKind, TPersistent)
  public:
    int8_t Fi8 = 0;
    uint8_t Fu8 = 0;
    int16_t Fi16 = 0;
    uint16_t Fu16 = 0;
    int32_t Fi32 = 0;
    uint32_t Fu32 = 0;
    int64_t Fi64 = 0;
    uint64_t Fu64 = 0;
    char Fch = 'a';
    char16_t Fwch = u'a';
    bool Fflag = false;
    TShade Fshade = shLight;
    TShades Fshades;
    TColor Fcolor = 0;
    float Fsingle = 0;
    double Fdouble = 0;
    TDateTime Fwhen = 0;
    std::string Ftext;
    std::unique_ptr<tLeaf> Fleaf = std::make_unique<tLeaf>();
    std::unique_ptr<KObjectList<tLeaf>> Fleaves = std::make_unique<KObjectList<tLeaf>>();
    std::unique_ptr<KObjectDictionary<tLeaf>> Fbyname = std::make_unique<KObjectDictionary<tLeaf>>();
    std::unique_ptr<KValueList<std::string>> Fstrings = std::make_unique<KValueList<std::string>>();
    std::unique_ptr<KValueList<int32_t>> Fints = std::make_unique<KValueList<int32_t>>();
    std::unique_ptr<KValueList<double>> Fdoubles = std::make_unique<KValueList<double>>();
    std::unique_ptr<KValueList<int64_t>> Fi64s = std::make_unique<KValueList<int64_t>>();
    std::unique_ptr<KValueList<uint64_t>> Fu64s = std::make_unique<KValueList<uint64_t>>();
    std::unique_ptr<KValueList<float>> Fsingles = std::make_unique<KValueList<float>>();
    std::unique_ptr<KValueList<uint8_t>> Fbytes = std::make_unique<KValueList<uint8_t>>();
    std::unique_ptr<KValueList<char16_t>> Fwchars = std::make_unique<KValueList<char16_t>>();
    std::unique_ptr<KValueList<TShade>> Fshadelist = std::make_unique<KValueList<TShade>>();
    std::unique_ptr<KValueList<TDateTime>> Fdates = std::make_unique<KValueList<TDateTime>>();
    std::unique_ptr<KValueList<TColor>> Fcolors = std::make_unique<KValueList<TColor>>();
};

// Two unrelated classes and a class below one of them.
class tBook : public TPersistent {
    K_CLASS(tBook, TPersistent)
  public:
    std::string Ftitle;
    std::unique_ptr<tSimples> Fnote = std::make_unique<tSimples>();
};
class tNovel : public tBook {
    K_CLASS(tNovel, tBook)
  public:
    std::string Fgenre;
};
class tCatalogue : public TPersistent {
    K_CLASS(tCatalogue, TPersistent)
  public:
    std::string Ftitle;
    std::unique_ptr<KObjectDictionary<tBook>> Fbooks = std::make_unique<KObjectDictionary<tBook>>();
};

// Registers the classes above (and the persistence models) by name.
void RegisterKeepingModels();

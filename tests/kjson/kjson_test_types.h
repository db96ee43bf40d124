// Classes and records the serializer tests write and read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/guid.h"
#include "core/variant.h"
#include "kjson/list_string.h"

enum TFruitKind { fkApple, fkPear, fkPlum };
K_ENUM(TFruitKind, fkApple, fkPear, fkPlum)
using TFruitKinds = TSet<TFruitKind>;

struct TKPoint {
    K_RECORD(TKPoint)
    int32_t x = 0;
    int32_t y = 0;
    std::string label;
    bool operator==(const TKPoint&) const = default;
};

// An array wrapper: written and read as its fArray alone.
struct TKArrayInts {
    K_RECORD(TKArrayInts)
    std::vector<int32_t> fArray;
};

// A record whose fields are left out by the default ExFields ("m", "v").
struct TKMixed {
    K_RECORD(TKMixed)
    int32_t m = 0;
    int32_t v = 0;
    std::string keep;
};

class tLeaf : public TPersistent {
    K_CLASS(tLeaf, TPersistent)
  public:
    tLeaf() { ++Alive; }
    tLeaf(std::string name, int32_t size) : Fname(std::move(name)), Fsize(size) { ++Alive; }
    ~tLeaf() override { --Alive; }
    static inline int Alive = 0;  // instances in existence
    std::string Fname;
    int32_t Fsize = 0;
};

// A class named like the drawing surface that the default options leave out.
class TCanvas : public TPersistent {
    K_CLASS(TCanvas, TPersistent)
  public:
    int32_t FPenWidth = 1;
};

// Every kind of value the serializer writes.
class tAll : public TPersistent {
    K_CLASS(tAll, TPersistent)
  public:
    int32_t Fint = 0;
    int64_t Fbig = 0;
    uint64_t Fhuge = 0;
    uint8_t Fbyte = 0;
    char Fch = 'a';
    char16_t Fwch = u'a';
    bool Fflag = false;
    TFruitKind Fkind = fkApple;
    TFruitKinds Fkinds;
    double Freal = 0;
    float Fsingle = 0;
    TDateTime Fwhen = 0;
    TDate Fday = 0;
    TTime Ftime = 0;
    std::string Ftext;
    Variant Fvar;
    TColor Fcolor = 0;
    std::unique_ptr<tLeaf> Fleaf;
    std::vector<int32_t> Fnums;
    std::vector<std::string> Fwords;
    std::vector<tLeaf*> Fpeople;
    TKPoint Fpoint;
    TGUID Fid;
    TKArrayInts Fwrapped;
    TKMixed Fmixed;
    std::unique_ptr<KObjectList<tLeaf>> Fleaves = std::make_unique<KObjectList<tLeaf>>();
    std::unique_ptr<KStringList> Fstrings = std::make_unique<KStringList>();
    std::unique_ptr<KIntegerList> Fints = std::make_unique<KIntegerList>();
    std::unique_ptr<TKListString> Fnames = std::make_unique<TKListString>();
    TNotifyEvent FonChange;
    int32_t Fhidden = 5;  // public, not published
};

// Two properties that may hold the same child.
class tPair : public TPersistent {
    K_CLASS(tPair, TPersistent)
  public:
    tLeaf* Fa = nullptr;
    tLeaf* Fb = nullptr;
    TPersistent* Fpaint = nullptr;
};

// Attributes on properties.
class tAnnotated : public TPersistent {
    K_CLASS(tAnnotated, TPersistent)
  public:
    std::string Fcode = "c1";
    std::string Fsecret = "s";
    int32_t Fcount = 3;
};

// A derived class: base class properties come first.
class tDerived : public tLeaf {
    K_CLASS(tDerived, tLeaf)
  public:
    std::string Fextra = "x";
};

// A property whose getter raises.
class tFaulty : public TPersistent {
    K_CLASS(tFaulty, TPersistent)
  public:
    int32_t GetBoom() const { throw EConvertError("boom"); }
    int32_t Ffine = 1;
};

// A fixed-size array: a kind the serializer does not write.
struct TFixed3 {
    int32_t a[3] = {1, 2, 3};
    static const TTypeInfo* KTypeInfo();
};

// A record with a field the serializer cannot write.
struct TKBroken {
    K_RECORD(TKBroken)
    int32_t ok = 1;
    TFixed3 bad;
};

class tBroken : public TPersistent {
    K_CLASS(tBroken, TPersistent)
  public:
    TKBroken Frec;
    std::vector<TFixed3> Fbad{TFixed3{}};
    TFixed3 Ffixed;
};

// A class that contains itself, directly and through another class.
class tNode;
class tEdge : public TPersistent {
    K_CLASS(tEdge, TPersistent)
  public:
    tNode* Fto = nullptr;
    std::string Flabel;
};
class tNode : public TPersistent {
    K_CLASS(tNode, TPersistent)
  public:
    tNode* Fnext = nullptr;
    tEdge* Fedge = nullptr;
    std::string Fname;
    TNotifyEvent FonVisit;
};

// Floating values that may hold NaN or an infinity, and a member read after them.
class tFloats : public TPersistent {
    K_CLASS(tFloats, TPersistent)
  public:
    double Freal = 0;
    float Fsingle = 0;
    std::vector<double> Freals;
    std::string Fnote;
};

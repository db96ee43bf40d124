// Classes the persistence engine tests write and read: the fruit bowl, a class holding every kind
// of property, collection items, components and a root object that publishes a handler.
#pragma once

#include <memory>
#include <string>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/graphics.h"
#include "core/string_list.h"
#include "core/variant.h"

// The order is part of the format: a shade is written as its ordinal and a TShades as bits, so
// {shLight, shDark} is 5. Inserting a value in front would shift both.
enum TShade { shLight, shMid, shDark };
K_ENUM(TShade, shLight, shMid, shDark)
using TShades = TSet<TShade>;

class tSimples : public TPersistent {
    K_CLASS(tSimples, TPersistent)
  public:
    int32_t FaInt = 0;
    std::string FAOG;
    std::string FaString;
};

class tApple : public TPersistent {
    K_CLASS(tApple, TPersistent)
  public:
    // Has to be spelled out because the constructor below suppresses the implicit one, and
    // make_unique<tApple>() needs it.
    tApple() = default;
    tApple(std::string name, TColor color) : Fcolor(color), Fname(std::move(name)) {}
    std::string FAOG;
    TColor Fcolor = 0;
    std::string Fname;
};

class tMango : public TPersistent {
    K_CLASS(tMango, TPersistent)
  public:
    TColor Fcolor = 0;
    std::string Fname;
};

class tOrange : public TPersistent {
    K_CLASS(tOrange, TPersistent)
  public:
    TColor Fcolor = 0;
    std::string Fname;
    // Created with its owner, so tests can use it without a null check.
    std::unique_ptr<tSimples> Fsimples = std::make_unique<tSimples>();
};

class tFruitBowl : public TPersistent {
    K_CLASS(tFruitBowl, TPersistent)
  public:
    std::unique_ptr<tApple> FApple = std::make_unique<tApple>();
    std::unique_ptr<KObjectList<tApple>> FappleList = std::make_unique<KObjectList<tApple>>();
    std::unique_ptr<tMango> FMango = std::make_unique<tMango>();
    std::unique_ptr<tOrange> FOrange = std::make_unique<tOrange>();
};

// A collection item that copies itself by assignment.
class tItem : public TCollectionItem {
    K_CLASS(tItem, TCollectionItem)
  public:
    std::string Fcaption;
    int32_t Fweight = 0;
    void Assign(const TPersistent* source) override;
};

class tItems : public TCollection {
    K_CLASS(tItems, TCollection)
  public:
    // Fixes the class of the items that Add makes, which the casts to tItem in the tests rely on.
    tItems() : TCollection(tItem::StaticClass()) {}
};

// Every kind of property the writer handles.
class tKinds : public TPersistent {
    K_CLASS(tKinds, TPersistent)
  public:
    int32_t Fint = 0;
    // Holds 0 to 255; a document value of 256 is refused rather than wrapped to 0.
    uint8_t Fbyte = 0;
    TColor Fcolor = 0;
    std::string Ftext;
    char Fletter = 'a';
    bool Fflag = false;
    TShade Fshade = shLight;
    TShades Fshades;
    double Freal = 0;
    TDateTime Fwhen = 0;
    int64_t Fbig = 0;
    Variant Fvar;
    TNotifyEvent FonPing;
    std::unique_ptr<tSimples> Fchild = std::make_unique<tSimples>();
    // A plain pointer that is not deleted here. It stays null until a reference is solved, and
    // null is written as an empty string.
    tSimples* Fnothing = nullptr;
    std::unique_ptr<KStringList> Fnames = std::make_unique<KStringList>();
    std::unique_ptr<KIntegerList> Fnumbers = std::make_unique<KIntegerList>();
    std::unique_ptr<KDoubleList> Fratios = std::make_unique<KDoubleList>();
    std::unique_ptr<KObjectList<tSimples>> Fparts = std::make_unique<KObjectList<tSimples>>();
    std::unique_ptr<KObjectDictionary<tSimples>> Fdict = std::make_unique<KObjectDictionary<tSimples>>();
    std::unique_ptr<tItems> Fitems = std::make_unique<tItems>();
    std::unique_ptr<TStringList> Flines = std::make_unique<TStringList>();
    std::unique_ptr<TBitmap> Fpicture = std::make_unique<TBitmap>();
    std::unique_ptr<TFont> Ffont = std::make_unique<TFont>();
    std::unique_ptr<TList> Frefs = std::make_unique<TList>();
    std::unique_ptr<KObjectList<tSimples>> Fweak = [] {
        auto l = std::make_unique<KObjectList<tSimples>>();
        // The list does not delete its elements when it is destroyed, unlike Fparts, which has the
        // same type but keeps the default setting.
        l->OwnsObjects = false;
        return l;
    }();
    // This and FreadOnly start at distinct values other than zero, so a test can tell an untouched
    // field from one that was reset or overwritten.
    int32_t FwriteOnly = 7;
    int32_t FreadOnly = 9;
    void SetWriteOnly(int32_t v) { FwriteOnly = v; }
    int32_t GetReadOnly() const { return FreadOnly; }
};

// A root object that publishes a handler, and a component with owned components.
class tForm : public TComponent {
    K_CLASS(tForm, TComponent)
  public:
    // Takes the sender, as a TNotifyEvent handler must, and counts calls so that a test can prove
    // the handler ran.
    void Ping(TObject*) { ++Pings; }
    int Pings = 0;
    // Refers to a component without owning it; the tests create the button with the form as its
    // owner.
    TComponent* Fbutton = nullptr;
    TNotifyEvent FonClick;
};

// Registers the classes above by name.
void RegisterPersistenceModels();

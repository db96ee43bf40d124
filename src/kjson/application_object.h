// TAO: the base of the application's persistable objects. Made with KNew (or by its class record),
// an object takes a generated identity, joins the process-wide list `ao` (unless DisableList is
// set), registers its class by name so that readers can create it, and can save itself to and load
// itself from a JSON file of its own.
//
//     auto apple = KNew<tApple>();
//     apple->SetAOName("orchard");
//     apple->Save();                  // <AO folder>/orchard.json, without "$type" members
//     auto copy = KNew<tApple>();
//     copy->SetAOName("orchard");
//     copy->Load();                   // false for a missing file or malformed text
//
// An object leaves `ao` when it is destroyed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/module_ref.h"

class TAO : public TPersistent {
    K_CLASS(TAO, TPersistent)
  public:
    TAO() = default;
    ~TAO() override;

    virtual std::string GetInfo();
    virtual std::string GetAOName();
    // A hook for derived classes, run by the after-construction step; does nothing here.
    virtual void AfterCreate() {}
    void AfterConstruction() override;

    // Writes the object's JSON (no "$type" members) to fn(); true when the file exists afterwards.
    bool Save();
    // Reads fn() into the object; false when the file is missing or its text cannot be read.
    bool Load();

    // The object's file: the one set, else <folder>/<AOName>.json. Raises Exception for a name
    // that cannot name a file in the folder (empty, or holding a path separator or "..").
    std::string getfn();
    void Setfn(const std::string& v) { Ffn = v; }
    const std::string& AOG() const { return FAOG; }
    const std::string& AOGS() const { return FAOG; }
    void SetAOGS(const std::string& v) { FAOG = v; }
    std::string info() { return GetInfo(); }
    void Setinfo(const std::string& v) { Finfo = v; }
    std::string AOName() { return GetAOName(); }
    void SetAOName(const std::string& v) { fAOName = v; }
    const std::string& AOIcon() const { return FAOIcon; }
    void SetAOIcon(const std::string& v) { FAOIcon = v; }

    // The folder of the objects' own files: "CFG" beside the executable unless set.
    static std::string Folder();
    static void SetFolder(const std::string& folder);

    std::string LastJson;
    std::string Finfo;

  protected:
    std::string fAOName;
    std::string FAOIcon;
    std::string Ffn;
    std::string FAOG;
    std::string FAOGS;
};

// The application objects made while DisableList was false, in making order; the list refers to
// them and frees none.
class TAOList {
  public:
    int Count() const;
    TAO* Items(int index) const;
    int IndexOf(const TAO* obj) const;
    std::vector<TAO*> Snapshot() const;
    void Add(TAO* obj);
    void Remove(TAO* obj);

  private:
    mutable std::mutex FLock;
    std::vector<TAO*> FItems;
};

TAOList* GetAOList();
inline constexpr TModuleRef<TAOList, &GetAOList> ao{};
// When true, new objects do not enter ao.
extern std::atomic<bool> DisableList;

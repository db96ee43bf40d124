// The operations registry: one record (tKJOps) per object, or per class, that turns the object into
// JSON and back through the persistence engine under the record's selection mode and property
// paths, keeps what it wrote as items, and saves items through its saver.
//
//     std::string text = kj(bowl.get(), true);       // the bowl as JSON, no "$type" members
//     bool ok = kjtoObject(text, other.get(), true);  // read back; false on malformed text
//
//     tKJOps* ops = kJson->GetOps(bowl.get());
//     ops->Setmode(kjInc);
//     ops->ap("apple.name");                          // root.apple.name (and its ancestors)
//     tKJItem* item = ops->json(nullptr, "bowl");
//     ops->Saver()->Setfolder(folder);
//     ops->SaveObject(nullptr, "", "bowl");           // folder/bowl.json
//
// Everything here runs on the user-interface thread. Objects the registry holds records or items for
// are watched: when one is destroyed its records and items are forgotten.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/generic_lists.h"
#include "core/module_ref.h"
#include "core/string_list.h"
#include "kjson/kj_item.h"
#include "kjson/kj_item_index.h"
#include "kjson/kj_saver.h"
#include "kjson/pointer_map.h"
#include "persistence/persistence_types.h"

class tKJOps : public TObject {
    K_CLASS(tKJOps, TObject)
  public:
    explicit tKJOps(TObject* aaObject = nullptr);
    explicit tKJOps(TClass* aaClass);
    ~tKJOps() override;

    // Called after each item is added or refreshed; does nothing here.
    virtual void AfterAdd(tKJItem* item);

    // The path list: ap adds one path ("root." put in front unless there), apo one with "*".
    void ap(const std::string& aPropName);
    void apo(const std::string& aPropName);
    // ap for every property of aObject's class that is not a callback; the number added.
    int32_t apd();
    // ap for aPropname.<each property of aobject's class>; the joined names, without "root.".
    std::unique_ptr<TStringList> ApFrom(const std::string& aPropname, TObject* aobject);
    static std::string checkProp(const std::string& aPropName);
    // slpFinal rebuilt from slp: ancestors added in kjInc mode, "root" removed.
    TStringList* checklist();
    // Empties Items (clear); and the path lists (reset).
    void clear();
    void reset();

    // Writes the object (or aObject when nullptr) and returns its item; nullptr without an object.
    tKJItem* json(TObject* aaObject, const std::string& aname);
    // Reads j into the object; j on success, "" on failure (reported).
    std::string LoadFromJson(TObject* aaObject, const std::string& j);
    std::string SaveObject(TObject* aaObject, const std::string& afn, const std::string& aname);
    // Writes every item again, then saves them to afn (one file) or each to its own file.
    int32_t SaveAll(const std::string& afn);
    // Reads the item's JSON from a file into the object; the text, or "" on failure.
    std::string LoadObject(TObject* aaObject, const std::string& afn, const std::string& aname);
    int32_t LoadMeta(const std::string& afn);
    void LogBefore(const std::string& ainfo);
    void LogAfter(const std::string& ainfo);

    // The item for the object: the first one whose aObject it is, else a new one appended.
    tKJItem* GetItem(TObject* aObject);
    tKJItem* AddItem(const std::string& aJson, TObject* aObject, const std::string& aname);

    // The saver, made on first use and sharing Items.
    tKJSaverVCL* Saver();

    tKJMode mode() const { return Fmode; }
    void Setmode(tKJMode value) { Fmode = value; }
    const KExcludePropertyListArray& props() const { return Fprops; }
    TObject* aObject() const { return FaObject; }
    void SetaObject(TObject* value);
    TClass* aClass() const { return FaClass; }
    tKJItemList* Items() const { return &FItems; }
    // The log and the path lists are made on first use: a record that kj makes for one object
    // never needs them.
    TStringList* log() const;
    TStringList* PropList() const { return FPropList.get(); }
    TStringList* slp() const;
    TStringList* slpFinal() const;
    const std::string& LastJson() const { return fJson; }
    std::string modeS() const { return {}; }

    bool FKeepList = true;
    bool FUseMeta = true;
    std::string FUIName;
    bool FNoClassType = false;

    // Forgets an object that is being destroyed: its items leave Items, and aObject is cleared
    // when it was the object.
    void ForgetObject(TObject* obj);

  private:
    void MakeArray();
    void Index(TObject* obj);
    // The object's first item, or nullptr.
    tKJItem* FindItem(TObject* obj) const;

    tKJMode Fmode = kjEx;
    KExcludePropertyListArray Fprops;
    TObject* FaObject = nullptr;
    mutable tKJItemList FItems;  // the record's own; Items() hands it out for changes
    std::unique_ptr<tKJSaverVCL> fSaver;
    mutable std::unique_ptr<TStringList> Flog;  // made by log()
    TClass* FaClass = nullptr;
    std::unique_ptr<TStringList> FPropList;
    mutable std::unique_ptr<TStringList> Fslp;       // made by slp()
    mutable std::unique_ptr<TStringList> FslpFinal;  // made by slpFinal()
    // checklist ran while slpFinal was not made yet: the list takes the path delimiter when made.
    mutable bool FFinalChecked = false;
    std::string fJson;
    tKJItemIndex FItemOf;  // the first item of each object
};

// The registry: records per class and per object, owned for the life of the registry.
class TKjSON : public TObject {
    K_CLASS(TKjSON, TObject)
  public:
    TKjSON();
    ~TKjSON() override;
    tKJOps* GetOps(TClass* aClass);
    tKJOps* GetOps(TObject* aObject);
    // A new record with no object, owned by the caller.
    static std::unique_ptr<tKJOps> GetOps();

    std::size_t ClassRecordCount() const { return fOpsClasses.size(); }
    std::size_t ObjectRecordCount() const { return FOpsObjects.Size(); }

  private:
    void Forget(TObject* obj);
    std::unordered_map<TClass*, std::unique_ptr<tKJOps>> fOpsClasses;
    TPointerMap<std::unique_ptr<tKJOps>> FOpsObjects;
    int FTicket = 0;
};

// The process-wide registry, made on first use (or by the start-up step).
TKjSON* GetKjSON();
void CreateKjSON();
inline constexpr TModuleRef<TKjSON, &GetKjSON> kJson{};

// The library's switches (changed through kjGlobals), handed to the engine on every write and read.
extern std::atomic<bool> kJsonLog;              // true at start
extern std::atomic<bool> kJsonLogOnlyExcluded;  // false
extern std::atomic<bool> kJsonLogEvents;        // false
extern std::atomic<bool> kJsonExComps;          // true
// The delimiter of property paths.
inline constexpr char dot = '.';

// The object as JSON through its record (anoClass: without "$type" members); "" without an object.
std::string kj(TObject* aobject, bool anoClass = false);
// Reads j into the object through a fresh record; true when the text was read (members that failed
// one by one are logged and still count as read), false for empty or malformed text.
bool kjtoObject(const std::string& j, TObject* aobject, bool anoClass = false);

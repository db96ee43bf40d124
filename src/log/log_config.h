// The logger configuration: one on/off switch per logging class, kept in the file "trak.json" in
// the folder "trak" beside the executable. A logger bound to a class asks the configuration for
// that class's switch; a class the configuration does not know gets a fresh switch that is on.
//
// Ownership: the configuration owns every switch, whether read from the file or created on demand,
// for its whole life. `classes` and `dic` only refer to switches, and loggers hold references to
// them (their MyCFG). Clearing `classes` or `dic` releases nothing.
//
// The file: what the simple serializer writes for a tLogCFG, `classes` holding one object per switch.
// Members this program does not know, at the top and in class entries, are kept from Load to Save,
// so that a file written by a newer program survives this one. Problems with the file go to the
// class logger of tLogCFG and, one line each, to the debug log (standard error), where they are
// seen without a broker.
//
// Locking: DicLock() is only ever held for short steps that call nothing outside this class, so it
// can be taken under any other lock (a class logger being bound takes it under the logger table's
// lock). Load and Save read, write and report (which may log) without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/event.h"
#include "core/generic_lists.h"

// The switch of one class.
class tLogClassCFG : public TObject {
    K_CLASS(tLogClassCFG, TObject)
  public:
    tLogClassCFG() = default;

    bool Getenable() const { return Fenable.load(); }
    void Setenable(bool v) { Fenable.store(v); }
    std::string GetOwnerClass() const;
    void SetOwnerClass(const std::string& v);
    // OwnerClass in lower case, computed on every read.
    std::string GetOwnerClassLC() const;
    bool GetAutoCreated() const { return FAutoCreated.load(); }
    void SetAutoCreated(bool v) { FAutoCreated.store(v); }

  private:
    // Read by loggers on every send, from any thread.
    std::atomic<bool> Fenable{true};
    mutable std::mutex FLock;  // guards fOwnerClass
    std::string fOwnerClass;
    std::atomic<bool> FAutoCreated{true};
    std::string FOwnerClassLC;  // kept for the layout of the record; OwnerClassLC is computed
};

using tLogClassCFGList = KObjectList<tLogClassCFG>;

struct TLogCFGFileContent;  // what a reading of the file found (log_config_store.cpp)

// The configuration.
class tLogCFG : public TObject {
    K_CLASS(tLogCFG, TObject)
  public:
    // Sets folder and file name and creates the folder when it is missing.
    tLogCFG();
    // Configuration in another folder (tests); the folder is created when missing.
    explicit tLogCFG(const std::string& folder);
    ~tLogCFG() override;

    // Reads the file `fn`; true when it existed and was taken in as a JSON object. Then the settings
    // it holds are set, and when it holds `classes`, each switch of the file is set in the switch
    // object of its class (the one loggers already hold; created when missing) and every other
    // switch goes back to on; the last of several entries for one class counts. Member names are
    // matched without regard to letter case. A value that cannot be taken (wrong type, out of
    // range; 0 and 1 are booleans) is reported with its class and member and leaves its setting as
    // it was (an entry's `enable`: on). False, with the reason reported (empty file, not a JSON
    // object, `classes` not an array, the system's reason for a file that cannot be read), when
    // nothing could be taken in: then every setting and switch stays as it was.
    bool Load();
    // Writes every switch in use to `fn` with the members kept from the file; true when written.
    // The file is replaced in one step, so a failed write leaves the old file as it was; the
    // failure is reported.
    bool Save();

    // The switch of a class (exact letter case), created on demand: enabled and AutoCreated.
    tLogClassCFG* GetClass(const std::string& aClass);
    tLogClassCFG* AddClass(const std::string& aClass) { return GetClass(aClass); }

    // Takes ownership of every switch in `classes` that the configuration does not hold yet (the
    // switches a reader created there). Returns how many it took.
    int AdoptClasses();

    // Published settings. `server` names the broker host when it is set.
    std::string Getserver() const;
    void Setserver(const std::string& v);
    std::string Fprofile;
    bool FEnabled = false;
    int32_t Fport = 0;
    bool FWatchesEnabled = false;
    bool Getloaded() const { return Floaded; }
    void Setloaded(bool v) { Floaded = v; }
    // The switches as read from or written to the file; a list handed over replaces it and its
    // switches pass to the configuration.
    tLogClassCFGList* Getclasses() const { return Fclasses.get(); }
    void Setclasses(std::unique_ptr<tLogClassCFGList> list);
    TNotifyEvent FonAfterSend;

    const std::string& folder() const { return Ffolder; }
    const std::string& fn() const { return Ffn; }

    // The switches in use, by class name. Guarded by DicLock() for callers on several threads;
    // GetClass takes the lock itself.
    std::unordered_map<std::string, tLogClassCFG*> dic;
    std::recursive_mutex& DicLock() const { return FDicLock; }

  private:
    // The members kept from the file for the next save, as JSON object texts ("" for none).
    struct TKeptMembers {
        std::string top;
        std::unordered_map<std::string, std::string> ofClass;  // by class name
    };

    void SetFolder(const std::string& folder);
    // Takes over what a reading of the file found, in one locked step.
    void TakeOver(const TLogCFGFileContent& read);
    // A configuration for the serializer to write: these settings, and `classes` referring to the
    // switches in use; the members kept from the file.
    TKeptMembers CopyForSave(tLogCFG& out);

    mutable std::mutex FServerLock;
    std::string Fserver;
    std::unique_ptr<tLogClassCFGList> Fclasses;  // refers to its switches; owns none
    std::string Ffolder;
    std::string Ffn;
    bool Floaded = false;
    mutable std::recursive_mutex FDicLock;
    std::vector<std::unique_ptr<tLogClassCFG>> FOwned;  // every switch, for the life of the configuration
    TKeptMembers FKept;                                 // guarded by FDicLock
};

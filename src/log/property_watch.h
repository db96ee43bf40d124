// Property watches. Published properties marked with TW are read in the background from the
// objects added to a watch thread; their values are kept as text in one table whose lines read
// object name, ".", property name, "=" and value, and are sent to the broker on request.
//
//     K_REFLECT(tPump) { published("pressure", &tPump::Fpressure).attr(TW{}); }
//     wm->AddObject(&pump);   wm->setenabled(true);
//
// A watched object must stay alive until it is removed (RemoveObject or clear). The watched
// objects, the class table and the value table are guarded by one lock, held for a whole pass and
// by AddObject, RemoveObject, clear and the readers of the value table, so none of them sees another
// half done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "core/event.h"
#include "core/reflection.h"
#include "core/string_list.h"

// The message watch: when the process-wide logger connected, when the first and the last message
// were counted, and how many.
class TMsgWatch : public TObject {
    K_CLASS(TMsgWatch, TObject)
  public:
    TMsgWatch() = default;
    // Registers one counted message.
    void msg();

    TDateTime Getconnected() const;
    void Setconnected(TDateTime v);
    TDateTime GetFirstMsg() const;
    void SetFirstMsg(TDateTime v);
    TDateTime GetLastMsg() const;
    void SetLastMsg(TDateTime v);
    int64_t Getcount() const;
    void Setcount(int64_t v);
    bool Getdonefirst() const;

  private:
    // msg() runs on every counted message, on any thread: it only stores the times (milliseconds
    // since the Unix epoch, 0 for none) and counts; the readers turn them into local date-times.
    std::atomic<int64_t> FFirstMsgMs{0};
    std::atomic<int64_t> FLastMsgMs{0};
    std::atomic<int64_t> fcount{0};  // stays at its largest value once it gets there
    std::atomic<bool> donefirst{false};
    mutable std::mutex FLock;  // the date-times set through the properties
    TDateTime Fconnected;
    TDateTime FFirstMsg;
    TDateTime FLastMsg;
};

// A value read through reflection, as the watch turns it into text.
struct TWatchValue {
    TTypeKind Kind = tkUnknown;
    const TTypeInfo* Type = nullptr;
    bool Empty = true;
    std::string Str;
    int64_t Ord = 0;
    double Float = 0;
    TObject* Obj = nullptr;
    Variant Var;

    // The current value of a property of obj.
    static TWatchValue Read(const TObject* obj, const TPropInfo& prop);
};

// The watch thread.
class TWatch : public TObject {
    K_CLASS(TWatch, TObject)
  public:
    // Not running yet; interval 4000 ms; "tIPCHecker" excluded.
    TWatch();
    // Ends the thread and waits for it.
    ~TWatch() override;

    bool GetEnabled() const { return FEnabled.load(); }
    // True starts the thread the first time; false ends it for good after the current pass.
    void setenabled(bool v);
    int32_t Getinterval() const { return finterval.load(); }
    void setinverval(int32_t ms);
    bool Getkill() const { return Fkill.load(); }
    void Setkill(bool v);
    bool Getworking() const { return fworking.load(); }
    int32_t Getnilcount() const { return fnilcount.load(); }
    TDateTime GetLastUpdate() const { return TDateTime(flastupdate.load()); }
    // Whether the thread was ever started, and whether it has ended.
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    // Waits until the thread has ended; true when it has (or never ran).
    bool WaitFor(int timeoutMs);

    TMsgWatch* Getmsgwatch() const { return fmsgwatch.load(); }
    void Setmsgwatch(TMsgWatch* v) { fmsgwatch.store(v); }
    TNotifyEvent GetonUpdate() const;
    void SetonUpdate(const TNotifyEvent& v);

    // Watches the object (its class unless excluded in `ex`, compared without letter case).
    void AddObject(TObject* o);
    // Learns the TW-marked properties of the object's class, once per class.
    void AddClass(TObject* o);
    // Stops watching the object; its lines in the value table stay.
    bool RemoveObject(TObject* o);
    // The published `name` when it is a non-empty text, else the class name numbered per pass.
    std::string GetObjName(TObject* o);
    static std::string Valstr(const TWatchValue& v, const std::string& typeName);
    bool SetVal(TObject* o, const std::string& p, const Variant& v);
    bool ResetVal(TObject* o, const std::string& p);
    // Waits up to 3 s for a running pass, disables the thread when asked, then forgets the watched
    // objects and the value table.
    void clear(bool adisable);

    // One pass over the watched objects (what the thread runs each turn).
    void RunPass();

    // Copies, taken under the lock.
    std::vector<std::string> AllValueLines() const;
    std::vector<std::string> ObjectValueLines(TObject* o) const;
    std::vector<std::string> ClassProps(const std::string& className) const;
    std::vector<TObject*> Objects() const;
    bool IsWatched(TObject* o) const;
    TStringList* Getex() const { return Fex.get(); }

    // The lock of the tables, for readers that walk them in place (HandleLiveWatches).
    std::recursive_mutex& TableLock() const { return FTableLock; }
    TStringList* Getallvalues() const { return fallvalues.get(); }

  private:
    void Execute();
    bool PauseFor(int32_t ms);  // false when the thread is to end
    bool Running() const { return FEnabled.load() && !Fkill.load(); }
    void RunOnUpdate();
    static void SetLine(TStringList& list, const std::string& name, const std::string& value, TObject* obj);

    mutable std::recursive_mutex FTableLock;
    std::vector<std::pair<TObject*, std::unique_ptr<TStringList>>> Fobjects;  // in the order added
    std::unordered_map<std::string, std::vector<std::string>> Fclasses;
    std::atomic<bool> FEnabled{false};
    std::atomic<int32_t> finterval{4000};
    std::unique_ptr<TStringList> fallvalues;
    std::atomic<double> flastupdate{0};
    std::unordered_map<std::string, int32_t> fcounts;
    std::atomic<int32_t> fnilcount{0};
    std::unique_ptr<TStringList> Fex;
    std::atomic<bool> fworking{false};
    TObject* ftv = nullptr;
    bool fEnableTV = false;
    bool fCatTV = false;
    mutable std::mutex FEventLock;  // guards FonUpdate
    TNotifyEvent FonUpdate;
    std::atomic<TMsgWatch*> fmsgwatch{nullptr};
    std::atomic<bool> Fkill{false};

    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::mutex FWaitLock;
    std::condition_variable FWake;
    std::thread FThread;
};

/*
 * Samples marked properties of registered objects on a background thread, keeps their values as
 * text, and counts messages with the times of the first and last. AddObject records an object and
 * learns its class; the first setenabled(true) starts Execute, which alternates RunPass,
 * RunOnUpdate and a pause. In a pass each value goes through TWatchValue::Read, Valstr and
 * SetLine, into the object's own list and the shared table. FTableLock covers the tables,
 * FWaitLock the starting, pausing and ending of the thread. The thread is created at most once, so
 * turning a finished watch on again does not revive it.
 */
#include "log/property_watch.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/format_settings.h"
#include "core/main_thread.h"
#include "log/logger.h"
#include "transport/queued_log_record.h"

// All four carry TW, so a TMsgWatch added to a TWatch has its own figures sampled like those of
// any other object.
K_REFLECT(TMsgWatch) {
    unit("liblogtest");
    published("connected", &TMsgWatch::Getconnected, &TMsgWatch::Setconnected).attr(TW{});
    published("FirstMsg", &TMsgWatch::GetFirstMsg, &TMsgWatch::SetFirstMsg).attr(TW{});
    published("LastMsg", &TMsgWatch::GetLastMsg, &TMsgWatch::SetLastMsg).attr(TW{});
    published("count", &TMsgWatch::Getcount, &TMsgWatch::Setcount).attr(TW{});
}

K_REFLECT(TWatch) {
    unit("liblogtest");
    published("Enabled", &TWatch::GetEnabled, &TWatch::setenabled);
    published("interval", &TWatch::Getinterval, &TWatch::setinverval);
    // A nullptr in the setter's place leaves the property without a setter; this and the next four
    // change only through the watch's own work.
    published("allvalues", &TWatch::Getallvalues, nullptr);
    published("LastUpdate", &TWatch::GetLastUpdate, nullptr);
    published("nilcount", &TWatch::Getnilcount, nullptr);
    published("ex", &TWatch::Getex, nullptr);
    published("working", &TWatch::Getworking, nullptr);
    published("tv", &TWatch::ftv);
    published("EnableTV", &TWatch::fEnableTV);
    published("CatTV", &TWatch::fCatTV);
    published("onUpdate", &TWatch::GetonUpdate, &TWatch::SetonUpdate);
    published("msgwatch", &TWatch::Getmsgwatch, &TWatch::Setmsgwatch);
    property("kill", &TWatch::Getkill, &TWatch::Setkill);
}

// ---- TMsgWatch ----------------------------------------------------------------------------------

void TMsgWatch::msg() {
    using namespace std::chrono;
    // Wall-clock time, because the readers turn it into a local date-time; a steady clock could
    // not be converted.
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The plain load spares later messages the exchange. When several threads count their first
    // message together, the exchange lets exactly one of them store its time.
    if (!donefirst.load(std::memory_order_relaxed)) {
        bool expected = false;
        if (donefirst.compare_exchange_strong(expected, true)) FFirstMsgMs.store(ms);
    }
    FLastMsgMs.store(ms, std::memory_order_relaxed);
    int64_t c = fcount.load(std::memory_order_relaxed);
    // Adds one unless the counter is at its maximum, where a plain fetch_add would wrap to a
    // negative count. A failed exchange reloads c, so the limit is tested again on each try.
    while (c != std::numeric_limits<int64_t>::max() &&
           !fcount.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
    }
}

namespace {
TDateTime LocalFromUnixMs(int64_t ms) {
    return TQueuedLogRecord::LocalTimeStamp(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}
}  // namespace

TDateTime TMsgWatch::Getconnected() const {
    std::lock_guard<std::mutex> guard(FLock);
    return Fconnected;
}
void TMsgWatch::Setconnected(TDateTime v) {
    std::lock_guard<std::mutex> guard(FLock);
    Fconnected = v;
}
// A time stored by msg() wins; the date-time set through the property counts only while the
// millisecond field is 0.
TDateTime TMsgWatch::GetFirstMsg() const {
    if (const int64_t ms = FFirstMsgMs.load()) return LocalFromUnixMs(ms);
    std::lock_guard<std::mutex> guard(FLock);
    return FFirstMsg;
}
void TMsgWatch::SetFirstMsg(TDateTime v) {
    std::lock_guard<std::mutex> guard(FLock);
    FFirstMsg = v;
    // Zeroed under the lock, so a reader that finds 0 here waits for the lock and then gets the
    // new date-time. donefirst is left alone: once a message has been counted, later ones do not
    // replace the value set here.
    FFirstMsgMs.store(0);
}
TDateTime TMsgWatch::GetLastMsg() const {
    if (const int64_t ms = FLastMsgMs.load()) return LocalFromUnixMs(ms);
    std::lock_guard<std::mutex> guard(FLock);
    return FLastMsg;
}
void TMsgWatch::SetLastMsg(TDateTime v) {
    std::lock_guard<std::mutex> guard(FLock);
    FLastMsg = v;
    // Unlike the first time, this value lasts only until the next msg(), which stores a new time
    // on every call.
    FLastMsgMs.store(0);
}
int64_t TMsgWatch::Getcount() const {
    return fcount.load();
}
void TMsgWatch::Setcount(int64_t v) {
    fcount.store(v);
}

bool TMsgWatch::Getdonefirst() const {
    return donefirst.load();
}

// ---- values as text -----------------------------------------------------------------------------

namespace {

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and multi-byte characters stay intact.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return s;
}

bool IsTextKind(TTypeKind k) {
    return k == tkString || k == tkLString || k == tkWString || k == tkUString;
}

// Text of a variant's content, following a reference first. Empty, null and unlisted types give
// "", which Valstr may then turn into "(blank)".
std::string VariantText(const Variant& value) {
    const Variant& v = value.Deref();
    switch (v.VarType()) {
        case varEmpty:
        case varNull:
            return "";
        case varString:
        case varUString:
        case varOleStr:
            return v.AsString();
        case varBoolean:
            return v.AsBool() ? "True" : "False";
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
        case varUInt64:
            // Keeps the low 32 bits and reads them as signed, as Valstr does for integer
            // properties: 4294967295 shows as -1 and 4294967301 as 5.
            return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v.AsUInt64() & 0xFFFFFFFFu)));
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            return FloatToStr(v.AsDouble());
        default:
            return "";
    }
}

}  // namespace

// Fills just the field that belongs to the property's kind. Kinds without a case leave all value
// fields at their defaults, though Empty is false; Valstr then yields no text for them.
TWatchValue TWatchValue::Read(const TObject* obj, const TPropInfo& prop) {
    TWatchValue v;
    v.Kind = prop.Kind();
    v.Type = prop.PropType;
    v.Empty = false;
    switch (v.Kind) {
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            v.Str = prop.GetStr(obj);
            break;
        case tkChar:
        case tkWChar:
        case tkInteger:
        case tkEnumeration:
        case tkSet:
            v.Ord = prop.GetOrd(obj);
            break;
        case tkInt64:
            v.Ord = prop.GetInt64(obj);
            break;
        case tkFloat:
            v.Float = prop.GetFloat(obj);
            break;
        case tkClass:
            v.Obj = prop.GetObj(obj);
            // A null object reference counts as empty, which keeps Valstr from asking a null
            // pointer for its class name.
            v.Empty = v.Obj == nullptr;
            break;
        case tkVariant:
            v.Var = prop.GetVariant(obj);
            break;
        default:
            break;
    }
    return v;
}

// Formats by kind first, then adjusts by type name. An empty typeName returns the raw text,
// without the date-time and "(blank)" steps.
std::string TWatch::Valstr(const TWatchValue& v, const std::string& typeName) {
    std::string r;
    if (v.Empty) {
        r = "";
    } else if (IsTextKind(v.Kind)) {
        r = v.Str;
    } else if (v.Kind == tkChar || v.Kind == tkWChar) {
        r = std::string(1, static_cast<char>(v.Ord));
    } else if (v.Kind == tkClass) {
        if (auto* list = KCast<TStrings>(v.Obj)) {
            // Each item ends with a line break, the last one too; an empty list gives "" and so
            // "(blank)".
            for (int i = 0; i < list->Count(); ++i) r += (*list)[i] + "\n";
        } else {
            r = "<" + v.Obj->ClassName() + ">";
        }
    } else if (v.Kind == tkInteger || v.Kind == tkInt64) {
        // Every integer is shown as the 32-bit integer it converts to.
        r = std::to_string(
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.Ord) & 0xFFFFFFFFu)));
    } else if (v.Kind == tkEnumeration) {
        r = GetEnumName(v.Type, v.Ord);
    } else if (v.Kind == tkFloat) {
        r = FloatToStr(v.Float);
    } else if (v.Kind == tkVariant) {
        r = VariantText(v.Var);
    }
    if (typeName.empty()) return r;
    // Replaces the number formatted above with a time of day. The test is on the name because a
    // date-time property has the same kind as any other float, or arrives as a variant; an empty
    // or null variant counts as 0.
    if (Lower(typeName).find("tdatetime") != std::string::npos) {
        const double dt =
            v.Kind == tkVariant ? (v.Var.IsEmpty() || v.Var.IsNull() ? 0.0 : v.Var.AsDouble()) : v.Float;
        r = TimeToStr(TDateTime(dt));
    }
    if (r.empty()) r = "(blank)";
    return r;
}

// ---- TWatch -------------------------------------------------------------------------------------

TWatch::TWatch() : fallvalues(std::make_unique<TStringList>()), Fex(std::make_unique<TStringList>()) {
    Fex->Add("tIPCHecker");
    tACH::trak(this)->Send("Watches created", kNormal);
}

TWatch::~TWatch() {
    Setkill(true);
    // A negative timeout means no limit. The wait must come before the members go, since the
    // thread uses them and destroying a joinable std::thread ends the program.
    WaitFor(-1);
}

void TWatch::setenabled(bool v) {
    tACH::trak(this)->Send("Watches", Variant(v), kNormal);
    std::lock_guard<std::mutex> guard(FWaitLock);
    if (v == FEnabled.load()) return;
    // Set before the thread is created, because Execute tests Running() at once and would
    // otherwise end without a pass. Holding FWaitLock here also keeps the wake-up from falling
    // between PauseFor's test and its sleep.
    FEnabled.store(v);
    if (v && !FStarted.load()) {
        FStarted.store(true);
        FThread = std::thread(&TWatch::Execute, this);
    }
    FWake.notify_all();
}

void TWatch::setinverval(int32_t ms) {
    // Wakes nobody: a pause already begun keeps its old length, and the new interval applies from
    // the next turn.
    finterval.store(ms);
}

void TWatch::Setkill(bool v) {
    std::lock_guard<std::mutex> guard(FWaitLock);
    Fkill.store(v);
    FWake.notify_all();
}

TNotifyEvent TWatch::GetonUpdate() const {
    std::lock_guard<std::mutex> guard(FEventLock);
    return FonUpdate;
}

void TWatch::SetonUpdate(const TNotifyEvent& v) {
    std::lock_guard<std::mutex> guard(FEventLock);
    FonUpdate = v;
}

// Only waits and asks for no end, so without Setkill(true) or setenabled(false) a negative timeout
// can block for good. A timeout of 0 reports the present state, apart from joining a finished
// thread.
bool TWatch::WaitFor(int timeoutMs) {
    if (!FStarted.load()) return true;
    auto& dispatcher = TMainThreadDispatcher::Instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FFinished.load()) {
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        // The thread may be waiting for the main thread to run its onUpdate step.
        if (dispatcher.IsMainThread()) dispatcher.ProcessPending();
        std::unique_lock<std::mutex> lock(FWaitLock);
        // Sleeps in slices of 5 ms so that the main thread returns to ProcessPending and the
        // deadline is checked again.
        FWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return FFinished.load(); });
    }
    // Execute sets FFinished while holding this lock and needs no lock afterwards, so the join
    // under it cannot block the ending thread. The lock also keeps two waiters from joining twice.
    std::lock_guard<std::mutex> guard(FWaitLock);
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
    return true;
}

bool TWatch::PauseFor(int32_t ms) {
    std::unique_lock<std::mutex> lock(FWaitLock);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !Running(); });
    return Running();
}

// An exception ends only the current turn: it is reported, the onUpdate step is skipped if the
// pass threw, and the loop goes on after the usual pause. An interval of 0 starts the next turn at
// once.
void TWatch::Execute() {
    while (Running()) {
        bool any;
        {
            std::lock_guard<std::recursive_mutex> guard(FTableLock);
            any = !Fobjects.empty();
        }
        try {
            if (any) RunPass();
            RunOnUpdate();
        } catch (const std::exception& e) {
            tACH::trak(this)->error("twatch.execute", e.what(), kError);
        }
        const int32_t ms = finterval.load();
        if (ms != 0 && !PauseFor(ms)) break;
    }
    std::lock_guard<std::mutex> guard(FWaitLock);
    FFinished.store(true);
    FWake.notify_all();
}

void TWatch::RunOnUpdate() {
    // Works on a copy, so FEventLock is free while the handler runs and the handler may set
    // onUpdate itself. RunPass has also released the table lock by then, so the handler can read
    // the tables from the main thread.
    const TNotifyEvent update = GetonUpdate();
    if (!update) return;
    auto& dispatcher = TMainThreadDispatcher::Instance();
    // Retried in short steps so that a main thread waiting for this thread to end is never blocked.
    while (!Fkill.load()) {
        if (dispatcher.Synchronize([&] { update(this); }, std::chrono::milliseconds(50))) return;
    }
}

// Keeps one line per name: an existing line is overwritten in place, a new one is appended. A null
// obj leaves the object attached to an existing line as it was.
void TWatch::SetLine(TStringList& list, const std::string& name, const std::string& value, TObject* obj) {
    const int i = list.IndexOfName(name);
    if (i < 0) {
        list.AddObject(name + "=" + value, obj);
        return;
    }
    list.Put(i, name + "=" + value);
    if (obj) list.PutObject(i, obj);
}

void TWatch::RunPass() {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    // Its destructor runs on every way out, exceptions included; otherwise fworking could stay
    // true and clear would wait in vain. Declared after the guard, it is destroyed first, so both
    // values are set with the table lock still held.
    struct PassEnd {
        TWatch* w;
        ~PassEnd() {
            w->flastupdate.store(Now());
            w->fworking.store(false);
        }
    };
    fworking.store(true);
    PassEnd passEnd{this};
    // Restarts the numbering of unnamed objects, so that in an unchanged table each gets the same
    // name in every pass and its lines are overwritten instead of multiplying.
    fcounts.clear();
    // Failing objects are collected and removed after the loop, because erasing from Fobjects
    // inside it would invalidate the iteration.
    std::vector<TObject*> removals;
    for (auto& [obj, values] : Fobjects) {
        if (!obj) {
            fnilcount.fetch_add(1);
            continue;
        }
        try {
            // Asked before the class is looked up, so an unnamed object without marked properties
            // still uses up a number.
            const std::string name = GetObjName(obj);
            auto it = Fclasses.find(obj->ClassName());
            if (it == Fclasses.end() || it->second.empty()) continue;
            for (const std::string& p : it->second) {
                const TPropInfo& prop = obj->ClassType()->Property(p);
                const std::string typeName = Lower(prop.PropType->QualifiedName());
                const std::string text = Valstr(TWatchValue::Read(obj, prop), typeName);
                SetLine(*values, p, text, nullptr);
                // The shared table prefixes the object name and links the line to the object,
                // giving for example "tPump1.pressure=5"; the object's own list holds just
                // "pressure=5".
                SetLine(*fallvalues, name + "." + p, text, obj);
            }
        } catch (const std::exception& e) {
            tACH::trak(this)->error("twatche.execute", e.what(), kError);
            removals.push_back(obj);
        }
    }
    if (!removals.empty()) {
        tACH::trak(this)->Send("Removals", Variant(static_cast<int32_t>(removals.size())), kNormal);
        // RemoveObject takes the table lock again, which works because it is recursive.
        for (TObject* o : removals) RemoveObject(o);
        tACH::trak(this)->Send("Done Removals", kNormal);
    }
}

// A null object is reported through the logger, not thrown to the caller. Adding an object twice
// keeps a single entry, and an excluded class is not even learned.
void TWatch::AddObject(TObject* o) {
    try {
        if (!o) throw EPropertyError("Access to an empty object reference");
        std::lock_guard<std::recursive_mutex> guard(FTableLock);
        if (Fex->IndexOf(o->ClassName()) >= 0) return;  // the list compares without letter case
        AddClass(o);
        if (!IsWatched(o)) Fobjects.emplace_back(o, std::make_unique<TStringList>());
    } catch (const std::exception& e) {
        tACH::trak(this)->error("twatch.addobject exception", e.what(), kError);
    }
}

void TWatch::AddClass(TObject* o) {
    if (!o) return;
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    const std::string& cls = o->ClassName();
    if (Fclasses.count(cls)) return;
    std::vector<std::string> props;
    for (const TPropInfo* p : o->ClassType()->Properties()) {
        // Adds the name once per TW attribute, so a property marked twice is listed twice. A class
        // without marks is stored with an empty list, which spares looking through its properties
        // again.
        for (int n = p->AttributeCount<TW>(); n > 0; --n) props.push_back(p->Name);
    }
    Fclasses.emplace(cls, std::move(props));
}

bool TWatch::RemoveObject(TObject* o) {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    auto it = std::find_if(Fobjects.begin(), Fobjects.end(), [o](const auto& e) { return e.first == o; });
    if (it == Fobjects.end()) return false;
    Fobjects.erase(it);
    return true;
}

std::string TWatch::GetObjName(TObject* o) {
    if (!o) return "";
    try {
        if (const TPropInfo* p = o->ClassType()->FindProperty("name"); p && IsTextKind(p->Kind())) {
            std::string name = p->GetStr(o);
            if (!name.empty()) return name;
        }
    } catch (const std::exception& e) {
        tACH::trak(this)->error("Watches get name", e.what(), kError);
    }
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    const std::string& cls = o->ClassName();
    // Counts per class name, ignoring letter case: three unnamed tPump objects become tPump,
    // tPump1 and tPump2. A call between passes also advances the count, until the next pass clears
    // it.
    int32_t& n = fcounts[Lower(cls)];
    ++n;
    return n == 1 ? cls : cls + std::to_string(n - 1);
}

// Sets the property on the calling thread without taking the table lock. A null object, an unknown
// property or a failed conversion that throws ends as a reported error and false.
bool TWatch::SetVal(TObject* o, const std::string& p, const Variant& v) {
    try {
        if (!o) throw EPropertyError("Access to an empty object reference");
        o->ClassType()->Property(p).SetVariant(o, v);
        return true;
    } catch (const std::exception&) {
        tACH::trak(this)->error("Cannot set val for " + p, kError);
        return false;
    }
}

// Writes 0 to numbers and "" to texts through SetVal, which reports its own failures; the catch
// here serves the null object and the property lookup. Other kinds are left unchanged and give
// false without an error.
bool TWatch::ResetVal(TObject* o, const std::string& p) {
    try {
        if (!o) throw EPropertyError("Access to an empty object reference");
        const TPropInfo& prop = o->ClassType()->Property(p);
        switch (prop.Kind()) {
            case tkInteger:
            case tkInt64:
            case tkFloat:
                return SetVal(o, p, Variant(int32_t{0}));
            case tkString:
            case tkLString:
            case tkWString:
            case tkUString:
                return SetVal(o, p, Variant(std::string()));
            default:
                return false;
        }
    } catch (const std::exception&) {
        tACH::trak(this)->error("Cannot reset val for " + p, kError);
        return false;
    }
}

void TWatch::clear(bool adisable) {
    auto& dispatcher = TMainThreadDispatcher::Instance();
    const auto start = std::chrono::steady_clock::now();
    while (fworking.load()) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        // Compares whole seconds, so 3.9 s counts as 3 and the loop gives up once 4 s have passed.
        // It only stops polling: the table lock below still waits for a pass in progress.
        if (waited.count() > 3) {
            tACH::trak(this)->error("twatch.clear had to stop waiting", kError);
            break;
        }
        // Lets the main thread run queued work while it waits, in case the pass depends on it.
        if (dispatcher.IsMainThread()) dispatcher.ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (adisable) setenabled(false);
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    fallvalues->Clear();
    // The learned classes stay in Fclasses, so adding objects of the same classes again needs no
    // new look at their properties.
    Fobjects.clear();
}

std::vector<std::string> TWatch::AllValueLines() const {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    return fallvalues->ToVector();
}

// Lines of the form property=value; empty for an object that is not watched or has not yet been
// through a pass.
std::vector<std::string> TWatch::ObjectValueLines(TObject* o) const {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    for (const auto& [obj, values] : Fobjects)
        if (obj == o) return values->ToVector();
    return {};
}

// Expects the class name in its exact letter case, unlike the exclusion list; an unknown class
// gives an empty list.
std::vector<std::string> TWatch::ClassProps(const std::string& className) const {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    auto it = Fclasses.find(className);
    return it == Fclasses.end() ? std::vector<std::string>{} : it->second;
}

// The list is a copy but the pointers are not owned; an object may be removed or destroyed once
// the lock is released.
std::vector<TObject*> TWatch::Objects() const {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    std::vector<TObject*> out;
    for (const auto& e : Fobjects) out.push_back(e.first);
    return out;
}

bool TWatch::IsWatched(TObject* o) const {
    std::lock_guard<std::recursive_mutex> guard(FTableLock);
    return std::any_of(Fobjects.begin(), Fobjects.end(), [o](const auto& e) { return e.first == o; });
}

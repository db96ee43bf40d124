/*
 * Turns values, objects and lists into log messages, hands them to the transport and counts them.
 * The sending methods return early while the logger is disabled; text then passes the level check
 * in Transmit, while objects go straight to the transport. Callbacks and text settings are guarded
 * by FLock, which is not recursive, so methods copy what they need under it and release it before
 * calling anything that may lock again. Hooks reach the logger through the shared handle FSelf,
 * which the destructor sets to null. An attached class configuration takes over the enabled state
 * from the logger's own flag.
 */
#include "log/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "core/date_time.h"
#include "core/format_settings.h"
#include "core/message_bus.h"
#include "core/platform.h"
#include "log/log_config.h"
#include "log/log_info.h"
#include "log/logger_hooks.h"
#include "log/logger_module.h"
#include "log/logger_transport.h"
#include "log/os_device.h"
#include "log/property_watch.h"
#include "log/variant_format.h"

K_ENUM(TZMQState, Idle, Bind, Connect, Connected, Disconnect, Disconnected, Shutdown)

K_REFLECT(tLogTest) {
    unit("liblogtest");
    published("EnableWatches", &tLogTest::GetEnableWatches, &tLogTest::SetEnableWatches);
    published("server", &tLogTest::Getserver, &tLogTest::Setserver);
    published("service", &tLogTest::Getservice, &tLogTest::Setservice);
    // Published with a null setter, as are cpu, State and the others that the logger computes
    // itself.
    published("watches", &tLogTest::Getwatches, nullptr);
    published("Enabled", &tLogTest::getenabled, &tLogTest::setenabled);
    published("logtoserver", &tLogTest::Getlogtoserver, &tLogTest::Setlogtoserver);
    // Bound to the data member itself, so access through the property runs no accessor and takes
    // no lock.
    published("loglocal", &tLogTest::floglocal);
    published("logtodebug", &tLogTest::Getlogtodebug, &tLogTest::Setlogtodebug);
    published("LogURI", &tLogTest::GetLogURI, &tLogTest::SetLogURI);
    published("onWatches", &tLogTest::GetOnWatches, &tLogTest::SetOnWatches);
    published("cpu", &tLogTest::getcpu, nullptr);
    published("Dev", &tLogTest::GetDev, nullptr);
    published("isDev", &tLogTest::getisdev, nullptr);
    published("OnENabledChange", &tLogTest::GetOnEnabledChange, &tLogTest::SetOnEnabledChange);
    published("OwnerClass", &tLogTest::GetOwnerClass, &tLogTest::setownerclass).attr(TW{});
    published("msgcount", &tLogTest::Getmsgcount, &tLogTest::Setmsgcount);
    published("MyCFG", &tLogTest::GetMyCFG, &tLogTest::setmyCFG);
    published("IPs", &tLogTest::fips);
    published("InfoStr", &tLogTest::GetInfoStrProp, &tLogTest::SetInfoStr);
    published("EnableST", &tLogTest::fEnableST);
    published("EnableFullSTSend", &tLogTest::FEnableFullSTSend);
    published("onLogSent", &tLogTest::GetOnLogSent, &tLogTest::setOnLogSent);
    published("onLogSentSimples", &tLogTest::GetOnLogSentSimples, &tLogTest::SetOnLogSentSimples);
    published("Clientid", &tLogTest::GetClientID, nullptr);
    published("Connected", &tLogTest::GetConnected, nullptr);
    published("State", &tLogTest::GetState, nullptr);
    published("AppVer", &tLogTest::GetAppVer, nullptr);
    published("onEH", &tLogTest::GetOnEH, &tLogTest::setonEH);
    published("onAppLog", &tLogTest::GetOnAppLog, &tLogTest::SetOnAppLog);
    field("fAutoexpand", &tLogTest::fAutoexpand);
    field("fDisableWatches", &tLogTest::fDisableWatches);
    field("Fowner", &tLogTest::Fowner);
    field("FClientid", &tLogTest::FClientid);
    field("FConnected", &tLogTest::FConnected);
}

// Shared by all loggers: After raises it along with the logger's own fmsgcount.
std::atomic<int64_t> TrakGlobalMsgCount{0};

// ---- levels ---------------------------------------------------------------------------------------

TLogLevel MapLevel(TLevel level) {
    // kNormal and any value outside the enumeration end up as FYI, so an unexpected level still
    // gives a sendable message.
    switch (level) {
        case kError:
            return TLogLevel::Error;
        case kWarn:
            return TLogLevel::Warning;
        case kinfo:
            return TLogLevel::Info;
        case kNormal:
        default:
            return TLogLevel::FYI;
    }
}

// Gives the level word for application-log callbacks; kNormal and unknown values give an empty
// text, not a null pointer.
const char* LevelText(TLevel level) {
    switch (level) {
        case kError:
            return "Error";
        case kWarn:
            return "Warning";
        case kinfo:
            return "Info";
        case kNormal:
        default:
            return "";
    }
}

// Uses the same words as LevelText, so sent-message callbacks and application-log callbacks see
// one vocabulary. FYI has no word and gives an empty text.
const char* LogLevelText(TLogLevel level) {
    switch (level) {
        case TLogLevel::Info:
            return "Info";
        case TLogLevel::Warning:
            return "Warning";
        case TLogLevel::Error:
            return "Error";
        case TLogLevel::FYI:
        default:
            return "";
    }
}

namespace {

// Changes only the ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ToLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return s;
}

std::string ToUpper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    });
    return s;
}

// "%.2f" with the process's decimal separator.
std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    const char sep = DecimalSeparator();
    // With a comma as separator, 1234.5 is first printed as "1234.50" and then becomes "1234,50".
    if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    return s;
}

// Counts one up and stays at the largest value: logging never stops because of a counter.
template <class T>
void IncrementSaturated(std::atomic<T>& counter) {
    T c = counter.load(std::memory_order_relaxed);
    // A failed exchange reloads c with the current value, so the limit is tested again before each
    // new attempt. At the limit the loop ends without writing, which keeps the counter from
    // wrapping round. Relaxed order is enough because no other data depends on the count.
    while (c != std::numeric_limits<T>::max() &&
           !counter.compare_exchange_weak(c, static_cast<T>(c + 1), std::memory_order_relaxed)) {
    }
}

TBytes ToBytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// A failure of a sent-message callback is reported once; the report's own road back through the
// callbacks does not report again.
thread_local bool tReportingSentFailure = false;

}  // namespace

// ---- construction -------------------------------------------------------------------------------

tLogTest::tLogTest(bool aenabled)
    : LC(std::make_unique<TStringList>()),
      fwatches(std::make_unique<TStringList>()),
      FEnabled(aenabled),
      fdev(std::make_unique<TStringList>()),
      FSelf(std::make_shared<std::atomic<tLogTest*>>(this)) {
    fdev->AddStrings(TrakDevMachines());
    // Hands over the shared handle instead of the bare pointer, so the hook can notice that this
    // logger is gone.
    trak_hooks::InstallLoggerCreateOwner(FSelf);
}

tLogTest::~tLogTest() {
    // Cleared before the rest is torn down: a callback that loads the handle from here on finds
    // null and does nothing.
    FSelf->store(nullptr);
    std::lock_guard<std::mutex> guard(FLock);
    if (FLiveWatchListener) TMessageManager::DefaultManager().Unsubscribe(FLiveWatchListener);
    FLiveWatchListener = 0;
}

// ---- connection -----------------------------------------------------------------------------------

void tLogTest::Init(const std::string& aserver, const std::string& aservice, int32_t aport) {
    const std::string address = "tcp://" + aserver + ":" + std::to_string(aport);
    trak_transport::Connect(address, aservice);
    SetLogURI(address);
    Setserver(aserver);
    Setservice(aservice);
    trak_transport::SetLogLevel(TLogLevel::Info);
    // Must come before the Send below, which would drop the information text while the logger is
    // disabled.
    setenabled(true);
    Send(getInfoStr(), kNormal);
    // The connection time is recorded only when a watch with a message watch already exists;
    // neither is created here.
    if (TWatch* w = PeekWatch())
        if (TMsgWatch* m = w->Getmsgwatch()) m->Setconnected(Now());
}

void tLogTest::init() {
    Init(TrakBrokerHost(), "test", 7337);
}

void tLogTest::init(const std::string& aserver) {
    Init(aserver, "test", 7337);
}

void tLogTest::disConnect() {
    trak_transport::Disconnect();
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Forgets a text given through SetInfoStr, so the next getInfoStr builds it from the
        // device facts again. The block ends before setenabled so that FLock is not held during
        // that call.
        finfostr.clear();
    }
    setenabled(false);
}

// ---- sending ------------------------------------------------------------------------------------

void tLogTest::Transmit(const std::string& text, TLogLevel level) {
    // Levels below the transport's threshold are dropped silently. The enabled state is not tested
    // here; callers do that first.
    if (level >= trak_transport::LogLevel())
        trak_transport::Send(text, level, "", LOG_FORMAT_NONE, {}, GetOwnerClass());
}

void tLogTest::Send(const Variant& v, TLevel level) {
    // A disabled logger neither sends nor counts. Once past this test the call is counted by After
    // even if Transmit drops the text because of its level.
    if (!getenabled()) return;
    Transmit(VarToStr(v), MapLevel(level));
    After();
}

void tLogTest::Send(const std::string& s, const Variant& v, TLevel level) {
    if (!getenabled()) return;
    Transmit(s + " = " + VariantToStr(v, false), MapLevel(level));
    After();
}

void tLogTest::Send(const std::string& s, const TStrings* list) {
    if (!getenabled()) return;
    // The list goes out only when the threshold is exactly Info; at any other threshold, or with a
    // null list, nothing is sent but After still runs. A list "hosts" of three items is sent as
    // the text "hosts (3)" with the items as comma text in the data bytes.
    if (list && trak_transport::LogLevel() == TLogLevel::Info) {
        trak_transport::Send(s + " (" + std::to_string(list->Count()) + ")", TLogLevel::Info, "",
                             LOG_FORMAT_TSTRINGS, ToBytes(list->CommaText()), GetOwnerClass());
    }
    After();
}

void tLogTest::Send(const Variant& v, TObject* aobject, TLevel level) {
    if (!getenabled()) return;
    // Goes to the transport directly, so the threshold test in Transmit does not apply here.
    trak_transport::SendObject(VarToStr(v), aobject, false, 5, MapLevel(level), GetOwnerClass());
    After();
}

void tLogTest::SendBig(const Variant& v, TObject* aobject) {
    if (!getenabled()) return;
    trak_transport::SendObject(VarToStr(v), aobject, true, 10, TLogLevel::Info, GetOwnerClass());
    After();
}

void tLogTest::error(const Variant& v, TLevel level) {
    if (!getenabled()) return;
    Send(v, level);
    After();
}

void tLogTest::error(const Variant& v, TObject* aobject, TLevel level) {
    if (!getenabled()) return;
    Send(v, aobject, level);
    After();
}

void tLogTest::error(const std::string& s, const Variant& v, TLevel level) {
    if (!getenabled()) return;
    Send(s, v, level);
    After();
}

void tLogTest::warn(const Variant& v, TLevel level) {
    // The level argument alone decides the severity: the warn methods only forward to error, and
    // error passes the level on to Send.
    error(v, level);
}

void tLogTest::warn(const Variant& v, TObject* aobject, TLevel level) {
    error(v, aobject, level);
}

void tLogTest::warn(const std::string& s, const Variant& v, TLevel level) {
    error(s, v, level);
}

void tLogTest::info(const Variant& v) {
    if (!getenabled()) return;
    Send(v, kinfo);
    After();
}

void tLogTest::vs(const Variant& v) {
    Send(v, kNormal);
}

void tLogTest::vo(TObject* aobject) {
    // Null is ignored because the class name, which serves as the message text, is read from the
    // object itself.
    if (aobject) SendBig(Variant(aobject->ClassName()), aobject);
}

void tLogTest::Log(const std::string& adesc, const Variant& aval, const std::string& acol,
                   TObject* /*aobject*/) {
    if (!getenabled()) return;
    const std::string value = VarToStr(aval);
    if (Getlogtoserver()) {
        // The colour name selects the level and is compared exactly: "red" gives Error, "blue"
        // gives Warning, and everything else, including "Red" or an empty text, gives Info.
        const TLogLevel level = acol == "red"    ? TLogLevel::Error
                                : acol == "blue" ? TLogLevel::Warning
                                                 : TLogLevel::Info;
        Transmit(adesc + " = " + value, level);
    }
    // Independent of the server branch, so one call can write to both. Here a space joins the two
    // parts, not " = ".
    if (Getlogtodebug()) OutputDebugString(adesc + " " + value);
}

void tLogTest::AppLog(const Variant& v, TLevel level) {
    // Uses the callback of the logger that PeekFlog returns, not the one of this object. Without
    // such a logger the call does nothing.
    tLogTest* f = trak_hooks::PeekFlog();
    if (!f) return;
    if (const tAppLogEvent cb = f->GetOnAppLog()) cb(v, LevelText(level));
}

void tLogTest::gSent(const std::string& message, TLogLevel level, const std::string& service, int32_t format,
                     const TBytes& data) {
    const std::string levelText = LogLevelText(level);
    // Both callbacks are copied out first, so FLock is free while they run and they may call the
    // setters of this logger.
    const tLogTestSend sent = GetOnLogSent();
    const tLogTestSendSimples simples = GetOnLogSentSimples();
    try {
        // If the first callback throws, the second one is skipped for this message.
        if (sent) sent(message, levelText, service, format, data);
        if (simples) simples(message, levelText);
    } catch (const std::exception& e) {
        // The report below is itself a message and can bring control back here on the same thread.
        // A callback that fails again then ends at this test, where it would otherwise recurse
        // without end.
        if (tReportingSentFailure) return;
        tReportingSentFailure = true;
        try {
            trakCFG(tLogTest::StaticClass()->ClassName())->error("gsent", e.what(), kError);
        } catch (...) {
            // The flag is reset on this path too; left set, it would silence later failure reports
            // on this thread.
            tReportingSentFailure = false;
            throw;
        }
        tReportingSentFailure = false;
    }
}

// ---- counting -----------------------------------------------------------------------------------

void tLogTest::After() {
    IncrementSaturated(fmsgcount);
    IncrementSaturated(TrakGlobalMsgCount);
    // The message watch is told only if it already exists; counting creates no watch.
    if (TWatch* w = PeekWatch())
        if (TMsgWatch* m = w->Getmsgwatch()) m->msg();
}

// ---- stopwatch ----------------------------------------------------------------------------------

void tLogTest::StartTimer(const std::string& aName) {
    // There is one start time per logger. A second StartTimer replaces it whatever its name is,
    // since the name appears only in the text. The time is stored even while the logger is
    // disabled.
    FDefaultTimer.store(Now());
    Send("Timer Started [" + aName + "]", kNormal);
}

void tLogTest::EndTimer(const std::string& aname) {
    const double start = FDefaultTimer.load();
    auto wholeMs = [start] {
        // Times are in days, so both are turned into whole milliseconds before subtracting; the
        // absolute value keeps the result positive if the clock was set back. Each call reads the
        // clock anew.
        return std::fabs(std::round(double(Now()) * MSecsPerDay) - std::round(start * MSecsPerDay));
    };
    const double ms = wholeMs();
    // Seconds and minutes are whole totals, not remainders: 61500 ms is reported as ms 61500.00, s
    // 61.00 and m 1.00, with the process's decimal separator.
    const double s = std::trunc(wholeMs() / 1000.0);
    const double m = std::trunc(wholeMs() / 60000.0);
    Send("TIMER ENDED [" + aname + "] ms: " + Fixed2(ms) + " s: " + Fixed2(s) + " m: " + Fixed2(m), kNormal);
}

// ---- exceptions, device, commands ----------------------------------------------------------------

void tLogTest::EH(TObject* sender, const std::exception& E) {
    if (!getenabled()) return;
    std::string m = E.what();
    // An exception "bad index" from a sender of class TJob is sent as "UNHANDLED EXCEPTION bad
    // index(TJob)".
    if (sender) m += "(" + sender->ClassName() + ")";
    Send("UNHANDLED EXCEPTION " + m, kNormal);
    // The callback comes from the PeekFlog logger, whichever logger received the exception.
    if (tLogTest* f = trak_hooks::PeekFlog())
        if (const tEHEvent cb = f->GetOnEH()) cb(sender, E);
}

void tLogTest::RunClient() {
    // With an error code, exists answers false on a file system failure and does not throw, so an
    // unreadable path counts as not found.
    std::error_code ec;
    std::string candidate = PathCombine(GetExeDir(), kTrakViewerName);
    if (std::filesystem::exists(candidate, ec)) return;
    candidate = TrakViewerPath();
    if (!candidate.empty() && std::filesystem::exists(candidate, ec)) return;
    // The log message is the fallback for when TrakMessageBox returns false.
    if (!TrakMessageBox("Cannot find client")) Send("Cannot find client", kWarn);
}

std::string tLogTest::GetDeviceInfo() {
    return "Ver: " + GetAppVer() + " " + TOSDevice::GetUsername() + " " + TOSDevice::GetDeviceSummary();
}

void tLogTest::SendDeviceInfo() {
    if (getenabled()) Send(GetDeviceInfo(), kNormal);
}

std::string tLogTest::NewInfo() {
    try {
        tLogInfo* info = GetLogInfo();
        // Collects anew on each call, unlike getInfoStr, which uses GetInfoIf. The JSON leaves as
        // a message; the returned text is empty.
        info->GetInfo();
        Send(info->Json(), kNormal);
    } catch (const std::exception& e) {
        error(e.what(), kError);
    }
    return "";
}

bool tLogTest::isMine(const TObject* aObject) const {
    tLogClassCFG* cfg = GetMyCFG();
    if (!cfg || !aObject) return false;
    // Compares the object's own class name only, so an object of a derived class does not match
    // its base class's configuration.
    return ToLower(aObject->ClassName()) == cfg->GetOwnerClassLC();
}

void tLogTest::AfterLoggerCreate(TObject* /*sender*/, TCloudLogger* logger) {
    // The callback may outlive this logger, so it keeps a weak reference. It checks twice: whether
    // the handle still exists, and whether the pointer in it has been cleared.
    std::weak_ptr<std::atomic<tLogTest*>> self = FSelf;
    trak_transport::SetOnQr9Cmd(logger, [self](TObject* sender, const std::string& cmd, std::string& reply) {
        if (auto handle = self.lock())
            if (tLogTest* me = handle->load()) me->qr9CmdIn(sender, cmd, reply);
    });
}

void tLogTest::qr9CmdIn(TObject* /*sender*/, const std::string& acmd, std::string& /*reply*/) {
    Send("CommandIn " + acmd, kNormal);
    // Upper and lower case are equal, so "QUIT" works, but blanks are not trimmed and " quit"
    // matches no command. The echo above keeps the original spelling.
    const std::string cmd = ToLower(acmd);
    if (cmd == "quit") {
        std::string exe = GetExePath();
        // "/opt/app/trak" becomes "trak". Without a slash find_last_of returns npos, and adding 1
        // wraps to 0, which keeps the whole text.
        exe = exe.substr(exe.find_last_of('/') + 1);
        Send("Killing " + exe, kNormal);
        RequestTrakQuit();
    } else if (cmd == "init") {
        Send(getInfoStr(), kNormal);
    }
}

// ---- properties ---------------------------------------------------------------------------------

bool tLogTest::getenabled() const {
    // An attached configuration overrides the logger's own flag, so loggers that share one
    // configuration switch together.
    if (tLogClassCFG* cfg = FMyCFG.load()) return cfg->Getenable();
    return FEnabled.load();
}

// Getters return a copy made under the lock, so a caller's text cannot change when another thread
// sets the property.
#define K_TEXT_PROP(Get, Set, field)              \
    std::string tLogTest::Get() const {           \
        std::lock_guard<std::mutex> guard(FLock); \
        return field;                             \
    }                                             \
    void tLogTest::Set(const std::string& v) {    \
        std::lock_guard<std::mutex> guard(FLock); \
        field = v;                                \
    }
K_TEXT_PROP(Getserver, Setserver, Fserver)
K_TEXT_PROP(Getservice, Setservice, Fservice)
K_TEXT_PROP(GetLogURI, SetLogURI, flogURI)
#undef K_TEXT_PROP

#define K_EVENT_PROP(Type, Get, Set, field)       \
    Type tLogTest::Get() const {                  \
        std::lock_guard<std::mutex> guard(FLock); \
        return field;                             \
    }                                             \
    void tLogTest::Set(const Type& v) {           \
        std::lock_guard<std::mutex> guard(FLock); \
        field = v;                                \
    }
K_EVENT_PROP(tWatchEvent, GetOnWatches, SetOnWatches, fonwatches)
K_EVENT_PROP(tliblogevent, GetOnEnabledChange, SetOnEnabledChange, fOnEnabledChange)
#undef K_EVENT_PROP

tLogTestSend tLogTest::GetOnLogSent() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FonLogSent;
}

void tLogTest::setOnLogSent(const tLogTestSend& v) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FonLogSent = v;
    }
    // Runs after the block has released FLock. It also runs for an empty callback, which gSent
    // tolerates by testing each one before calling it.
    InstallSentHook();
}

tLogTestSendSimples tLogTest::GetOnLogSentSimples() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FonLogSentSimples;
}

void tLogTest::SetOnLogSentSimples(const tLogTestSendSimples& v) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FonLogSentSimples = v;
    }
    InstallSentHook();
}

void tLogTest::InstallSentHook() {
    trak_hooks::InstallSentOwner(FSelf);
}

tEHEvent tLogTest::GetOnEH() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FonEH;
}

void tLogTest::setonEH(const tEHEvent& v) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FonEH = v;
    }
    // Only the PeekFlog logger passes its callback on to the listed loggers. Set on any other
    // logger, the callback stays with that one.
    if (this != trak_hooks::PeekFlog()) return;
    for (tLogTest* l : GetLogList()->Loggers()) {
        // The list may contain this logger as well. Its lock was released above, because locking
        // the same std::mutex twice on one thread would be undefined.
        std::lock_guard<std::mutex> guard(l->FLock);
        l->FonEH = v;
    }
}

tAppLogEvent tLogTest::GetOnAppLog() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FonAppLog;
}

void tLogTest::SetOnAppLog(const tAppLogEvent& v) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FonAppLog = v;
    }
    // Same rule as in setonEH: only the PeekFlog logger spreads the callback, and its own lock is
    // already free.
    if (this != trak_hooks::PeekFlog()) return;
    for (tLogTest* l : GetLogList()->Loggers()) {
        std::lock_guard<std::mutex> guard(l->FLock);
        l->FonAppLog = v;
    }
}

std::string tLogTest::getcpu() const {
    return ToUpper(TOSDevice::GetDeviceName());
}

bool tLogTest::getisdev() const {
    // Looks for the upper-case device name, so the position 0 counts as a match too.
    return fdev->IndexOf(getcpu()) >= 0;
}

std::string tLogTest::GetOwnerClass() const {
    std::lock_guard<std::mutex> guard(FLock);
    return fOwnerClass;
}

void tLogTest::setownerclass(const std::string& Value) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        fOwnerClass = Value;
    }
    // An empty name detaches the configuration, and getenabled then falls back to the logger's own
    // flag. The lookup happens outside FLock.
    setmyCFG(Value.empty() ? nullptr : GetLogCFG()->GetClass(Value));
}

void tLogTest::setmyCFG(tLogClassCFG* cfg) {
    FMyCFG.store(cfg);
    // A null configuration leaves the logger's own flag as it was.
    if (cfg) setenabled(cfg->Getenable());
}

std::string tLogTest::getInfoStr() {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Copied under a short lock because the timer messages below end in GetOwnerClass, which
        // takes FLock again; holding it here would block the thread on itself.
        text = finfostr;
    }
    if (text.empty()) {
        StartTimer("GetInfoIf");
        tLogInfo* info = GetLogInfo();
        // Only the collection is done once; the text itself is rebuilt on each call, since it is
        // not stored in finfostr.
        info->GetInfoIf();
        EndTimer("GetInfoIf");
        const std::string device = TOSDevice::GetDeviceName();
        const std::string user = TOSDevice::GetUsername();
        // For device "box" and user "ann" the text starts with "!n=box (ann)", then "cpu=box" and
        // "user=ann", each on its own line, before the collected lines.
        text = "!n=" + device + " (" + user + ")\r\n" + "cpu=" + device + "\r\n" + "user=" + user + "\r\n" +
               "exe=" + GetExePath() + "\r\n" + info->SLText("\r\n");
    }
    trak_transport::SetLoggerInfoStr(text);
    return text;
}

void tLogTest::SetInfoStr(const std::string& v) {
    std::lock_guard<std::mutex> guard(FLock);
    // The given text replaces the collected one in getInfoStr until it is cleared; an empty text
    // brings the collected one back.
    finfostr = v;
}

double tLogTest::GetClientID() const {
    return trak_transport::GetClientID();
}

bool tLogTest::GetConnected() const {
    // Tells that a transport logger exists, not that its state is Connected; GetState gives the
    // state.
    return trak_transport::HasLogger();
}

TZMQState tLogTest::GetState() const {
    // The state is asked for only when a logger exists; without one the answer is Idle.
    return trak_transport::HasLogger() ? trak_transport::LoggerState() : TZMQState::Idle;
}

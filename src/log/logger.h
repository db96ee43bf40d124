// The logger core: the process-wide logger `trak` and one logger per class that logs.
//
//     trak->Send("Hello");                               // plain text at kNormal
//     tACH::trak(this)->Send("rows", 42, kNormal);        // "rows = 42" through the class's logger
//     tACH::trak(this)->error("load", e.what(), kError);
//     trakCFG("TForm5")->Send("text", kinfo);            // a class logger by name
//
// Every logger maps its four levels onto the transport's, converts the value to text and hands the
// message to the transport facade when the mapped level passes the facade's threshold; then it
// counts the message. A class logger follows its class's on/off switch in the logger configuration.
//
// Loggers live until the process ends. Their sends may come from any thread: the counters, the
// state and the callbacks are guarded, and callbacks run outside the guards.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/event.h"
#include "core/module_ref.h"
#include "core/string_list.h"
#include "core/variant.h"
#include "json/kj_report.h"
#include "transport/log_protocol.h"
#include "transport/zmq_shared.h"

class tLogClassCFG;
class TLiveWatchesMessage;
class TCloudLogger;

// Told about every message sent: message text, level text, service, data format, data.
using tLogTestSend =
    TEvent<const std::string&, const std::string&, const std::string&, int32_t, const TBytes&>;
// Message text and level text.
using tLogTestSendSimples = TEvent<const std::string&, const std::string&>;
// The value handed to AppLog, and its level text.
using tAppLogEvent = TEvent<const Variant&, const std::string&>;
// The sender of a failed step (may be null) and the exception.
using tEHEvent = TEvent<TObject*, const std::exception&>;
// The logger's watch list, to be read or changed by the application.
using tWatchEvent = TEvent<TStringList&>;
// A logger and its new enabled state.
using tliblogevent = TEvent<TObject*, bool>;

// The transport level of a logger level, and the level texts the callbacks receive.
TLogLevel MapLevel(TLevel level);
const char* LevelText(TLevel level);        // "", "Error", "Warning", "Info"
const char* LogLevelText(TLogLevel level);  // "Info", "", "Warning", "Error"

class tLogTest : public TObject {
    K_CLASS(tLogTest, TObject)
  public:
    explicit tLogTest(bool aenabled = false);
    ~tLogTest() override;

    // ---- connection
    // Connects the transport to "tcp://" aserver ":" aport under the service, lowers the threshold
    // to Info, enables this logger and sends the information text. Until a program calls it, what
    // every logger sends goes to the sent-message callbacks only, never to a broker.
    void Init(const std::string& aserver, const std::string& aservice, int32_t aport);
    // Init with the broker host setting (TrakBrokerHost), "test" and 7337.
    void init();
    void init(const std::string& aserver);
    // Closes the transport connection, forgets the information text set and disables this logger;
    // the loggers' messages go to no broker again until the next Init.
    void disConnect();

    // ---- sending
    void Send(const Variant& v, TLevel level = kNormal);
    // The value with a dump of the object's published properties.
    void Send(const Variant& v, TObject* aobject, TLevel level);
    // "s = value".
    void Send(const std::string& s, const Variant& v, TLevel level);
    // "s (count)" with the list's comma text as data; sent only while the threshold is Info.
    void Send(const std::string& s, const TStrings* list);
    // The value with a dump of every field and property of the object, nested deeper.
    void SendBig(const Variant& v, TObject* aobject);
    // Send and one more count.
    void error(const Variant& v, TLevel level = kError);
    void error(const Variant& v, TObject* aobject, TLevel level);
    void error(const std::string& s, const Variant& v, TLevel level);
    void warn(const Variant& v, TLevel level = kWarn);
    void warn(const Variant& v, TObject* aobject, TLevel level);
    void warn(const std::string& s, const Variant& v, TLevel level);
    void info(const Variant& v);
    void vs(const Variant& v);
    void vo(TObject* aobject);
    // Description and value at a level chosen by the colour ("red" Error, "blue" Warning, any other
    // Info), to the broker when logtoserver and to the debug log when logtodebug. Not counted.
    void Log(const std::string& adesc, const Variant& aval, const std::string& acol,
             TObject* aobject = nullptr);
    // Hands the value to the application-log callback of flog.
    void AppLog(const Variant& v, TLevel level);
    // The transport's sent-message hook while this logger holds it.
    void gSent(const std::string& message, TLogLevel level, const std::string& service, int32_t format,
               const TBytes& data);

    // ---- stopwatch
    void StartTimer(const std::string& aName);
    void EndTimer(const std::string& aname);
    TDateTime DefaultTimer() const { return TDateTime(FDefaultTimer.load()); }

    // ---- exceptions, device, broker commands
    // "UNHANDLED EXCEPTION message(SenderClass)", then onEH of flog.
    void EH(TObject* sender, const std::exception& E);
    // Looks for the log viewer; reports "Cannot find client" when there is none.
    void RunClient();
    std::string GetDeviceInfo();
    void SendDeviceInfo();
    // Refreshes the device information and sends it as JSON; always "".
    std::string NewInfo();
    bool isMine(const TObject* aObject) const;
    void AfterLoggerCreate(TObject* sender, TCloudLogger* logger);
    void qr9CmdIn(TObject* sender, const std::string& acmd, std::string& reply);

    // ---- watches
    void W(const std::string& aname, const std::string& aval);
    void W(const std::string& aname, const char* aval) { W(aname, std::string(aval)); }
    void W(const std::string& aname, bool aval);
    void W(const std::string& aname, int32_t aval);
    void W(const std::string& aname, double aval);
    void SetEnableWatches(bool v);
    bool GetEnableWatches() const { return FEnableWatches.load(); }
    void HandleLiveWatches(TObject* sender, TLiveWatchesMessage& M);
    // A copy of the watch lines.
    std::vector<std::string> WatchLines() const;

    // ---- properties
    bool getenabled() const;
    void setenabled(bool v) { FEnabled.store(v); }
    std::string Getserver() const;
    void Setserver(const std::string& v);
    std::string Getservice() const;
    void Setservice(const std::string& v);
    std::string GetLogURI() const;
    void SetLogURI(const std::string& v);
    bool Getlogtoserver() const { return flogtoserver.load(); }
    void Setlogtoserver(bool v) { flogtoserver.store(v); }
    bool Getlogtodebug() const { return Flogtodebug.load(); }
    void Setlogtodebug(bool v) { Flogtodebug.store(v); }
    std::string getcpu() const;
    bool getisdev() const;
    TStringList* GetDev() const { return fdev.get(); }
    TStringList* Getwatches() const { return fwatches.get(); }
    std::string GetOwnerClass() const;
    void setownerclass(const std::string& Value);
    tLogClassCFG* GetMyCFG() const { return FMyCFG.load(); }
    void setmyCFG(tLogClassCFG* cfg);
    int64_t Getmsgcount() const { return fmsgcount.load(); }
    void Setmsgcount(int64_t v) { fmsgcount.store(v); }
    std::string getInfoStr();
    std::string GetInfoStrProp() const { return const_cast<tLogTest*>(this)->getInfoStr(); }
    void SetInfoStr(const std::string& v);
    tLogTestSend GetOnLogSent() const;
    void setOnLogSent(const tLogTestSend& v);
    tLogTestSendSimples GetOnLogSentSimples() const;
    void SetOnLogSentSimples(const tLogTestSendSimples& v);
    tEHEvent GetOnEH() const;
    void setonEH(const tEHEvent& v);
    tAppLogEvent GetOnAppLog() const;
    void SetOnAppLog(const tAppLogEvent& v);
    tWatchEvent GetOnWatches() const;
    void SetOnWatches(const tWatchEvent& v);
    tliblogevent GetOnEnabledChange() const;
    void SetOnEnabledChange(const tliblogevent& v);
    double GetClientID() const;
    bool GetConnected() const;
    // The transport connection's state; Idle while there is no connection (see Connected).
    TZMQState GetState() const;
    std::string GetAppVer() const { return FAppVer; }

    // Counts one message: this logger's and the global counter (each stays at its largest value
    // once it gets there) and the message watch.
    void After();

    // Created empty; nothing uses it.
    std::unique_ptr<TStringList> LC;

  private:
    // Sends one plain message through the facade when `level` passes the threshold.
    void Transmit(const std::string& text, TLogLevel level);
    void InstallSentHook();

    mutable std::mutex FLock;  // guards the texts and callbacks below
    bool fAutoexpand = false;
    std::string Fservice;
    std::string Fserver;
    mutable std::recursive_mutex FWatchLock;  // guards fwatches
    std::unique_ptr<TStringList> fwatches;
    std::atomic<bool> FEnabled;
    std::atomic<bool> flogtoserver{true};
    bool floglocal = false;
    std::atomic<bool> Flogtodebug{false};
    std::string flogURI;
    tWatchEvent fonwatches;
    bool fDisableWatches = false;
    std::unique_ptr<TStringList> fdev;
    tliblogevent fOnEnabledChange;
    TObject* Fowner = nullptr;
    std::string fOwnerClass;
    std::atomic<int64_t> fmsgcount{0};
    std::atomic<tLogClassCFG*> FMyCFG{nullptr};
    TStringList* fips = nullptr;
    std::string finfostr;
    std::atomic<bool> FEnableWatches{false};
    bool FEnableFullSTSend = true;
    bool fEnableST = true;
    tLogTestSend FonLogSent;
    tLogTestSendSimples FonLogSentSimples;
    double FClientid = 0;
    bool FConnected = false;
    std::string FAppVer;
    tEHEvent FonEH;
    tAppLogEvent FonAppLog;
    std::atomic<double> FDefaultTimer{0};
    int FLiveWatchListener = 0;  // guarded by FLock
    // This logger for the transport's hooks, which may outlive it; cleared by the destructor.
    std::shared_ptr<std::atomic<tLogTest*>> FSelf;
};

// The logger of an object's class, on any object: tACH::trak(this)->Send(...).
struct tACH {
    static tLogTest* trak(const TObject* obj);
};

// The logger of a class by name, created on first use and bound to the class's switch.
tLogTest* trakCFG(const std::string& aclass);

// Process-wide loggers, reached like pointers: trak->Send("x"). Reaching one starts the logging
// client when it has not started yet; that connects nothing: messages reach a broker only after
// Init (or a connection the program made through the transport facade), until disConnect.
tLogTest* GetTrak();
tLogTest* GetFlog();
void SetFlog(tLogTest* logger);

// The process-wide logger: enabled, no class.
inline constexpr TModuleRef<tLogTest, &GetTrak> trak{};
// The logger whose application-log and exception callbacks every logger uses; trak at start-up.
inline constexpr TModuleRef<tLogTest, &GetFlog> flog{};

// Messages counted by all loggers together; stays at its largest value once it gets there.
extern std::atomic<int64_t> TrakGlobalMsgCount;

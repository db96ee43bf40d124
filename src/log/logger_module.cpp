#include "log/logger_module.h"

#include <cstdio>
#include <cstdlib>

#include "core/main_thread.h"
#include "json/json_log.h"
#include "log/log_config.h"
#include "log/log_info.h"
#include "log/logger_hooks.h"
#include "log/logger_transport.h"
#include "log/property_watch.h"

namespace {

// The module's state. It is made once and never destroyed: the transport's engine thread and the
// watch thread may still log while the process exits, and loggers hand out references to it.
struct TLogModuleState {
    std::once_flag listOnce;
    std::once_flag trakOnce;
    std::once_flag startOnce;
    std::atomic<tLogList*> lol{nullptr};
    std::atomic<tLogCFG*> oLog{nullptr};
    std::atomic<TWatch*> wm{nullptr};
    std::atomic<tLogTest*> trak{nullptr};
    std::atomic<tLogTest*> flog{nullptr};
    std::atomic<tLogInfo*> logInfo{nullptr};
    std::unique_ptr<tLogList> ownedLol;
    std::unique_ptr<tLogCFG> ownedLogCFG;
    std::unique_ptr<TMsgWatch> ownedMsgWatch;
    std::unique_ptr<TWatch> ownedWatch;
    std::unique_ptr<tLogTest> ownedTrak;
    std::unique_ptr<tLogInfo> ownedLogInfo;

    std::mutex settingsLock;
    std::string configFolder;  // empty: "trak" beside the executable
    std::string defaultBrokerHost = "localhost";
    std::vector<std::string> devMachines = {"KDEV-WS1", "KDEV-WS2"};
    std::string viewerPath = "/usr/local/bin/trak-viewer";
    std::function<void()> quitHandler;
    std::function<void(const std::string&)> messageBox;

    std::mutex hookLock;
    trak_hooks::THandle loggerCreateOwner;
    trak_hooks::THandle sentOwner;
};

TLogModuleState& State() {
    static TLogModuleState* state = new TLogModuleState;  // lives until the process ends
    return *state;
}

// Set on the thread that is creating the tables and reading the configuration, or running the
// start-up: what it logs meanwhile reaches the loggers made so far instead of waiting for itself.
// Other threads wait until the configuration is read before they bind a class logger.
thread_local bool tMakingLogList = false;
thread_local bool tStartingClient = false;

// Makes `wm` with its message watch and `trak`, once each.
void MakeWatchAndTrak(TLogModuleState& st) {
    std::call_once(st.trakOnce, [&st] {
        st.ownedWatch = std::make_unique<TWatch>();
        st.ownedMsgWatch = std::make_unique<TMsgWatch>();
        st.ownedWatch->Setmsgwatch(st.ownedMsgWatch.get());
        st.ownedWatch->AddObject(st.ownedMsgWatch.get());
        st.wm.store(st.ownedWatch.get());
        st.ownedTrak = std::make_unique<tLogTest>(true);
        st.trak.store(st.ownedTrak.get());
        st.flog.store(st.trak.load());
    });
}

void ReportJsonErrorThroughTrak(const std::string& context, const std::string& message) {
    GetTrak()->error(context, message, kError);
}

// kjson's reports through the loggers: a class's through its class logger (what tACH::trak gives
// for an object of that class), the library's through trak, each by the call the report mirrors.
void ForwardKjReport(const TKjReport& r) {
    tLogTest* log = r.className.empty() ? GetTrak() : trakCFG(r.className);
    static const Variant kNone;
    const Variant& value = r.value ? *r.value : kNone;
    switch (r.form) {
        case TKjReportForm::Value:
            if (r.error)
                log->error(value, r.level);
            else
                log->Send(value, r.level);
            break;
        case TKjReportForm::Labelled:
            if (r.error)
                log->error(r.label, value, r.level);
            else
                log->Send(r.label, value, r.level);
            break;
        case TKjReportForm::Object:
            if (r.error)
                log->error(value, r.object, r.level);
            else
                log->Send(value, r.object, r.level);
            break;
        case TKjReportForm::List:
            log->Send(r.label, r.list);
            break;
    }
}

// kjson's log switch for one of its classes: that class logger's switch in the configuration.
void SwitchClassLogger(const std::string& className, bool on) {
    if (tLogClassCFG* cfg = trakCFG(className)->GetMyCFG()) cfg->Setenable(on);
}

// A program that uses the loggers has kjson report through them from its first report on, before
// anything has reached the logging client (the client starts with the first report, as it does
// for a logger call).
[[maybe_unused]] const bool gKjSinkInstalled = [] {
    SetKjReportSink(&ForwardKjReport);
    SetKjClassSwitch(&SwitchClassLogger);
    return true;
}();

}  // namespace

// ---- per-class loggers ----------------------------------------------------------------------------

tLogTest* tLogList::Get(const std::string& aclass) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FMap.find(aclass);
    if (it != FMap.end()) return it->second.get();
    auto logger = std::make_unique<tLogTest>(false);
    tLogTest* raw = logger.get();
    FMap.emplace(aclass, std::move(logger));
    raw->setownerclass(aclass);
    return raw;
}

tLogTest* tLogList::Find(const std::string& aclass) const {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FMap.find(aclass);
    return it == FMap.end() ? nullptr : it->second.get();
}

std::vector<tLogTest*> tLogList::Loggers() const {
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<tLogTest*> out;
    out.reserve(FMap.size());
    for (const auto& e : FMap) out.push_back(e.second.get());
    return out;
}

std::size_t tLogList::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FMap.size();
}

tLogTest* tACH::trak(const TObject* obj) {
    if (!obj) return GetTrak();
    createLogList();
    return State().lol.load()->Get(obj->ClassName());
}

tLogTest* trakCFG(const std::string& aclass) {
    createLogList();
    return State().lol.load()->Get(aclass);
}

// ---- start-up ---------------------------------------------------------------------------------

void createLogList() {
    if (tMakingLogList) return;  // reading the configuration logs: the tables exist already
    TLogModuleState& st = State();
    std::call_once(st.listOnce, [&st] {
        tMakingLogList = true;
        try {
            st.ownedLol = std::make_unique<tLogList>();
            const std::string folder = TrakConfigFolder();
            st.ownedLogCFG = folder.empty() ? std::make_unique<tLogCFG>() : std::make_unique<tLogCFG>(folder);
            st.oLog.store(st.ownedLogCFG.get());
            st.lol.store(st.ownedLol.get());
            // The configuration file is read here, once, before the class loggers of the program
            // bind to their switches: other threads wait for it here.
            st.ownedLogCFG->Load();
        } catch (...) {
            tMakingLogList = false;
            throw;
        }
        tMakingLogList = false;
    });
}

void createtrak() {
    createLogList();
    MakeWatchAndTrak(State());
}

void StartLoggingClient() {
    if (tStartingClient) return;  // logged during the start-up: the loggers made so far answer
    // One order for the once-steps: the tables and the configuration, then the start-up, then trak.
    // The thread reading the configuration runs the start-up from inside when it logs.
    createLogList();
    TLogModuleState& st = State();
    std::call_once(st.startOnce, [&st] {
        tStartingClient = true;
        try {
            MakeWatchAndTrak(st);
            TrakGlobalMsgCount.store(0);
            st.ownedLogInfo = tLogInfo::createAndGet();
            st.logInfo.store(st.ownedLogInfo.get());
            SetJsonErrorReport(&ReportJsonErrorThroughTrak);
        } catch (...) {
            tStartingClient = false;
            throw;
        }
        tStartingClient = false;
    });
}

void StopLoggingClient() {
    if (TWatch* w = PeekWatch()) {
        w->Setkill(true);
        w->WaitFor(-1);
    }
}

tLogTest* GetTrak() {
    StartLoggingClient();
    return State().trak.load();
}

tLogTest* GetFlog() {
    StartLoggingClient();
    return State().flog.load();
}

void SetFlog(tLogTest* logger) {
    StartLoggingClient();
    State().flog.store(logger);
}

tLogList* GetLogList() {
    createLogList();
    return State().lol.load();
}

tLogCFG* GetLogCFG() {
    createLogList();
    return State().oLog.load();
}

TWatch* GetWatch() {
    StartLoggingClient();
    return State().wm.load();
}

TWatch* PeekWatch() {
    return State().wm.load();
}

tLogInfo* GetLogInfo() {
    StartLoggingClient();
    return State().logInfo.load();
}

// ---- transport slots ------------------------------------------------------------------------------

namespace trak_hooks {

void InstallLoggerCreateOwner(const THandle& logger) {
    TLogModuleState& st = State();
    {
        std::lock_guard<std::mutex> guard(st.hookLock);
        st.loggerCreateOwner = logger;
    }
    trak_transport::SetOnLoggerCreate([](TObject* sender, TCloudLogger* client) {
        THandle owner;
        {
            std::lock_guard<std::mutex> guard(State().hookLock);
            owner = State().loggerCreateOwner;
        }
        if (owner)
            if (tLogTest* l = owner->load()) l->AfterLoggerCreate(sender, client);
    });
}

void InstallSentOwner(const THandle& logger) {
    TLogModuleState& st = State();
    {
        std::lock_guard<std::mutex> guard(st.hookLock);
        st.sentOwner = logger;
    }
    trak_transport::SetOnSend([](const std::string& message, TLogLevel level, const std::string& service,
                                 int32_t format, const TBytes& data) {
        THandle owner;
        {
            std::lock_guard<std::mutex> guard(State().hookLock);
            owner = State().sentOwner;
        }
        if (owner)
            if (tLogTest* l = owner->load()) l->gSent(message, level, service, format, data);
    });
}

tLogTest* PeekFlog() {
    return State().flog.load();
}

}  // namespace trak_hooks

// ---- settings and hooks ---------------------------------------------------------------------------

std::string TrakConfigFolder() {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    return State().configFolder;
}

void SetTrakConfigFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().configFolder = folder;
}

std::string TrakBrokerHost() {
    const std::string server = GetLogCFG()->Getserver();
    return server.empty() ? TrakDefaultBrokerHost() : server;
}

std::string TrakDefaultBrokerHost() {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    return State().defaultBrokerHost;
}

void SetTrakDefaultBrokerHost(const std::string& host) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().defaultBrokerHost = host;
}

std::vector<std::string> TrakDevMachines() {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    return State().devMachines;
}

void SetTrakDevMachines(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().devMachines = names;
}

std::string TrakViewerPath() {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    return State().viewerPath;
}

void SetTrakViewerPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().viewerPath = path;
}

void SetTrakQuitHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().quitHandler = std::move(handler);
}

void RequestTrakQuit() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(State().settingsLock);
        handler = State().quitHandler;
    }
    if (handler) {
        handler();
        return;
    }
    TMainThreadDispatcher::Instance().Queue([] { std::exit(0); });
}

void SetTrakMessageBox(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> guard(State().settingsLock);
    State().messageBox = std::move(handler);
}

bool TrakMessageBox(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> guard(State().settingsLock);
        handler = State().messageBox;
    }
    if (!handler) return false;
    handler(text);
    return true;
}

void OutputDebugString(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

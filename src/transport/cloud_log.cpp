#include "transport/cloud_log.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/classes.h"
#include "core/format_settings.h"
#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/string_list.h"
#include "transport/object_description.h"
#include "transport/us_format.h"
#include "transport/zlib_stream.h"

namespace {

void StopClientAtExit();

// The facade's process-wide state. The client's life is guarded by ClientLock (recursive: the
// creation callback and the send callbacks may send again), which is never held while waiting for
// the network or another thread; the texts and callbacks by TextLock.
//
// The state is never destroyed. At process exit the client is stopped (its queue flushed for a
// bounded time) by a handler registered after the objects its engine thread uses were made, so it
// runs before they are destroyed.
struct TCloudLogState {
    TCloudLogState() {
        TMainThreadDispatcher::Instance();
        TMessageManager::DefaultManager();
        std::atexit(&StopClientAtExit);
    }

    std::recursive_mutex ClientLock;
    std::unique_ptr<TCloudLogger> FLogger;
    std::vector<std::unique_ptr<TCloudLogger>> FRetired;  // released on their own engine thread
    uint64_t FAppliedBrokerVersion = 0;                   // the FBrokerVersion FLogger was last given
    bool FExiting = false;                                // no new client once the process exits

    std::mutex TextLock;
    std::string FBroker = "tcp://localhost:7337";
    std::string FService = "Default";
    std::atomic<uint64_t> FBrokerVersion{1};   // grows with every change of FBroker
    std::atomic<uint64_t> FServiceVersion{1};  // grows with every change of FService
    TLoggerCreateEvent fonLoggerCreate;
    std::shared_ptr<const TLogSendEvent> fonsend;  // read on every send: shared, not copied
    std::atomic<bool> FHasOnSend{false};

    std::atomic<TLogLevel> FLogLevel{TLogLevel::Warning};
    std::atomic<int32_t> FMaxInstancesPerClass{100};
};

TCloudLogState& State() {
    static auto* state = new TCloudLogState;  // lives until the process ends
    return *state;
}

// The client whose engine thread is the calling thread (a broker request being answered), or nullptr.
TCloudLogger* CallingEngine() {
    return dynamic_cast<TCloudLogger*>(TZMQProtocol::CurrentEngine());
}

void StopClientAtExit() {
    TCloudLogState& st = State();
    std::unique_ptr<TCloudLogger> logger;
    std::vector<std::unique_ptr<TCloudLogger>> retired;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        st.FExiting = true;
        logger = std::move(st.FLogger);
        retired.swap(st.FRetired);
    }
    // A client cannot stop its own thread: when the process ends from there, the client stays.
    TCloudLogger* own = CallingEngine();
    if (logger && logger.get() == own) (void)logger.release();
    for (auto& r : retired)
        if (r.get() == own) (void)r.release();
    retired.clear();
    logger.reset();  // flushes what is queued, for at most the client's FlushTimeout
}

TBytes Utf8(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Releases clients retired earlier, unless the calling thread is one of their engine threads.
void ReleaseRetired(TCloudLogState& st) {
    std::vector<std::unique_ptr<TCloudLogger>> release;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        for (auto& logger : st.FRetired) {
            if (logger && !logger->IsEngineThread()) release.push_back(std::move(logger));
        }
        std::erase(st.FRetired, nullptr);
    }
}

}  // namespace

// ---- connection ----------------------------------------------------------------------------------

void CloudLog::Connect(const std::string& ABroker, const std::string& AService) {
    TCloudLogState& st = State();
    ReleaseRetired(st);
    {
        std::lock_guard<std::mutex> lock(st.TextLock);
        if (st.FBroker != ABroker) ++st.FBrokerVersion;
        st.FBroker = ABroker;
        if (st.FService != AService) {
            st.FService = AService;
            st.FServiceVersion.fetch_add(1, std::memory_order_release);
        }
    }
    Send("connected", TLogLevel::Error, AService, LOG_FORMAT_CONNECTED, TBytes(), "", TBytes());
}

void CloudLog::Disconnect() {
    TCloudLogState& st = State();
    std::unique_ptr<TCloudLogger> logger;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        logger = std::move(st.FLogger);
        if (logger && logger->IsEngineThread()) {
            // Asked from the client's own thread (a broker command): it cannot wait for itself.
            st.FRetired.push_back(std::move(logger));
            return;
        }
    }
    logger.reset();  // outside the lock: its thread may still be sending through the facade
    ReleaseRetired(st);
}

TCloudLogger* CloudLog::FLogger() {
    TCloudLogState& st = State();
    std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
    return st.FLogger.get();
}

bool CloudLog::GetState(TZMQState& AState) {
    TCloudLogState& st = State();
    std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
    if (!st.FLogger) return false;
    AState = st.FLogger->State();
    return true;
}

double CloudLog::GetClientID() {
    TCloudLogState& st = State();
    std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
    return st.FLogger ? st.FLogger->clientID() : 0.0;
}

// ---- settings ----------------------------------------------------------------------------------

namespace {
// The texts and callbacks of the facade are read and written under their lock.
template <class T>
T ReadGuarded(T TCloudLogState::*field) {
    TCloudLogState& st = State();
    std::lock_guard<std::mutex> lock(st.TextLock);
    return st.*field;
}
template <class T>
void WriteGuarded(T TCloudLogState::*field, T value) {
    TCloudLogState& st = State();
    std::lock_guard<std::mutex> lock(st.TextLock);
    st.*field = std::move(value);
}
}  // namespace

void CloudLog::SetLogLevel(TLogLevel ALevel) {
    State().FLogLevel = ALevel;
}
TLogLevel CloudLog::LogLevel() {
    return State().FLogLevel;
}

std::string CloudLog::Broker() {
    return ReadGuarded(&TCloudLogState::FBroker);
}

std::string CloudLog::Service() {
    return ReadGuarded(&TCloudLogState::FService);
}

uint64_t CloudLog::ServiceVersion() {
    return State().FServiceVersion.load(std::memory_order_acquire);
}

TLoggerCreateEvent CloudLog::onLoggerCreate() {
    return ReadGuarded(&TCloudLogState::fonLoggerCreate);
}

void CloudLog::SetonLoggerCreate(TLoggerCreateEvent AEvent) {
    WriteGuarded(&TCloudLogState::fonLoggerCreate, std::move(AEvent));
}

TLogSendEvent CloudLog::OnSend() {
    std::shared_ptr<const TLogSendEvent> event = ReadGuarded(&TCloudLogState::fonsend);
    return event ? *event : TLogSendEvent();
}

void CloudLog::SetOnSend(TLogSendEvent AEvent) {
    TCloudLogState& st = State();
    std::lock_guard<std::mutex> lock(st.TextLock);
    const bool set = static_cast<bool>(AEvent);
    st.fonsend = set ? std::make_shared<const TLogSendEvent>(std::move(AEvent)) : nullptr;
    st.FHasOnSend = set;
}

int32_t CloudLog::MaxInstancesPerClass() {
    return State().FMaxInstancesPerClass;
}
void CloudLog::SetMaxInstancesPerClass(int32_t AValue) {
    State().FMaxInstancesPerClass = AValue;
}

// ---- sending -----------------------------------------------------------------------------------

void CloudLog::Send(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                    int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                    const TBytes& AMessageData) {
    TCloudLogState& st = State();
    {
        // Nothing below waits for the network or another thread, so the engine threads may take the
        // lock too.
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        TCloudLogger* own = CallingEngine();
        if (own && own != st.FLogger.get()) {
            // Sent while a client being released answers a broker request: into that client's own
            // queue. It is alive (this is its thread), and no new client is made this way.
            own->Send(AService, AMsg, ALevel, ADataFormat, AData, ALogClass, AMessageData);
        } else {
            if (st.FExiting) return;
            if (!st.FLogger) {
                st.FLogger = std::make_unique<TCloudLogger>();
                st.FAppliedBrokerVersion = 0;
                TLoggerCreateEvent created = onLoggerCreate();
                if (created) created(nullptr, st.FLogger.get());
            }
            // Only a changed endpoint reaches the client; connecting does not wait.
            if (st.FBrokerVersion.load(std::memory_order_acquire) != st.FAppliedBrokerVersion) {
                std::string broker;
                {
                    std::lock_guard<std::mutex> textLock(st.TextLock);
                    broker = st.FBroker;
                    st.FAppliedBrokerVersion = st.FBrokerVersion;
                }
                st.FLogger->SetBroker(broker);
            }
            st.FLogger->Send(AService, AMsg, ALevel, ADataFormat, AData, ALogClass, AMessageData);
        }
    }
    if (st.FHasOnSend.load(std::memory_order_acquire)) {
        std::shared_ptr<const TLogSendEvent> sent = ReadGuarded(&TCloudLogState::fonsend);
        if (sent && *sent) (*sent)(AMsg, ALevel, AService, ADataFormat, AData);
    }
}

void CloudLog::SendFiltered(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                            int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                            const TBytes& AMessageData) {
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    Send(AMsg, ALevel, AService, ADataFormat, AData, ALogClass, AMessageData);
}

void CloudLog::SendValue(const std::string& AMsg, const std::string& AValue, TLogLevel ALevel,
                         const std::string& AService, const std::string& ALogClass,
                         const TBytes& AMessageData) {
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    Send(AMsg + " = " + AValue, ALevel, AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

std::string CloudLog::FloatText(double AValue) {
    return FloatToStr(AValue, '.');
}

void CloudLog::Send(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                    const std::string& ALogClass, const TBytes& AMessageData) {
    SendFiltered(AMsg, ALevel, AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::Send(const std::string& AMsg, std::initializer_list<Variant> AArgs, TLogLevel ALevel,
                    const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
    Send(AMsg, std::vector<Variant>(AArgs), ALevel, AService, ALogClass, AMessageData);
}

void CloudLog::Send(const std::string& AMsg, const std::vector<Variant>& AArgs, TLogLevel ALevel,
                    const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    Send(FormatUS(AMsg, AArgs), ALevel, AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::Send(const std::string& AMsg, const TStrings* AValue, TLogLevel ALevel,
                    const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
    if (AValue == nullptr) return;
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    Send(AMsg, ALevel, AService, LOG_FORMAT_TSTRINGS, Utf8(AValue->CommaText()), ALogClass, AMessageData);
}

void CloudLog::Send(const std::string& AMsg, const void* AValue, int64_t ASize, TLogLevel ALevel,
                    const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
    if (AValue == nullptr || ASize <= 0) return;
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    auto* p = static_cast<const uint8_t*>(AValue);
    Send(AMsg, ALevel, AService, LOG_FORMAT_MEMORY, TBytes(p, p + ASize), ALogClass, AMessageData);
}

void CloudLog::Send(const std::string& AMsg, const TObject* AValue, TMemberVisibility AMinFieldVisibility,
                    int AMaxNesting, TLogLevel ALevel, const std::string& AService,
                    const std::string& ALogClass, const TBytes& AMessageData) {
    if (AValue == nullptr) return;
    if (static_cast<int32_t>(ALevel) < static_cast<int32_t>(LogLevel())) return;
    std::string description = DescribeObject(AValue, AMinFieldVisibility, AMaxNesting);
    TBytes data = description.empty() ? TBytes() : ZCompress(description);
    Send(AMsg, ALevel, AService, LOG_FORMAT_OBJECT, data, ALogClass, AMessageData);
}

// ---- method tracing ------------------------------------------------------------------------------

std::string CloudLog::MethodText(const TObject* AInstance, const std::string& AMethodName) {
    if (AInstance == nullptr) return AMethodName;
    if (const TComponent* component = KCast<TComponent>(AInstance))
        return component->ClassName() + "(" + component->Name() + ")." + AMethodName;
    return AInstance->ClassName() + "." + AMethodName;
}

void CloudLog::EnterMethod(const std::string& AMethodName, const std::string& AService) {
    EnterMethod(nullptr, AMethodName, AService);
}

void CloudLog::EnterMethod(const TObject* AInstance, const std::string& AMethodName,
                           const std::string& AService) {
    Send(MethodText(AInstance, AMethodName), static_cast<TLogLevel>(LOG_LEVEL_ENTER_METHOD), AService,
         LOG_FORMAT_NONE, TBytes(), "", TBytes());
}

void CloudLog::ExitMethod(const std::string& AMethodName, const std::string& AService) {
    ExitMethod(nullptr, AMethodName, AService);
}

void CloudLog::ExitMethod(const TObject* AInstance, const std::string& AMethodName,
                          const std::string& AService) {
    Send(MethodText(AInstance, AMethodName), static_cast<TLogLevel>(LOG_LEVEL_EXIT_METHOD), AService,
         LOG_FORMAT_NONE, TBytes(), "", TBytes());
}

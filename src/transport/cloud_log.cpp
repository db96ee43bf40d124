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
// Sends do not take ClientLock: each thread keeps its own reference to the current client and
// takes it again (under the lock) only when FClientVersion says the client or its endpoint
// changed. A client released by Disconnect is stopped (flushed) at once; the references threads
// still hold keep its memory until they send again or end, and what reaches it then is counted as
// dropped.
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
    std::shared_ptr<TCloudLogger> FLogger;
    std::vector<std::shared_ptr<TCloudLogger>> FRetired;  // released on their own engine thread
    uint64_t FAppliedBrokerVersion = 0;                   // the FBrokerVersion FLogger was last given
    bool FExiting = false;                                // no new client once the process exits
    // Grows whenever FLogger is replaced or released, or the endpoint may have changed; written under
    // ClientLock, read by every send without it.
    std::atomic<uint64_t> FClientVersion{1};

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

// Set once the calling thread's TClientCache is destroyed (the thread, or the process, ends): its
// storage must not be used any more. A plain value, never destroyed itself.
thread_local bool tClientCacheGone = false;

// The calling thread's reference to the facade's client, and the FClientVersion it was taken at.
struct TClientCache {
    std::shared_ptr<TCloudLogger> Logger;
    uint64_t Version = 0;
    TClientCache() = default;
    TClientCache(const TClientCache&) = delete;
    TClientCache& operator=(const TClientCache&) = delete;
    ~TClientCache() { tClientCacheGone = true; }
    // Lets the reference go (outside any lock: it may be the last).
    void Clear() {
        std::shared_ptr<TCloudLogger> logger = std::move(Logger);
        Version = 0;
    }
};
thread_local TClientCache tClientCache;

// The calling thread's cache, or nullptr once it is gone.
TClientCache* ClientCache() {
    return tClientCacheGone ? nullptr : &tClientCache;
}

void StopClientAtExit() {
    TCloudLogState& st = State();
    std::vector<std::shared_ptr<TCloudLogger>> stop;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        st.FExiting = true;
        st.FClientVersion.fetch_add(1, std::memory_order_release);
        if (st.FLogger) stop.push_back(std::move(st.FLogger));
        stop.insert(stop.end(), st.FRetired.begin(), st.FRetired.end());
        st.FRetired.clear();
        // A client cannot stop its own thread: when the process ends from there, the client stays.
        TCloudLogger* own = CallingEngine();
        for (auto& logger : stop) {
            if (logger.get() == own) {
                st.FRetired.push_back(std::move(logger));
                logger = nullptr;
            }
        }
    }
    // Each flushes what is queued, for at most the client's FlushTimeout.
    for (auto& logger : stop)
        if (logger) logger->Stop();
}

TBytes Utf8(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Releases clients retired earlier, unless the calling thread is one of their engine threads.
void ReleaseRetired(TCloudLogState& st) {
    std::vector<std::shared_ptr<TCloudLogger>> release;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        for (auto& logger : st.FRetired) {
            if (logger && !logger->IsEngineThread()) release.push_back(std::move(logger));
        }
        std::erase(st.FRetired, nullptr);
    }
    for (auto& logger : release) logger->Stop();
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
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        st.FClientVersion.fetch_add(1, std::memory_order_release);
    }
    Send("connected", TLogLevel::Error, AService, LOG_FORMAT_CONNECTED, TBytes(), "", TBytes());
}

void CloudLog::Disconnect() {
    TCloudLogState& st = State();
    std::shared_ptr<TCloudLogger> logger;
    {
        std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
        logger = std::move(st.FLogger);
        st.FClientVersion.fetch_add(1, std::memory_order_release);
        if (logger && logger->IsEngineThread()) {
            // Asked from the client's own thread (a broker command): it cannot wait for itself.
            st.FRetired.push_back(std::move(logger));
            return;
        }
    }
    if (TClientCache* cache = ClientCache()) cache->Clear();
    // Outside the lock: its thread may still be sending through the facade. Finishes connecting,
    // flushes for at most the client's FlushTimeout and ends the client's thread.
    if (logger) logger->Stop();
    logger.reset();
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
    TClientCache* cache = ClientCache();
    TCloudLogger* own = CallingEngine();
    if (!own && cache && cache->Logger &&
        cache->Version == st.FClientVersion.load(std::memory_order_acquire)) {
        // The common case: the thread's own reference, no lock.
        cache->Logger->Send(AService, AMsg, ALevel, ADataFormat, AData, ALogClass, AMessageData);
    } else {
        std::shared_ptr<TCloudLogger> taken;
        {
            // Nothing below waits for the network or another thread, so the engine threads may take
            // the lock too.
            std::lock_guard<std::recursive_mutex> lock(st.ClientLock);
            if (own && own != st.FLogger.get()) {
                // Sent while a client being released answers a broker request: into that client's
                // own queue. It is alive (this is its thread), and no new client is made this way.
                own->Send(AService, AMsg, ALevel, ADataFormat, AData, ALogClass, AMessageData);
            } else {
                if (st.FExiting) return;
                if (!st.FLogger) {
                    st.FLogger = std::make_shared<TCloudLogger>();
                    st.FAppliedBrokerVersion = 0;
                    st.FClientVersion.fetch_add(1, std::memory_order_release);
                    TLoggerCreateEvent created = onLoggerCreate();
                    if (created) created(nullptr, st.FLogger.get());
                    // The callback may have disconnected again.
                    if (!st.FLogger) return;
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
                if (!own && cache) {
                    taken = st.FLogger;
                    cache->Version = st.FClientVersion.load(std::memory_order_acquire);
                }
            }
        }
        // The reference the thread held before is let go outside the lock: it may be the last.
        if (taken) std::swap(cache->Logger, taken);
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

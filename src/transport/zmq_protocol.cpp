/*
 * Runs one ZeroMQ connection as a state machine on an engine thread of its own. Callers store an
 * address and a wanted state under FConfigLock and wake the engine; Run carries out the matching
 * step, and FinishStep publishes its outcome unless a newer request has overtaken it. While
 * connected, each pass polls the socket, a wake-up descriptor and the connection watch, handles at
 * most one message, then sends what is queued and looks after the heartbeats. With a thread pool,
 * the engine forwards requests over an inproc socket to poll threads, which call the same
 * Dispatch. Shutdown stops the engine first, then the poll threads, then frees the sockets.
 */
#include "transport/zmq_protocol.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/main_thread.h"
#include "core/message_bus.h"
#include "core/platform.h"
#include "core/reflection.h"
#include "transport/zmq_error.h"

// Called from the engine, from the poll threads and from the thread that stops the engine.
void LogMessage(const std::string& text) {
    TZMQLogMessage message(text);
    TMessageManager::DefaultManager().SendMessage(nullptr, message);
}

const char* ZMQStateName(TZMQState state) {
    // There is no default branch, so a compiler can warn about a state added without a name; a
    // value outside the enum falls through to "?".
    switch (state) {
        case TZMQState::Idle:
            return "Idle";
        case TZMQState::Bind:
            return "Bind";
        case TZMQState::Connect:
            return "Connect";
        case TZMQState::Connected:
            return "Connected";
        case TZMQState::Disconnect:
            return "Disconnect";
        case TZMQState::Disconnected:
            return "Disconnected";
        case TZMQState::Shutdown:
            return "Shutdown";
    }
    return "?";
}

namespace {
// An inproc name is known only inside its context. Each protocol object makes its own poll thread
// context, so several of them can use this one name side by side.
const char* const kWorkersEndpoint = "inproc://workers";

void NameThisThread(const char* name) {
    // Linux takes at most 15 characters here and otherwise leaves the name unchanged;
    // "TZMQPollThread" has 14.
    pthread_setname_np(pthread_self(), name);
}

// Set once at the start of Execute, so it is null on every thread that is not an engine, the poll
// threads included.
thread_local TZMQProtocol* tCurrentEngine = nullptr;

}  // namespace

TZMQProtocol* TZMQProtocol::CurrentEngine() {
    return tCurrentEngine;
}

// ---- TZMQPollThread ---------------------------------------------------------------------------

TZMQPollThread::TZMQPollThread(TZMQProtocol& parent, TZContext& context)
    : FParent(parent), FContext(context), FThread([this] { Execute(); }) {}

// The thread looks at FTerminated between two polls, so the join can take one PollingInterval, or
// as long as the request being handled needs.
TZMQPollThread::~TZMQPollThread() {
    FTerminated = true;
    if (FThread.joinable()) FThread.join();
}

// The socket is opened, used and freed on this one thread, because ZeroMQ sockets must not be
// shared between threads. Failures inside a request stay in the inner try; an exception outside it
// ends the thread and has the engine put a new one in its place.
void TZMQPollThread::Execute() {
    NameThisThread("TZMQPollThread");
    TZSocket socket;
    try {
        socket = TZSocket(FContext, TZSocketType::Pull);
        socket.Connect(kWorkersEndpoint);
        while (!FTerminated) {
            TZSocketPollResult r = socket.Poll(TZSocketPoll::Input, FParent.FTimings.PollingInterval);
            if (r == TZSocketPollResult::Interrupted) {
                // A signal cut the poll short; nothing is wrong with the socket.
                if (zmq_errno() == EINTR) continue;
                LogMessage("Error! Poll interrupted, shutting down");
                break;
            }
            if (r != TZSocketPollResult::Available) continue;
            std::unique_ptr<TZMessage> message = socket.Receive();
            if (!message) {
                LogMessage("Error! Recv error");
                continue;
            }
            try {
                // Orders this thread after the engine's start as a race detector sees it (the message
                // itself came through ZeroMQ, which it cannot see).
                (void)FParent.FState.load(std::memory_order_acquire);
                // Takes the command frame off, so Dispatch sees what follows it. A frame that is
                // not exactly one byte throws and costs this request only.
                auto command = static_cast<TZMQCommand>(message->PopEnum(1));
                FParent.Dispatch(command, *message);
            } catch (const std::exception& e) {
                LogMessage(std::string("Error! Request dropped [") + e.what() + "]");
            } catch (...) {
                LogMessage("Error! Request dropped [unknown exception]");
            }
        }
    } catch (const std::exception& e) {
        // Set before the parent's flag: the engine clears that one and then asks each thread for
        // its own, so in the other order it could pass over this thread.
        FFailed = true;
        FParent.FPollThreadFailed = true;
        LogMessage(std::string("Error! Exception [") + e.what() + "]");
    }
    // Reached after an exception too, so the socket is gone before the destructor's join returns
    // and the context can be released.
    socket.Free(FContext);
}

K_REFLECT(TZMQProtocol) {}

// ---- TZMQProtocol: life ---------------------------------------------------------------------

TZMQProtocol::TZMQProtocol(bool AHeartbeats, bool AExpectReplyRoutingFrames, bool AUseThreadPool,
                           int APollThreads, const TZMQTimings& ATimings)
    : FHeartbeats(AHeartbeats),
      FExpectReplyRoutingFrames(AExpectReplyRoutingFrames),
      FUseThreadPool(AUseThreadPool),
      FTimings(ATimings),
      FContext(std::make_unique<TZContext>()) {
    if (FUseThreadPool) {
        FPollThreadsContext = std::make_unique<TZContext>();
        FPollThreadsSocket = TZSocket(*FPollThreadsContext, TZSocketType::Push);
        // Bound before the threads start, so their Connect finds the endpoint.
        FPollThreadsSocket.Bind(kWorkersEndpoint);
        int count = APollThreads > 0 ? APollThreads : static_cast<int>(std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the number is unknown. So 0 requested on 8 cores
        // gives 8 threads, while 1 requested, or an unknown number of cores, gives 2.
        if (count < 2) count = 2;
        for (int i = 0; i < count; ++i)
            FPollThreads.push_back(std::make_unique<TZMQPollThread>(*this, *FPollThreadsContext));
    }
    // Non-blocking, so neither a request nor the read in the pass can hold up its thread. It must
    // exist before the engine starts, which polls it.
    FIdlePassFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    FThread = std::thread([this] { Execute(); });
}

// The order matters: the engine sends into FPollThreadsSocket, so it must end first; the poll
// threads hold sockets in FPollThreadsContext, so they are joined before that context goes.
TZMQProtocol::~TZMQProtocol() {
    StopThread();
    {
        std::lock_guard<std::mutex> lock(FPollThreadsLock);
        FPollThreads.clear();
    }
    if (FPollThreadsContext) {
        FPollThreadsSocket.Free(*FPollThreadsContext);
        FPollThreadsContext.reset();
    }
    FContext.reset();  // closes the main socket
    // The wrapper still refers to the handle just closed with the context, so it is replaced by an
    // empty one.
    FSocket = TZSocket();
    FCertificate.reset();
    if (FIdlePassFd >= 0) close(FIdlePassFd);
}

// Can be called repeatedly: after the join or the detach the thread is no longer joinable, and a
// further call returns at once.
void TZMQProtocol::StopThread() {
    if (!FThread.joinable()) return;
    FTerminated = true;
    FWake.notify_all();
    // The notification above reaches an engine waiting on FWake; this one ends the poll of a
    // connected engine.
    RequestIdlePass();
    if (IsEngineThread()) {
        // Only at process end: the thread cannot wait for itself.
        FThread.detach();
        return;
    }
    auto& dispatcher = TMainThreadDispatcher::Instance();
    if (dispatcher.IsMainThread()) {
        // The engine may be waiting for a step on this thread (live watches): keep running them.
        while (!FFinished) {
            // A step that throws must not keep the join below from being reached: destroying a
            // std::thread that is still joinable ends the process.
            try {
                dispatcher.ProcessPending();
            } catch (const std::exception& e) {
                LogMessage(std::string("Error! Exception [") + e.what() + "]");
            }
            std::unique_lock<std::mutex> lock(FWaitLock);
            // Ends early when the engine finishes; otherwise comes round after one PollingInterval
            // to run the steps queued since.
            FWake.wait_for(lock, std::chrono::milliseconds(FTimings.PollingInterval),
                           [this] { return FFinished.load(); });
        }
    }
    FThread.join();
}

// Wake rouses this wait as well, but the condition asks for FTerminated alone, so a new request
// does not shorten the pause while a stop does.
void TZMQProtocol::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(FWaitLock);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
}

void TZMQProtocol::Wake() {
    {
        // Under the lock, so the flag cannot change between a waiter's check and its falling
        // asleep. It stays set until the idle wait consumes it, so a request made while the engine
        // is busy is not lost.
        std::lock_guard<std::mutex> lock(FWaitLock);
        FWakeRequested = true;
    }
    FWake.notify_all();
    // A connected engine waits on its socket, not on FWake.
    RequestIdlePass();
}

// The descriptor is a counter, so requests merge: three calls before the engine reads it leave 3,
// one read returns that and resets it to 0, and one pass serves them all.
void TZMQProtocol::RequestIdlePass() {
    const uint64_t one = 1;
    if (FIdlePassFd >= 0) (void)!write(FIdlePassFd, &one, sizeof one);
}

void TZMQProtocol::Execute() {
    NameThisThread("TZMQProtocol");
    tCurrentEngine = this;
    bool failed = false;
    try {
        Run();
    } catch (const std::exception& e) {
        failed = true;
        DoTerminate(e.what());
    } catch (...) {
        failed = true;
        DoTerminate("unknown error");
    }
    // The flush is tried after a failed run too, and its own failure must not keep FFinished from
    // being set, which StopThread and the callers wait for.
    try {
        FinalFlush();
    } catch (...) {
        LogMessage("Error! Exception [flush at the end]");
    }
    // After a failure the last state stays as it was; waiting callers learn of the end from
    // FFinished.
    if (!failed) FState = TZMQState::Shutdown;
    {
        // Changed under FWaitLock, so StopThread cannot check the flag, miss the notification and
        // sleep its whole interval.
        std::lock_guard<std::mutex> lock(FWaitLock);
        FFinished = true;
    }
    FWake.notify_all();
}

void TZMQProtocol::DoTerminate(const std::string& error) {
    LogMessage("Error! Exception [" + error + "]");
}

// One turn serves a disconnect request and failed poll threads first and then does one step or one
// pass, so these requests wait for at most the current step.
void TZMQProtocol::Run() {
    while (!FTerminated) {
        if (FDisconnectRequested) ServeDisconnectRequest();
        if (FPollThreadFailed) ReplaceFailedPollThreads();
        switch (FState.load()) {
            case TZMQState::Idle:
            case TZMQState::Shutdown: {
                // Idle, a request (connect, bind, disconnect) is served at once; the other waits keep
                // their time.
                std::unique_lock<std::mutex> lock(FWaitLock);
                FWake.wait_for(lock, std::chrono::milliseconds(FTimings.PollingInterval),
                               [this] { return FTerminated.load() || FWakeRequested; });
                FWakeRequested = false;
                break;
            }
            case TZMQState::Bind: {
                const bool ok = BindStep();
                FinishStep(TZMQState::Bind, ok);
                break;
            }
            case TZMQState::Connect: {
                const bool ok = ConnectStep();
                // DoConnected is skipped when a newer request overtook the step; the next turn
                // then serves that request.
                if (FinishStep(TZMQState::Connect, ok) && ok) DoConnected();
                break;
            }
            case TZMQState::Connected:
                ConnectedPass();
                break;
            case TZMQState::Disconnect:
                // The broker asked for it: what ZeroMQ still holds goes out in the background.
                DisconnectStep(FLingerOnDisconnect.exchange(false) ? FTimings.FlushTimeout : 0);
                FState = TZMQState::Disconnected;
                break;
            case TZMQState::Disconnected:
                Sleep(FTimings.ReconnectDelay);
                // A stop ends the pause early, and no new connection may be started then.
                if (!FTerminated) Reconnect();
                break;
        }
    }
}

// Idle means the step failed, since FinishStep falls back to it, so the wait ends early with
// false. The callers store Connect or Bind before waiting, which keeps an Idle from before the
// request from being taken for its result. A successful bind ends in Connected too.
bool TZMQProtocol::WaitForState(int timeoutMs) {
    auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TZMQState s = FState;
        if (s == TZMQState::Connected || s == TZMQState::Idle) return s == TZMQState::Connected;
        if (TClock::now() >= deadline || FFinished) return FState == TZMQState::Connected;
        std::this_thread::sleep_for(std::chrono::milliseconds(FTimings.PollingInterval));
    }
}

void TZMQProtocol::StoreConfig(const std::string& AAddress, const std::string& ABrokerPublicKey,
                               TZSocketType ASocketType) {
    std::lock_guard<std::mutex> lock(FConfigLock);
    FBrokerAddress = AAddress;
    FBrokerPublicKey = ABrokerPublicKey;
    FSocketType = ASocketType;
    // Version and state change under the same lock, so FinishStep cannot see the new state with
    // the old version.
    ++FConfigVersion;
    FState = TZMQState::Connect;
}

bool TZMQProtocol::FinishStep(TZMQState step, bool ok) {
    std::lock_guard<std::mutex> lock(FConfigLock);
    // A request that came in while the step ran wins: its state stays and the engine serves it.
    if (FConfigVersion != FStepVersion || FState != step) return false;
    FState = ok ? TZMQState::Connected : TZMQState::Idle;
    return true;
}

// Not for the engine thread: it blocks until the state changes, and the engine is what changes it.
bool TZMQProtocol::Connect(const std::string& AAddress, const std::string& ABrokerPublicKey,
                           TZSocketType ASocketType) {
    StoreConfig(AAddress, ABrokerPublicKey, ASocketType);
    Wake();
    return WaitForState(FTimings.TimeoutConnect);
}

// Returns at once; the outcome shows in the state later.
void TZMQProtocol::RequestConnect(const std::string& AAddress, const std::string& ABrokerPublicKey,
                                  TZSocketType ASocketType) {
    StoreConfig(AAddress, ABrokerPublicKey, ASocketType);
    Wake();
}

bool TZMQProtocol::Bind(const std::string& AAddress, TZSocketType ASocketType, bool ACurve) {
    {
        std::lock_guard<std::mutex> lock(FConfigLock);
        FBrokerAddress = AAddress;
        FCurveZMQ = ACurve;
        FSocketType = ASocketType;
        ++FConfigVersion;
        FState = TZMQState::Bind;
    }
    Wake();
    return WaitForState(FTimings.TimeoutBind);
}

void TZMQProtocol::Disconnect() {
    // On the engine thread, or with the engine gone, nobody else would serve the request, so it is
    // carried out here.
    if (IsEngineThread() || FFinished || !FThread.joinable()) {
        ServeDisconnectRequest();
        return;
    }
    FDisconnectRequested = true;
    Wake();
    auto deadline =
        TClock::now() + std::chrono::milliseconds(FTimings.FlushTimeout + FTimings.TimeoutConnect);
    // Past the deadline the call returns with the request still standing, and the engine serves it
    // when it gets there.
    while (FDisconnectRequested && !FFinished && TClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TZMQProtocol::ServeDisconnectRequest() {
    FlushAndClose();
    DisconnectStep();
    FState = TZMQState::Idle;
    // Cleared last: Disconnect takes it as the sign that the socket is closed and the state is
    // Idle.
    FDisconnectRequested = false;
}

// Makes an outstanding connection in place, without going back through Run. States other than
// Connect and Disconnected are left alone.
void TZMQProtocol::FinishPendingConnect() {
    // Asked for and not made yet, or due again after the broker's disconnect command.
    const TZMQState state = FState;
    if (state == TZMQState::Disconnected) {
        Reconnect();
    } else if (state != TZMQState::Connect) {
        return;
    }
    const bool ok = ConnectStep();
    if (FinishStep(TZMQState::Connect, ok) && ok) DoConnected();
}

void TZMQProtocol::DoReconnected(uint64_t lossBound) {
    ReportPossibleLoss(lossBound);
}

void TZMQProtocol::ReadConnectionChanges() {
    // One wake-up can stand for several changes, so they are read until none is left.
    for (;;) {
        TZConnectionChange change = FWatch.Read();
        switch (change.Kind) {
            case TZConnectionChange::None:
                return;
            case TZConnectionChange::Connected:
                break;
            case TZConnectionChange::Broken:
                LogMessage("Error! Connection to broker lost - reconnecting");
                break;
            case TZConnectionChange::Reconnected:
                LogMessage("Reconnected to broker");
                DoReconnected(change.LossBound);
                break;
        }
    }
}

std::string TZMQProtocol::SelfId() const {
    // The engine replaces the string when a Ready command arrives, so it is copied under the lock.
    std::lock_guard<std::mutex> lock(FConfigLock);
    return FSelfId;
}

int TZMQProtocol::PollThreadCount() const {
    std::lock_guard<std::mutex> lock(FPollThreadsLock);
    return static_cast<int>(FPollThreads.size());
}

void TZMQProtocol::ReplaceFailedPollThreads() {
    // Cleared before the scan: a thread that fails during it sets the flag again and is found on
    // the next turn. Clearing it afterwards would lose that failure.
    FPollThreadFailed = false;
    std::lock_guard<std::mutex> lock(FPollThreadsLock);
    for (auto& thread : FPollThreads) {
        // The new thread is built first; the assignment then destroys the old object, which joins
        // its ending thread.
        if (thread->Failed()) thread = std::make_unique<TZMQPollThread>(*this, *FPollThreadsContext);
    }
}

// ---- TZMQProtocol: the connected pass ---------------------------------------------------------

void TZMQProtocol::ConnectedPass() {
    // 1-3: receive and dispatch. Waiting for output too while messages are queued lets the pass go
    // on as soon as the socket can take them.
    try {
        std::unique_ptr<TZMessage> message;
        short events = ZMQ_POLLIN;
        // Asked for only with messages queued: an idle socket is nearly always writable, and the
        // poll would then return at once, pass after pass.
        if (QueuedMessages() > 0) events |= ZMQ_POLLOUT;
        ZAssert(FSocket.Handle() != nullptr, "a socket handle to poll");
        zmq_pollitem_t items[3] = {{FSocket.Handle(), 0, events, 0},
                                   {nullptr, FIdlePassFd, ZMQ_POLLIN, 0},
                                   {FWatch.Handle(), 0, ZMQ_POLLIN, 0}};
        const zmq_pollitem_t& item = items[0];
        // The watch comes last in the array, so without a handle it is left out by the count
        // alone.
        int rc = zmq_poll(items, FWatch.Handle() ? 3 : 2, FTimings.PollingInterval);
        if (rc > 0 && (items[1].revents & ZMQ_POLLIN)) {
            // Without the read the descriptor stays readable and no later poll would wait.
            uint64_t count = 0;
            (void)!read(FIdlePassFd, &count, sizeof count);  // the pass runs now: the request is served
        }
        if (rc > 0 && (items[2].revents & ZMQ_POLLIN)) ReadConnectionChanges();
        if (rc < 0 && zmq_errno() != EINTR) {
            FLastError = ERR_POLL_INTERRUPTED;
        } else if (rc > 0 && (item.revents & ZMQ_POLLIN)) {
            // One message per pass, so steady input cannot keep sending and heartbeats from their
            // turn.
            message = FSocket.Receive();
            if (!message) FLastError = ERR_RECV_INTERRUPTED;
        } else {
            FLastError = ERR_TIMEOUT;  // a signal or output readiness counts as no input
        }
        if (!message) {
            if (FLastError == ERR_RECV_INTERRUPTED) {
                LogMessage("Error! Recv error");
            } else if (FLastError == ERR_POLL_INTERRUPTED) {
                LogMessage("Error! Poll interrupted, shutting down");
                FTerminated = true;
                return;
            }
        } else {
            TZSocketType type = FSocketType;
            int frames = message->FrameCount();
            // The frames are the sender's identity, one frame that is dropped, the command and the
            // content. From [id][][command][body], DoRecv gets [body] and the identity, which
            // lives only for the call.
            if (type == TZSocketType::Router && frames >= 3) {
                std::unique_ptr<TZFrame> sender = message->Pop();
                message->Pop();
                auto command = static_cast<TZMQCommand>(message->PopEnum(1));
                DoRecv(command, *message, sender.get());
            } else if (type == TZSocketType::Dealer && frames >= 2) {
                // A dealer sees no identity: [][command][body] loses its first frame and the
                // command, which leaves [body].
                message->Pop();
                auto command = static_cast<TZMQCommand>(message->PopEnum(1));
                switch (command) {
                    case TZMQCommand::Ready: {
                        std::string id = message->PopString();
                        std::lock_guard<std::mutex> lock(FConfigLock);
                        FSelfId = id;
                        break;
                    }
                    case TZMQCommand::Heartbeat:
                        FLastHeartbeatRecv = TClock::now();
                        break;
                    case TZMQCommand::Disconnect:
                        // The socket is closed on Run's next turn; for the rest of this pass the
                        // changed state holds back sending and heartbeats.
                        FState = TZMQState::Disconnect;
                        FLingerOnDisconnect = true;
                        break;
                    default:
                        if (FUseThreadPool) {
                            // The poll thread pops the command again with PopEnum(1), so it goes
                            // back in front with the same width of one byte.
                            message->PushEnum(static_cast<uint32_t>(command), 1);
                            FPollThreadsSocket.Send(message);
                        } else {
                            Dispatch(command, *message);
                        }
                        break;
                }
            } else {
                FLastError = ERR_INVALID_PAYLOAD;
            }
        }
    } catch (const EZMQError& e) {
        LogMessage(std::string("Error! Recv exception [") + e.what() + "]");
    } catch (const std::exception& e) {
        // A handler's failure ends that request only; the engine goes on.
        LogMessage(std::string("Error! Request dropped [") + e.what() + "]");
    } catch (...) {
        LogMessage("Error! Request dropped [unknown exception]");
    }

    // 4: send, unless a command of the peer has just ended the connection.
    if (FState == TZMQState::Connected) SendQueued();

    // 5: heartbeats.
    if (FHeartbeats && FState == TZMQState::Connected) CheckHeartbeats();

    // 6
    DoIdle();
}

void TZMQProtocol::CheckHeartbeats() {
    TClock::time_point now = TClock::now();
    // Strictly greater: with an interval of 2000 ms, a pass at exactly 2000 ms sends nothing yet.
    // The time stored is the one from before the sending.
    if (now - FLastHeartbeatSent > std::chrono::milliseconds(FTimings.HeartbeatInterval)) {
        DoHeartbeat();
        FLastHeartbeatSent = now;
    }
    if (HeartbeatExpired(TClock::now(), FLastHeartbeatRecv, FTimings.HeartbeatExpires)) {
        LogMessage("Error! Disconnected from broker - retrying");
        Sleep(FTimings.ReconnectDelay);
        Reconnect();
    }
}

// Runs on the engine or, with the thread pool, on a poll thread, so several calls can be active at
// once.
void TZMQProtocol::Dispatch(TZMQCommand ACommand, TZMessage& AMessage) {
    if (!FExpectReplyRoutingFrames) {
        DoRecv(ACommand, AMessage, nullptr);
        return;
    }
    // Unwrap needs two frames, so a shorter message is dropped. From [routing][][body] the handler
    // gets [body]; from [routing][body] with a body that is not empty it gets the same. The
    // routing frame is released when the handler returns.
    if (AMessage.FrameCount() < 2) return;
    std::unique_ptr<TZFrame> routing = AMessage.Unwrap();
    DoRecv(ACommand, AMessage, routing.get());
}

void TZMQProtocol::DoRecv(TZMQCommand, TZMessage&, const TZFrame*) {}

// ---- TZMQProtocol: connect, bind, disconnect --------------------------------------------------

bool TZMQProtocol::ConnectStep() {
    // A socket still open (a reconnect, or a new address) delivers what ZeroMQ holds in the background.
    DisconnectStep(FTimings.FlushTimeout);
    std::string address;
    std::string key;
    {
        std::lock_guard<std::mutex> lock(FConfigLock);
        address = FBrokerAddress;
        key = FBrokerPublicKey;
        // Noted together with the copied values, so FinishStep can tell whether they are still the
        // current ones.
        FStepVersion = FConfigVersion;
    }
    try {
        FSocket = TZSocket(*FContext, FSocketType);
    } catch (const EZMQError&) {
        LogMessage("Error! Unable to connect to broker at " + address);
        return false;
    }
    FSocket.SetLinger(0);
    // Nothing waits inside ZeroMQ for a connection that is not there: the backlog stays in the queue,
    // where it is bounded, dropped oldest first and counted.
    FSocket.SetImmediate(true);
    // What ZeroMQ holds itself is kept small: it is what a close or a break may lose uncounted.
    FSocket.SetSendHighWaterMark(TZConnectionWatch::HeldMessages);
    // Started before Connect, so the first connection is watched from its beginning. A failure is
    // logged and does not stop the connect.
    if (!FWatch.Start(*FContext, FSocket.Handle()))
        LogMessage("Error! Unable to watch the connection to broker at " + address);
    if (!key.empty()) {
        // A CURVE key is 32 bytes, and its Z85 text takes 5 characters for every 4 of them: 32 / 4
        // * 5 = 40.
        if (key.size() != 40) {
            LogMessage("Error! Unable to connect to broker at " + address);
            DisconnectStep();
            return false;
        }
        FCertificate = std::make_unique<TZCertificate>();
        // Certificate and server key must be set before Connect, because ZeroMQ applies such
        // options to connections made afterwards.
        FCertificate->Apply(FSocket);
        FSocket.SetCurveServerKey(key);
    }
    LogMessage("Connecting to broker at " + address);
    bool ok = FSocket.Connect(address);
    LogMessage(ok ? "Connected to broker at " + address : "Error! Unable to connect to broker at " + address);
    // Both times start afresh; a receive time left from the previous connection could make the new
    // one expire in its first pass.
    if (FHeartbeats) {
        FLastHeartbeatSent = TClock::now();
        FLastHeartbeatRecv = FLastHeartbeatSent;
    }
    if (!ok) DisconnectStep();
    return ok;
}

bool TZMQProtocol::BindStep() {
    // Closes an earlier socket first, since it may still occupy the address to be bound.
    DisconnectStep();
    std::string address;
    bool curve;
    {
        std::lock_guard<std::mutex> lock(FConfigLock);
        address = FBrokerAddress;
        curve = FCurveZMQ;
        FStepVersion = FConfigVersion;
    }
    try {
        FSocket = TZSocket(*FContext, FSocketType);
        if (curve) {
            // Kept in a file beside the executable, so the broker has the same key after a restart
            // and the public key its clients hold stays valid.
            std::string certFile = PathCombine(GetExeDir(), "cert");
            std::error_code ec;
            if (std::filesystem::exists(certFile, ec)) {
                FCertificate = std::make_unique<TZCertificate>(certFile);
                // A server cannot prove its identity with the public half alone; the throw ends in
                // the handler below, and the bind fails.
                if (!FCertificate->HasSecretKey())
                    throw EZMQError("The certificate " + certFile + " has no secret key (" + certFile +
                                    "_secret is missing or unusable)");
            } else {
                FCertificate = std::make_unique<TZCertificate>();
                FCertificate->Save(certFile);
                LogMessage("Certificate created");
            }
            FCertificate->Apply(FSocket);
            FSocket.SetIsCurveServer(true);
        }
    } catch (const Exception& e) {
        LogMessage(std::string("Error! Exception [") + e.what() + "]");
        LogMessage("Error! Unable to start broker at " + address);
        DisconnectStep();
        return false;
    }
    int port = FSocket.Bind(address);
    if (port == -1) {
        LogMessage("Error! Unable to start broker at " + address);
        DisconnectStep();
        return false;
    }
    // Stored before FinishStep publishes Connected, so a caller whose Bind has returned true can
    // read it.
    FBoundPort = port;
    LogMessage("Broker is active at " + address);
    return true;
}

// Without an open socket it just drops the certificate, so the connect and bind steps can begin
// with it and also use it to clean up after a failure.
void TZMQProtocol::DisconnectStep(int lingerMs) {
    if (FSocket.IsOpen()) {
        std::string address;
        {
            std::lock_guard<std::mutex> lock(FConfigLock);
            address = FBrokerAddress;
        }
        // With a linger the endpoint stays, so that ZeroMQ can still deliver what it holds.
        if (lingerMs <= 0) FSocket.Disconnect(address);
        // Needs the handle, so it comes before the socket is freed.
        FWatch.Stop(*FContext, FSocket.Handle());
        FSocket.Free(*FContext, lingerMs);
    }
    FCertificate.reset();
}

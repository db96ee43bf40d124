// TZMQProtocol: the protocol engine. A thread of its own owns one ZeroMQ socket and runs a small
// connection state machine: it connects (or binds), receives and dispatches incoming messages,
// sends the messages other threads queue, optionally watches heartbeats, and reconnects.
//
// Callers on any thread queue messages with Send or Enqueue and never wait, for the network nor for
// another thread: the queue is a lock-free ring (TZOutgoingQueue) that producers push to, and over
// its bound drop from, themselves. The engine sends the messages while connected, never more than the socket
// can take at once (so a broker that stays away never blocks the engine), and keeps the rest queued in order.
// A connecting socket queues nothing inside ZeroMQ until the connection is made, so the backlog stays in this
// queue.
//
// What is lost is counted or bounded, never silent:
// - The queue is bounded (MaxQueuedMessages): past the bound the oldest message not yet on the
//   socket is dropped, and only such: a gap in what arrives is always at the oldest end of the
//   backlog. A message the socket refuses outright is counted too. The count is reported
//   (DoMessagesDropped) once the backlog has gone out.
// - ZeroMQ holds at most a small number of messages itself (send high-water mark
//   TZConnectionWatch::HeldMessages). Disconnect and the end of the engine first finish a connection
//   still being made, then flush the queue and what ZeroMQ holds, for at most FlushTimeout; what
//   could not go is counted, and when ZeroMQ may still have held some, their upper bound is
//   reported (PossiblyLostMessages, "up to N messages may have been lost" on the bus).
// - The connection is watched (ZeroMQ's socket monitor): when it breaks and is made again, the
//   engine tells DoReconnected the most messages the break may have lost.
//
//     TZMQClientProtocol engine;                     // the thread starts idle
//     engine.RequestConnect("tcp://127.0.0.1:7337", "", TZSocketType::Dealer);  // does not wait
//     engine.Send("svc", message);                   // queued, sent once connected
//
// The thread starts in the constructor and only reads the state until a caller moves it to Connect
// or Bind, so the hooks of a derived class are never called before its construction is complete. A
// derived class that overrides a hook must call StopThread() first thing in its destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/object.h"
#include "transport/spread_counter.h"
#include "transport/zmq_certificate.h"
#include "transport/zmq_connection_watch.h"
#include "transport/zmq_message.h"
#include "transport/zmq_outgoing_queue.h"
#include "transport/zmq_shared.h"
#include "transport/zmq_socket.h"

// The engine's timing, in milliseconds; the defaults are the engine constants.
struct TZMQTimings {
    int HeartbeatInterval = HEARTBEAT_INTERVAL;
    int HeartbeatExpires = HEARTBEAT_EXPIRES;
    int PollingInterval = POLLING_INTERVAL;
    int ReconnectDelay = RECONNECT_DELAY;
    int TimeoutConnect = TIMEOUT_CONNECT;
    int TimeoutBind = TIMEOUT_BIND;
    int FlushTimeout = FLUSH_TIMEOUT;
};

// One message waiting in the engine's outgoing queue, put on the wire by the engine thread. A message
// may be built only then (the log client queues its records unencoded).
class TZOutgoing {
  public:
    virtual ~TZOutgoing() = default;
    // Puts the whole message on the socket without waiting. Busy: nothing was sent and the message
    // can be tried again; Sent and Failed: it is done with.
    virtual TZSendResult TrySend(void* socket, TZSocketType socketType) = 0;
    // The bytes the last successful TrySend put on the socket; 0 when the message does not tell.
    std::size_t WireBytes() const { return FWireBytes; }
    // Asks the processor to load the memory TrySend reads outside the object itself; the engine
    // calls it for the message it sends next, while it sends this one.
    virtual void Prefetch() const {}

  protected:
    std::size_t FWireBytes = 0;
};

class TZMQProtocol;

// A thread of the engine's pool: pulls messages from "inproc://workers" and dispatches them.
class TZMQPollThread {
  public:
    TZMQPollThread(TZMQProtocol& parent, TZContext& context);
    ~TZMQPollThread();  // terminates and waits
    TZMQPollThread(const TZMQPollThread&) = delete;
    TZMQPollThread& operator=(const TZMQPollThread&) = delete;

    bool Failed() const { return FFailed; }

  private:
    void Execute();

    TZMQProtocol& FParent;
    TZContext& FContext;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFailed{false};
    std::thread FThread;
};

class TZMQProtocol : public TObject {
    K_CLASS(TZMQProtocol, TObject)
  public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::size_t DefaultMaxQueuedMessages = 100000;

    TZMQProtocol(bool AHeartbeats, bool AExpectReplyRoutingFrames, bool AUseThreadPool, int APollThreads,
                 const TZMQTimings& ATimings = TZMQTimings());
    virtual ~TZMQProtocol();
    TZMQProtocol(const TZMQProtocol&) = delete;
    TZMQProtocol& operator=(const TZMQProtocol&) = delete;

    // Stores the endpoint, the broker's public key (40-character Z85, empty for none) and the socket
    // type, moves to Connect and waits up to TimeoutConnect; true when connected.
    virtual bool Connect(const std::string& AAddress, const std::string& ABrokerPublicKey,
                         TZSocketType ASocketType);
    // The same for binding; with ACurve the socket becomes a CURVE server with the certificate "cert"
    // beside the executable (created when missing).
    bool Bind(const std::string& AAddress, TZSocketType ASocketType, bool ACurve);
    // The same without waiting: the engine connects at its next pass and sends what is queued once
    // connected, in order.
    void RequestConnect(const std::string& AAddress, const std::string& ABrokerPublicKey,
                        TZSocketType ASocketType);
    // Finishes a connection still being made, sends what is queued (for at most FlushTimeout,
    // ZeroMQ's own buffer included), then disconnects, closes the socket and leaves the engine idle;
    // what did not go stays queued. From
    // another thread the engine does it at its next pass and the caller waits for it (at most
    // FlushTimeout + TimeoutConnect).
    void Disconnect();

    // Queues the message and clears the caller's pointer. A message without frames is not taken.
    // Dealer and Router messages get the empty delimiter frame in front.
    void Send(std::unique_ptr<TZMessage>& AMessage);
    // The same with a routing frame in front of the delimiter; the frame passes into the message.
    void Send(std::unique_ptr<TZMessage>& AMessage, std::unique_ptr<TZFrame>& ARoutingFrame);
    // Queues a message that carries its own envelope; nullptr is ignored.
    void Enqueue(std::unique_ptr<TZOutgoing> AMessage);

    int32_t LastError() const { return FLastError; }
    bool Heartbeats() const { return FHeartbeats; }
    void SetHeartbeats(bool value) { FHeartbeats = value; }
    TZMQState State() const { return FState; }
    std::string SelfId() const;
    int32_t NextMessageId() { return ++FMessageId; }
    TClock::time_point LastHeartbeatRecv() const { return FLastHeartbeatRecv.load(); }
    const TZMQTimings& Timings() const { return FTimings; }

    // Bound of the outgoing queue (1 to TZOutgoingQueue::MaxBound); past it the oldest message is
    // dropped.
    void SetMaxQueuedMessages(std::size_t value);
    std::size_t MaxQueuedMessages() const;
    // Messages queued and not yet on the socket (the engine's own ones in front included).
    std::size_t QueuedMessages() const {
        return FQueue.Size() + FFirstCount.load(std::memory_order_relaxed) +
               FAnnouncementCount.load(std::memory_order_relaxed);
    }
    // Messages dropped (from the full queue, refused by the socket, or left at the end) since the
    // engine was made.
    uint64_t DroppedMessages() const { return FDroppedTotal.Sum(); }
    // The sum of the upper bounds reported for messages that ZeroMQ may have lost (held when the
    // socket closed, or on a connection that broke) since the engine was made.
    uint64_t PossiblyLostMessages() const { return FPossiblyLostTotal; }
    int PollThreadCount() const;
    // The port the last successful bind took (useful with a wildcard port), -1 before.
    int BoundPort() const { return FBoundPort; }

    // Whether the calling thread is the engine's own.
    bool IsEngineThread() const { return std::this_thread::get_id() == FThread.get_id(); }
    // The engine whose thread is the calling thread, or nullptr.
    static TZMQProtocol* CurrentEngine();

    // Whether a heartbeat last received at `last` has expired at `now`: strictly more than
    // `expiresMs` has passed.
    static bool HeartbeatExpired(TClock::time_point now, TClock::time_point last, int expiresMs) {
        return now - last > std::chrono::milliseconds(expiresMs);
    }

  protected:
    virtual void DoConnected() {}
    virtual void DoHeartbeat() {}
    virtual void DoIdle() {}
    // An incoming message; it stays owned by the engine. `ASentFrom` is the routing frame, if any.
    virtual void DoRecv(TZMQCommand ACommand, TZMessage& AMessage, const TZFrame* ASentFrom);
    // `count` messages were dropped from the full queue and the backlog has gone out since.
    virtual void DoMessagesDropped(uint64_t count);
    // The connection broke and has been made again; up to `lossBound` messages put on the socket
    // before the break may not have arrived. The backlog has not gone out yet: what EnqueueFirst
    // queues now goes before it.
    virtual void DoReconnected(uint64_t lossBound);
    // Engine thread only: queues the message in front of everything not yet sent. Such messages
    // are outside the bound: the full queue drops from behind them.
    void EnqueueFirst(std::unique_ptr<TZOutgoing> AMessage);
    // Any thread: a message that tells a peer who sends (an announcement). At its next sending pass
    // the engine puts it with the messages it sends first (behind those already there, ahead of the
    // queue), so that a queue that overflows before the connection is made never drops it;
    // announcements leave in the order they came. After the final flush it is counted as dropped.
    void EnqueueAnnouncement(std::unique_ptr<TZOutgoing> AMessage);
    // Engine thread: puts the announcements not yet taken up, if any, with the messages sent first:
    // behind them, or with `inFront` in front of them all; false when there were none.
    bool TakeUpAnnouncements(bool inFront = false);
    // Any thread: queues the message like Enqueue, and hands back for reuse the message the queue
    // dropped (and counted) to stay within its bound: nullptr when there was no need to drop, or
    // when the engine releases the message itself. What is handed back is the caller's (DoDropped
    // is not called for it). After the final flush the message itself comes back, counted as
    // dropped.
    std::unique_ptr<TZOutgoing> EnqueueKeepingDropped(std::unique_ptr<TZOutgoing> AMessage);
    // The messages the engine is done with (put on the wire, or dropped), handed over for reuse;
    // what is left in `sent` is released afterwards.
    virtual void DoSent(std::vector<std::unique_ptr<TZOutgoing>>& sent) { (void)sent; }
    // A message a producer dropped from the full queue, on the producer's thread, for reuse; what is
    // left in `dropped` is released afterwards. Must not wait for anything.
    virtual void DoDropped(std::unique_ptr<TZOutgoing>& dropped) { (void)dropped; }

    // Any thread, without waiting: the engine runs its pass (and DoIdle) at once, even while it would
    // otherwise wait for the socket. For work a sender needs done ahead (a signal costs a system call:
    // not for every send).
    void RequestIdlePass();

    // Tells the thread to end and waits for it. On the main thread it keeps running the steps handed
    // to the main thread meanwhile (the engine may be waiting for one).
    void StopThread();
    TZSocketType SocketType() const { return FSocketType; }

  private:
    friend class TZMQPollThread;

    void Execute();
    void Run();
    void DoTerminate(const std::string& error);
    void Sleep(int ms);
    // Wakes a sleeping or polling engine to serve a request.
    void Wake();
    bool WaitForState(int timeoutMs);

    void ConnectedPass();
    void SendQueued();
    // Engine thread, with a message taken: loads the memory of the messages behind it early.
    void LoadAhead();
    void CheckHeartbeats();
    void Dispatch(TZMQCommand ACommand, TZMessage& AMessage);
    bool ConnectStep();
    bool BindStep();
    // Closes the socket; with lingerMs > 0 ZeroMQ keeps delivering what it holds for that long.
    void DisconnectStep(int lingerMs = 0);
    // Sends what is queued until the queue is empty or the deadline passes; the time left.
    int FlushQueue(TClock::time_point deadline);
    // A connect asked for (or due again) and not made yet is made now.
    void FinishPendingConnect();
    // Finishes a pending connect, flushes for at most FlushTimeout and closes the socket, waiting for
    // ZeroMQ to hand over what it holds until the same deadline; reports what may have been lost.
    void FlushAndClose();
    void FinalFlush();
    void ReadConnectionChanges();
    void ReportPossibleLoss(uint64_t bound);
    // Stores the configuration of a connect and moves to Connect, in one step under FConfigLock.
    void StoreConfig(const std::string& AAddress, const std::string& ABrokerPublicKey,
                     TZSocketType ASocketType);
    // Ends a connect or bind step: Connected when it succeeded, Idle when not, unless a new request
    // came in while it ran (then false, and the state is that request's).
    bool FinishStep(TZMQState step, bool ok);
    void Reconnect() { FState = TZMQState::Connect; }
    void ServeDisconnectRequest();
    void ReplaceFailedPollThreads();
    // Counts `count` messages dropped (reported to DoMessagesDropped once the backlog went out).
    void CountDropped(uint64_t count);
    // Engine thread: the drops counted since the last call (or the start), now taken as reported.
    uint64_t TakeUnreportedDrops();
    // How much of a message dropped next is loaded ahead (the object and what it allocated with it).
    static constexpr std::size_t kReusedBytes = 512;
    // Drops the oldest queued message on the calling thread; false when there is none.
    bool DropOldest();
    // After the final flush: drops and counts whatever is queued.
    void DropAll();
    // Engine thread: hands what FSent holds to DoSent.
    void HandOverSent();

    // configuration, written by the callers of Connect and Bind together with the state
    mutable std::mutex FConfigLock;
    uint64_t FConfigVersion = 0;  // guarded by FConfigLock; grows with every connect or bind request
    uint64_t FStepVersion = 0;    // guarded by FConfigLock; the version the running step read
    std::string FBrokerAddress;
    std::string FBrokerPublicKey;
    std::string FSelfId;
    bool FCurveZMQ = false;
    std::atomic<TZSocketType> FSocketType{TZSocketType::Dealer};

    std::atomic<TZMQState> FState{TZMQState::Idle};
    std::atomic<bool> FHeartbeats;
    std::atomic<int32_t> FLastError{0};
    std::atomic<int32_t> FMessageId{0};
    std::atomic<int> FBoundPort{-1};
    const bool FExpectReplyRoutingFrames;
    const bool FUseThreadPool;
    const TZMQTimings FTimings;
    TClock::time_point FLastHeartbeatSent;
    std::atomic<TClock::time_point> FLastHeartbeatRecv{TClock::time_point()};

    // engine thread only
    std::unique_ptr<TZContext> FContext;
    std::vector<std::unique_ptr<TZOutgoing>> FSent;  // sent by the running SendQueued
    TZSocket FSocket;
    std::unique_ptr<TZCertificate> FCertificate;
    TZConnectionWatch FWatch;

    // outgoing queue: producers push to FQueue and drop its oldest without a lock; the engine takes
    // from its front. FFirst, in front of it, holds what the engine itself puts first (EnqueueFirst).
    TZOutgoingQueue FQueue;
    // What every send reads, on a cache line that nothing written often shares.
    alignas(64) std::atomic<std::size_t> FMaxQueued{DefaultMaxQueuedMessages};
    std::atomic<bool> FQueueClosed{false};  // set by the final flush
    // Written on drops only: one atomic add per drop, on the dropping thread's own line.
    TSpreadCounter FDroppedTotal;
    std::atomic<uint64_t> FPossiblyLostTotal{0};
    // The part of FDroppedTotal already reported (DoMessagesDropped, or the log at the end); engine
    // thread only.
    uint64_t FDroppedReported = 0;
    alignas(64) std::deque<std::unique_ptr<TZOutgoing>> FFirst;  // engine thread only
    std::atomic<std::size_t> FFirstCount{0};                     // FFirst.size(), for QueuedMessages
    std::mutex FAnnouncementLock;
    std::vector<std::unique_ptr<TZOutgoing>> FAnnouncements;  // guarded by FAnnouncementLock
    std::atomic<std::size_t> FAnnouncementCount{0};           // FAnnouncements.size(), read without it

    // poll threads
    std::unique_ptr<TZContext> FPollThreadsContext;
    TZSocket FPollThreadsSocket;
    mutable std::mutex FPollThreadsLock;
    std::vector<std::unique_ptr<TZMQPollThread>> FPollThreads;
    std::atomic<bool> FPollThreadFailed{false};

    // thread control
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FDisconnectRequested{false};
    std::atomic<bool> FLingerOnDisconnect{false};  // the broker asked for the disconnect
    std::mutex FWaitLock;
    bool FWakeRequested = false;  // guarded by FWaitLock
    int FIdlePassFd = -1;         // an event counter the connected pass waits on besides the socket
    std::condition_variable FWake;
    std::thread FThread;
};

// TCloudLogger, the log client: turns one log call into one log record sent to the broker under a
// service name, and answers the broker's requests (memory usage, live watches, custom command,
// information text, alive check). Also the bus messages of those requests and the unit-wide values
// the logger core reads and writes.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/event.h"
#include "transport/lock_free_ring.h"
#include "transport/log_protocol.h"
#include "transport/queued_log_record.h"
#include "transport/zmq_client_protocol.h"

// The handler of the broker's custom command: sender, command text, reply text (preset "All Good").
using tCommandInEvent = TEvent<TObject*, const std::string&, std::string&>;

// Published on the bus, on the main thread, when the broker asks for live watches: subscribers add
// theirs.
class TLiveWatchesMessage {
  public:
    void Add(const std::string& AName, const std::string& AValue, TWatchAlign AAlign = TWatchAlign::Left);
    void Add(const std::string& AName, const char* AValue, TWatchAlign AAlign = TWatchAlign::Left) {
        Add(AName, std::string(AValue ? AValue : ""), AAlign);
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) void Add(const std::string& AName, T AValue,
                                              TWatchAlign AAlign = TWatchAlign::Left) {
        Add(AName, std::to_string(AValue), AAlign);
    }
    void Add(const std::string& AName, bool AValue, TWatchAlign AAlign = TWatchAlign::Left) {
        Add(AName, std::string(AValue ? "True" : "False"), AAlign);
    }
    // Fixed notation with ADecimals digits after a "." and no thousands separators.
    void Add(const std::string& AName, double AValue, int ADecimals, TWatchAlign AAlign = TWatchAlign::Left);
    // A double needs its number of decimals.
    void Add(const std::string& AName, double AValue, TWatchAlign AAlign = TWatchAlign::Left) = delete;

    std::vector<TLiveWatch> GetWatches() const { return FWatches; }
    std::size_t Count() const { return FWatches.size(); }

  private:
    std::vector<TLiveWatch> FWatches;
};

// Published on the bus, on the engine thread, when the broker asks for memory usage: subscribers that
// know about instances fill Protocol.Entries.
class TGetInstancesMessage {
  public:
    // The class handles the broker named (kept as numbers: they come from the network).
    const std::vector<uint64_t>& Classes() const { return FClasses; }
    void SetClasses(std::vector<uint64_t> classes) { FClasses = std::move(classes); }

    TLogMemoryUsageProtocol Protocol;

  private:
    std::vector<uint64_t> FClasses;
    tCommandInEvent FonQr9Cmd;  // not used
};

struct TLiveWatchRequest;
struct TCloudLoggerToken;

class TCloudLogger : public TZMQClientProtocol {
    K_CLASS(TCloudLogger, TZMQClientProtocol)
  public:
    // The engine thread starts at once; nothing is connected until Broker is set.
    explicit TCloudLogger(const TZMQTimings& ATimings = TZMQTimings());
    ~TCloudLogger() override;
    // Ends the client's work now: finishes a connection still being made, flushes what is queued
    // (for at most FlushTimeout) and stops the engine thread. What is sent afterwards is counted as
    // dropped. The destructor does the same.
    void Stop();

    using TZMQClientProtocol::Send;
    // Fills a log record and queues it for the service (the facade's default service when empty).
    // The caller's thread only copies the values; the engine thread encodes and frames the record.
    // Takes no lock (but for the announcement, data format LOG_FORMAT_CONNECTED): never waits for the
    // network, the engine or another sender. The announcement goes ahead of everything not yet sent
    // and outside the queue's bound, so that a backlog that overflows before the broker is reached
    // never drops it.
    void Send(const std::string& AService, const std::string& AMessageText, TLogLevel ALevel,
              int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
              const TBytes& AMessageData);

    // Setting a different endpoint connects to it. It does not wait: what is sent meanwhile is queued
    // and goes out once connected, in order.
    std::string Broker() const;
    void SetBroker(const std::string& ABroker);
    double clientID() const { return fClientID; }
    void SetclientID(double value) { fClientID = value; }
    tCommandInEvent onQr9Cmd() const;
    void SetonQr9Cmd(tCommandInEvent handler);

    const std::string& AppName() const { return FFacts.AppName; }
    uint32_t ProcessId() const { return FFacts.ProcessId; }
    // How long a live-watch request waits for the main thread to start collecting (default 3000 ms);
    // after that it is answered with no watches. The engine never waits for it: the answer goes out
    // when the main thread has collected the watches.
    void SetLiveWatchTimeout(std::chrono::milliseconds timeout) { FLiveWatchTimeout = timeout; }

  protected:
    // Answers one broker request. A request that cannot be decoded or whose handler raises is
    // dropped and reported on the bus; the engine goes on.
    void DoRecv(TZMQCommand ACommand, TZMessage& AMessage, const TZFrame* ASentFrom) override;
    // Tells the broker how many messages were dropped while it was away.
    void DoMessagesDropped(uint64_t count) override;
    // A client that announced itself ("connected", data format LOG_FORMAT_CONNECTED) announces itself
    // again to the broker it reached anew, followed by a warning "up to N messages may have been
    // lost" when the break may have lost some; both go before the backlog.
    void DoReconnected(uint64_t lossBound) override;
    // Answers the live-watch requests the main thread has not taken up in time.
    void DoIdle() override;
    // Keeps the records sent for reuse by the next sends (at most as many as the queue holds).
    void DoSent(std::vector<std::unique_ptr<TZOutgoing>>& sent) override;

    // Keeps a dropped record for reuse, on the thread that dropped it.
    void DoDropped(std::unique_ptr<TZOutgoing>& dropped) override;

  public:
    // Sent (and dropped) records kept for reuse; a sender whose send dropped the oldest record from the
    // full queue fills that record with its next send, without a trip through the pool. A burst keeps all it
    // used (up to the queue's bound and InFlightRecords more), so that the next burst allocates nothing;
    // after IdleTrimDelay without a send the pool is trimmed back to KeptIdleRecords (SetIdleTrimDelay
    // changes the delay), and the memory of what was trimmed, beyond the spare, goes back to the
    // system (TRecordMemory::Release). When the pool is empty (a backlog building up), a sender makes a new
    // record in TRecordMemory, where the client keeps SpareRecords slots faulted in ahead of use: the
    // constructor makes them ready, and the engine makes more as soon as senders have taken half of
    // them (a sender asks it to, once), so that a sender touches memory already in place and takes no
    // page fault. A record takes a slot of 384 bytes.
    std::size_t PooledRecords() const;
    static constexpr std::size_t KeptIdleRecords = 4096;
    static constexpr std::size_t SpareRecords = 16384;
    static constexpr std::size_t InFlightRecords = 2048;
    static constexpr std::chrono::milliseconds IdleTrimDelay{1000};
    // The idle time after which the pool is trimmed (IdleTrimDelay at start); any thread.
    void SetIdleTrimDelay(std::chrono::milliseconds delay) { FIdleTrimDelay = delay; }

  private:
    // Gives the records beyond KeptIdleRecords back once no record was sent for FIdleTrimDelay.
    void TrimPool(std::chrono::steady_clock::time_point now);
    // Engine thread: makes SpareRecords slots of TRecordMemory ready when fewer are.
    void GrowRecordMemory();
    // Any thread: keeps the records of this client's, when small, in the pool while it has room;
    // what it keeps is taken from `messages`.
    void Recycle(std::span<std::unique_ptr<TZOutgoing>> messages);
    // How many more records the pool keeps.
    std::size_t PoolRoom() const;

    // A record to fill again: the one the calling thread's last send to this client dropped, else a
    // pooled one, else nullptr.
    std::unique_ptr<TQueuedLogRecord> TakeRecord();
    // Keeps a record the calling thread's send dropped from the full queue for that thread's next
    // send to this client: while the queue stays full, each send fills the record the one before it
    // dropped, and no record passes through the pool (whose ends every sender and the engine work on).
    void KeepForNextSend(std::unique_ptr<TZOutgoing> dropped);
    std::unique_ptr<TQueuedLogRecord> MakeRecord(const std::string& AService, const std::string& AMessageText,
                                                 TLogLevel ALevel, int32_t ADataFormat, const TBytes& AData,
                                                 const std::string& ALogClass, const TBytes& AMessageData);
    TBytes Answer(const TLogCommandProtocol& ACommand, const std::string& AService, bool& AReply);
    void StartLiveWatches(const std::string& AService);
    TBytes MemoryUsage(const TBytes& AArgs);

    mutable std::mutex FLock;  // FBroker, FonQr9Cmd, FAnnounced*
    std::string FBroker;
    bool FAnnounced = false;
    std::string FAnnouncedService;
    std::string FAnnouncedText;
    const TLogClientFacts FFacts;
    const uint64_t FSerial;  // this client's among all made in the process, never used again
    std::shared_ptr<TCloudLoggerToken> FToken;                       // reached by main-thread steps
    std::vector<std::shared_ptr<TLiveWatchRequest>> FWatchRequests;  // engine thread only
    std::atomic<double> fClientID{0};
    tCommandInEvent FonQr9Cmd;
    std::atomic<std::chrono::milliseconds> FLiveWatchTimeout{std::chrono::milliseconds(3000)};

    // The records kept for reuse: senders take from it, the engine (and a sender that drops)
    // gives to them, nobody waits for anybody (lock-free ring).
    TLockFreeRing<TQueuedLogRecord> FPool{TZOutgoingQueue::Slots};
    // Set by the sender that found TRecordMemory's spare low, until the engine has made more.
    alignas(64) std::atomic<bool> FGrowAsked{false};
    std::chrono::steady_clock::time_point FLastSent;  // engine thread only
    std::atomic<bool> FPoolOverIdleSize{false};
    std::atomic<std::chrono::milliseconds> FIdleTrimDelay{IdleTrimDelay};
};

// ---- unit-wide values ------------------------------------------------------------------------

// The information text sent in answer to the information request (empty until set).
std::string LoggerInfoStr();
void SetLoggerInfoStr(const std::string& text);

// While on, the text of every record sent is kept in TrakLog.
extern std::atomic<bool> trakDebugMode;
std::vector<std::string> TrakLog();
void ClearTrakLog();

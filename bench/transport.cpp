// The log path against raw ZeroMQ, in one run, both delivering to the same ROUTER peer on loopback:
//   BM_RawDealer          a raw libzmq DEALER sending prepared five-frame log messages
//   BM_CloudLogDelivered  CloudLog sends (record filled, encoded, queued, sent by the engine thread)
//   BM_CloudLogCallerCost the time one CloudLog send takes on the caller's thread
// The first two count messages per second delivered to the peer (a batch is done when the peer has
// every message of it); a batch that loses a message fails the benchmark.
#include <benchmark/benchmark.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transport/cloud_log.h"
#include "transport/murmur_hash.h"

namespace {

constexpr int kBatch = 50000;
const std::string kText = "Benchmark message 0123456789";

// A ROUTER peer that counts the whole messages it receives, on a thread of its own.
class TCountingPeer {
  public:
    TCountingPeer() {
        FContext = zmq_ctx_new();
        FSocket = zmq_socket(FContext, ZMQ_ROUTER);
        int hwm = 0;
        zmq_setsockopt(FSocket, ZMQ_RCVHWM, &hwm, sizeof hwm);
        zmq_bind(FSocket, "tcp://127.0.0.1:*");
        char endpoint[256] = {};
        size_t size = sizeof endpoint;
        zmq_getsockopt(FSocket, ZMQ_LAST_ENDPOINT, endpoint, &size);
        FEndpoint = endpoint;
        FThread = std::thread([this] { Run(); });
    }
    ~TCountingPeer() {
        FStop = true;
        FThread.join();
        int linger = 0;
        zmq_setsockopt(FSocket, ZMQ_LINGER, &linger, sizeof linger);
        zmq_close(FSocket);
        zmq_ctx_term(FContext);
    }
    const std::string& Endpoint() const { return FEndpoint; }
    uint64_t Count() const { return FCount.load(std::memory_order_acquire); }
    // Waits until `target` messages have arrived; false after 30 s.
    bool WaitFor(uint64_t target) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Count() < target) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

  private:
    void Run() {
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        while (!FStop) {
            zmq_pollitem_t item{FSocket, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 20) <= 0) continue;
            while (zmq_msg_recv(&msg, FSocket, ZMQ_DONTWAIT) >= 0) {
                if (!zmq_msg_more(&msg)) FCount.fetch_add(1, std::memory_order_release);
            }
        }
        zmq_msg_close(&msg);
    }

    void* FContext;
    void* FSocket;
    std::string FEndpoint;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<uint64_t> FCount{0};
};

TCountingPeer& Peer() {
    static TCountingPeer peer;
    return peer;
}

void ConnectFacade() {
    static bool connected = false;
    if (connected) return;
    CloudLog::Connect(Peer().Endpoint(), "bench");
    Peer().WaitFor(Peer().Count() + 1);
    connected = true;
}

void BM_RawDealer(benchmark::State& state) {
    TCountingPeer& peer = Peer();
    void* ctx = zmq_ctx_new();
    void* dealer = zmq_socket(ctx, ZMQ_DEALER);
    int hwm = 10000;
    zmq_setsockopt(dealer, ZMQ_SNDHWM, &hwm, sizeof hwm);
    zmq_connect(dealer, peer.Endpoint().c_str());

    TLogMessageProtocol record;
    record.MessageText = kText;
    record.Level = 3;
    record.AppName = "bench_transport";
    const std::vector<std::string> frames = {"", "\x05", "bench", record.Encode()};
    TMurmurHash2A h;
    for (const std::string& f : frames) h.Add(f.data(), f.size());
    uint32_t hash = h.End();

    for (auto _ : state) {
        uint64_t target = peer.Count() + kBatch;
        for (int i = 0; i < kBatch; ++i) {
            for (const std::string& f : frames) zmq_send(dealer, f.data(), f.size(), ZMQ_SNDMORE);
            zmq_send(dealer, &hash, 4, 0);
        }
        if (!peer.WaitFor(target)) state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    int linger = 0;
    zmq_setsockopt(dealer, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(dealer);
    zmq_ctx_term(ctx);
}

void BM_CloudLogDelivered(benchmark::State& state) {
    ConnectFacade();
    TCountingPeer& peer = Peer();
    uint64_t droppedBefore = CloudLog::FLogger()->DroppedMessages();
    for (auto _ : state) {
        uint64_t target = peer.Count() + kBatch;
        for (int i = 0; i < kBatch; ++i) CloudLog::Send(kText, TLogLevel::Error);
        if (!peer.WaitFor(target)) state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["dropped"] = static_cast<double>(CloudLog::FLogger()->DroppedMessages() - droppedBefore);
}

void BM_CloudLogCallerCost(benchmark::State& state) {
    ConnectFacade();
    TCountingPeer& peer = Peer();
    uint64_t before = peer.Count();
    uint64_t droppedBefore = CloudLog::FLogger()->DroppedMessages();
    for (auto _ : state) CloudLog::Send(kText, TLogLevel::Error);
    // Let the engine deliver the rest before the next benchmark.
    uint64_t dropped = CloudLog::FLogger()->DroppedMessages() - droppedBefore;
    peer.WaitFor(before + state.iterations() - dropped);
    state.counters["dropped"] = static_cast<double>(dropped);
}

}  // namespace

BENCHMARK(BM_RawDealer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CloudLogDelivered)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fewer sends than the queue bound, so that the figure is the caller's cost alone.
BENCHMARK(BM_CloudLogCallerCost)->Unit(benchmark::kNanosecond)->Iterations(50000)->Repetitions(5);

BENCHMARK_MAIN();

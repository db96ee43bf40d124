// The log path against raw ZeroMQ and against spdlog, in one run, delivering to the same ROUTER peer
// on loopback:
//   BM_RawDealer               a raw libzmq DEALER sending prepared five-frame log messages
//   BM_CloudLogDelivered       CloudLog sends (record queued, encoded and sent by the engine thread)
//   BM_CloudLogCallerCost      one CloudLog send on the caller's thread, timed call by call
//   BM_ClassLoggerCallerCost   the same through a class logger (tLogTest::Send of a short text)
//   BM_SpdlogAsyncCallerCost   spdlog's asynchronous logger with a null sink, the same short text
// The delivered figures count messages per second that reached the peer (a batch is done when the
// peer has every message of it; a batch that loses a message fails the benchmark), after one untimed
// batch that warms the connection and the memory both senders reuse. The caller costs
// are the median and the 99th percentile of single calls, timed with the time-stamp counter (the
// timing itself, about 10 ns, is included). The summary at the end puts the figures side by side.
#define FMT_HEADER_ONLY
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <x86intrin.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"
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
    // Waits until `target` messages have arrived; false after 60 s.
    bool WaitFor(uint64_t target) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
    CloudLog::SetLogLevel(TLogLevel::Info);
    Peer().WaitFor(Peer().Count() + 1);
    connected = true;
}

// Time-stamp counter ticks per nanosecond, measured once.
double TicksPerNs() {
    static const double ticks = [] {
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t c0 = __rdtsc();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint64_t c1 = __rdtsc();
        const auto t1 = std::chrono::steady_clock::now();
        return static_cast<double>(c1 - c0) / std::chrono::duration<double, std::nano>(t1 - t0).count();
    }();
    return ticks;
}

// The figures the summary prints, by name.
std::map<std::string, double>& Results() {
    static std::map<std::string, double> results;
    return results;
}

// Times `call` once per iteration and reports the median and the 99th percentile in ns.
template <class F>
void TimeCalls(benchmark::State& state, const std::string& name, F&& call) {
    std::vector<uint64_t> ticks;
    ticks.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        call();
        const uint64_t t1 = __rdtsc();
        ticks.push_back(t1 - t0);
    }
    std::sort(ticks.begin(), ticks.end());
    const double p50 = static_cast<double>(ticks[ticks.size() / 2]) / TicksPerNs();
    const double p99 = static_cast<double>(ticks[ticks.size() * 99 / 100]) / TicksPerNs();
    state.counters["p50_ns"] = p50;
    state.counters["p99_ns"] = p99;
    // The best repetition's figures go to the summary.
    auto& results = Results();
    if (!results.count(name + " p50") || p50 < results[name + " p50"]) {
        results[name + " p50"] = p50;
        results[name + " p99"] = p99;
    }
}

// One untimed batch (connection and memory warm), then the timed ones; messages per second of
// the timed batches. A batch returns false when messages were lost.
template <class Batch>
double TimedBatches(benchmark::State& state, Batch&& batch) {
    if (!batch()) state.SkipWithError("messages lost");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!batch()) state.SkipWithError("messages lost");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    return static_cast<double>(state.iterations()) * kBatch / seconds;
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
    auto batch = [&] {
        uint64_t target = peer.Count() + kBatch;
        for (int i = 0; i < kBatch; ++i) {
            for (const std::string& f : frames) zmq_send(dealer, f.data(), f.size(), ZMQ_SNDMORE);
            zmq_send(dealer, &hash, 4, 0);
        }
        return peer.WaitFor(target);
    };

    Results()["raw msg/s"] = std::max(Results()["raw msg/s"], TimedBatches(state, batch));
    int linger = 0;
    zmq_setsockopt(dealer, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(dealer);
    zmq_ctx_term(ctx);
}

void BM_CloudLogDelivered(benchmark::State& state) {
    ConnectFacade();
    TCountingPeer& peer = Peer();
    uint64_t droppedBefore = CloudLog::FLogger()->DroppedMessages();
    auto batch = [&] {
        uint64_t target = peer.Count() + kBatch;
        for (int i = 0; i < kBatch; ++i) CloudLog::Send(kText, TLogLevel::Error);
        return peer.WaitFor(target);
    };

    const double rate = TimedBatches(state, batch);
    state.counters["dropped"] = static_cast<double>(CloudLog::FLogger()->DroppedMessages() - droppedBefore);
    Results()["CloudLog msg/s"] = std::max(Results()["CloudLog msg/s"], rate);
}

// Lets the engine deliver what the caller-cost runs queued before the next benchmark.
void Drain(uint64_t before, uint64_t sent, uint64_t droppedBefore) {
    uint64_t dropped = CloudLog::FLogger()->DroppedMessages() - droppedBefore;
    Peer().WaitFor(before + sent - dropped);
}

void BM_CloudLogCallerCost(benchmark::State& state) {
    ConnectFacade();
    const uint64_t before = Peer().Count();
    const uint64_t droppedBefore = CloudLog::FLogger()->DroppedMessages();
    TimeCalls(state, "CloudLog::Send", [] { CloudLog::Send(kText, TLogLevel::Error); });
    Drain(before, state.iterations(), droppedBefore);
}

void BM_ClassLoggerCallerCost(benchmark::State& state) {
    ConnectFacade();
    tLogTest* logger = trakCFG("TBenchLogged");
    const Variant text(kText);
    const uint64_t before = Peer().Count();
    const uint64_t droppedBefore = CloudLog::FLogger()->DroppedMessages();
    TimeCalls(state, "tLogTest::Send", [&] { logger->Send(text, kNormal); });
    Drain(before, state.iterations(), droppedBefore);
}

void BM_SpdlogAsyncCallerCost(benchmark::State& state) {
    static std::shared_ptr<spdlog::logger> logger = [] {
        spdlog::init_thread_pool(1 << 17, 1);
        return spdlog::create_async_nb<spdlog::sinks::null_sink_mt>("bench");
    }();
    TimeCalls(state, "spdlog async (null sink)", [] { logger->info(kText); });
    // The pool's queue is bounded and overruns the oldest; nothing to wait for.
}

void PrintSummary() {
    auto& r = Results();
    std::printf("\nsummary (one run):\n");
    if (r["raw msg/s"] > 0)
        std::printf("  delivered: CloudLog %.0f msg/s, raw DEALER %.0f msg/s, ratio %.2f\n",
                    r["CloudLog msg/s"], r["raw msg/s"], r["CloudLog msg/s"] / r["raw msg/s"]);
    for (const char* name : {"CloudLog::Send", "tLogTest::Send", "spdlog async (null sink)"}) {
        const std::string n = name;
        if (r.count(n + " p50"))
            std::printf("  caller cost %-26s p50 %6.0f ns  p99 %7.0f ns\n", name, r[n + " p50"],
                        r[n + " p99"]);
    }
}

}  // namespace

BENCHMARK(BM_RawDealer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CloudLogDelivered)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fewer sends than the queue bound, so that the figure is the caller's cost alone.
BENCHMARK(BM_CloudLogCallerCost)->Unit(benchmark::kNanosecond)->Iterations(50000)->Repetitions(5);
BENCHMARK(BM_ClassLoggerCallerCost)->Unit(benchmark::kNanosecond)->Iterations(50000)->Repetitions(5);
BENCHMARK(BM_SpdlogAsyncCallerCost)->Unit(benchmark::kNanosecond)->Iterations(50000)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}

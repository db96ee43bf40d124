// The log path against raw ZeroMQ and against spdlog, in one run. The broker is a process of its
// own (forked before anything else starts), a ROUTER on loopback that counts whole messages into
// memory shared with the benchmark:
//   BM_Delivered        raw libzmq DEALER bursts and CloudLog bursts of kBatch messages, taking turns,
//                       five of each; messages per second until the broker has all of a burst
//                       (median of the five, and the ratio of the medians), and the processor time
//                       the sending process spends per message (every thread of it: the caller, the
//                       engine, ZeroMQ's I/O thread)
//   BM_CallerCost/T     one send on the caller's thread, timed call by call with the time-stamp
//                       counter (about 10 ns of timing included), on T threads (1 and 8), for
//                       CloudLog with the broker up, CloudLog while a backlog builds (the endpoint
//                       names a port where nothing listens), and spdlog's asynchronous logger with a
//                       null sink; p50, p99, p99.9 and max
//   BM_CloudLogCallerCostFirstBacklog/T  the same for the first backlog of a fresh process (a program
//                       of its own whose broker is away from the start), up to the queue's bound: no
//                       record used before, no memory touched before
// Blocking waits are counted as the voluntary context switches of the sending threads during their
// timed calls (getrusage RUSAGE_THREAD): a sender that waits for a lock another thread holds sleeps
// in the kernel and shows there. The page faults of the senders during their timed calls are counted
// the same way (fresh memory touched on the caller's thread), and so are the times a sender was
// switched out while it could have run on (involuntary context switches): with more senders than
// processors those calls take a whole time slice of another thread, and p99 and above show them.
// BM_Delivered also counts how often each burst woke ZeroMQ's I/O thread and the log client's engine
// (their voluntary context switches): every wake costs both processors time the senders and the
// broker could have used. The summary
// at the end puts the figures side by side, and each CloudLog run as ratios to spdlog's with as many threads.
#define FMT_HEADER_ONLY
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <x86intrin.h>
#include <zmq.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "transport/cloud_log.h"
#include "transport/murmur_hash.h"

namespace {

constexpr int kBatch = 90000;
constexpr int kRounds = 5;
constexpr int kCallsPerThread = 50000;
const std::string kText = "Benchmark message 0123456789";
const char* const kSpdlogRun = "spdlog async (null sink)";

// ---- the broker process ----------------------------------------------------------------------------

// What the broker process and the benchmark share (an anonymous shared mapping made before fork).
struct TBrokerShared {
    std::atomic<uint64_t> Count{0};
    std::atomic<bool> Ready{false};
    char Endpoint[256] = {};
};

TBrokerShared* gBroker = nullptr;
pid_t gBrokerPid = -1;

// The broker process: a ROUTER on a free loopback port that counts whole messages until killed.
[[noreturn]] void RunBroker(TBrokerShared& shared) {
    void* ctx = zmq_ctx_new();
    void* socket = zmq_socket(ctx, ZMQ_ROUTER);
    int hwm = 0;
    zmq_setsockopt(socket, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_bind(socket, "tcp://127.0.0.1:*");
    size_t size = sizeof shared.Endpoint;
    zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, shared.Endpoint, &size);
    shared.Ready.store(true, std::memory_order_release);
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    for (;;) {
        if (zmq_msg_recv(&msg, socket, 0) < 0) continue;
        if (!zmq_msg_more(&msg)) shared.Count.fetch_add(1, std::memory_order_release);
    }
}

void StartBroker() {
    void* memory =
        mmap(nullptr, sizeof(TBrokerShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    gBroker = new (memory) TBrokerShared;  // lives in the mapping until the process ends
    gBrokerPid = fork();
    if (gBrokerPid == 0) RunBroker(*gBroker);
    while (!gBroker->Ready.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StopBroker() {
    if (gBrokerPid <= 0) return;
    kill(gBrokerPid, SIGKILL);
    waitpid(gBrokerPid, nullptr, 0);
}

uint64_t BrokerCount() {
    return gBroker->Count.load(std::memory_order_acquire);
}

// Waits until `target` messages have arrived; false after 60 s.
bool WaitForBroker(uint64_t target) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (BrokerCount() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

std::string BrokerEndpoint() {
    return gBroker->Endpoint;
}

// A loopback endpoint where nothing listens (a port the system just handed out and took back).
std::string UnusedEndpoint() {
    void* ctx = zmq_ctx_new();
    void* socket = zmq_socket(ctx, ZMQ_ROUTER);
    zmq_bind(socket, "tcp://127.0.0.1:*");
    char endpoint[256] = {};
    size_t size = sizeof endpoint;
    zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &size);
    int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(socket);
    zmq_ctx_term(ctx);
    return endpoint;
}

void ConnectFacade(const std::string& endpoint) {
    CloudLog::SetLogLevel(TLogLevel::Info);
    const uint64_t before = BrokerCount();
    CloudLog::Connect(endpoint, "bench");
    if (endpoint == BrokerEndpoint()) WaitForBroker(before + 1);
}

// ---- figures ---------------------------------------------------------------------------------------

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

// The figures the summary prints, by name, in the order they were made.
std::vector<std::pair<std::string, std::string>>& Summary() {
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- delivered -------------------------------------------------------------------------------------

// A raw DEALER sending prepared five-frame log messages, as the client puts them on the wire.
class TRawDealer {
  public:
    TRawDealer() {
        FContext = zmq_ctx_new();
        FSocket = zmq_socket(FContext, ZMQ_DEALER);
        int hwm = 10000;
        zmq_setsockopt(FSocket, ZMQ_SNDHWM, &hwm, sizeof hwm);
        zmq_connect(FSocket, BrokerEndpoint().c_str());
        TLogMessageProtocol record;
        record.MessageText = kText;
        record.Level = 3;
        record.AppName = "bench_transport";
        FFrames = {"", "\x05", "bench", record.Encode()};
        TMurmurHash2A h;
        for (const std::string& f : FFrames) h.Add(f.data(), f.size());
        FHash = h.End();
    }
    ~TRawDealer() {
        int linger = 0;
        zmq_setsockopt(FSocket, ZMQ_LINGER, &linger, sizeof linger);
        zmq_close(FSocket);
        zmq_ctx_term(FContext);
    }
    void Send() {
        for (const std::string& f : FFrames) zmq_send(FSocket, f.data(), f.size(), ZMQ_SNDMORE);
        zmq_send(FSocket, &FHash, 4, 0);
    }

  private:
    void* FContext;
    void* FSocket;
    std::vector<std::string> FFrames;
    uint32_t FHash;
};

// The processor time this process (not the broker's) has used so far, in nanoseconds.
double ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The times this process's threads whose name starts with `prefix` went to sleep and were woken
// (voluntary context switches, summed over the threads; /proc/self/task/*/status).
long ThreadWakes(const char* prefix) {
    long wakes = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        char name[64] = {};
        if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = 0;
            std::fclose(f);
        }
        if (std::strncmp(name, prefix, std::strlen(prefix)) != 0) continue;
        if (FILE* f = std::fopen((dir + "/status").c_str(), "r")) {
            char line[256];
            long n = 0;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) wakes += n;
            std::fclose(f);
        }
    }
    closedir(tasks);
    return wakes;
}

// The threads of the sending side that a burst wakes: ZeroMQ's I/O threads (one per context; the
// other sender's is idle meanwhile) and the log client's engine.
const char* const kIoThreads = "ZMQbg/IO";
const char* const kEngineThread = "TZMQProtocol";

struct TBurstFigures {
    double Rate = 0;         // messages per second until the broker had all; 0 when messages were lost
    double CpuNs = 0;        // processor time of the sending process per message, every thread of it
    double IoWakes = 0;      // wakes of ZeroMQ's I/O threads of the sending process
    double EngineWakes = 0;  // wakes of the log client's engine thread
};

// One burst of kBatch messages, until the broker has all of it.
template <class F>
TBurstFigures Burst(F&& send) {
    const uint64_t target = BrokerCount() + kBatch;
    const long io0 = ThreadWakes(kIoThreads), engine0 = ThreadWakes(kEngineThread);
    const double cpu0 = ProcessCpuNs();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) send();
    if (!WaitForBroker(target)) return {};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = (ProcessCpuNs() - cpu0) / kBatch;
    return {kBatch / seconds, cpu, static_cast<double>(ThreadWakes(kIoThreads) - io0),
            static_cast<double>(ThreadWakes(kEngineThread) - engine0)};
}

void BM_Delivered(benchmark::State& state) {
    ConnectFacade(BrokerEndpoint());
    TRawDealer raw;
    auto rawSend = [&] { raw.Send(); };
    auto trakSend = [] { CloudLog::Send(kText, TLogLevel::Error); };
    // One untimed burst each: the connections and the memory both senders reuse are warm.
    Burst(rawSend);
    Burst(trakSend);
    std::vector<double> rawRates, trakRates, rawCpu, trakCpu, rawIo, trakIo, trakEngine;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const TBurstFigures r = Burst(rawSend);
            const TBurstFigures t = Burst(trakSend);
            rawRates.push_back(r.Rate);
            rawCpu.push_back(r.CpuNs);
            rawIo.push_back(r.IoWakes);
            trakRates.push_back(t.Rate);
            trakCpu.push_back(t.CpuNs);
            trakIo.push_back(t.IoWakes);
            trakEngine.push_back(t.EngineWakes);
        }
    }
    const double rawRate = Median(rawRates), trakRate = Median(trakRates);
    if (rawRate == 0 || trakRate == 0) state.SkipWithError("messages lost");
    state.counters["raw_msg_s"] = rawRate;
    state.counters["trak_msg_s"] = trakRate;
    state.counters["ratio"] = trakRate / rawRate;
    // The processor time the sending side spends per message depends less on what else the machine
    // runs than the rate does: on a busy machine it tells the two apart better.
    const double rawNs = Median(rawCpu), trakNs = Median(trakCpu);
    state.counters["raw_cpu_ns"] = rawNs;
    state.counters["trak_cpu_ns"] = trakNs;
    char line[256];
    std::snprintf(line, sizeof line,
                  "CloudLog %.0f msg/s, raw DEALER %.0f msg/s, ratio %.2f (median of %d bursts of %d)",
                  trakRate, rawRate, trakRate / rawRate, kRounds, kBatch);
    Summary().emplace_back("delivered", line);
    std::snprintf(
        line, sizeof line,
        "CloudLog %.0f ns, raw DEALER %.0f ns, raw / CloudLog %.2f (median, all threads of the sender)",
        trakNs, rawNs, rawNs / trakNs);
    Summary().emplace_back("sender processor time per message", line);
    std::snprintf(
        line, sizeof line,
        "ZeroMQ I/O thread: CloudLog %.0f, raw DEALER %.0f; CloudLog engine %.0f (median per burst)",
        Median(trakIo), Median(rawIo), Median(trakEngine));
    Summary().emplace_back("sender thread wakes per burst", line);
    state.counters["raw_io_wakes"] = Median(rawIo);
    state.counters["trak_io_wakes"] = Median(trakIo);
    state.counters["trak_engine_wakes"] = Median(trakEngine);
}

// ---- caller cost -----------------------------------------------------------------------------------

// The caller-cost figures by run name and thread count, for the ratios of the summary.
struct TCallerFigures {
    double P50 = 0, P99 = 0, P999 = 0, Max = 0;
};
std::map<std::pair<std::string, int>, TCallerFigures>& CallerFigures() {
    static std::map<std::pair<std::string, int>, TCallerFigures> figures;
    return figures;
}

struct TThreadTimes {
    std::vector<uint64_t> Ticks;
    long WaitSwitches = 0;
    long Preemptions = 0;
    long PageFaults = 0;
};

// What one timed run of calls gave, every thread's together.
struct TCallRun {
    TCallerFigures Figures;
    long Waits = 0;
    long PageFaults = 0;
    long Preemptions = 0;
};

// Runs `call` `calls` times on each of `threads` threads at once, timing every call; the voluntary
// context switches of the senders during their calls are the blocking waits.
template <class F>
TCallRun RunTimedCalls(int threads, int calls, F&& call) {
    std::vector<TThreadTimes> times(static_cast<std::size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            TThreadTimes& mine = times[static_cast<std::size_t>(t)];
            mine.Ticks.assign(static_cast<std::size_t>(calls),
                              0);  // written now: no page fault in the timed calls
            call();                // the thread's first call (its own reference to the client) is not timed
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            for (int i = 0; i < calls; ++i) {
                const uint64_t t0 = __rdtsc();
                call();
                const uint64_t t1 = __rdtsc();
                mine.Ticks[static_cast<std::size_t>(i)] = t1 - t0;
            }
            getrusage(RUSAGE_THREAD, &after);
            mine.WaitSwitches = after.ru_nvcsw - before.ru_nvcsw;
            mine.Preemptions = after.ru_nivcsw - before.ru_nivcsw;
            mine.PageFaults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        });
    }
    for (auto& s : senders) s.join();
    TCallRun run;
    std::vector<uint64_t> all;
    for (auto& t : times) {
        run.PageFaults += t.PageFaults;
        run.Preemptions += t.Preemptions;
        run.Waits += t.WaitSwitches;
        all.insert(all.end(), t.Ticks.begin(), t.Ticks.end());
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return static_cast<double>(all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * q))]) /
               TicksPerNs();
    };
    run.Figures = {at(0.5), at(0.99), at(0.999), static_cast<double>(all.back()) / TicksPerNs()};
    return run;
}

// Puts a run's figures into the benchmark's counters and the summary.
void Report(benchmark::State& state, const std::string& name, int threads, const TCallRun& run) {
    const TCallerFigures& f = run.Figures;
    CallerFigures()[{name, threads}] = f;
    state.counters["p50_ns"] = f.P50;
    state.counters["p99_ns"] = f.P99;
    state.counters["p99.9_ns"] = f.P999;
    state.counters["max_ns"] = f.Max;
    state.counters["waits"] = static_cast<double>(run.Waits);
    state.counters["faults"] = static_cast<double>(run.PageFaults);
    state.counters["preempted"] = static_cast<double>(run.Preemptions);
    char line[256];
    std::snprintf(
        line, sizeof line,
        "p50 %6.0f ns  p99 %7.0f ns  p99.9 %8.0f ns  max %9.0f ns  blocking waits %ld  page faults %ld  "
        "preempted %ld",
        f.P50, f.P99, f.P999, f.Max, run.Waits, run.PageFaults, run.Preemptions);
    Summary().emplace_back(name + ", " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : ""),
                           line);
}

template <class F>
void TimeCalls(benchmark::State& state, const std::string& name, int threads, F&& call) {
    TCallRun run;
    for (auto _ : state) run = RunTimedCalls(threads, kCallsPerThread, call);
    Report(state, name, threads, run);
}

// Lets the engine deliver, or drop, what a caller-cost run queued before the next run.
void Settle() {
    if (TCloudLogger* logger = CloudLog::FLogger())
        for (int i = 0; i < 2000 && logger->QueuedMessages() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_CloudLogCallerCost(benchmark::State& state) {
    ConnectFacade(BrokerEndpoint());
    Settle();
    TimeCalls(state, "CloudLog::Send, broker up", static_cast<int>(state.range(0)),
              [] { CloudLog::Send(kText, TLogLevel::Error); });
    Settle();
}

void BM_CloudLogCallerCostBacklog(benchmark::State& state) {
    ConnectFacade(UnusedEndpoint());
    TimeCalls(state, "CloudLog::Send, backlog building", static_cast<int>(state.range(0)),
              [] { CloudLog::Send(kText, TLogLevel::Error); });
    // Back to the broker; what the backlog kept goes there.
    ConnectFacade(BrokerEndpoint());
    Settle();
}

// ---- the first backlog of a fresh process ------------------------------------------------------------
// A program whose broker is away from the start: its first backlog, up to the queue's bound, needs
// records no send has used before. Measured in a process of its own (this program, started again with
// kFirstBacklogFlag), so that no earlier run has left records or touched memory behind; it prints its
// figures on one line and ends without the flush at exit.

const char* const kFirstBacklogFlag = "--first-backlog-threads=";
constexpr int kFirstBacklogCalls = static_cast<int>(TZMQProtocol::DefaultMaxQueuedMessages);

[[noreturn]] void RunFirstBacklog(int threads) {
    CloudLog::SetLogLevel(TLogLevel::Info);
    CloudLog::Connect(UnusedEndpoint(), "bench");
    const TCallRun run =
        RunTimedCalls(threads, kFirstBacklogCalls / threads, [] { CloudLog::Send(kText, TLogLevel::Error); });
    const TCallerFigures& f = run.Figures;
    std::printf("%f %f %f %f %ld %ld %ld\n", f.P50, f.P99, f.P999, f.Max, run.Waits, run.PageFaults,
                run.Preemptions);
    std::fflush(stdout);
    _exit(0);
}

// Runs the first backlog with `threads` senders in a new process; false when it failed.
bool FirstBacklogInNewProcess(int threads, TCallRun& run) {
    int out[2];
    if (pipe(out) != 0) return false;
    const std::string flag = kFirstBacklogFlag + std::to_string(threads);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        char* const args[] = {const_cast<char*>("bench_transport"), const_cast<char*>(flag.c_str()), nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    TCallerFigures& f = run.Figures;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "%lf %lf %lf %lf %ld %ld %ld", &f.P50, &f.P99, &f.P999, &f.Max,
                       &run.Waits, &run.PageFaults, &run.Preemptions) == 7;
}

void BM_CloudLogCallerCostFirstBacklog(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    TCallRun run;
    for (auto _ : state) {
        if (!FirstBacklogInNewProcess(threads, run)) {
            state.SkipWithError("the first-backlog process failed");
            return;
        }
    }
    Report(state, "CloudLog::Send, first backlog of a process", threads, run);
}

void BM_SpdlogAsyncCallerCost(benchmark::State& state) {
    static std::shared_ptr<spdlog::logger> logger = [] {
        spdlog::init_thread_pool(1 << 17, 1);
        return spdlog::create_async_nb<spdlog::sinks::null_sink_mt>("bench");
    }();
    // The pool's queue is bounded and overruns the oldest; nothing to wait for.
    TimeCalls(state, kSpdlogRun, static_cast<int>(state.range(0)), [] { logger->info(kText); });
}

void PrintSummary() {
    std::printf("\nsummary (one run):\n");
    for (const auto& [name, line] : Summary()) std::printf("  %-44s %s\n", name.c_str(), line.c_str());
    // Each CloudLog run against spdlog's with as many threads, measured in this same run.
    std::printf("\nCloudLog / spdlog async, same run:\n");
    for (const auto& [key, figures] : CallerFigures()) {
        if (key.first == kSpdlogRun) continue;
        auto peer = CallerFigures().find({kSpdlogRun, key.second});
        if (peer == CallerFigures().end()) continue;
        const TCallerFigures& p = peer->second;
        std::printf("  %-44s p50 %.2f  p99 %.2f  p99.9 %.2f  max %.2f\n",
                    (key.first + ", " + std::to_string(key.second) + " thread(s)").c_str(),
                    figures.P50 / p.P50, figures.P99 / p.P99, figures.P999 / p.P999, figures.Max / p.Max);
    }
}

}  // namespace

BENCHMARK(BM_Delivered)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CloudLogCallerCost)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CloudLogCallerCostBacklog)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CloudLogCallerCostFirstBacklog)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SpdlogAsyncCallerCost)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kFirstBacklogFlag, std::strlen(kFirstBacklogFlag)) == 0)
        RunFirstBacklog(std::max(1, std::atoi(argv[1] + std::strlen(kFirstBacklogFlag))));
    // First of all, before any thread or ZeroMQ context exists: the broker's own process.
    StartBroker();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        StopBroker();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    CloudLog::Disconnect();
    StopBroker();
    return 0;
}

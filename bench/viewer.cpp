// The viewer under load, in one run:
//   BM_ViewerReceive/store:0   four client processes log as fast as they can for ten seconds to the
//                              viewer's broker (formatting every record as the console does)
//   BM_ViewerReceive/store:1   the same with the record store on
//   BM_QueryServiceLevel       a query by service and level over one million stored records (count
//                              and the newest 100), through the store's indexes
//   BM_FullScanServiceLevel    the same condition over the same table without an index
//   BM_QuerySince              a time condition through the Id runs of the receive times, and the
//                              same over the whole table
//   BM_StoreWrite              the store alone: CPU per stored record
// Counters: records received and stored per second, stored/s against received/s without the store
// (the peer in the same run), records the store dropped, and the peak memory of the run. The store
// indexes the texts behind the rows (searches find every stored record meanwhile);
// text_index_catch_up_s is how long after the last record was stored its index was complete, and
// viewer_cpu_us_per_record_indexed the viewer's CPU per record up to then.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "received_record.h"
#include "record_store.h"
#include "viewer_broker.h"

namespace {

constexpr int kClients = 4;
constexpr int kSeconds = 10;
constexpr int64_t kStoredRows = 1000000;
double gReceivedPerSecondWithoutStore = 0;

class TNullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("bench-viewer-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void RemoveStore(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) std::filesystem::remove(path + suffix);
}

// Peak resident memory since the last reset, in MiB; the reset starts a new peak.
double PeakMiB(bool reset) {
    std::ifstream status("/proc/self/status");
    double kib = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) kib = std::stod(line.substr(6));
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    return kib / 1024;
}

// CPU seconds so far of this process (all threads), or of its children that have ended.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

pid_t StartClient(const std::string& endpoint, int index) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string service = "bench" + std::to_string(index);
        const std::string seconds = std::to_string(kSeconds);
        ::freopen("/dev/null", "w", stdout);
        ::execl(TRAK_VIEWER_TEST_CLIENT, TRAK_VIEWER_TEST_CLIENT, endpoint.c_str(), service.c_str(), "0",
                "--seconds", seconds.c_str(), "--text", "Benchmark message 0123456789",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void BM_ViewerReceive(benchmark::State& state) {
    const bool store = state.range(0) != 0;
    const std::string path = TempPath("receive.db");
    RemoveStore(path);
    PeakMiB(true);
    uint64_t received = 0, stored = 0, dropped = 0;
    double seconds = 0, viewerCpu = 0, clientsCpu = 0, catchUp = 0, viewerCpuIndexed = 0;
    for (auto _ : state) {
        const double viewerCpuStart = CpuSeconds(), clientsCpuStart = CpuSeconds(RUSAGE_CHILDREN);
        TNullBuffer discard;
        std::ostream out(&discard);
        TViewerBroker broker(out);
        broker.Bind("tcp://127.0.0.1:*");
        const std::string endpoint =
            "tcp://127.0.0.1:" +
            std::to_string(std::stoi(broker.BoundEndpoint().substr(broker.BoundEndpoint().rfind(':') + 1)));
        std::unique_ptr<TRecordStore> records;
        if (store) records = std::make_unique<TRecordStore>(TRecordStoreOptions{.Path = path});
        broker.OnRecord = [&](const TReceivedRecord& r) {
            ++received;
            if (records) records->Add(MakeStoredRecord(r));
        };
        std::vector<pid_t> clients;
        for (int i = 0; i < kClients; ++i) clients.push_back(StartClient(endpoint, i));
        const auto start = std::chrono::steady_clock::now();
        int running = kClients;
        bool stdinReady;
        auto nextLook = start;
        while (running > 0) {
            broker.Poll(5, false, stdinReady);
            // The clients are looked at now and then, not after every message: a viewer does not.
            if (std::chrono::steady_clock::now() < nextLook) continue;
            nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            for (pid_t& pid : clients)
                if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = 0;
                    --running;
                }
        }
        // What is still in flight after the clients ended.
        for (int idle = 0; idle < 20;) {
            const uint64_t before = received;
            broker.Poll(10, false, stdinReady);
            idle = received == before ? idle + 1 : 0;
        }
        if (records) {
            records->WaitIdle(600000);
            const TRecordStoreStats s = records->Stats();
            stored = s.Stored;
            dropped = s.Dropped + s.Failed;
        }
        const auto stored = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(stored - start).count();
        viewerCpu = CpuSeconds() - viewerCpuStart;
        clientsCpu = CpuSeconds(RUSAGE_CHILDREN) - clientsCpuStart;
        if (records) {
            while (records->Stats().TextBacklog > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            catchUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count();
            viewerCpuIndexed = CpuSeconds() - viewerCpuStart;
        }
    }
    state.counters["received_per_s"] = received / seconds;
    // How much of the two cores' time the viewer and its clients took: near 1 when they are busy all
    // the time; the share the viewer's store gets is taken from the others.
    const double cores = std::thread::hardware_concurrency();
    state.counters["cpu_busy"] = (viewerCpu + clientsCpu) / (seconds * cores);
    state.counters["viewer_cpu_us_per_record"] = viewerCpu * 1e6 / static_cast<double>(received);
    state.counters["clients_cpu_us_per_record"] = clientsCpu * 1e6 / static_cast<double>(received);
    state.counters["peak_MiB"] = PeakMiB(false);
    if (store) {
        state.counters["stored_per_s"] = stored / seconds;
        state.counters["store_dropped"] = static_cast<double>(dropped);
        state.counters["text_index_catch_up_s"] = catchUp;
        state.counters["viewer_cpu_us_per_record_indexed"] =
            viewerCpuIndexed * 1e6 / static_cast<double>(received);
        if (gReceivedPerSecondWithoutStore > 0)
            state.counters["stored_vs_received_without_store"] =
                stored / seconds / gReceivedPerSecondWithoutStore;
    } else {
        gReceivedPerSecondWithoutStore = received / seconds;
    }
    RemoveStore(path);
}
BENCHMARK(BM_ViewerReceive)
    ->ArgName("store")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The store alone: rows as the clients above send them, queued as fast as the writer takes them
// (paced:0), or 20000 a second in steps of a millisecond (paced:1: a writer that keeps up, as in a
// viewer). cpu_us_per_record is the CPU of the whole process per stored record, the figure that decides how
// much of the machine the store takes from the viewer and its clients.
void BM_StoreWrite(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
    const int64_t kRows = paced ? 100000 : 200000;
    const std::string path = TempPath("write.db");
    uint64_t stored = 0;
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        RemoveStore(path);
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        {
            TRecordStore store(TRecordStoreOptions{.Path = path});
            auto due = std::chrono::steady_clock::now();
            for (int64_t i = 0; i < kRows; ++i) {
                if (paced && i % 20 == 0) {
                    due += std::chrono::milliseconds(1);
                    std::this_thread::sleep_until(due);
                }
                TReceivedRecord r;
                r.ReceivedMs = ViewerNowMs();
                r.ClientNumber = static_cast<uint64_t>(i % kClients) + 1;
                r.Service = "bench" + std::to_string(i % kClients);
                r.Record.TimeStamp = 46371.5 + i * 1e-8;
                r.Record.ClientID = 46371.25 + static_cast<double>(i % kClients);
                r.Record.AppName = "trak_viewer_test_client";
                r.Record.ProcessId = 4000 + static_cast<uint32_t>(i % kClients);
                r.Record.ThreadId = 4000 + static_cast<uint32_t>(i % kClients);
                r.Record.MessageText = "Benchmark message 0123456789 " + std::to_string(i / kClients + 1);
                while (!store.Add(MakeStoredRecord(r))) std::this_thread::yield();
            }
            store.WaitIdle(600000);
            stored += store.Stats().Stored;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds() - cpuStart;
    }
    state.counters["stored_per_s"] = static_cast<double>(stored) / seconds;
    state.counters["cpu_us_per_record"] = cpu * 1e6 / static_cast<double>(stored);
    RemoveStore(path);
}
BENCHMARK(BM_StoreWrite)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A store file the benchmark made, removed with its side files when the program ends.
struct TScratchStore {
    std::string Path;
    ~TScratchStore() { RemoveStore(Path); }
};

// One million rows: eight services, the four levels, texts of a few words.
const std::string& MillionRowStore() {
    static const TScratchStore scratch{[] {
        const std::string p = TempPath("million.db");
        RemoveStore(p);
        TRecordStore store(TRecordStoreOptions{.Path = p, .QueueLimit = 1u << 20});
        for (int64_t i = 0; i < kStoredRows; ++i) {
            TStoredRecord r;
            r.ReceivedMs = 1797400000000 + i;
            r.Service = "service" + std::to_string(i % 8);
            r.App = "app" + std::to_string(i % 3);
            r.Level = static_cast<int32_t>((i / 8) % 4);
            r.Text = "record " + std::to_string(i) + " of the benchmark";
            while (!store.Add(r)) store.WaitIdle(1000);
        }
        store.WaitIdle(3600000);
        return p;
    }()};
    return scratch.Path;
}

void BM_QueryServiceLevel(benchmark::State& state) {
    TRecordReader reader(MillionRowStore());
    TRecordFilter filter;
    filter.Services = {"service3"};
    filter.Levels = {2};
    int64_t count = 0;
    for (auto _ : state) {
        count = reader.Count(filter);
        benchmark::DoNotOptimize(reader.Newest(filter, 100));
    }
    state.counters["matching"] = static_cast<double>(count);
}
BENCHMARK(BM_QueryServiceLevel)->Unit(benchmark::kMillisecond);

void BM_FullScanServiceLevel(benchmark::State& state) {
    TSqliteDb db(MillionRowStore(), true, false);
    int64_t count = 0;
    for (auto _ : state) {
        count =
            db.QueryInt("SELECT count(*) FROM records NOT INDEXED WHERE service = 'service3' AND level = 2");
        TSqliteStatement newest(db,
                                "SELECT * FROM records NOT INDEXED WHERE service = 'service3' AND level = 2 "
                                "ORDER BY id DESC LIMIT 100");
        while (newest.Step()) benchmark::DoNotOptimize(newest.Int(0));
    }
    state.counters["matching"] = static_cast<double>(count);
}
BENCHMARK(BM_FullScanServiceLevel)->Unit(benchmark::kMillisecond);

// A time condition (the last hour of a day's records, 1% of the rows): the Id runs of the receive
// times narrow it to a range of the table; beside it the same condition over the whole table.
void BM_QuerySince(benchmark::State& state) {
    const bool scan = state.range(0) != 0;
    const int64_t since = 1797400000000 + kStoredRows * 99 / 100;
    TRecordReader reader(MillionRowStore());
    TSqliteDb db(MillionRowStore(), true, false);
    TRecordFilter filter;
    filter.SinceMs = since;
    int64_t count = 0;
    for (auto _ : state) {
        if (scan) {
            count = db.QueryInt("SELECT count(*) FROM records WHERE received_ms >= " + std::to_string(since));
        } else {
            count = reader.Count(filter);
            benchmark::DoNotOptimize(reader.Fetch(filter, 0, 100));
        }
    }
    state.counters["matching"] = static_cast<double>(count);
}
BENCHMARK(BM_QuerySince)->ArgName("full_scan")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

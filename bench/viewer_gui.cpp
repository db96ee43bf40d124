// The viewer's window under load, in one run (Qt's offscreen platform):
//   BM_BurstLoopGap/window:1    a client process sends 100,000 records as fast as it can to the
//                               window's session; a 5 ms timer measures how long the event loop
//                               went without answering until the table shows them all
//   BM_BurstLoopGap/window:0    the same with the session alone (broker and store in the loop, no
//                               window): the peer the window's cost is read against
//   BM_TablePages/rows:N        the table model over a store of N records (100,000 and 1,000,000):
//                               per iteration 1000 new records taken in and the newest page read
//                               (what the repaint timer does while following); jump_ms: the filter
//                               set anew (its count) and a page in the middle read, once
// Counters: longest_gap_ms, gap_vs_session (the window's longest gap over the session's), records/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/record_table_model.h"
#include "gui/viewer_session.h"
#include "gui/viewer_window.h"
#include "gui/window_harness.h"
#include "received_record.h"

namespace {

constexpr long kBurst = 100000;
double gSessionGapMs = 0;

QApplication& App() {
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_viewer_gui";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

void BM_BurstLoopGap(benchmark::State& state) {
    App();
    const bool withWindow = state.range(0) != 0;
    double longestMs = 0, seconds = 0;
    for (auto _ : state) {
        TTempFolder folder;
        const TViewerOptions options = WindowTestOptions(folder);
        TViewerSession session(options);
        std::string error;
        if (!session.Bind(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::unique_ptr<TViewerWindow> window;
        if (withWindow) {
            window = std::make_unique<TViewerWindow>(session);
            window->show();
        }
        TLoopGapProbe probe(5);
        TChildProcess client({TRAK_VIEWER_TEST_CLIENT, "tcp://127.0.0.1:" + std::to_string(options.Port),
                              "burst", std::to_string(kBurst)},
                             folder / "client.out");
        const auto done = [&] {
            return withWindow ? window->Model()->rowCount() == kBurst + 1
                              : session.Store()->Stats().Stored == static_cast<uint64_t>(kBurst + 1);
        };
        while (!done() && probe.Elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        longestMs = static_cast<double>(probe.Longest());
        seconds = probe.Elapsed() / 1000.0;
        client.Wait();
    }
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["records/s"] = kBurst / seconds;
    if (!withWindow) gSessionGapMs = longestMs;
    if (withWindow && gSessionGapMs > 0) state.counters["gap_vs_session"] = longestMs / gSessionGapMs;
}
BENCHMARK(BM_BurstLoopGap)->ArgName("window")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

TStoredRecord Row(int64_t i) {
    TReceivedRecord received;
    received.ReceivedMs = ViewerNowMs();
    received.ClientNumber = 1;
    received.Service = i % 10 == 0 ? "db" : "web";
    received.Record.MessageText = "record " + std::to_string(i);
    received.Record.Level = static_cast<int32_t>(i % 4);
    received.Record.AppName = "bench";
    received.Record.TimeStamp = 46371.5;
    return MakeStoredRecord(received);
}

void BM_TablePages(benchmark::State& state) {
    App();
    const int64_t rows = state.range(0);
    QTemporaryDir folder;
    TRecordStoreOptions options;
    options.Path = folder.filePath("records.db").toStdString();
    options.QueueLimit = 1u << 21;
    auto store = std::make_unique<TRecordStore>(options);
    for (int64_t i = 1; i <= rows; ++i) store->Add(Row(i));
    store->WaitIdle(600000);
    TRecordTableModel model(options.Path);
    // Jumping: the filter set anew (the count) and a page in the middle (read by position).
    QElapsedTimer jump;
    jump.start();
    model.SetFilter({});
    benchmark::DoNotOptimize(model.data(model.index(model.rowCount() / 2, TRecordTableModel::ColText)));
    const double jumpMs = static_cast<double>(jump.nsecsElapsed()) / 1e6;
    // Following: 1000 new records taken in and the newest page read, as the repaint timer does.
    int64_t next = rows + 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) store->Add(Row(next++));
        store->WaitIdle(60000);
        state.ResumeTiming();
        model.Refresh();
        benchmark::DoNotOptimize(model.data(model.index(model.rowCount() - 1, TRecordTableModel::ColText)));
    }
    state.counters["rows"] = static_cast<double>(model.rowCount());
    state.counters["jump_ms"] = jumpMs;
}
BENCHMARK(BM_TablePages)
    ->ArgName("rows")
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

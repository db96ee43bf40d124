// The operations registry at scale: kj on many distinct small objects. Each record and item is
// found through hash maps, so the cost of one call stays flat however many records the registry
// already holds. Both lines run at 1,000 and at 100,000 objects and report the time per call: the
// first call on each object (its record and item are made) and a later call (they are found). The
// objects are made and destroyed outside the timed part; destroying them empties the registry.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/reflection.h"
#include "kjson/kj_globals.h"
#include "kjson/kj_ops.h"

class tScaleItem : public TPersistent {
    K_CLASS(tScaleItem, TPersistent)
  public:
    std::string Fname;
    int32_t Fvalue = 0;
};

K_REFLECT(tScaleItem) {
    published("name", &tScaleItem::Fname);
    published("value", &tScaleItem::Fvalue);
}

namespace {

std::vector<std::unique_ptr<tScaleItem>> MakeItems(size_t count) {
    std::vector<std::unique_ptr<tScaleItem>> objects;
    objects.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<tScaleItem>());
        objects.back()->Fname = "item " + std::to_string(i);
        objects.back()->Fvalue = static_cast<int32_t>(i);
    }
    return objects;
}

void PerCall(benchmark::State& state, size_t count) {
    state.counters["records"] = static_cast<double>(kJson->ObjectRecordCount());
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// kj on objects the registry has not met: each call makes the object's record and item.
void BM_kj_FirstCall(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    kjGlobals->setlog(false);  // the engine's decision log off, as a program that converts a lot would
    std::vector<std::unique_ptr<tScaleItem>> objects;
    for (auto _ : state) {
        state.PauseTiming();
        objects = MakeItems(count);  // the previous objects go, and the registry forgets them
        state.ResumeTiming();
        for (auto& o : objects) benchmark::DoNotOptimize(kj(o.get(), true));
    }
    PerCall(state, count);
    objects.clear();
}

// kj again on objects the registry holds records for: each call finds its record and item.
void BM_kj_Again(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    kjGlobals->setlog(false);
    auto objects = MakeItems(count);
    for (auto& o : objects) kj(o.get(), true);
    for (auto _ : state)
        for (auto& o : objects) benchmark::DoNotOptimize(kj(o.get(), true));
    PerCall(state, count);
    objects.clear();
}

}  // namespace

BENCHMARK(BM_kj_FirstCall)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kj_Again)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

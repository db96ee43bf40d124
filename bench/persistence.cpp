// The object writer and reader beside nlohmann (to_json/from_json through its document) and
// RapidJSON (hand-written Writer calls and a hand-written SAX handler) on the same object
// graph: a bowl holding 100,000 small fruit objects, each with four scalar members and a nested
// stem object. Every library writes the same text ("$type" members included) and reads it back
// into new objects. Throughput is in objects per second; the PeakMemory lines report, per library,
// how far the resident set grows above its start while one write and one read run in a fresh
// process of their own. The kJson lines with "Mode1" and "Mode2" write and read the same graph
// under the selection rules with a ten-path list (paths of the model and paths it does not have),
// beside the plain (mode 0) lines; the decision log is off, and so is the writer's list of accepted
// full names (DoPropList), which the reader does not keep either. Write_kJson_Mode1_PropList
// writes with that list on, as the settings streams do: it costs one string per accepted property
// (over a million here).
//
// `bench_persistence --hash` prints the size and an FNV-1a hash of the kJson text of each mode, so
// that the bytes can be compared between two builds.
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/generic_lists.h"
#include "core/reflection.h"
#include "persistence/object_reader.h"
#include "persistence/object_writer.h"

// ---- the kJson model --------------------------------------------------------------------------

class tBenchStem : public TPersistent {
    K_CLASS(tBenchStem, TPersistent)
  public:
    std::string Fkind;
    int32_t Flength = 0;
};

class tBenchFruit : public TPersistent {
    K_CLASS(tBenchFruit, TPersistent)
  public:
    std::string Fname;
    double Fprice = 0;
    bool Fripe = false;
    std::unique_ptr<tBenchStem> Fstem = std::make_unique<tBenchStem>();
    int32_t Fweight = 0;
};

class tBenchBowl : public TPersistent {
    K_CLASS(tBenchBowl, TPersistent)
  public:
    std::unique_ptr<KObjectList<tBenchFruit>> Ffruits = std::make_unique<KObjectList<tBenchFruit>>();
};

K_REFLECT(tBenchStem) {
    published("kind", &tBenchStem::Fkind);
    published("length", &tBenchStem::Flength);
}
K_REFLECT(tBenchFruit) {
    published("name", &tBenchFruit::Fname);
    published("price", &tBenchFruit::Fprice);
    published("ripe", &tBenchFruit::Fripe);
    published("stem", &tBenchFruit::Fstem);
    published("weight", &tBenchFruit::Fweight);
}
K_REFLECT(tBenchBowl) {
    published("fruits", &tBenchBowl::Ffruits);
}

namespace {

constexpr int kFruits = 100000;

// ---- the peers' model -------------------------------------------------------------------------

struct Stem {
    std::string kind;
    int32_t length = 0;
};
struct Fruit {
    std::string name;
    double price = 0;
    bool ripe = false;
    Stem stem;
    int32_t weight = 0;
};

void to_json(nlohmann::json& j, const Stem& s) {
    j = nlohmann::json{{"$type", "tBenchStem"}, {"kind", s.kind}, {"length", s.length}};
}
void from_json(const nlohmann::json& j, Stem& s) {
    j.at("kind").get_to(s.kind);
    j.at("length").get_to(s.length);
}
void to_json(nlohmann::json& j, const Fruit& f) {
    j = nlohmann::json{{"$type", "tBenchFruit"}, {"name", f.name}, {"price", f.price},
                       {"ripe", f.ripe},         {"stem", f.stem}, {"weight", f.weight}};
}
void from_json(const nlohmann::json& j, Fruit& f) {
    j.at("name").get_to(f.name);
    j.at("price").get_to(f.price);
    j.at("ripe").get_to(f.ripe);
    j.at("stem").get_to(f.stem);
    j.at("weight").get_to(f.weight);
}

// The same values for every library.
Fruit MakeFruit(int i) {
    Fruit f;
    f.name = "fruit " + std::to_string(i);
    f.price = 0.25 * (i % 400) + 0.1;
    f.ripe = i % 3 == 0;
    f.stem.kind = i % 2 ? "short" : "long";
    f.stem.length = i % 17;
    f.weight = 100 + i % 250;
    return f;
}

std::unique_ptr<tBenchBowl> MakeBowl() {
    static const bool registered = (RegisterClasses<tBenchStem, tBenchFruit, tBenchBowl>(), true);
    (void)registered;
    auto bowl = std::make_unique<tBenchBowl>();
    for (int i = 0; i < kFruits; ++i) {
        const Fruit f = MakeFruit(i);
        auto* o = bowl->Ffruits->Add(std::make_unique<tBenchFruit>());
        o->Fname = f.name;
        o->Fprice = f.price;
        o->Fripe = f.ripe;
        o->Fstem->Fkind = f.stem.kind;
        o->Fstem->Flength = f.stem.length;
        o->Fweight = f.weight;
    }
    return bowl;
}

std::vector<Fruit> MakeFruits() {
    std::vector<Fruit> fruits;
    fruits.reserve(kFruits);
    for (int i = 0; i < kFruits; ++i) fruits.push_back(MakeFruit(i));
    return fruits;
}

// ---- one write and one read per library ---------------------------------------------------------

// The selection lists of modes 1 and 2: ten full names each, some of them members of the model,
// some not. Mode 1 leaves out two members of every fruit; mode 2 takes the list, the stem (by a
// wildcard) and three members of every fruit.
const KExcludePropertyListArray kMode1Paths = {
    "root.fruits.ripe",   "root.fruits.stem.length", "root.basket",     "root.fruits.colour",
    "root.fruits.origin", "root.fruits.stem.leaf",   "root.owner.name", "root.label",
    "root.fruits.seeds",  "root.fruits.stem.colour"};
const KExcludePropertyListArray kMode2Paths = {
    "root.fruits", "root.fruits.name",   "root.fruits.price",  "root.fruits.stem*", "root.fruits.weight",
    "root.basket", "root.fruits.colour", "root.fruits.origin", "root.owner.name",   "root.label"};

void SelectMode(KSelectionRules& rules, int mode, bool propList = false) {
    if (mode == 0) return;
    rules.SetMode(mode);
    rules.SetExcludeEvents(true);
    rules.DoPropList = propList;
    (mode == 1 ? rules.ExProps : rules.IncProps) = mode == 1 ? kMode1Paths : kMode2Paths;
}

std::string KjsonWrite(tBenchBowl* bowl, int mode = 0, bool propList = false) {
    std::string out;
    KWriter w(out);
    SelectMode(w, mode, propList);
    w.Write(bowl);
    return out;
}

// Reads the text in place, as the peers do.
std::unique_ptr<tBenchBowl> KjsonRead(const std::string& text, int mode = 0) {
    auto bowl = std::make_unique<tBenchBowl>();
    KReader r(KJSONBorrowedText{text});
    SelectMode(r, mode);
    r.Read(bowl.get());
    return bowl;
}

std::string NlohmannWrite(const std::vector<Fruit>& fruits) {
    nlohmann::json j{{"$type", "tBenchBowl"}, {"fruits", fruits}};
    return j.dump();
}

std::vector<Fruit> NlohmannRead(const std::string& text) {
    return nlohmann::json::parse(text).at("fruits").get<std::vector<Fruit>>();
}

std::string RapidWrite(const std::vector<Fruit>& fruits) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("$type");
    w.String("tBenchBowl");
    w.Key("fruits");
    w.StartArray();
    for (const Fruit& f : fruits) {
        w.StartObject();
        w.Key("$type");
        w.String("tBenchFruit");
        w.Key("name");
        w.String(f.name.data(), static_cast<rapidjson::SizeType>(f.name.size()));
        w.Key("price");
        w.Double(f.price);
        w.Key("ripe");
        w.Bool(f.ripe);
        w.Key("stem");
        w.StartObject();
        w.Key("$type");
        w.String("tBenchStem");
        w.Key("kind");
        w.String(f.stem.kind.data(), static_cast<rapidjson::SizeType>(f.stem.kind.size()));
        w.Key("length");
        w.Int(f.stem.length);
        w.EndObject();
        w.Key("weight");
        w.Int(f.weight);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

// A hand-written SAX handler for the bowl: depth 1 is the bowl, 2 the fruits array, 3 a fruit, 4 its
// stem. Members the handler does not know are ignored, as the object reader ignores them.
class FruitHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FruitHandler> {
  public:
    explicit FruitHandler(std::vector<Fruit>& out) : FOut(out) {}
    bool StartObject() {
        ++FDepth;
        if (FDepth == 3) FOut.emplace_back();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --FDepth;
        return true;
    }
    bool StartArray() {
        ++FDepth;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --FDepth;
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        FKey.assign(s, n);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (FDepth == 3 && FKey == "name") FOut.back().name.assign(s, n);
        if (FDepth == 4 && FKey == "kind") FOut.back().stem.kind.assign(s, n);
        return true;
    }
    bool Int(int v) {
        if (FDepth == 3 && FKey == "weight") FOut.back().weight = v;
        if (FDepth == 4 && FKey == "length") FOut.back().stem.length = v;
        if (FDepth == 3 && FKey == "price") FOut.back().price = v;
        return true;
    }
    bool Uint(unsigned v) { return v <= 0x7FFFFFFFu ? Int(static_cast<int>(v)) : true; }
    bool Double(double v) {
        if (FDepth == 3 && FKey == "price") FOut.back().price = v;
        return true;
    }
    bool Bool(bool v) {
        if (FDepth == 3 && FKey == "ripe") FOut.back().ripe = v;
        return true;
    }
    bool Default() { return true; }

  private:
    std::vector<Fruit>& FOut;
    int FDepth = 0;
    std::string FKey;
};

std::vector<Fruit> RapidRead(const std::string& text) {
    std::vector<Fruit> fruits;
    FruitHandler handler(fruits);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    if (!reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, handler))
        throw std::runtime_error("RapidJSON parse error");
    return fruits;
}

// ---- throughput ---------------------------------------------------------------------------------

const std::string& KjsonText() {
    static const std::string text = KjsonWrite(MakeBowl().get());
    return text;
}

void Objects(benchmark::State& state) {
    // Each fruit is two objects (the fruit and its stem).
    state.SetItemsProcessed(state.iterations() * kFruits * 2);
    state.counters["bytes"] = static_cast<double>(KjsonText().size());
}

void BM_Write_kJson(benchmark::State& state) {
    auto bowl = MakeBowl();
    for (auto _ : state) benchmark::DoNotOptimize(KjsonWrite(bowl.get()));
    Objects(state);
}
void BM_Write_kJson_Mode1(benchmark::State& state) {
    auto bowl = MakeBowl();
    for (auto _ : state) benchmark::DoNotOptimize(KjsonWrite(bowl.get(), 1));
    Objects(state);
}
void BM_Write_kJson_Mode2(benchmark::State& state) {
    auto bowl = MakeBowl();
    for (auto _ : state) benchmark::DoNotOptimize(KjsonWrite(bowl.get(), 2));
    Objects(state);
}
void BM_Write_kJson_Mode1_PropList(benchmark::State& state) {
    auto bowl = MakeBowl();
    for (auto _ : state) benchmark::DoNotOptimize(KjsonWrite(bowl.get(), 1, true));
    Objects(state);
}
void BM_Write_nlohmann(benchmark::State& state) {
    const auto fruits = MakeFruits();
    for (auto _ : state) benchmark::DoNotOptimize(NlohmannWrite(fruits));
    Objects(state);
}
void BM_Write_RapidJSON(benchmark::State& state) {
    const auto fruits = MakeFruits();
    for (auto _ : state) benchmark::DoNotOptimize(RapidWrite(fruits));
    Objects(state);
}
void BM_Read_kJson(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KjsonRead(KjsonText()));
    Objects(state);
}
void BM_Read_kJson_Mode1(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KjsonRead(KjsonText(), 1));
    Objects(state);
}
void BM_Read_kJson_Mode2(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KjsonRead(KjsonText(), 2));
    Objects(state);
}
void BM_Read_nlohmann(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NlohmannRead(KjsonText()));
    Objects(state);
}
void BM_Read_RapidJSON(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RapidRead(KjsonText()));
    Objects(state);
}

// ---- memory -------------------------------------------------------------------------------------

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

// The work of one PeakMemory line, run in a fresh process (this program started again with
// "--peak NAME"), so that nothing the benchmarks before it held counts.
bool RunPeakWork(const std::string& name);

// Starts this program again for `name` and returns how many KiB its peak resident set rose above
// the resident set it had before the work; -1 when the child failed.
long PeakGrowthKiB(const char* name) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "bench_persistence", "--peak", name, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[64];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::stol(out);
}

void Peak(benchmark::State& state, const char* name) {
    long kib = -1;
    for (auto _ : state) kib = PeakGrowthKiB(name);
    state.counters["peak_MiB"] = static_cast<double>(kib) / 1024.0;
}

void BM_PeakMemory_kJson(benchmark::State& state) {
    Peak(state, "kJson");
}
void BM_PeakMemory_nlohmann(benchmark::State& state) {
    Peak(state, "nlohmann");
}
void BM_PeakMemory_RapidJSON(benchmark::State& state) {
    Peak(state, "RapidJSON");
}

// One write and one read of the whole graph, from the objects to the objects.
bool RunPeakWork(const std::string& name) {
    const long start = StatusKiB("VmRSS");
    if (name == "kJson") {
        const std::string text = KjsonWrite(MakeBowl().get());
        benchmark::DoNotOptimize(KjsonRead(text));
    } else if (name == "nlohmann") {
        const std::string text = NlohmannWrite(MakeFruits());
        benchmark::DoNotOptimize(NlohmannRead(text));
    } else if (name == "RapidJSON") {
        const std::string text = RapidWrite(MakeFruits());
        benchmark::DoNotOptimize(RapidRead(text));
    } else {
        return false;
    }
    std::printf("%ld\n", StatusKiB("VmHWM") - start);
    return true;
}

// The size and FNV-1a hash of the kJson text of each mode.
void PrintHashes() {
    const auto bowl = MakeBowl();
    for (int mode = 0; mode <= 2; ++mode) {
        const std::string text = KjsonWrite(bowl.get(), mode);
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        std::printf("mode %d: %zu bytes, fnv1a %016llx\n", mode, text.size(),
                    static_cast<unsigned long long>(h));
    }
}

}  // namespace

BENCHMARK(BM_Write_kJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_kJson_Mode1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_kJson_Mode2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_kJson_Mode1_PropList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_kJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_kJson_Mode1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_kJson_Mode2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory_kJson)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory_nlohmann)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory_RapidJSON)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return RunPeakWork(argv[2]) ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "--hash") == 0) {
        PrintHashes();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

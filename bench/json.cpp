// The JSON pull parser and writer beside RapidJSON (SAX Reader, Writer) and nlohmann (SAX parse,
// dump) on the same documents: three standard ones (numbers, objects, strings) and a generated
// object graph of about 10 MB shaped like the fruit bowl. simdjson's on-demand parser, walking
// every value, stands beside the readers as the practical ceiling. Throughput is counted in bytes
// of the input document per second for every library, so the figures of one document compare
// directly; a table of the ratios closes the run. The writers leave their text in their own buffers
// (kJson's writer made without a target, RapidJSON's StringBuffer); Write/kJson-to-string also
// hands it to a caller's string, as KJSONWriter(std::string&) does.
//
// Two more kinds of line run once each:
//   Check/round-trip/<doc>: kJson reads the document, writes it back and reads that again; both
//     reads must give the same values, and the same values as RapidJSON's full-precision reading.
//   Memory/<library>/fruit_bowls_100MB: a generated document of 100 MB is read from a file by a
//     fresh process (this program started again with --memory-child), which reports its peak
//     resident set (VmHWM) and its resident anonymous and file-backed memory at the end of the
//     read, with everything the read built still alive. Memory/process-only is that process doing
//     nothing, the floor under every other line.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(KJ_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

#include "json/json_reader.h"
#include "json/json_text.h"
#include "json/json_writer.h"

namespace {

// ---- documents ------------------------------------------------------------------------------------

// One token of a document, as the writers replay it.
struct Token {
    enum Kind : uint8_t {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Name,
        String,
        Integer,
        Double,
        Boolean,
        Null
    };
    Kind kind = Null;
    bool flag = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
};

// Records a document's tokens through RapidJSON's SAX interface.
struct Recorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
    std::vector<Token> tokens;
    Token& Add(Token::Kind k) {
        tokens.emplace_back();
        tokens.back().kind = k;
        return tokens.back();
    }
    bool Null() { return Add(Token::Null), true; }
    bool Bool(bool b) { return Add(Token::Boolean).flag = b, true; }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i) { return Add(Token::Integer).integer = i, true; }
    bool Uint64(uint64_t u) {
        return u > INT64_MAX ? Double(static_cast<double>(u)) : Int64(static_cast<int64_t>(u));
    }
    bool Double(double d) { return Add(Token::Double).number = d, true; }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return Add(Token::String).text.assign(s, n), true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return Add(Token::Name).text.assign(s, n), true; }
    bool StartObject() { return Add(Token::BeginObject), true; }
    bool EndObject(rapidjson::SizeType) { return Add(Token::EndObject), true; }
    bool StartArray() { return Add(Token::BeginArray), true; }
    bool EndArray(rapidjson::SizeType) { return Add(Token::EndArray), true; }
};

// A bowl of the test fixture: three single fruits, an orange with its simples, ten list apples.
void AppendBowl(std::string& s, int n) {
    auto guid = [&](int k) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "{%08X-1F2E-4D3C-8B7A-%012X}", n * 16 + k, n * 7919 + k);
        return std::string(buf);
    };
    auto apple = [&](const std::string& name, const char* color, int k) {
        s += R"({"$type":"tApple","AOG":")" + guid(k) + R"(","color":")" + color + R"(","name":")" + name +
             "\"}";
    };
    s += R"({"$type":"tFruitBowl","Apple":)";
    apple("Orchard Apple", "#FF0000", 0);
    s += R"(,"Mango":{"$type":"tMango","color":"#FFFF00","name":"Orchard mango"},)";
    s +=
        R"("Orange":{"$type":"tOrange","color":"#0000FF","name":"Orchard Blue Orange","simples":{"$type":"tSimples","AOG":")" +
        guid(1) + R"(","aInt":)" + std::to_string(10 + n) + R"(,"aString":"String value"}},"appleList":[)";
    for (int i = 1; i <= 10; ++i) {
        if (i > 1) s += ',';
        apple("apple" + std::to_string(i), "#008000", i + 1);
    }
    s += "]}";
}

std::string MakeFruitBowls(std::size_t bytes) {
    std::string s = R"({"$type":"tFruitBowls","count":0,"bowls":[)";
    for (int n = 0; s.size() < bytes; ++n) {
        if (n > 0) s += ',';
        AppendBowl(s, n);
    }
    s += "]}";
    return s;
}

// The whole file in one string of its size.
std::string LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw std::runtime_error("cannot read " + path);
    return text;
}

struct Document {
    std::string text;
    std::vector<Token> tokens;  // as RapidJSON reads them with full precision
    nlohmann::json dom;
#if defined(KJ_HAVE_SIMDJSON)
    simdjson::padded_string padded;
#endif
};

// The folder of the standard documents: $KJ_BENCH_DATA when set (a worktree that does not sit
// beside the shared folder), else the one the build names.
std::string DataFolder() {
    const char* env = std::getenv("KJ_BENCH_DATA");
    return env != nullptr && *env != '\0' ? env : KJ_BENCH_DATA;
}

const Document& Doc(const std::string& name) {
    static std::vector<std::pair<std::string, std::unique_ptr<Document>>> docs;
    for (const auto& [n, d] : docs)
        if (n == name) return *d;
    auto d = std::make_unique<Document>();
    d->text =
        name == "fruit_bowls" ? MakeFruitBowls(10 << 20) : LoadFile(DataFolder() + "/" + name + ".json");
    Recorder rec;
    rapidjson::Reader reader;
    rapidjson::StringStream ss(d->text.c_str());
    if (!reader.Parse<rapidjson::kParseFullPrecisionFlag>(ss, rec))
        throw std::runtime_error("cannot parse " + name);
    d->tokens = std::move(rec.tokens);
    d->dom = nlohmann::json::parse(d->text);
#if defined(KJ_HAVE_SIMDJSON)
    d->padded = simdjson::padded_string(d->text);
#endif
    docs.emplace_back(name, std::move(d));
    return *docs.back().second;
}

// ---- readers --------------------------------------------------------------------------------------

// Reads every token of the document the way a caller that wants all values does.
double WalkKJson(KJSONReader& r, std::string& buf) {
    double sum = 0;
    for (;;) {
        switch (r.Peek()) {
            case jstoBeginObject:
                r.ReadBeginObject();
                break;
            case jstoEndObject:
                r.ReadEndObject();
                break;
            case jstoBeginArray:
                r.ReadBeginArray();
                break;
            case jstoEndArray:
                r.ReadEndArray();
                break;
            case jstoName:
                r.ReadName(buf);
                break;
            case jstoText:
                r.ReadString(buf);
                break;
            case jstoNumber:
                sum += r.ReadDouble();
                break;
            case jstoBoolean:
                sum += r.ReadBoolean();
                break;
            case jstoNull:
                r.ReadNull();
                break;
            case jstoEOF:
                return sum;
        }
    }
}

void ReadKJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::string buf;
    for (auto _ : state) {
        KJSONReader r(KJSONBorrowedText{doc.text});  // in place, as the peers read
        benchmark::DoNotOptimize(WalkKJson(r, buf));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// Takes every value RapidJSON hands out, as the other readers' walks do: numbers and booleans are
// summed, texts counted. (A handler that drops them lets the compiler drop the work of making
// them, the conversion of numbers above all.)
struct SumHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SumHandler> {
    double sum = 0;
    bool Null() { return true; }
    bool Bool(bool b) { return sum += b, true; }
    bool Int(int i) { return sum += i, true; }
    bool Uint(unsigned u) { return sum += u, true; }
    bool Int64(int64_t i) { return sum += static_cast<double>(i), true; }
    bool Uint64(uint64_t u) { return sum += static_cast<double>(u), true; }
    bool Double(double d) { return sum += d, true; }
    bool String(const char*, rapidjson::SizeType n, bool) { return sum += n, true; }
    bool Key(const char*, rapidjson::SizeType n, bool) { return sum += n, true; }
    bool StartObject() { return true; }
    bool EndObject(rapidjson::SizeType) { return true; }
    bool StartArray() { return true; }
    bool EndArray(rapidjson::SizeType) { return true; }
};

template <unsigned Flags>
void ReadRapidJsonWith(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    for (auto _ : state) {
        SumHandler handler;
        rapidjson::Reader reader;
        rapidjson::StringStream ss(doc.text.c_str());
        if (!reader.Parse<Flags>(ss, handler)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(handler.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// RapidJSON's default reading turns decimal numbers into floats with a quick method that may miss
// the nearest value by a little; with kParseFullPrecisionFlag it rounds correctly, as we do.
void ReadRapidJson(benchmark::State& state, const std::string& name) {
    ReadRapidJsonWith<rapidjson::kParseDefaultFlags>(state, name);
}
void ReadRapidJsonFullPrecision(benchmark::State& state, const std::string& name) {
    ReadRapidJsonWith<rapidjson::kParseFullPrecisionFlag>(state, name);
}

struct NullSax : nlohmann::json_sax<nlohmann::json> {
    double sum = 0;
    bool null() override { return true; }
    bool boolean(bool b) override { return sum += b, true; }
    bool number_integer(number_integer_t v) override { return sum += static_cast<double>(v), true; }
    bool number_unsigned(number_unsigned_t v) override { return sum += static_cast<double>(v), true; }
    bool number_float(number_float_t v, const string_t&) override { return sum += v, true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

void ReadNlohmann(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    for (auto _ : state) {
        NullSax sax;
        if (!nlohmann::json::sax_parse(doc.text, &sax)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(sax.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

#if defined(KJ_HAVE_SIMDJSON)
// simdjson's on-demand API touches only what is asked for, so every value is asked for: keys
// unescaped, strings unescaped, numbers as doubles.
void WalkSimdjson(simdjson::ondemand::value v, double& sum) {
    using simdjson::ondemand::json_type;
    switch (v.type()) {
        case json_type::array:
            for (auto child : v.get_array()) WalkSimdjson(child.value(), sum);
            break;
        case json_type::object:
            for (auto field : v.get_object()) {
                sum += static_cast<double>(std::string_view(field.unescaped_key()).size());
                WalkSimdjson(field.value(), sum);
            }
            break;
        case json_type::number:
            sum += v.get_double();
            break;
        case json_type::string:
            sum += static_cast<double>(std::string_view(v.get_string()).size());
            break;
        case json_type::boolean:
            sum += v.get_bool();
            break;
        case json_type::null:
            sum += v.is_null();
            break;
    }
}

void ReadSimdjson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        try {
            double sum = 0;
            simdjson::ondemand::document d = parser.iterate(doc.padded);
            WalkSimdjson(d.get_value(), sum);
            benchmark::DoNotOptimize(sum);
        } catch (const simdjson::simdjson_error& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}
#endif

// ---- writers --------------------------------------------------------------------------------------

// Replays the document's tokens into a writer. Both writers are driven the same way: by a function
// that gets the writer by reference, as a serializer gets it. (Replayed inside the timing loop
// with the writer a local of it, RapidJSON's writer, all of it in its headers, keeps its state in
// registers across the whole document, and its figures rise by 20 to 50%.)
[[gnu::noinline]] void ReplayKJson(KJSONWriter& w, const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::BeginObject:
                w.WriteBeginObject();
                break;
            case Token::EndObject:
                w.WriteEndObject();
                break;
            case Token::BeginArray:
                w.WriteBeginArray();
                break;
            case Token::EndArray:
                w.WriteEndArray();
                break;
            case Token::Name:
                w.WriteName(t.text);
                break;
            case Token::String:
                w.WriteString(t.text);
                break;
            case Token::Integer:
                w.WriteInteger(t.integer);
                break;
            case Token::Double:
                w.WriteDouble(t.number);
                break;
            case Token::Boolean:
                w.WriteBoolean(t.flag);
                break;
            case Token::Null:
                w.WriteNull();
                break;
        }
    }
}

// The text stays in the writer's buffer, as RapidJSON's stays in its StringBuffer.
void WriteKJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        KJSONWriter w;
        ReplayKJson(w, doc.tokens);
        size = w.Text().size();
        benchmark::DoNotOptimize(w.Text().data());
    }
    state.counters["out_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// The text handed to a caller's string when the writer goes: one more copy of the document.
void WriteKJsonToString(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        {
            KJSONWriter w(out);
            ReplayKJson(w, doc.tokens);
        }
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// Replays the document's tokens into RapidJSON's writer, as ReplayKJson does into ours.
[[gnu::noinline]] void ReplayRapidJson(rapidjson::Writer<rapidjson::StringBuffer>& w,
                                       const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::BeginObject:
                w.StartObject();
                break;
            case Token::EndObject:
                w.EndObject();
                break;
            case Token::BeginArray:
                w.StartArray();
                break;
            case Token::EndArray:
                w.EndArray();
                break;
            case Token::Name:
                w.Key(t.text.data(), static_cast<rapidjson::SizeType>(t.text.size()));
                break;
            case Token::String:
                w.String(t.text.data(), static_cast<rapidjson::SizeType>(t.text.size()));
                break;
            case Token::Integer:
                w.Int64(t.integer);
                break;
            case Token::Double:
                w.Double(t.number);
                break;
            case Token::Boolean:
                w.Bool(t.flag);
                break;
            case Token::Null:
                w.Null();
                break;
        }
    }
}

void WriteRapidJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        ReplayRapidJson(w, doc.tokens);
        size = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.counters["out_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void WriteNlohmann(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string out = doc.dom.dump();
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// ---- round trip ---------------------------------------------------------------------------------

// Reads every token with kJson: member names unescaped (the parser hands them out raw), integers
// that fit 64 bits as integers, other numbers as doubles.
std::vector<Token> ReadTokensKJson(std::string_view text) {
    std::vector<Token> tokens;
    KJSONReader r(KJSONBorrowedText{text});
    std::string raw;
    for (;;) {
        Token t;
        switch (r.PeekState()) {
            case jstBeginObject:
                r.ReadBeginObject();
                t.kind = Token::BeginObject;
                break;
            case jstEndObject:
                r.ReadEndObject();
                t.kind = Token::EndObject;
                break;
            case jstBeginArray:
                r.ReadBeginArray();
                t.kind = Token::BeginArray;
                break;
            case jstEndArray:
                r.ReadEndArray();
                t.kind = Token::EndArray;
                break;
            case jstDoubleQuotedName:
                r.ReadName(raw);
                kjson_text::Unescape(raw.data(), raw.data() + raw.size(), t.text);
                t.kind = Token::Name;
                break;
            case jstDoubleQuoted:
            case jstBuffered:
                r.ReadString(t.text);
                t.kind = Token::String;
                break;
            case jstInt64:
                t.integer = r.ReadInt64();
                t.kind = Token::Integer;
                break;
            case jstNumber:
                t.number = r.ReadDouble();
                t.kind = Token::Double;
                break;
            case jstTrue:
            case jstFalse:
                t.flag = r.ReadBoolean();
                t.kind = Token::Boolean;
                break;
            case jstNull:
                r.ReadNull();
                t.kind = Token::Null;
                break;
            case jstEOF:
            case jstNone:
                return tokens;
        }
        tokens.push_back(std::move(t));
    }
}

std::string WriteTokensKJson(const std::vector<Token>& tokens) {
    std::string out;
    KJSONWriter w(out);
    ReplayKJson(w, tokens);
    w.Close();
    return out;
}

bool IsNumber(const Token& t) {
    return t.kind == Token::Integer || t.kind == Token::Double;
}

// The same value: numbers by value (a double written as "3" reads back as the integer 3; doubles
// bit for bit), everything else by kind and content.
bool SameValue(const Token& a, const Token& b) {
    if (IsNumber(a) && IsNumber(b)) {
        if (a.kind == Token::Integer && b.kind == Token::Integer) return a.integer == b.integer;
        const double x = a.kind == Token::Integer ? static_cast<double>(a.integer) : a.number;
        const double y = b.kind == Token::Integer ? static_cast<double>(b.integer) : b.number;
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a.kind == b.kind && a.text == b.text && a.flag == b.flag;
}

// Empty when the two lists hold the same values, else where they part.
std::string Compare(const std::vector<Token>& a, const std::vector<Token>& b, const char* what) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!SameValue(a[i], b[i]))
            return std::string(what) + ": token " + std::to_string(i) + " differs ('" + a[i].text + "' / '" +
                   b[i].text + "')";
    if (a.size() != b.size())
        return std::string(what) + ": " + std::to_string(a.size()) + " tokens against " +
               std::to_string(b.size());
    return {};
}

void CheckRoundTrip(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<Token> first = ReadTokensKJson(doc.text);
        const std::string written = WriteTokensKJson(first);
        const std::vector<Token> second = ReadTokensKJson(written);
        std::string error = Compare(first, doc.tokens, "kJson against RapidJSON full precision");
        if (error.empty()) error = Compare(first, second, "read, written and read again");
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        count = first.size();
    }
    state.counters["tokens_equal"] = static_cast<double>(count);
}

// ---- peak memory ----------------------------------------------------------------------------------

constexpr std::size_t kMemoryDocumentBytes = std::size_t{100} << 20;

// The generated 100 MB document in a temporary file, removed at exit.
struct TempDocument {
    std::string path;
    TempDocument() {
        char name[] = "/tmp/kj-bench-json-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << MakeFruitBowls(kMemoryDocumentBytes);
    }
    ~TempDocument() { std::remove(path.c_str()); }
};

const std::string& MemoryDocumentPath() {
    static TempDocument doc;
    return doc.path;
}

// A field of /proc/self/status in kB ("VmHWM", "RssAnon", "RssFile").
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The child's side: reads the file one way, then prints "VmHWM RssAnon RssFile" in kB while
// everything the read built is still alive. Returns the exit code.
int MemoryChild(const std::string& how, const std::string& path) {
    const auto report = [] {
        std::printf("%ld %ld %ld\n", StatusKb("VmHWM"), StatusKb("RssAnon"), StatusKb("RssFile"));
        return 0;
    };
    std::string buf;
    if (how == "process-only") return report();
    if (how == "kJson-mapped") {  // no copy: the parser reads the mapped file in place
        KJSONReader r(KJSONMappedFile{path});
        benchmark::DoNotOptimize(WalkKJson(r, buf));
        return report();
    }
    if (how == "kJson-stream-copy") {  // the stream constructor copies the whole input
        std::ifstream in(path, std::ios::binary);
        KJSONReader r(in);
        benchmark::DoNotOptimize(WalkKJson(r, buf));
        return report();
    }
    if (how == "RapidJSON-file-stream") {  // SAX over a 64 kB window of the file
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return 2;
        std::vector<char> window(1 << 16);
        rapidjson::FileReadStream in(f, window.data(), window.size());
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        const bool ok = reader.Parse<rapidjson::kParseFullPrecisionFlag>(in, handler);
        const int rc = ok ? report() : 3;
        std::fclose(f);
        return rc;
    }
    if (how == "RapidJSON-text") {  // SAX over the whole text read into memory, as the speed lines
        const std::string text = LoadFile(path);
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream in(text.c_str());
        return reader.Parse<rapidjson::kParseFullPrecisionFlag>(in, handler) ? report() : 3;
    }
    if (how == "RapidJSON-document") {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return 2;
        std::vector<char> window(1 << 16);
        rapidjson::FileReadStream in(f, window.data(), window.size());
        rapidjson::Document d;
        d.ParseStream<rapidjson::kParseFullPrecisionFlag>(in);
        std::fclose(f);
        return d.HasParseError() ? 3 : report();
    }
    if (how == "nlohmann-sax-stream") {
        std::ifstream in(path, std::ios::binary);
        NullSax sax;
        return nlohmann::json::sax_parse(in, &sax) ? report() : 3;
    }
    if (how == "nlohmann-json") {
        std::ifstream in(path, std::ios::binary);
        const nlohmann::json j = nlohmann::json::parse(in);
        benchmark::DoNotOptimize(j.size());
        return report();
    }
    return 4;
}

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program");
    return std::string(buf, static_cast<std::size_t>(n));
}

// The parent's side: starts the child for one way of reading and reports what it measured.
void MeasureMemory(benchmark::State& state, const std::string& how) {
    const std::string command = SelfPath() + " --memory-child " + how + " " + MemoryDocumentPath();
    long peak = -1, anon = -1, file = -1;
    for (auto _ : state) {
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) {
            state.SkipWithError("cannot start the child");
            break;
        }
        const int got = std::fscanf(child, "%ld %ld %ld", &peak, &anon, &file);
        const int status = pclose(child);
        if (got != 3 || status != 0) {
            state.SkipWithError(("child failed: " + how).c_str());
            break;
        }
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
    state.counters["anon_MB"] = static_cast<double>(anon) / 1024;
    state.counters["file_MB"] = static_cast<double>(file) / 1024;
}

// ---- ratio table ----------------------------------------------------------------------------------

// Prints what the console reporter prints, and keeps the best throughput of every line over its
// repetitions for the table that closes the run: on a machine shared with other work the best of
// several runs is the figure least disturbed by it (--benchmark_repetitions=N).
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            double& best = rates_[run.run_name.str()];
            best = std::max(best, it->second.value / (1 << 20));
        }
    }

    void PrintTable() const {
        const char* docs[] = {"canada", "citm_catalog", "twitter", "fruit_bowls"};
        std::printf("\nMiB/s of input, best of the repetitions; ratios are kJson / peer\n");
        std::printf("%-13s %8s %8s %8s %8s %8s | %7s %7s %7s | %8s %8s %7s | %8s %7s\n", "document", "kJson",
                    "RapidJSON", "RJ-full", "nlohmann", "simdjson", "/RJ", "/RJfull", "/simd", "W-kJson",
                    "W-RJ", "/RJ", "W-string", "/RJ");
        for (const char* doc : docs) {
            const double k = Rate("Read/kJson/", doc), rj = Rate("Read/RapidJSON/", doc),
                         full = Rate("Read/RapidJSON-full-precision/", doc), nl = Rate("Read/nlohmann/", doc),
                         simd = Rate("Read/simdjson/", doc), wk = Rate("Write/kJson/", doc),
                         wrj = Rate("Write/RapidJSON/", doc), ws = Rate("Write/kJson-to-string/", doc);
            std::printf(
                "%-13s %8.0f %8.0f %8.0f %8.0f %8.0f | %7.2f %7.2f %7.2f | %8.0f %8.0f %7.2f | %8.0f %7.2f\n",
                doc, k, rj, full, nl, simd, Ratio(k, rj), Ratio(k, full), Ratio(k, simd), wk, wrj,
                Ratio(wk, wrj), ws, Ratio(ws, wrj));
        }
    }

  private:
    double Rate(const char* what, const char* doc) const {
        const auto it = rates_.find(std::string(what) + doc);
        return it == rates_.end() ? std::nan("") : it->second;
    }
    static double Ratio(double a, double b) { return b > 0 ? a / b : std::nan(""); }

    std::map<std::string, double> rates_;
};

// Registers every library on every document, one document after the other so that they stand
// side by side in the report; then the round-trip checks and the memory lines, once each.
void RegisterAll() {
    const char* docs[] = {"canada", "citm_catalog", "twitter", "fruit_bowls"};
    using Fn = void (*)(benchmark::State&, const std::string&);
    const std::pair<const char*, Fn> runs[] = {
        {"Read/kJson", ReadKJson},
        {"Read/RapidJSON", ReadRapidJson},
        {"Read/RapidJSON-full-precision", ReadRapidJsonFullPrecision},
        {"Read/nlohmann", ReadNlohmann},
#if defined(KJ_HAVE_SIMDJSON)
        {"Read/simdjson", ReadSimdjson},
#endif
        {"Write/kJson", WriteKJson},
        {"Write/kJson-to-string", WriteKJsonToString},
        {"Write/RapidJSON", WriteRapidJson},
        {"Write/nlohmann", WriteNlohmann},
    };
    for (const char* doc : docs)
        for (const auto& [what, fn] : runs)
            benchmark::RegisterBenchmark((std::string(what) + "/" + doc).c_str(), fn, std::string(doc))
                ->Unit(benchmark::kMillisecond);
    for (const char* doc : docs)
        benchmark::RegisterBenchmark((std::string("Check/round-trip/") + doc).c_str(), CheckRoundTrip,
                                     std::string(doc))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    for (const char* how : {"process-only", "kJson-mapped", "kJson-stream-copy", "RapidJSON-file-stream",
                            "RapidJSON-text", "RapidJSON-document", "nlohmann-sax-stream", "nlohmann-json"})
        benchmark::RegisterBenchmark((std::string("Memory/") + how + "/fruit_bowls_100MB").c_str(),
                                     MeasureMemory, std::string(how))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
}

// Keeps every line of the run on the core the program started on (or the one taskset gave it): on
// a virtual machine two cores can run at very different speeds, and a line moved between them
// would set a fast core against a slow one. Returns the core, or -1 when it cannot tell.
int PinToCurrentCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) return MemoryChild(argv[2], argv[3]);
    const int core = PinToCurrentCore();
    if (core >= 0) std::printf("every line runs on core %d\n", core);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}

// The JSON pull parser and writer beside RapidJSON (SAX Reader, Writer) and nlohmann (SAX parse,
// dump) on the same documents: three standard ones (numbers, objects, strings) and a generated
// object graph of about 10 MB shaped like the fruit bowl. Throughput is counted in bytes of the
// input document per second for every library, so the figures of one document compare directly.
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json_reader.h"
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

std::string LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Document {
    std::string text;
    std::vector<Token> tokens;
    nlohmann::json dom;
};

const Document& Doc(const std::string& name) {
    static std::vector<std::pair<std::string, std::unique_ptr<Document>>> docs;
    for (const auto& [n, d] : docs)
        if (n == name) return *d;
    auto d = std::make_unique<Document>();
    d->text = name == "fruit_bowls" ? MakeFruitBowls(10 << 20)
                                    : LoadFile(std::string(KJ_BENCH_DATA) + "/" + name + ".json");
    Recorder rec;
    rapidjson::Reader reader;
    rapidjson::StringStream ss(d->text.c_str());
    if (!reader.Parse(ss, rec)) throw std::runtime_error("cannot parse " + name);
    d->tokens = std::move(rec.tokens);
    d->dom = nlohmann::json::parse(d->text);
    docs.emplace_back(name, std::move(d));
    return *docs.back().second;
}

// ---- readers --------------------------------------------------------------------------------------

void ReadKJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::string buf;
    for (auto _ : state) {
        KJSONReader r(KJSONBorrowedText{doc.text});  // in place, as the peers read
        double sum = 0;
        for (bool more = true; more;) {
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
                    more = false;
                    break;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

template <unsigned Flags>
void ReadRapidJsonWith(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    for (auto _ : state) {
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream ss(doc.text.c_str());
        if (!reader.Parse<Flags>(ss, handler)) state.SkipWithError("parse failed");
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

// ---- writers --------------------------------------------------------------------------------------

void WriteKJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        {
            KJSONWriter w(out);
            for (const Token& t : doc.tokens) {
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
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void WriteRapidJson(benchmark::State& state, const std::string& name) {
    const Document& doc = Doc(name);
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        for (const Token& t : doc.tokens) {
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

// Registers every library on every document, one document after the other so that they stand
// side by side in the report.
const bool kRegistered = [] {
    const char* docs[] = {"canada", "citm_catalog", "twitter", "fruit_bowls"};
    using Fn = void (*)(benchmark::State&, const std::string&);
    const std::pair<const char*, Fn> runs[] = {
        {"Read/kJson", ReadKJson},
        {"Read/RapidJSON", ReadRapidJson},
        {"Read/RapidJSON-full-precision", ReadRapidJsonFullPrecision},
        {"Read/nlohmann", ReadNlohmann},
        {"Write/kJson", WriteKJson},
        {"Write/RapidJSON", WriteRapidJson},
        {"Write/nlohmann", WriteNlohmann},
    };
    for (const char* doc : docs)
        for (const auto& [what, fn] : runs)
            benchmark::RegisterBenchmark((std::string(what) + "/" + doc).c_str(), fn, std::string(doc))
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

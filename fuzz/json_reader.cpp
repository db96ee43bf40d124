// Arbitrary bytes through the JSON pull parser: peeks, typed reads of every kind (fitting the next
// token or not), name peeks and skips, with the full names kept along the way. Only the parser's
// own exceptions may come out; anything else, a crash, a hang, a read out of bounds or a leak is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exception.h"
#include "json/json_reader.h"

namespace {

// A small deterministic generator drawn from the input, so that one input always takes one path.
struct TChooser {
    uint32_t state;
    unsigned Next(unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    }
};

void ReadSome(KJSONReader& r, TChooser& choose, std::string& buf) {
    const KJSONToken token = r.Peek();
    const unsigned how = choose.Next(10);
    if (how == 0) {
        r.SkipValue();
        return;
    }
    if (how == 1) {
        (void)r.PeekName();
        (void)r.HasNext();
        (void)r.IsNull();
        (void)r.Eof();
        (void)KJSONReader::ChopName(r.fFullName);
        return;
    }
    if (how == 2) {  // a read that may not fit the token
        switch (choose.Next(6)) {
            case 0:
                (void)r.ReadInteger();
                break;
            case 1:
                (void)r.ReadDouble();
                break;
            case 2:
                r.ReadString(buf);
                break;
            case 3:
                r.ReadBeginObject();
                break;
            case 4:
                r.ReadEndArray();
                break;
            default:
                r.ReadName(buf);
                break;
        }
        return;
    }
    switch (token) {
        case jstoBeginObject:
            r.fObjName = choose.Next(3) == 0 ? "list.Item" + std::to_string(choose.Next(100)) : std::string();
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
        case jstoBoolean:
            (void)r.ReadBoolean();
            break;
        case jstoNull:
            r.ReadNull();
            break;
        case jstoText:
        case jstoNumber:
            switch (choose.Next(4)) {
                case 0:
                    r.ReadString(buf);
                    break;
                case 1:
                    (void)r.ReadInteger();
                    break;
                case 2:
                    (void)r.ReadInt64();
                    break;
                default:
                    (void)r.ReadDouble();
                    break;
            }
            break;
        case jstoEOF:
            r.SkipValue();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes seed the choices; the rest is the document.
    TChooser choose{static_cast<uint32_t>(data[0] | (data[1] << 8))};
    KJSONReader r(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::string buf;
    // The parser is used on after errors, as the object reader does when it skips a bad property.
    // A syntax error makes every later read throw it again without moving: a few such reads show
    // that, and the input ends there (throwing is the slow part of a run).
    int failures = 0, stuck = 0;
    std::size_t failedAt = 0;
    for (std::size_t step = 0; step < 4 * size + 64 && failures < 32 && stuck < 4; ++step) {
        try {
            if (r.Eof()) break;
            ReadSome(r, choose, buf);
            stuck = 0;
        } catch (const Exception&) {
            ++failures;
            const std::size_t at = r.StreamReader().Position();
            stuck = failures > 1 && at == failedAt ? stuck + 1 : 1;
            failedAt = at;
        }
    }
    return 0;
}

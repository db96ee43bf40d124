// Arbitrary text read into a small object graph by the object reader: a fruit bowl, an object with
// a property of every kind, a root made from its class-name member, and an array of new objects,
// under each selection mode. Per-member failures are logged and skipped; only the reader's own
// exceptions may leave Read. Whatever text is accepted, the object it gave must write a text that
// reads back into a fresh object of its class and writes the same text again. Anything else, a
// crash, a read out of bounds or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "persistence/object_reader.h"
#include "persistence/object_writer.h"
#include "persistence_models.h"

namespace {

std::string Written(TObject* obj) {
    std::string out;
    {
        KWriter w(out);
        w.Write(obj);
    }
    return out;
}

// The text obj writes reads back into a fresh object of its class, which writes it again.
void CheckRoundTrip(TObject* obj) {
    const std::string first = Written(obj);
    std::unique_ptr<TObject> fresh = obj->ClassType()->Create();
    if (!fresh) return;
    try {
        KReader again(first);
        again.Read(fresh.get());
    } catch (const Exception& e) {
        std::fprintf(stderr, "the written text does not read back: %s\n%s\n", e.what(), first.c_str());
        std::abort();
    }
    const std::string second = Written(fresh.get());
    if (second != first) {
        std::fprintf(stderr, "the text changed on a round trip:\n%s\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterPersistenceModels(), true);
    (void)registered;
    if (size < 2) return 0;
    const unsigned root = data[0] % 4;
    const int mode = data[1] % 3;
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    KReader r(std::move(text));
    r.Log = true;
    size_t logged = 0;
    r.onLog = [&logged](const std::string& line) { logged += line.size(); };
    r.SetMode(mode);
    r.ExProps = {"root.Orange", "root.appleList.name"};
    r.IncProps = {"root.Apple", "root.Orange.simples*", "root.kinds*"};
    try {
        switch (root) {
            case 0: {
                tFruitBowl bowl;
                r.Read(&bowl);
                r.SolveReferences();
                CheckRoundTrip(&bowl);
                break;
            }
            case 1: {
                tKinds kinds;
                r.Read(&kinds);
                r.SolveReferences();
                CheckRoundTrip(&kinds);
                break;
            }
            case 2:
                if (auto made = r.Read(TPersistent::StaticClass())) CheckRoundTrip(made.get());
                break;
            default:
                for (auto& made : r.ReadArray("appleList")) CheckRoundTrip(made.get());
                break;
        }
    } catch (const Exception&) {
    }
    return 0;
}

// Arbitrary text read into a small object graph by the object reader: a fruit bowl, an object with
// a property of every kind, a root made from its class-name member, and an array of new objects,
// under each selection mode. Per-member failures are logged and skipped; only the reader's own
// exceptions may leave Read. Anything else, a crash, a read out of bounds or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exception.h"
#include "persistence/object_reader.h"
#include "persistence_models.h"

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
                break;
            }
            case 1: {
                tKinds kinds;
                r.Read(&kinds);
                r.SolveReferences();
                break;
            }
            case 2:
                r.Read(TPersistent::StaticClass());
                break;
            default:
                r.ReadArray("appleList");
                break;
        }
    } catch (const Exception&) {
    }
    return 0;
}

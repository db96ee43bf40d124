// Value converters of the annotated JSON processor and their registry `ajcList`.
//
// A converter turns the value of a field into another value. It is chosen in a document by a
// "dtype" annotation naming it ("$price-dtype": "cents"), and it registers itself under that name
// when its `name` is set:
//
//     class tCents : public tAJC {
//         K_CLASS(tCents, tAJC)
//       public:
//         TJV Convert(const TJV& jv) override { return jv.get<double>() * 100; }
//     };
//     auto cents = tAJC::Create<tCents>();   // constructed, then init
//     cents->Setname("cents");               // ajcList->Find("cents") == cents.get()
//
// The registry refers to converters and does not own them; a converter takes itself out of the
// registry when it is destroyed. Registering and looking up are guarded, so a converter may
// register from any thread; documents themselves are processed on one thread at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "ajo/annotation_keys.h"
#include "core/classes.h"
#include "core/module_ref.h"

class tAJC : public TPersistent {
    K_CLASS(tAJC, TPersistent)
  public:
    tAJC() = default;
    // Takes this converter out of ajcList wherever it is registered.
    ~tAJC() override;
    tAJC(const tAJC&) = delete;
    tAJC& operator=(const tAJC&) = delete;

    // Constructs a converter and runs its init, so that the override of the class made is the one
    // that runs (a constructor cannot reach it). Throws what T's constructor or init throws.
    template <class T, class... A>
    static std::unique_ptr<T> Create(A&&... args) {
        auto made = std::make_unique<T>(std::forward<A>(args)...);
        made->init();
        return made;
    }

    // Set-up of a converter once it is constructed (Create runs it); the base does nothing.
    virtual void init() {}
    // The converted value; the base returns the value unchanged. The processor replaces the
    // field's value with the result, so the value passed in is released afterwards. An exception
    // thrown here leaves the processor's parse.
    virtual TJV Convert(const TJV& jv);

    const std::string& Getname() const { return Fname; }
    // Stores the name and registers this converter in ajcList under it, replacing any converter
    // registered under the same name. A converter registered under an earlier name stays
    // registered there too.
    void Setname(const std::string& value);

    std::string Fname;
};

// The converters by name (exact letter case). Refers to them; does not own them.
class tAJCList {
  public:
    // Registers `converter` under `name`, replacing any other.
    void Register(const std::string& name, tAJC* converter);
    // Removes every registration of `converter`.
    void Unregister(const tAJC* converter);
    // The converter registered under `name`, or nullptr.
    tAJC* Find(const std::string& name) const;
    std::size_t Count() const;

  private:
    mutable std::mutex FLock;  // guards FMap
    std::unordered_map<std::string, tAJC*> FMap;
};

// The process-wide registry; made on first use (and by the start-up step) and kept until the
// process ends.
tAJCList* GetAJCList();
// The registry when it exists, else nullptr; never creates it.
tAJCList* PeekAJCList();
inline constexpr TModuleRef<tAJCList, &GetAJCList> ajcList{};

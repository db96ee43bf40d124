// Friendly names for hardware model identifiers of Apple devices.
//
//     adl->Lookup("MacBookPro16,1");  // "Macbook Pro"
//     adl->Lookup("Mac15,3");         // "Mac15,3 (unknown)"
#pragma once

#include <memory>
#include <string>

#include "core/string_list.h"
#include "log/logger.h"

class tAppleModel : public TObject {
    K_CLASS(tAppleModel, TObject)
  public:
    // The table of the known identifiers.
    tAppleModel();
    static bool isNum(char c);
    // The friendly name of m, else of m before its first comma, else of m before its first digit;
    // m followed by " (unknown)" when none is in the table. Letter case is ignored.
    std::string Lookup(const std::string& m) const;

    // Lines of an identifier, "=" and a friendly name; sorted, identifiers compared without regard
    // to letter case.
    std::unique_ptr<TStringList> sl;
};

// The process-wide table, made on first use.
tAppleModel* GetAdl();
inline constexpr TModuleRef<tAppleModel, &GetAdl> adl{};

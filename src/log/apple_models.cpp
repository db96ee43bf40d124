/*
 * Keeps a sorted table of name=value lines and looks an identifier up in it with ever shorter
 * keys, through one shared instance.
 */
#include "log/apple_models.h"

K_REFLECT(tAppleModel) {
    unit("k.AppleModels");
}

tAppleModel::tAppleModel() : sl(std::make_unique<TStringList>(dupIgnore, true, false)) {
    for (const char* line : {"Mac14,3=Mac Mac Mini", "Mac14,12=Mac Mac Mini", "Mac14,14=Mac Studio",
                             "PowerBook=iBook", "iMac=iMac", "MacPro=Mac Pro", "MacMini=Mac Mini",
                             "MacBook=Macbook", "MacBookPro=Macbook Pro", "MacBookAir=Macbook Air"})
        sl->Add(line);
}

bool tAppleModel::isNum(char c) {
    return c >= '0' && c <= '9';
}

std::string tAppleModel::Lookup(const std::string& m) const {
    size_t digit = 0;
    while (digit < m.size() && !isNum(m[digit])) ++digit;
    const std::string base = m.substr(0, digit);
    const size_t comma = m.find(',');
    const std::string left = comma == std::string::npos ? std::string() : m.substr(0, comma);
    std::string result;
    // Runs from the most exact key to the loosest and stops at the first hit. "MacBookPro16,1" and
    // "MacBookPro16" are missing, "MacBookPro" is found; "Mac14,14" hits at once.
    for (const std::string* key : {&m, &left, &base}) {
        if (sl->IndexOfName(*key) >= 0) {
            result = sl->Values(*key);
            break;
        }
    }
    if (result.empty()) result = m + " (unknown)";
    return result;
}

tAppleModel* GetAdl() {
    // Initialization of a local static runs once, even when several threads make the first call
    // together.
    static const std::unique_ptr<tAppleModel> table = std::make_unique<tAppleModel>();
    return table.get();
}

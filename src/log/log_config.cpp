/*
 * Keeps the logger configuration in memory: it hands out one switch per class name and publishes
 * the settings under the names by which the file is read and written. A switch enters through
 * GetClass or through a list that AdoptClasses goes over, and either way ends in FOwned, so the
 * bare pointers in dic and Fclasses stay good until the configuration goes. FDicLock guards these
 * together and is recursive because Setclasses calls AdoptClasses while holding it.
 */
#include "log/log_config.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "core/platform.h"

K_REFLECT(tLogClassCFG) {
    unit("liblogtest");
    published("enable", &tLogClassCFG::Getenable, &tLogClassCFG::Setenable);
    published("OwnerClass", &tLogClassCFG::GetOwnerClass, &tLogClassCFG::SetOwnerClass);
    published("OwnerClassLC", &tLogClassCFG::GetOwnerClassLC, nullptr);
    published("AutoCreated", &tLogClassCFG::GetAutoCreated, nullptr);
}

K_REFLECT(tLogCFG) {
    unit("liblogtest");
    published("server", &tLogCFG::Getserver, &tLogCFG::Setserver);
    published("profile", &tLogCFG::Fprofile);
    published("Enabled", &tLogCFG::FEnabled);
    published("WatchesEnabled", &tLogCFG::FWatchesEnabled);
    published("port", &tLogCFG::Fport);
    published("classes", &tLogCFG::Getclasses, &tLogCFG::Setclasses);
    published("loaded", &tLogCFG::Getloaded, nullptr);
    published("onAfterSend", &tLogCFG::FonAfterSend);
    property("folder", &tLogCFG::Ffolder);
    property("fn", &tLogCFG::Ffn);
}

std::string tLogClassCFG::GetOwnerClass() const {
    std::lock_guard<std::mutex> guard(FLock);
    return fOwnerClass;
}

void tLogClassCFG::SetOwnerClass(const std::string& v) {
    std::lock_guard<std::mutex> guard(FLock);
    fOwnerClass = v;
}

std::string tLogClassCFG::GetOwnerClassLC() const {
    std::string s = GetOwnerClass();
    // Only A to Z change, by adding 32 ('A' is 65, 'a' is 97); bytes beyond ASCII pass unchanged,
    // so UTF-8 text stays whole.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return s;
}

tLogCFG::tLogCFG() : tLogCFG(PathCombine(GetExeDir(), "trak")) {}

tLogCFG::tLogCFG(const std::string& folder) : Fclasses(std::make_unique<tLogClassCFGList>()) {
    // Set before the first switch is added: an owning list would delete switches that FOwned
    // deletes too.
    Fclasses->OwnsObjects = false;
    SetFolder(folder);
}

tLogCFG::~tLogCFG() {
    // The lists refer to switches owned by FOwned; let them forget before the switches go.
    if (Fclasses) {
        // Switches that only the list knows move into FOwned first, so clearing the list cannot
        // lose their last pointer.
        AdoptClasses();
        Fclasses->Clear();
    }
}

void tLogCFG::SetFolder(const std::string& folder) {
    Ffolder = folder;
    std::error_code ec;
    std::filesystem::create_directories(Ffolder, ec);  // a folder that cannot be made shows up on Save
    Ffn = PathCombine(Ffolder, "trak.json");
}

std::string tLogCFG::Getserver() const {
    std::lock_guard<std::mutex> guard(FServerLock);
    return Fserver;
}

void tLogCFG::Setserver(const std::string& v) {
    std::lock_guard<std::mutex> guard(FServerLock);
    Fserver = v;
}

tLogClassCFG* tLogCFG::GetClass(const std::string& aClass) {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    auto it = dic.find(aClass);
    if (it != dic.end()) return it->second;
    auto cfg = std::make_unique<tLogClassCFG>();
    cfg->SetOwnerClass(aClass);
    tLogClassCFG* raw = cfg.get();
    // Owned before it is entered in dic, so a failing emplace leaks nothing. Growth of the vector
    // moves the pointers, not the switches, and raw stays valid.
    FOwned.push_back(std::move(cfg));
    dic.emplace(aClass, raw);
    return raw;
}

int tLogCFG::AdoptClasses() {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    int taken = 0;
    if (!Fclasses) return 0;
    std::unordered_set<const tLogClassCFG*> owned;
    owned.reserve(FOwned.size());
    for (const auto& p : FOwned) owned.insert(p.get());
    for (int i = 0; i < Fclasses->Count(); ++i) {
        tLogClassCFG* cfg = (*Fclasses)[i];
        // The insert fails both for a switch already owned and for a repeat within the list: with
        // A owned and a list of A, B, B, only B is taken, once.
        if (!cfg || !owned.insert(cfg).second) continue;
        FOwned.emplace_back(cfg);
        ++taken;
    }
    return taken;
}

void tLogCFG::Setclasses(std::unique_ptr<tLogClassCFGList> list) {
    if (!list) list = std::make_unique<tLogClassCFGList>();
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    list->OwnsObjects = false;
    AdoptClasses();  // what the old list still refers to stays with the configuration
    std::unique_ptr<tLogClassCFGList> old = std::exchange(Fclasses, std::move(list));
    AdoptClasses();
    old->Clear();
}

// Reading and writing the logger configuration file "trak.json" through the simple serializer.
// The serializer may log (and logging may bind a new class logger, which takes the configuration's
// lock under the logger table's lock), so it never runs under the configuration's lock: Load reads
// into a configuration of its own and takes the result over in one short locked step, and Save
// writes a copy made in one short locked step.
#include <filesystem>

#include "kjson/json_serial.h"
#include "log/log_config.h"
#include "log/logger.h"

bool tLogCFG::TakeOver(tLogCFG& read, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    Setserver(read.Getserver());
    Fprofile = read.Fprofile;
    FEnabled = read.FEnabled;
    Fport = read.Fport;
    FWatchesEnabled = read.FWatchesEnabled;

    // Every switch either side refers to is owned before the lists change hands.
    AdoptClasses();
    read.AdoptClasses();
    for (auto& owned : read.FOwned) FOwned.push_back(std::move(owned));
    read.FOwned.clear();
    std::swap(Fclasses, read.Fclasses);
    read.Fclasses->Clear();  // refers to this configuration's earlier switches: forget them

    dic.clear();
    for (int i = 0; i < Fclasses->Count(); ++i) {
        tLogClassCFG* cfg = (*Fclasses)[i];
        if (!cfg) continue;
        cfg->SetAutoCreated(false);
        const std::string owner = cfg->GetOwnerClass();
        if (!dic.emplace(owner, cfg).second) {
            error = "The class " + owner + " has two entries in " + fn();
            return false;
        }
    }
    return true;
}

bool tLogCFG::Load() {
    {
        std::lock_guard<std::recursive_mutex> guard(FDicLock);
        Setloaded(false);
    }
    std::error_code ec;
    if (!std::filesystem::exists(fn(), ec)) return false;
    std::string error;
    bool ok = false;
    try {
        tLogCFG read(folder());
        {
            TJSerial serial;
            // An empty or unreadable file is reported by the serializer and takes nothing in.
            serial.Loadobject(&read, fn());
        }
        ok = TakeOver(read, error);
        if (ok) Setloaded(true);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) tACH::trak(this)->error("Load " + fn(), Variant(error), kError);
    return ok;
}

void tLogCFG::CopyForSave(tLogCFG& out) {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    out.Setserver(Getserver());
    out.Fprofile = Fprofile;
    out.FEnabled = FEnabled;
    out.Fport = Fport;
    out.FWatchesEnabled = FWatchesEnabled;
    out.Floaded = Floaded;
    out.FonAfterSend = FonAfterSend;
    AdoptClasses();
    Fclasses->Clear();  // refers to its switches: they stay alive
    out.Fclasses->Clear();
    for (const auto& entry : dic) {
        // The lists do not own their elements: they only refer to the configuration's switch.
        Fclasses->Add(std::unique_ptr<tLogClassCFG>(entry.second));
        out.Fclasses->Add(std::unique_ptr<tLogClassCFG>(entry.second));
    }
}

bool tLogCFG::Save() {
    tLogCFG out(folder());
    CopyForSave(out);
    bool ok = false;
    std::string error;
    try {
        ok = GSZ().SaveObject(&out, fn());
    } catch (const std::exception& e) {
        error = e.what();
    }
    out.Fclasses->Clear();  // the switches are this configuration's
    if (!ok) {
        if (error.empty()) error = "Cannot write " + fn();
        tACH::trak(this)->error("Save " + fn(), Variant(error), kError);
    }
    return ok;
}

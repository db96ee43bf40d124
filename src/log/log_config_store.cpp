// Reading and writing the logger configuration file "trak.json" through the simple serializer.
// Both hold the configuration's lock for their whole run: the reader replaces the `classes` list
// and `dic`, which loggers on other threads reach through GetClass. The lock is recursive, so a
// report sent while reading (which may bind a new class logger) does not block.
#include <filesystem>

#include "kjson/json_serial.h"
#include "log/log_config.h"
#include "log/logger.h"

bool tLogCFG::Load() {
    std::lock_guard<std::recursive_mutex> guard(DicLock());
    Setloaded(false);
    std::error_code ec;
    if (!std::filesystem::exists(fn(), ec)) return false;
    try {
        {
            TJSerial serial;
            // An empty or unreadable file is reported by the serializer and takes nothing in.
            serial.Loadobject(this, fn());
        }
        AdoptClasses();  // the switches the reader created belong to the configuration
        dic.clear();
        tLogClassCFGList* list = Getclasses();
        for (int i = 0; list && i < list->Count(); ++i) {
            tLogClassCFG* cfg = (*list)[i];
            if (!cfg) continue;
            cfg->SetAutoCreated(false);
            const std::string owner = cfg->GetOwnerClass();
            if (!dic.emplace(owner, cfg).second)
                throw EListError("The class " + owner + " has two entries in " + fn());
        }
        Setloaded(true);
        return true;
    } catch (const std::exception& e) {
        AdoptClasses();
        tACH::trak(this)->error("Load " + fn(), Variant(std::string(e.what())), kError);
        return false;
    }
}

void tLogCFG::Save() {
    std::lock_guard<std::recursive_mutex> guard(DicLock());
    tLogClassCFGList* list = Getclasses();
    list->Clear();  // refers to its switches: they stay alive
    for (const auto& entry : dic) {
        // The list does not own its elements: it only refers to the configuration's switch.
        list->Add(std::unique_ptr<tLogClassCFG>(entry.second));
    }
    GSZ().SaveObject(this, fn());
}

// Helpers of the persistence tests: write an object to text, read text into an object, collect the
// decision log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "persistence/object_reader.h"
#include "persistence/object_writer.h"
#include "persistence_models.h"

// The JSON text of obj, after configure has set up the writer.
inline std::string WriteJson(TObject* obj, const std::function<void(KWriter&)>& configure = {}) {
    std::string out;
    {
        KWriter w(out);
        if (configure) configure(w);
        w.Write(obj);
    }
    return out;
}

// Reads text into obj with logging on; returns the log lines.
inline std::vector<std::string> ReadJson(const std::string& text, TObject* obj,
                                         const std::function<void(KReader&)>& configure = {}) {
    std::vector<std::string> lines;
    KReader r(text);
    r.Log = true;
    r.onLog = [&](const std::string& s) { lines.push_back(s); };
    if (configure) configure(r);
    r.Read(obj);
    return lines;
}

// Restores the class-wide settings a test changes.
struct TClassWideGuard {
    std::string key = KPersistence::ClassTypeVariable;
    TObject* root = KPersistence::FRootObject;
    TObject* io = KPersistence::FIOReference;
    KExcludePropertyListArray ex = KPersistence::FExcludeProperties;
    bool comps = GetExcludeComponents();
    ~TClassWideGuard() {
        KPersistence::ClassTypeVariable = key;
        KPersistence::FRootObject = root;
        KPersistence::FIOReference = io;
        KPersistence::FExcludeProperties = ex;
        SetExcludeComponents(comps);
    }
};

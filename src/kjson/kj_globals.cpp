/*
 * Mirrors the process-wide switches in one settings object: a setter writes its field and the
 * matching global, while the constructor takes its values from the globals. GetKjGlobals and
 * SetKjGlobals share one instance under gSettingsLock, and neither builds nor destroys a settings
 * object while holding it.
 */
#include "kjson/kj_globals.h"

#include <mutex>

#include "json/kj_report.h"
#include "kjson/json_minify.h"
#include "kjson/kj_ops.h"

K_REFLECT(tKJGlobalSettings) {
    published("ExComps", &tKJGlobalSettings::ExComps, &tKJGlobalSettings::setExComps);
    published("log", &tKJGlobalSettings::log, &tKJGlobalSettings::setlog);
    published("logEvents", &tKJGlobalSettings::logEvents, &tKJGlobalSettings::setlogevents);
    published("logonlyExcluded", &tKJGlobalSettings::logonlyExcluded, &tKJGlobalSettings::setlogonlyexcluded);
}

const char* const tKJGlobalSettings::kLoggedClasses[6] = {"kPersistence", "KJSONWriter", "KWriter",
                                                          "KReader",      "KJSONReader", "tKJOps"};

tKJGlobalSettings::tKJGlobalSettings() {
    // Goes through setlog so that the class reports match the switch from the start; the others
    // only need copying.
    setlog(kJsonLog);
    FlogEvents = kJsonLogEvents;
    FlogonlyExcluded = kJsonLogOnlyExcluded;
    FExComps = kJsonExComps;
}

void tKJGlobalSettings::setExComps(bool Value) {
    FExComps = Value;
    kJsonExComps = Value;
}

void tKJGlobalSettings::setlogevents(bool Value) {
    FlogEvents = Value;
    kJsonLogEvents = Value;
}

void tKJGlobalSettings::setlogonlyexcluded(bool Value) {
    FlogonlyExcluded = Value;
    kJsonLogOnlyExcluded = Value;
}

void tKJGlobalSettings::setlog(bool Value) {
    Flog = Value;
    kJsonLog = Value;
    for (const char* name : kLoggedClasses) SwitchKjClassReports(name, Value);
    TKjReporter(this).Send("GlobalSEttings.setlog", Variant(Value), kNormal);
}

namespace {
std::mutex gSettingsLock;
std::unique_ptr<tKJGlobalSettings> gSettings;
}  // namespace

tKJGlobalSettings* GetKjGlobals() {
    std::unique_ptr<tKJGlobalSettings> made;
    {
        std::lock_guard<std::mutex> guard(gSettingsLock);
        if (gSettings) return gSettings.get();
    }
    // Made outside the lock: construction logs, and logging may reach back here.
    made = std::make_unique<tKJGlobalSettings>();
    std::lock_guard<std::mutex> guard(gSettingsLock);
    // Two threads may both have built an object. The first to get here installs its own; the
    // other's is destroyed after the guard has released the lock.
    if (!gSettings) gSettings = std::move(made);
    return gSettings.get();
}

void SetKjGlobals(std::unique_ptr<tKJGlobalSettings> settings) {
    // Declared before the guard, so the replaced object is destroyed after unlocking. Pointers
    // obtained earlier from GetKjGlobals are invalid from then on.
    std::unique_ptr<tKJGlobalSettings> old;
    std::lock_guard<std::mutex> guard(gSettingsLock);
    old = std::move(gSettings);
    gSettings = std::move(settings);
}

std::string JsonMinify(const std::string& S) {
    return MinifyJsonText(S);
}

// tKJGlobalSettings: the object through which the application changes the persistence library's
// four switches (kJsonLog, kJsonLogOnlyExcluded, kJsonLogEvents, kJsonExComps). Its log setter also
// switches the reports of the library's own classes (through the installed class switch: trak's
// turns their class loggers on or off in the logger configuration).
#pragma once

#include <memory>
#include <string>

#include "core/classes.h"
#include "core/module_ref.h"

class tKJGlobalSettings : public TObject {
    K_CLASS(tKJGlobalSettings, TObject)
  public:
    // Applies kJsonLog through setlog; copies the other three switches.
    tKJGlobalSettings();

    bool ExComps() const { return FExComps; }
    bool logEvents() const { return FlogEvents; }
    bool logonlyExcluded() const { return FlogonlyExcluded; }
    bool log() const { return Flog; }
    void setExComps(bool Value);
    void setlogevents(bool Value);
    void setlogonlyexcluded(bool Value);
    // Stores Value in log and kJsonLog, switches the loggers of the classes below, logs the change.
    void setlog(bool Value);

    // The classes whose logging setlog switches, in order.
    static const char* const kLoggedClasses[6];

  private:
    bool FExComps = false;
    bool FlogEvents = false;
    bool FlogonlyExcluded = false;
    bool Flog = false;
};

// The process-wide settings object; made on first use, replaced by the start-up step.
tKJGlobalSettings* GetKjGlobals();
void SetKjGlobals(std::unique_ptr<tKJGlobalSettings> settings);
inline constexpr TModuleRef<tKJGlobalSettings, &GetKjGlobals> kjGlobals{};

// S without the whitespace between JSON tokens; string literals stay as they are.
std::string JsonMinify(const std::string& S);

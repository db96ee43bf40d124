// kjson's reports: the steps the persistence library takes and the errors it survives, handed to
// one sink of the program's choosing. It sits in the library's lowest folder so that every part of
// kjson (json, persistence, kjson, ajo) reaches it.
//
//     TKjReporter(this).error("tKJSaverVCL.GetFN", e.what(), kError);  // as the object's class
//     TKjReporter().Send("Cannot find class", name, kNormal);           // as the library
//
// A report keeps its value, object or list as it was given, so a sink that forwards it to a logger
// sends what a direct call of that logger would have sent. The trak logging client installs such a
// sink when a program uses it. Without a sink, reports at kError are written to standard error as
// one line each and the others are dropped.
//
// The sink and the class switch are plain functions, installed and called from any thread; what a
// sink throws reaches the reporting call.
#pragma once

#include <string>

#include "core/classes.h"
#include "core/type_info.h"
#include "core/variant.h"

class TStrings;

// The levels of a report (and of the trak loggers).
enum TLevel { kNormal, kError, kWarn, kinfo };
K_ENUM(TLevel, kNormal, kError, kWarn, kinfo)

// What a report carries besides its level.
enum class TKjReportForm {
    Value,     // the value alone
    Labelled,  // "label = value"
    Object,    // the value with a dump of the object's published properties
    List,      // "label (count)" with the list's lines as data
};

// One report. The pointers are valid only during the call of the sink.
struct TKjReport {
    std::string className;  // the reporting class; empty: the library as a whole
    TKjReportForm form = TKjReportForm::Value;
    TLevel level = kNormal;
    bool error = false;              // made through error(): a logger counts it once more
    std::string label;               // Labelled and List
    const Variant* value = nullptr;  // Value, Labelled and Object
    TObject* object = nullptr;       // Object; may be null
    const TStrings* list = nullptr;  // List; may be null
};

using TKjReportSink = void (*)(const TKjReport& report);
// Switches the reports of one class on or off (tKJGlobalSettings' log switch).
using TKjClassSwitch = void (*)(const std::string& className, bool on);

// Install a sink or class switch (nullptr: the default) and return the one installed before.
TKjReportSink SetKjReportSink(TKjReportSink sink);
TKjClassSwitch SetKjClassSwitch(TKjClassSwitch classSwitch);

// Hands a report to the installed sink, or to standard error when it is an error and none is set.
void DeliverKjReport(const TKjReport& report);
// Switches a class's reports through the installed class switch; nothing without one.
void SwitchKjClassReports(const std::string& className, bool on);

// The reports of one class (the sender's) or, made without a sender, of the library as a whole.
// The calls mirror the trak logger's, so a forwarding sink sends the same records.
class TKjReporter {
  public:
    explicit TKjReporter(const TObject* sender = nullptr);

    void Send(const Variant& v, TLevel level = kNormal) const;
    void Send(const Variant& v, TObject* aobject, TLevel level) const;
    void Send(const std::string& s, const Variant& v, TLevel level) const;
    void Send(const std::string& s, const TStrings* list) const;
    void error(const Variant& v, TLevel level = kError) const;
    void error(const Variant& v, TObject* aobject, TLevel level) const;
    void error(const std::string& s, const Variant& v, TLevel level) const;

  private:
    void Deliver(TKjReport& report) const;

    std::string FClass;
};

/*
 * Turns each reporter call into a TKjReport record and passes it to one delivery function, which
 * picks the installed sink or the standard error fallback at the moment of the call. Send and
 * error share the same record builder and differ in the error flag they set. The sink and the
 * class switch are process-wide atomics, so one thread may replace them while others report.
 * Records borrow pointers to the caller's arguments, and delivery finishes before the reporting
 * call returns.
 */
#include "json/kj_report.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "core/string_list.h"

namespace {

std::atomic<TKjReportSink> gSink{nullptr};
std::atomic<TKjClassSwitch> gClassSwitch{nullptr};

// A value as text for the error line; a value without a text form (an array) writes as a mark.
std::string ValueText(const Variant& v) {
    // A conversion failure is caught here, so that an unprintable value still leaves an error line
    // instead of throwing into the code that reports it.
    try {
        return VarToStr(v);
    } catch (const std::exception&) {
        return v.IsArray() ? "(array)" : "(no text)";
    }
}

// Without a sink: one line on standard error for each error, nothing for the rest.
void WriteErrorToStderr(const TKjReport& r) {
    // The level decides, not the error flag: error() called with kWarn is dropped, while Send()
    // with kError is written.
    if (r.level != kError) return;
    std::string line = "kJson error";
    if (!r.className.empty()) line += " (" + r.className + ")";
    line += ": ";
    switch (r.form) {
        case TKjReportForm::Labelled:
            line += r.label + " = ";
            // The label goes in front and the value follows from the shared case: class TJSerial,
            // label "Could not load" and value "a.json" give "kJson error (TJSerial): Could not
            // load = a.json".
            [[fallthrough]];
        case TKjReportForm::Value:
        case TKjReportForm::Object:
            if (r.value) line += ValueText(*r.value);
            break;
        case TKjReportForm::List:
            line += r.label;
            if (r.list) line += " (" + std::to_string(r.list->Count()) + ")";
            break;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

TKjReport MakeReport(TKjReportForm form, TLevel level, bool error, const std::string& label,
                     const Variant* value, TObject* object = nullptr, const TStrings* list = nullptr) {
    TKjReport r;
    r.form = form;
    r.level = level;
    r.error = error;
    r.label = label;
    r.value = value;
    r.object = object;
    r.list = list;
    return r;
}

}  // namespace

TKjReportSink SetKjReportSink(TKjReportSink sink) {
    return gSink.exchange(sink);
}

TKjClassSwitch SetKjClassSwitch(TKjClassSwitch classSwitch) {
    return gClassSwitch.exchange(classSwitch);
}

void DeliverKjReport(const TKjReport& report) {
    // The pointer is loaded once into a local, since a second load could find null after another
    // thread's exchange. A sink just replaced may therefore still be called by a thread that
    // loaded it earlier.
    if (TKjReportSink sink = gSink.load())
        sink(report);
    else
        WriteErrorToStderr(report);
}

void SwitchKjClassReports(const std::string& className, bool on) {
    if (TKjClassSwitch classSwitch = gClassSwitch.load()) classSwitch(className, on);
}

// ---- TKjReporter ----------------------------------------------------------------------------------

TKjReporter::TKjReporter(const TObject* sender) {
    // The name is copied and the sender is not kept, so the reporter does not depend on the
    // sender's lifetime afterwards.
    if (sender) FClass = sender->ClassName();
}

void TKjReporter::Deliver(TKjReport& report) const {
    report.className = FClass;
    DeliverKjReport(report);
}

void TKjReporter::Send(const Variant& v, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Value, level, false, {}, &v);
    Deliver(r);
}

void TKjReporter::Send(const Variant& v, TObject* aobject, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Object, level, false, {}, &v, aobject);
    Deliver(r);
}

void TKjReporter::Send(const std::string& s, const Variant& v, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Labelled, level, false, s, &v);
    Deliver(r);
}

void TKjReporter::Send(const std::string& s, const TStrings* list) const {
    // The level is fixed at kinfo, so without a sink a list sent this way is dropped.
    TKjReport r = MakeReport(TKjReportForm::List, kinfo, false, s, nullptr, nullptr, list);
    Deliver(r);
}

void TKjReporter::error(const Variant& v, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Value, level, true, {}, &v);
    Deliver(r);
}

void TKjReporter::error(const Variant& v, TObject* aobject, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Object, level, true, {}, &v, aobject);
    Deliver(r);
}

void TKjReporter::error(const std::string& s, const Variant& v, TLevel level) const {
    TKjReport r = MakeReport(TKjReportForm::Labelled, level, true, s, &v);
    Deliver(r);
}

// tSerializeroptions: what the options-aware JSON serializer leaves out (classes, properties,
// record types, record fields), whether it writes each object only once per call, and the
// information and error lines it collects.
#pragma once

#include <memory>
#include <string>

#include "core/string_list.h"

class tSerializeroptions : public TPersistent {
    K_CLASS(tSerializeroptions, TPersistent)
  public:
    // Builds the lists and sets the defaults: ExProps "beginscenescount", "canvas"; ExClasses
    // "tapplication", "tobservers", "tcanvas", "tcanvasd2d"; ExFields "m", "v"; Unique on.
    tSerializeroptions();

    // Appends s to Log.
    void d(const std::string& s);
    // Appends every property name of aObject's class to ExProps (nothing when aObject is empty).
    void ExAll();
    // Appends every dotted name of the recursive walk over aObject's class to ExProps.
    void ExAllR();
    // Takes apropname out of ExProps.
    void IncP(const std::string& apropname);
    // True when apropname is not in ExProps (and then reports it through the class logger as
    // " allowed"); false, silently, when it is.
    bool isAlllowed(const std::string& apropname);

    TStringList* ExProps() const { return fExProps.get(); }
    TStringList* ExRecs() const { return fExRecs.get(); }
    TStringList* ExClasses() const { return fExClasses.get(); }
    TStringList* ExFields() const { return fExFields.get(); }
    TStringList* Log() const { return flog.get(); }

    // Fields in declared order.
    bool fLogErrors = false;
    std::unique_ptr<TStringList> fExProps;
    std::unique_ptr<TStringList> fExRecs;
    bool fLogInfo = false;
    bool fIncEx = false;
    std::unique_ptr<TStringList> fExClasses;
    bool fIncErrors = false;
    bool fUnique = true;
    std::unique_ptr<TStringList> fExFields;
    bool fLevelpublic = false;
    std::unique_ptr<TStringList> flog;
    std::string fJS;
    TObject* faObject = nullptr;  // refers; not owned
};

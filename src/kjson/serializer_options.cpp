/*
 * Registers the options under their published names, fills the exclusion lists with their defaults
 * and lets callers change the property list. The serializer looks names up in these lists while it
 * writes and sends its log lines back through d. To write just a few properties, call ExAll or
 * ExAllR first and IncP afterwards for each one wanted; the other order would exclude them again.
 */
#include "kjson/serializer_options.h"

#include "json/kj_report.h"
#include "kjson/rtti_accessor.h"

K_REFLECT(tSerializeroptions) {
    unit("k.json.serializeroptions");
    published("aObject", &tSerializeroptions::faObject);
    published("JS", &tSerializeroptions::fJS);
    published("Log", &tSerializeroptions::flog);
    published("ExClasses", &tSerializeroptions::fExClasses);
    published("ExRecs", &tSerializeroptions::fExRecs);
    published("ExProps", &tSerializeroptions::fExProps);
    published("ExFields", &tSerializeroptions::fExFields);
    published("Unique", &tSerializeroptions::fUnique);
    published("IncErrors", &tSerializeroptions::fIncErrors);
    published("IncEx", &tSerializeroptions::fIncEx);
    published("LogErrors", &tSerializeroptions::fLogErrors);
    published("LogInfo", &tSerializeroptions::fLogInfo);
    published("LevelPublic", &tSerializeroptions::fLevelpublic);
}

namespace {
// Sorted, duplicates ignored, letter case ignored.
std::unique_ptr<TStringList> ExclusionList(std::initializer_list<const char*> items) {
    auto list = std::make_unique<TStringList>(dupIgnore, true, false);
    for (const char* s : items) list->Add(s);
    return list;
}
}  // namespace

// The lower-case entries match names such as "TCanvas" because the lists ignore letter case. No
// record type is excluded at the start.
tSerializeroptions::tSerializeroptions()
    : fExProps(ExclusionList({"beginscenescount", "canvas"})),
      fExRecs(ExclusionList({})),
      fExClasses(ExclusionList({"tapplication", "tobservers", "tcanvas", "tcanvasd2d"})),
      fExFields(ExclusionList({"m", "v"})),
      flog(std::make_unique<TStringList>()) {}

void tSerializeroptions::d(const std::string& s) {
    flog->Add(s);
}

void tSerializeroptions::ExAll() {
    if (!faObject) return;
    if (auto names = aRTTI().GetProps(faObject)) fExProps->AddStrings(*names);
}

void tSerializeroptions::ExAllR() {
    if (!faObject) return;
    // Adding names twice is harmless, since the list ignores duplicates.
    if (auto names = aRTTI().GetPropsR(faObject)) fExProps->AddStrings(*names);
}

void tSerializeroptions::IncP(const std::string& apropname) {
    const int i = fExProps->IndexOf(apropname);
    // IndexOf gives -1 for an unknown name, which must not reach Delete. One deletion is enough
    // because the list holds no duplicates.
    if (i >= 0) fExProps->Delete(i);
}

bool tSerializeroptions::isAlllowed(const std::string& apropname) {
    if (fExProps->IndexOf(apropname) >= 0) return false;
    TKjReporter(this).Send(" allowed", Variant(apropname), kNormal);
    return true;
}

#include "persistence/selection_rules.h"

#include <cctype>

#include "json/kj_report.h"
#include "persistence/persistence.h"

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = Lower(c);
    return r;
}

}  // namespace

KSelectionRules::KSelectionRules(TSide side) : FSide(side) {}

KSelectionRules::KSelectionRules(TSide side, const KPersistenceSettings& settings)
    : FSide(side),
      FExcludeComponents(settings.ExcludeComponents),
      FExcludeProperties(settings.ExcludeProperties) {}

bool KSelectionRules::InList(const KExcludePropertyListArray& list, const std::string& name) {
    for (const std::string& entry : list)
        if (SameTextAscii(entry, name)) return true;
    return false;
}

void KSelectionRules::SetMode(int32_t value) {
    fMode = value;
    switch (value) {
        case 0:
            DoLog("MODE 0 (default)");
            break;
        case 1:
            DoLog("MODE 1 (QR Ex Mode)");
            break;
        case 2:
            DoLog("MODE 2 (QR Inc Mode)");
            break;
        default:
            break;
    }
}

void KSelectionRules::SetExcludeEvents(bool value) {
    FExcludeEvents = value;
    DoLog(value ? "Exclude Events TRUE" : "Exclude Events FALSE");
}

void KSelectionRules::SetExcludedComponents(bool value) {
    FExcludeComponents = value;
    DoLog(value ? "Exclude Components TRUE" : "Exclude Components FALSE");
}

void KSelectionRules::SetExcludeProperties(const KExcludePropertyListArray& value) {
    FExcludeProperties = value;
    ++FExcludePropertiesVersion;
}

std::string KSelectionRules::ChopIndex(const std::string& s, const std::string& aid) const {
    // The first aid that is followed by at least one digit and then a dot or the end.
    size_t at = s.find(aid);
    size_t rest = std::string::npos;
    while (at != std::string::npos) {
        size_t p = at + aid.size();
        const size_t digits = p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        if (p > digits && (p == s.size() || s[p] == '.')) {
            rest = p;
            break;
        }
        at = s.find(aid, at + 1);
    }
    if (at == std::string::npos) return s;
    std::string out = s.substr(0, at);
    out.append(s, rest, std::string::npos);
    if (FSide == sReader) {
        for (size_t dd = out.find(".."); dd != std::string::npos; dd = out.find("..", dd)) out.erase(dd, 1);
    }
    return out;
}

void KSelectionRules::GetWildIncs() {
    const KExcludePropertyListArray* source = nullptr;
    if (fMode == 2)
        source = &IncProps;
    else if (fMode == 1)
        source = &ExProps;
    auto list = std::make_unique<TStringList>(dupIgnore, true, false);
    if (source)
        for (const std::string& entry : *source)
            if (!entry.empty() && entry.back() == '*') list->Add(entry.substr(0, entry.size() - 1));
    WildIncs = std::move(list);
    TKjReporter().Send(FSide == sWriter ? "Wildincs" : "WildIncs", WildIncs.get());
}

bool KSelectionRules::CheckWild(const std::string& aname) const {
    if (!WildIncs || WildIncs->Count() == 0) return false;
    const std::string name = LowerCase(aname);
    const bool trace = FSide == sWriter && aname.find("kmonitor") != std::string::npos;
    for (int i = 0; i < WildIncs->Count(); ++i) {
        const std::string entry = LowerCase(WildIncs->Strings(i));
        if (trace) TKjReporter().Send("WILD:" + aname, entry, kNormal);
        if (name.compare(0, entry.size(), entry) == 0) return true;
    }
    return false;
}

bool KSelectionRules::CheckProp(TObject* obj, const TPropInfo* prop, const std::string& ownerFullName,
                                const std::string& objName) {
    bool accepted = true;
    try {
        const std::string& pname = prop->Name;
        const TTypeKind kind = prop->Kind();
        std::string pfn;
        pfn.reserve(ownerFullName.size() + 1 + pname.size());
        pfn.append(ownerFullName).append(1, '.').append(pname);
        if (FSide == sReader) DoLog("PROPP: " + pfn);

        bool event = false;
        std::string toCheck;
        std::string exclusion;
        if (FExcludeEvents && kind == tkMethod) {
            accepted = false;
            event = true;
            exclusion = "   '{EXCLUDED}: exEvents " + pfn + "',";
        } else {
            toCheck = objName.empty() ? pfn : ChopIndex(pfn, ".Item");
            if (fMode == 1) {
                if (InList(ExProps, toCheck)) {
                    accepted = false;
                    exclusion = "   '{EXCLUDED}: ISin ExProps " + toCheck + "',";
                }
            } else if (fMode == 2) {
                if (!InList(IncProps, toCheck) && !CheckWild(toCheck)) {
                    accepted = false;
                    exclusion = "   '{EXCLUDED}: NOTin IncProps " + toCheck + "',";
                }
            }
        }

        if (FSide == sWriter && DoPropList && accepted) PropList.AddObject(pfn, obj);

        bool log = Log;
        if (event) log = log && LogEvents;
        if (LogOnlyExcluded) log = log && !accepted;
        if (log && onLog) {
            DoLog("");
            if (FSide == sWriter) DoLog("PFN TO CHECK: " + toCheck);
            DoLog("Full Name: \"" + pfn + "\"");
            if (!exclusion.empty()) DoLog(exclusion);
            DoLog((FSide == sWriter ? "   Writer ffullname: " : "   Reader ffullname: ") + ownerFullName);
            DoLog("   pname: " + pname);
            if (!objName.empty()) DoLog("   **CHOPPEDLSIT: " + ChopIndex(pfn, ".Item"));
        }
    } catch (const std::exception& e) {
        TKjReporter().error("CheckProp", std::string(e.what()), kError);
        DoLog(std::string("   ERROR - ") + e.what());
    }
    return accepted;
}

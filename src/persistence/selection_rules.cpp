#include "persistence/selection_rules.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json_text.h"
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

// The item segment CheckProp's ChopIndex takes out of owner + "." + a property name when it lies
// in the owner: the first ".Item" followed by digits and then a dot or the owner's end. Sets
// [at, rest) and returns true when there is one.
bool FindItemSegment(std::string_view owner, std::size_t& at, std::size_t& rest) {
    for (std::size_t p = owner.find(".Item"); p != std::string_view::npos; p = owner.find(".Item", p + 1)) {
        std::size_t q = p + 5;
        while (q < owner.size() && std::isdigit(static_cast<unsigned char>(owner[q]))) ++q;
        if (q > p + 5 && (q == owner.size() || owner[q] == '.')) {
            at = p;
            rest = q;
            return true;
        }
    }
    return false;
}

}  // namespace

// The kept decisions. A decision depends on the full name checked and the property's kind. The
// name checked is owner + "." + the property's name, without the first item segment when the
// item name is set; when that segment lies in the owner, the name is the owner without it + "." +
// the property's name. So decisions are kept per owner key (the owner as it enters the name
// checked, with a letter telling which of the three forms) and property.
int KSelectionRules::TOwnerDecisions::FindElsewhere(const TPropInfo* prop) {
    for (std::size_t i = 0; i < FProps.size(); ++i)
        if (FProps[i].first == prop) {
            FNext = i + 1;
            return FProps[i].second;
        }
    return -1;
}

KSelectionRules::TOwnerDecisions::THeld& KSelectionRules::TOwnerDecisions::HeldElsewhere(
    const TPropInfo* prop, uint32_t generation) {
    std::size_t at = 0;
    while (at < FHeld.size() && FHeld[at].Prop != prop) ++at;
    if (at == FHeld.size()) FHeld.push_back(THeld{prop, generation});
    if (FHeld[at].Generation != generation) FHeld[at] = THeld{prop, generation};
    FHeldNext = at + 1;
    return FHeld[at];
}

bool KSelectionRules::ItemsShareNames(std::string_view listName) {
    // An element is named "root." + listName + ".Item" + its number; the check leaves out the
    // first item segment, which is the element's own unless the text before it holds one.
    std::string before = "root.";
    before.append(listName).append(1, '.');
    std::size_t at = 0, rest = 0;
    return !FindItemSegment(before, at, rest);
}

class KSelectionRules::TDecisions {
  public:
    using TOwner = TOwnerDecisions;

    // The decisions of the owner named owner (items: the item name is set). The last two owners
    // are remembered by their full names and keys: an object and the object it holds take turns,
    // and the next object of a list has the key of the one before.
    TOwner& Of(const std::string& owner, bool items) {
        // The same name first (an object again after the object it holds), then the same but for
        // the item number (the next element of a list).
        for (int same = 1; same >= 0; --same)
            for (int i = 0; i < 2; ++i) {
                TSeen& seen = FSeen[i];
                if (!seen.Owner || seen.Items != items) continue;
                if (same ? kjson_text::EqualText(seen.Name, owner) : SameButItemNumber(seen, owner)) {
                    // Seen under this name from now on: its item number, copied in place when
                    // it has as many digits.
                    if (!same) {
                        seen.ItemRest += owner.size() - seen.Name.size();
                        if (owner.size() == seen.Name.size())
                            std::memcpy(seen.Name.data(), owner.data(), owner.size());
                        else
                            seen.Name.assign(owner);
                    }
                    FOlder = 1 - i;
                    return *seen.Owner;
                }
            }
        // The key: a letter for the form of the name checked, then the owner as it enters it.
        std::string_view head = owner, tail;
        char form = items ? 'u' : 'n';
        std::size_t at = 0, rest = 0;
        if (items && FindItemSegment(owner, at, rest)) {
            form = 'c';
            head = head.substr(0, at);
            tail = std::string_view(owner).substr(rest);
        }
        const auto isKey = [&](const std::string& key) {
            return key.size() == 1 + head.size() + tail.size() && key[0] == form &&
                   key.compare(1, head.size(), head) == 0 &&
                   key.compare(1 + head.size(), tail.size(), tail) == 0;
        };
        int slot = FOlder;
        TOwner* found = nullptr;
        for (int i = 0; i < 2; ++i)
            if (FSeen[i].Owner && isKey(FSeen[i].Key)) {
                slot = i;
                found = FSeen[i].Owner;
            }
        if (!found) {
            FKey.assign(1, form).append(head).append(tail);
            std::unique_ptr<TOwner>& made = FOwners[FKey];
            if (!made) made = std::make_unique<TOwner>();
            found = made.get();
            FSeen[slot].Key.assign(FKey);
        }
        FOlder = 1 - slot;
        TSeen& seen = FSeen[slot];
        seen.Name.assign(owner);
        seen.Items = items;
        seen.Owner = found;
        seen.ItemAt = form == 'c' ? at : std::string::npos;
        seen.ItemRest = rest;
        return *found;
    }
    // Starts afresh and returns the new generation. The decisions handed out so far stay valid
    // (and empty) until the end.
    uint32_t Clear() {
        ++Generation;
        for (TSeen& seen : FSeen) seen.Owner = nullptr;
        for (auto& [key, owner] : FOwners) {
            owner->Clear();
            FRetired.push_back(std::move(owner));
        }
        FOwners.clear();
        return Generation;
    }
    // Room for the full name of a property, kept between calls.
    std::string Scratch;
    // Counts the calls of Clear, from a number no other set of decisions of the rules had.
    uint32_t Generation = 0;

  private:
    struct TSeen {
        std::string Name;
        std::string Key;
        bool Items = false;
        TOwner* Owner = nullptr;
        // Of a name with an item segment: where it starts and where the rest after its digits
        // starts; ItemAt is npos without one.
        std::size_t ItemAt = std::string::npos;
        std::size_t ItemRest = 0;
    };
    // Whether owner is the name seen but for the digits of its item segment, and so has the same
    // key: the same text up to and with ".Item", digits, and the same rest. Nothing before the
    // segment can hold another one, since that text is the seen name's own.
    [[gnu::always_inline]] static bool SameButItemNumber(const TSeen& seen, std::string_view owner) {
        if (seen.ItemAt == std::string::npos) return false;
        const std::string_view name = seen.Name;
        const std::size_t digits = seen.ItemAt + 5;  // past ".Item"
        const std::size_t tail = name.size() - seen.ItemRest;
        // The rest after the digits first: it tells an object from the one it holds at once.
        if (owner.size() <= digits + tail ||
            !kjson_text::EqualText(owner.substr(owner.size() - tail), name.substr(seen.ItemRest)))
            return false;
        // Digits, and nothing else, up to that rest, which starts with a dot when there is one.
        for (std::size_t q = digits; q < owner.size() - tail; ++q)
            if (owner[q] < '0' || owner[q] > '9') return false;
        return kjson_text::EqualText(owner.substr(0, digits), name.substr(0, digits));
    }
    TSeen FSeen[2];
    int FOlder = 0;
    std::string FKey;
    std::unordered_map<std::string, std::unique_ptr<TOwner>> FOwners;
    std::vector<std::unique_ptr<TOwner>> FRetired;
};

KSelectionRules::KSelectionRules(TSide side) : FSide(side) {}

KSelectionRules::KSelectionRules(TSide side, const KPersistenceSettings& settings)
    : FSide(side),
      FExcludeComponents(settings.ExcludeComponents),
      FExcludeProperties(settings.ExcludeProperties) {}

KSelectionRules::~KSelectionRules() = default;

void KSelectionRules::ForgetDecisions() {
    FDecisions.reset();
    FGeneration = 0;
}

bool KSelectionRules::InList(const KExcludePropertyListArray& list, const std::string& name) {
    for (const std::string& entry : list)
        if (SameTextAscii(entry, name)) return true;
    return false;
}

void KSelectionRules::SetMode(int32_t value) {
    fMode = value;
    if (FDecisions) FGeneration = FDecisions->Clear();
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
    if (FDecisions) FGeneration = FDecisions->Clear();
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
    // A generation of its own: what was remembered of the decisions before does not match.
    const uint32_t generation = FGenerations += 1 << 16;
    FDecisions = std::make_unique<TDecisions>();
    FDecisions->Generation = generation;
    FGeneration = generation;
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

bool KSelectionRules::Decide(const TPropInfo* prop, const std::string& pfn, bool items,
                             bool& cacheable) const {
    if (FExcludeEvents && prop->Kind() == tkMethod) return false;
    const std::string toCheck = items ? ChopIndex(pfn, ".Item") : pfn;
    if (fMode == 1) return !InList(ExProps, toCheck);
    if (fMode == 2) {
        if (InList(IncProps, toCheck)) return true;
        // CheckWild reports each wildcard it tries for these names: decided afresh every time.
        if (FSide == sWriter && toCheck.find("kmonitor") != std::string::npos) cacheable = false;
        return CheckWild(toCheck);
    }
    return true;
}

KSelectionRules::TOwnerDecisions* KSelectionRules::DecisionsFor(const std::string& ownerFullName,
                                                                const std::string& objName) {
    if (!FDecisions || Log) return nullptr;
    try {
        return &FDecisions->Of(ownerFullName, !objName.empty());
    } catch (const std::exception& e) {
        TKjReporter().error("CheckProp", std::string(e.what()), kError);
        return nullptr;  // decided afresh
    }
}

bool KSelectionRules::CheckPropAfresh(TOwnerDecisions* decisions, TObject* obj, const TPropInfo* prop,
                                      const std::string& ownerFullName, const std::string& objName) {
    if (!decisions || Log) return CheckPropLogged(obj, prop, ownerFullName, objName);
    bool accepted = true;
    try {
        std::string& pfn = FDecisions->Scratch;
        pfn.clear();
        const int kept = decisions->Find(prop);
        if (kept >= 0) {
            accepted = kept != 0;
        } else {
            pfn.assign(ownerFullName).append(1, '.').append(prop->Name);
            bool cacheable = true;
            accepted = Decide(prop, pfn, !objName.empty(), cacheable);
            if (cacheable) decisions->Keep(prop, accepted);
        }
        if (FSide == sWriter && DoPropList && accepted) {
            if (pfn.empty()) pfn.assign(ownerFullName).append(1, '.').append(prop->Name);
            PropList.AddObject(pfn, obj);
        }
    } catch (const std::exception& e) {
        TKjReporter().error("CheckProp", std::string(e.what()), kError);
    }
    return accepted;
}

bool KSelectionRules::CheckPropLogged(TObject* obj, const TPropInfo* prop, const std::string& ownerFullName,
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

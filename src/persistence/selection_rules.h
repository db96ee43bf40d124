// The selection rules: which published properties the object writer writes and the object reader
// applies, with the decision log that explains each choice.
//
// Modes: 0 takes every property but the simple names of the exclusion list (ExcludeProperties,
// taken from the call's settings; and what an object vetoes through IKPersistence); 1 takes every property
// whose full name ("root.Bowl.Apple") is not in ExProps; 2 takes only the full names in IncProps, or under
// one of its wildcards
// ("root.Bowl.Apple*"). In modes 1 and 2 callbacks are refused while ExcludeEvents is set. Names
// are compared without regard to ASCII letter case, and list elements are checked without their
// item segment ("root.Fruits.Item3.Color" is checked as "root.Fruits.Color").
//
// The writer and the reader each hold one set of rules (KWriter, KReader); the two differ only in
// their log lines, in how they chop item segments, and in the writer's list of accepted names.
// The rules belong to their writer or reader: no setter changes anything outside it.
//
// From GetWildIncs on (a write or read calls it when it starts) and while the decision log is off,
// CheckProp keeps each decision by the name it was made for (the owner's full name without its
// item segment, and the property), so that the objects of a list cost one comparison a property;
// ExProps and IncProps are therefore taken as they are when the write or read starts, as the
// wildcards always were. A setter starts the kept decisions afresh.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reflection.h"
#include "core/string_list.h"
#include "persistence/persistence_types.h"

class KSelectionRules {
  public:
    enum TSide : uint8_t { sWriter, sReader };
    explicit KSelectionRules(TSide side);
    // With the exclusion list and the exclude-components flag of a call's settings.
    KSelectionRules(TSide side, const KPersistenceSettings& settings);
    KSelectionRules(const KSelectionRules&) = delete;
    KSelectionRules& operator=(const KSelectionRules&) = delete;
    ~KSelectionRules();

    // The mode-1 and mode-2 decision for one property of obj, whose owner's full name and item
    // name are those the JSON layer tracks, with its log block. Never raises: an error is reported
    // to the process-wide logger and logged, and the decision reached so far is returned.
    bool CheckProp(TObject* obj, const TPropInfo* prop, const std::string& ownerFullName,
                   const std::string& objName) {
        return CheckProp(DecisionsFor(ownerFullName, objName), obj, prop, ownerFullName, objName);
    }
    // The same for a caller that checks the properties of one object in a row: it asks for the
    // object's kept decisions once (nullptr while none are kept, or while the log is on) and hands
    // them to every check made under the same names.
    class TOwnerDecisions {
      public:
        // 1 or 0 for a kept decision, -1 for none.
        int Find(const TPropInfo* prop) {
            // The properties of an owner come in the same order each time, from the first again
            // for the next object.
            if (FNext >= FProps.size()) FNext = 0;
            if (FNext < FProps.size() && FProps[FNext].first == prop) return FProps[FNext++].second;
            return FindElsewhere(prop);
        }
        void Keep(const TPropInfo* prop, bool accepted) { FProps.emplace_back(prop, accepted); }
        void Clear() { FProps.clear(); }

        // What a writer that keeps the names of a document to itself remembers of a class property
        // of the owner: the decisions of the object it holds, and of the elements of the list it
        // holds (whose names differ only in their item numbers), each looked up once under the
        // names the writer gives them; nullptr until then. Valid while the kept decisions are those
        // of the Generation they were found in (see DecisionsGeneration).
        struct THeld {
            const TPropInfo* Prop = nullptr;
            uint32_t Generation = 0;
            TOwnerDecisions* Object = nullptr;
            TOwnerDecisions* Items = nullptr;
        };
        // The entry of prop, found or made (emptied when of another generation). It stays where it
        // is as long as the owner lives.
        THeld& Held(const TPropInfo* prop, uint32_t generation) {
            // An owner's class properties come in the same order each time, from the first again
            // for the next object.
            if (FHeldNext >= FHeld.size()) FHeldNext = 0;
            if (FHeldNext < FHeld.size() && FHeld[FHeldNext].Prop == prop &&
                FHeld[FHeldNext].Generation == generation)
                return FHeld[FHeldNext++];
            return HeldElsewhere(prop, generation);
        }

      private:
        int FindElsewhere(const TPropInfo* prop);
        std::vector<std::pair<const TPropInfo*, bool>> FProps;
        std::size_t FNext = 0;
        THeld& HeldElsewhere(const TPropInfo* prop, uint32_t generation);
        std::deque<THeld> FHeld;
        std::size_t FHeldNext = 0;
    };
    // Changes whenever the kept decisions start afresh (a setter, GetWildIncs).
    uint32_t DecisionsGeneration() const { return FGeneration; }
    // True when the elements of a list announced under listName are all checked under the same
    // names, but for their item numbers, which the check leaves out: the name of none of them
    // holds an item segment before its own.
    static bool ItemsShareNames(std::string_view listName);
    TOwnerDecisions* DecisionsFor(const std::string& ownerFullName, const std::string& objName);
    bool CheckProp(TOwnerDecisions* decisions, TObject* obj, const TPropInfo* prop,
                   const std::string& ownerFullName, const std::string& objName) {
        const int kept = KeptDecision(decisions, prop);
        if (kept >= 0) return kept != 0;
        return CheckPropAfresh(decisions, obj, prop, ownerFullName, objName);
    }
    // What CheckProp answers for prop without looking at the names (1 or 0), or -1 when it decides
    // afresh (nothing kept, the log on, or the writer's list of accepted names to fill).
    int KeptDecision(TOwnerDecisions* decisions, const TPropInfo* prop) {
        if (decisions && !Log && (FSide != sWriter || !DoPropList)) return decisions->Find(prop);
        return -1;
    }
    // True when aname starts with one of the wildcard prefixes (letter case ignored).
    bool CheckWild(const std::string& aname) const;
    // s without its first item segment: aid ("." + "Item") followed by digits and then a dot or the
    // end. "root.Fruits.Item3.Color" gives "root.Fruits.Color"; the reader's copy also turns every
    // ".." into ".".
    std::string ChopIndex(const std::string& s, const std::string& aid) const;
    // Builds WildIncs from the active list (IncProps in mode 2, ExProps in mode 1) and reports it
    // to the process-wide logger; from here on CheckProp keeps its decisions (see above).
    void GetWildIncs();
    // CheckProp keeps no more decisions (until GetWildIncs runs again).
    void ForgetDecisions();
    // True when name is in list, compared without regard to ASCII letter case.
    static bool InList(const KExcludePropertyListArray& list, const std::string& name);

    // ---- settings (setters log through DoLog)
    void SetMode(int32_t value);
    int32_t Mode() const { return fMode; }
    void SetExcludeEvents(bool value);
    bool ExcludeEvents() const { return FExcludeEvents; }
    void SetExcludedComponents(bool value);
    bool ExcludeComponents() const { return FExcludeComponents; }
    // The simple property names mode 0 leaves out.
    void SetExcludeProperties(const KExcludePropertyListArray& value);
    const KExcludePropertyListArray& ExcludeProperties() const { return FExcludeProperties; }
    // Changes whenever SetExcludeProperties is called, so that answers worked out from the list
    // can be kept until then.
    uint32_t ExcludePropertiesVersion() const { return FExcludePropertiesVersion; }

    bool Log = false;
    bool LogOnlyExcluded = false;
    bool LogEvents = false;
    KExcludePropertyListArray ExProps;
    KExcludePropertyListArray IncProps;
    tkjLogEvent onLog;
    // The wildcard prefixes; nullptr until GetWildIncs has run.
    std::unique_ptr<TStringList> WildIncs;
    // Writer only: the full names of accepted properties, each with its owning object attached.
    TStringList PropList;
    bool DoPropList = true;

    // Passes one line to onLog when Log is set.
    void DoLog(const std::string& s) const {
        if (Log && onLog) onLog(s);
    }
    bool Logging() const { return Log && onLog; }

  private:
    class TDecisions;
    // CheckProp beyond a kept decision: the decision made and kept, the list of accepted names.
    bool CheckPropAfresh(TOwnerDecisions* decisions, TObject* obj, const TPropInfo* prop,
                         const std::string& ownerFullName, const std::string& objName);
    // CheckProp with the log block, deciding afresh.
    bool CheckPropLogged(TObject* obj, const TPropInfo* prop, const std::string& ownerFullName,
                         const std::string& objName);
    // The decision for the full name pfn of prop, without the log; cacheable is cleared when the
    // decision has effects beyond its answer (CheckWild's trace).
    bool Decide(const TPropInfo* prop, const std::string& pfn, bool items, bool& cacheable) const;

    const TSide FSide;
    int32_t fMode = 0;
    bool FExcludeEvents = false;
    bool FExcludeComponents = false;
    KExcludePropertyListArray FExcludeProperties;
    uint32_t FExcludePropertiesVersion = 0;
    // The kept decisions; nullptr while none are kept.
    std::unique_ptr<TDecisions> FDecisions;
    // The first generation of the last set of kept decisions made (steps of 1 << 16).
    uint32_t FGenerations = 0;
    // The generation of the kept decisions; 0 while none are kept.
    uint32_t FGeneration = 0;
};

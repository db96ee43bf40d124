// KWriter turns an object graph into JSON text: it walks the published properties of the object it
// is given, applies the selection rules to each, and writes every accepted property as a member
// of the object's JSON object. Nested objects, generic lists and dictionaries, collections,
// string lists and bitmaps become nested JSON values.
//
//     std::string json;
//     {
//         KWriter w(json);
//         w.Write(bowl);
//     }   // the text reaches `json` when the writer is destroyed
//     // {"$type":"tFruitBowl","Apple":{"$type":"tApple","AOG":"...","color":"#FF0000",...},...}
//
// The format: one JSON object per object, first the class-name member ("$type" while the settings'
// key is set), then one member per accepted published property in property-name order. Colours are
// "#RRGGBB" (or "gcNull" for -1), Booleans true/false, other enumerations and sets their ordinal
// value, date-times day counts, callbacks the name of the root object's method, components (while
// components are excluded) their Name, nil objects "" and every other kind null.
//
// Floats are written in the general form with "." as the decimal separator, whatever the process's
// number format says.
//
// The writer runs on the settings it is made with (by default a copy of the class-wide ones taken
// then) and changes nothing outside itself: writers on several threads do not meet.
//
// The writer does not catch: errors of the JSON writer, of property getters and of callbacks reach
// the caller of Write. It writes one document and is used on one thread.
#pragma once

#include <iosfwd>
#include <string>

#include "json/json_writer.h"
#include "persistence/persistence.h"
#include "persistence/selection_rules.h"
#include "persistence/write_names.h"
#include "persistence/write_plan.h"

class KWriter : public KSelectionRules {
  public:
    // Writes to the stream (at its position) when the writer is destroyed. The writer takes the
    // settings' key, root object, resolver, exclusion list and exclude-components flag (not their
    // hooks: OnCustomWriteProperty starts empty).
    explicit KWriter(std::ostream& AStream,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    // Appends to target when the writer is destroyed.
    explicit KWriter(std::string& target,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    KWriter(const KWriter&) = delete;
    KWriter& operator=(const KWriter&) = delete;

    // Writes AObject as the document's root value. Write(nullptr) raises the JSON writer's
    // "Object or array expected as top-level value".
    void Write(TObject* AObject);
    // A root object with one member AName holding an array of the objects, each written as a
    // single object.
    void WriteArray(const std::string& AName, const std::vector<TObject*>& AArray);

    // The mode-1/2 decision for one property of AObject at the JSON writer's current position.
    bool CheckProp(TObject* AObject, const TPropInfo* AProp) {
        SyncNames();
        return KSelectionRules::CheckProp(AObject, AProp, FWriter.fFullName, FWriter.fObjName);
    }

    // The JSON writer; asked for while the writer writes, it keeps its names up to date from then on.
    KJSONWriter& JSONWriter() {
        KeepNames();
        return FWriter;
    }
    TObject* IOReference() const { return FIOReference; }
    void SetIOReference(TObject* value) { FIOReference = value; }
    // The object on which callback names are looked up.
    TObject* RootObject() const { return FRootObject; }
    void SetRootObject(TObject* value) { FRootObject = value; }
    // The class-name key; empty writes no class-name member.
    const std::string& ClassTypeVariable() const { return FClassTypeVariable; }
    void SetClassTypeVariable(std::string value) {
        FClassTypeVariable = std::move(value);
        FClassTypeName = KJSONMemberName(FClassTypeVariable);
    }

    KWriterCustomWritePropertyEvent OnCustomWriteProperty;
    KWriterCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;

  private:
    void Init(const KPersistenceSettings& settings);
    // What a document's write does first (the names the JSON writer tracks, its room) and last.
    void Begin();
    void End();
    // The JSON writer's full name and item name made from FNames (while the names are kept there).
    void SyncNames() {
        if (FNamesApart) SyncNamesNow();
    }
    void SyncNamesNow();
    // The JSON writer keeps the full names itself from here on, for code of the program that sees it.
    void KeepNames();
    // The same without making the names first (a write cut short: they stay as they were).
    void DropNames();
    // What the writer does with the JSON writer's names around an object; the member name given last
    // by WriteName is what an object opened after it is named by.
    void WriteName(std::string_view name) {
        if (FNamesApart) FPendingName = KWriteNames::SegmentOf(name);
        FWriter.WriteName(name);
    }
    void WriteName(const KWriteMember& member) {
        if (FNamesApart) FPendingName = member.Segment;
        FWriter.WriteName(member.Prop->Name);
    }
    // Forced inline: mode 0 pays no more than a test of FNamesApart for them.
    [[gnu::always_inline]] void BeginObject() {
        const bool named = FNamesApart && !FWriter.DeferredName().empty();
        FWriter.WriteBeginObject();
        if (FNamesApart) FNames.Open(named ? &FPendingName : nullptr);
    }
    [[gnu::always_inline]] void EndObject() {
        FWriter.WriteEndObject();
        if (FNamesApart) FNames.Close();
    }
    // The full name as it is before the elements of a container, and put back after them.
    struct TSavedNames {
        bool Apart;
        KWriteNames::TFullName Pieces;
        std::string Text;
    };
    TSavedNames SaveNames() const;
    void RestoreNames(const TSavedNames& saved);
    const KWritePlan& PlanOf(const TClass* cls) {
        return FPlans.Of(cls, ExcludeProperties(), ExcludePropertiesVersion());
    }
    // held: what the owner's decisions remember of the class property whose value AObject is
    // (while the writer keeps the names to itself), else nullptr.
    void WriteObject(TObject* AObject, TOwnerDecisions::THeld* held = nullptr);
    // AObject (not nil) as an object, by plan, its class's plan. known: where the object's
    // decisions are remembered (looked up and put there when it holds nullptr), else nullptr.
    void WriteSingleObject(TObject* AObject, const KWritePlan& plan, TOwnerDecisions** known = nullptr);
    void WriteProperties(TObject* AObject, const KWritePlan& plan, TOwnerDecisions** known);
    void WriteProperty(TObject* AObject, const KWriteMember& member, IKPersistence* veto);
    // The member of a field whose form is not General, read in place; false, with nothing
    // written, for any other property.
    bool WriteFieldMember(TObject* AObject, const KWriteMember& member);
    void WritePropInfoValue(TObject* AInstance, const TPropInfo* APropInfo);
    // A value of a scalar kind of `type` (numbers, characters, strings, enumerations, sets) from
    // the slot that holds it; false, with nothing written, for any other kind.
    template <class Slot>
    bool WriteScalar(const TTypeInfo* type, const Slot& value);
    void WriteClassProperty(TObject* AObject, const KWriteMember& member, TOwnerDecisions::THeld* held);
    void WriteGenericValueList(TObject* AList);
    void WriteGenericObjectList(TObject* AList, TOwnerDecisions** items);
    void WriteGenericDictionary(TObject* ADict);
    void WriteList(TObject* AList);
    void WriteCollection(TObject* ACollection);
    void WriteStrings(TObject* AStrings);
    void WriteBitmap(TObject* ABitmap);
    // An element of a container: null for nil, else a single object.
    void WriteElement(TObject* AObject, TOwnerDecisions** known = nullptr);

    KJSONWriter FWriter;
    TObject* FIOReference = nullptr;
    TObject* FRootObject = nullptr;
    std::string FClassTypeVariable;
    KJSONMemberName FClassTypeName;
    KWritePlans FPlans;
    // The kept mode-1/2 decisions for the names the properties being written are checked under;
    // nullptr when they are to be looked up again (a new object, or after code of the program ran).
    TOwnerDecisions* FDecisionsHere = nullptr;
    // The names change only as the writer writes (no code of the program sees the JSON writer) and
    // the rules of mode 1 or 2 apply: the decisions of an object held by a property, or of the
    // elements of a list, are those of the object or element before, and the owner's decisions
    // stay its own after a nested value.
    bool FNamesOwn = false;
    // The names are kept in FNames and the JSON writer keeps none: nothing but the rules look at
    // them, and the rules ask for them only when they decide afresh (see SyncNames). Lazily made
    // full names cost the elements of a list nothing while their decisions are remembered.
    bool FNamesApart = false;
    KWriteNames FNames;
    KWriteNames::TSegment FPendingName;
};

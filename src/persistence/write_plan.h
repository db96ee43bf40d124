// The object writer's plan of a class: what writing an object of the class needs that is the same
// for every object of it, worked out when a writer first meets the class and kept for the rest of
// its document. A plan holds the published properties in name order, each with its kind, its
// type, how a field of that type is held, the form in which the writer writes it, and its member
// name escaped for the compact text; the class's handling (KValueShape), whether it is a
// component, and its name escaped for the class-name member.
//
//     KWritePlans plans;
//     const KWritePlan& plan = plans.Of(obj->ClassType(), excluded, excludedVersion);
//     for (const KWriteMember& m : plan.Members) ...
//
// The answers of the class tests (colour types, shapes, components, fonts) come from the class-test
// table in use: KWritePlans makes its plans again when the table is replaced, and the mode-0
// exclusion marks when the list's version changes (the plans made before stay valid for whoever
// still uses them, until the plans go). Plans belong to one writer and one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/reflection.h"
#include "core/value_ops.h"
#include "json/json_writer.h"
#include "persistence/persistence.h"
#include "persistence/write_names.h"

// One published property of a class.
struct KWriteMember {
    // How the writer writes a value it reads from a field in place; General goes through the
    // property's value families (getters, characters, sets, colours, date-times, objects, ...).
    enum TForm : uint8_t { General, Integer, UInt64, Boolean, Float, String };

    const TPropInfo* Prop = nullptr;
    TTypeKind Kind = tkUnknown;
    KStorage Storage = KStorage::Other;
    TForm Form = General;
    // A property named "Size" of a font: "IsFMX": false follows its value.
    bool FontSize = false;
    // Left out in mode 0 by the exclusion list.
    bool Excluded = false;
    KJSONMemberName Name;
    // The name as the piece of a full name (see KWriteNames).
    KWriteNames::TSegment Segment;
};

struct KWritePlan {
    const TClass* Class = nullptr;
    KValueShape Shape = KValueShape::Object;
    // The class is a component (the table's IsComponent).
    bool Component = false;
    // The class's name as the value of the class-name member (KJSONQuotedText).
    std::string QuotedClassName;
    std::vector<KWriteMember> Members;

    // The IKPersistence side of obj, an object of this class; the last C++ type found without one
    // is remembered, so that objects of that type need no cast.
    IKPersistence* VetoOf(TObject* obj) const {
        const std::type_info* type = &typeid(*obj);
        if (type == FNoVeto) return nullptr;
        IKPersistence* veto = dynamic_cast<IKPersistence*>(obj);
        if (!veto) FNoVeto = type;
        return veto;
    }

  private:
    mutable const std::type_info* FNoVeto = nullptr;
};

// The plans of one writer, by class.
class KWritePlans {
  public:
    // The plan of cls, made on first asking. The mode-0 marks follow `excluded`, whose version
    // changes whenever the list does.
    const KWritePlan& Of(const TClass* cls, const KExcludePropertyListArray& excluded,
                         uint32_t excludedVersion) {
        const KPersistenceClassOps* ops = &KPersistence::ClassOps();
        if (ops != FOps || excludedVersion != FExcludedVersion) Reset(ops, excludedVersion);
        TSlot& slot = FSlots[(reinterpret_cast<uintptr_t>(cls) >> 4) % kSlots];
        if (slot.Class != cls) slot = {cls, &Make(cls, excluded)};
        return *slot.Plan;
    }
    // True when the class-test table in use is the built-in one (as of the last Of).
    bool BuiltInTable() const { return FBuiltIn; }
    // The version of the exclusion list the plans' marks follow.
    uint32_t ExcludedVersion() const { return FExcludedVersion; }

  private:
    static constexpr std::size_t kSlots = 16;
    struct TSlot {
        const TClass* Class = nullptr;
        const KWritePlan* Plan = nullptr;
    };
    void Reset(const KPersistenceClassOps* ops, uint32_t excludedVersion);
    const KWritePlan& Make(const TClass* cls, const KExcludePropertyListArray& excluded);

    const KPersistenceClassOps* FOps = nullptr;
    bool FBuiltIn = false;
    uint32_t FExcludedVersion = 0;
    TSlot FSlots[kSlots];
    std::unordered_map<const TClass*, std::unique_ptr<KWritePlan>> FPlans;
    std::vector<std::unique_ptr<KWritePlan>> FRetired;
};

// The whole number a field of an integer storage holds (its bits, for UInt64).
inline int64_t KLoadWhole(KStorage storage, const void* at) {
    switch (storage) {
        case KStorage::Bool:
            return *static_cast<const bool*>(at) ? 1 : 0;
        case KStorage::Int8:
            return *static_cast<const int8_t*>(at);
        case KStorage::UInt8:
            return *static_cast<const uint8_t*>(at);
        case KStorage::Int16:
            return *static_cast<const int16_t*>(at);
        case KStorage::UInt16:
            return *static_cast<const uint16_t*>(at);
        case KStorage::Int32:
            return *static_cast<const int32_t*>(at);
        case KStorage::UInt32:
            return *static_cast<const uint32_t*>(at);
        case KStorage::Int64:
            return *static_cast<const int64_t*>(at);
        case KStorage::UInt64:
            return static_cast<int64_t>(*static_cast<const uint64_t*>(at));
        default:
            return 0;  // no integer storage: the plan never asks
    }
}

/*
 * Builds the write plan of a class once and keeps it until the class-test table or the exclusion
 * list changes. Make walks the published properties and settles how each will be written, with
 * FormOf choosing between a direct field read and the general path. Of calls Reset on such a
 * change before it looks up a plan, so Make can rely on FOps being set.
 */
#include "persistence/write_plan.h"

#include "persistence/selection_rules.h"

namespace {

// The form of a field of `type`: the writer's scalar switch, for the storages that hold exactly
// what the type's value family hands out.
KWriteMember::TForm FormOf(const TTypeInfo* type, KStorage storage, const KPersistenceClassOps& ops) {
    switch (type->Kind) {
        case tkInteger:
            // Asked before the storage: a colour takes the general path even when held in a plain
            // integer.
            if (ops.IsColor(type->Name)) return KWriteMember::General;
            return KIsWholeStorage(storage) ? KWriteMember::Integer : KWriteMember::General;
        case tkEnumeration:
            if (!KIsWholeStorage(storage)) return KWriteMember::General;
            return type->IsBoolean() ? KWriteMember::Boolean : KWriteMember::Integer;
        case tkInt64:
            if (!KIsWholeStorage(storage)) return KWriteMember::General;
            // KLoadWhole returns the bits as int64_t, so 18446744073709551615 arrives as -1 and
            // needs a form of its own.
            return type->OrdType == otUQWord ? KWriteMember::UInt64 : KWriteMember::Integer;
        case tkFloat:
            return storage == KStorage::Double || storage == KStorage::Float ? KWriteMember::Float
                                                                             : KWriteMember::General;
        case tkString:
        case tkLString:
        case tkUString:
            return storage == KStorage::String ? KWriteMember::String : KWriteMember::General;
        default:
            return KWriteMember::General;
    }
}

}  // namespace

void KWritePlans::Reset(const KPersistenceClassOps* ops, uint32_t excludedVersion) {
    FOps = ops;
    FBuiltIn = typeid(*ops) == typeid(KPersistenceClassOps);
    FExcludedVersion = excludedVersion;
    // The slots hold bare pointers to plans, so one left here would bring back a plan made under
    // the old table or list.
    for (TSlot& slot : FSlots) slot = {};
    // A plan in use further up (the change came from code run for a nested value) stays valid.
    for (auto& [cls, plan] : FPlans) FRetired.push_back(std::move(plan));
    FPlans.clear();
}

const KWritePlan& KWritePlans::Make(const TClass* cls, const KExcludePropertyListArray& excluded) {
    std::unique_ptr<KWritePlan>& made = FPlans[cls];
    // Reached when classes sharing one of the 16 slots displace each other: the plan is found
    // again, not rebuilt.
    if (made) return *made;
    auto plan = std::make_unique<KWritePlan>();
    const KPersistenceClassOps& ops = *FOps;
    plan->Class = cls;
    plan->Shape = KPersistence::ShapeOf(cls);
    plan->Component = ops.IsComponent(cls);
    plan->QuotedClassName = KJSONQuotedText(cls->ClassName());
    const bool font = ops.IsDescendingClass(cls, {"TFont"});
    for (const TPropInfo* p : cls->Properties()) {
        KWriteMember m;
        m.Prop = p;
        m.Kind = p->Kind();
        m.Storage = p->PropType->Ops ? p->PropType->Ops->Storage() : KStorage::Other;
        m.Form = FormOf(p->PropType, m.Storage, ops);
        m.FontSize = font && p->Name == "Size";
        m.Excluded = KSelectionRules::InList(excluded, p->Name);
        m.Name = KJSONMemberName(p->Name);
        m.Segment = KWriteNames::SegmentOf(p->Name);
        plan->Members.push_back(std::move(m));
    }
    // Stored last, so an exception above leaves a null entry and the next call builds the plan
    // again.
    made = std::move(plan);
    return *made;
}

#include "persistence/read_plan.h"

#include <cstdint>
#include <iterator>

#include "json/json_text.h"
#include "persistence/persistence.h"
#include "persistence/scalar_values.h"

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether the reader may store a value of this kind in place when it is held as `storage`: the
// pairs for which the type's own operations store the value as a plain conversion to the held
// type (an ordinal into a small integer, a 64-bit integer into a 64-bit one, a float into a
// floating type, a string into std::string).
bool StoredInPlace(const TTypeInfo* type, KStorage storage) {
    switch (type->Kind) {
        case tkInteger:
            return KIsSmallWholeStorage(storage) && !KPersistence::IsColor(type->Name);
        case tkEnumeration:
        case tkChar:
        case tkWChar:
            return KIsSmallWholeStorage(storage);
        case tkInt64:
            return storage == KStorage::Int64 || storage == KStorage::UInt64;
        case tkFloat:
            return storage == KStorage::Float || storage == KStorage::Double;
        case tkString:
        case tkLString:
        case tkUString:
            return storage == KStorage::String;
        default:
            return false;
    }
}

// How a Direct property's value may be taken at once (see KReadPlanProperty::Quick).
void SetQuickRead(KReadPlanProperty& e, const TTypeInfo* type) {
    if (!e.Direct || e.IsSize) return;
    switch (type->Kind) {
        case tkEnumeration:
            if (type->IsBoolean()) {
                e.Quick = KQuickRead::Boolean;
                return;
            }
            [[fallthrough]];
        case tkInteger:
        case tkInt64: {
            // The range KWholeFor checks; an unsigned 64-bit type goes the general way.
            if (type->OrdType == otUQWord) return;
            e.Quick = KQuickRead::Whole;
            KSignedRangeOf(type, e.Lo, e.Hi);
            return;
        }
        case tkFloat:
            e.Quick = KQuickRead::Float;
            return;
        case tkString:
        case tkLString:
        case tkUString:
            e.Quick = KQuickRead::String;
            return;
        default:
            return;
    }
}

}  // namespace

KClassReadPlan::KClassReadPlan(const TClass* cls) {
    const std::vector<const TPropInfo*>& props = cls->Properties();
    FProps.reserve(props.size());
    FFolded.reserve(props.size());
    FNames.reserve(props.size());
    for (const TPropInfo* p : props) {
        KReadPlanProperty e;
        e.Prop = p;
        e.Kind = p->Kind();
        e.HasGetter = p->HasGetter();
        e.HasSetter = p->HasSetter();
        e.Storage = p->PropType->Ops ? p->PropType->Ops->Storage() : KStorage::Other;
        e.Direct = e.HasGetter && e.HasSetter && e.Storage != KStorage::Other &&
                   StoredInPlace(p->PropType, e.Storage);
        e.IsSize = p->Name == "Size";
        // (A name of 256 characters or more is never looked up: see KReader::ReadProperties.)
        e.PlainName = p->Name.size() < 256 && p->Name.find_first_of("\"\\") == std::string::npos;
        SetQuickRead(e, p->PropType);
        FProps.push_back(e);
        FNames.push_back(p->Name);
        std::string folded = p->Name;
        for (char& c : folded) c = AsciiLower(c);
        FFolded.push_back(std::move(folded));
    }
}

const KReadPlanProperty* KClassReadPlan::FindElsewhere(std::string_view name) const {
    const std::size_t n = FProps.size();
    for (std::size_t k = 0, i = FNext; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        const std::string& folded = FFolded[i];
        if (folded.size() != name.size()) continue;
        // Names are mostly written as they are declared.
        if (kjson_text::EqualText(FProps[i].Prop->Name, name)) {
            FNext = i + 1 == n ? 0 : i + 1;
            return &FProps[i];
        }
        std::size_t j = 0;
        while (j < name.size() && AsciiLower(name[j]) == folded[j]) ++j;
        if (j != name.size()) continue;
        FNext = i + 1 == n ? 0 : i + 1;
        return &FProps[i];
    }
    return nullptr;
}

const KClassReadPlan& KReadPlans::Of(const TClass* cls) {
    TRecent& recent = FRecent[(reinterpret_cast<std::uintptr_t>(cls) >> 4) % std::size(FRecent)];
    if (recent.Class == cls) return *recent.Plan;
    std::unique_ptr<KClassReadPlan>& plan = FPlans[cls];
    if (!plan) plan = std::make_unique<KClassReadPlan>(cls);
    recent = {cls, plan.get()};
    return *plan;
}

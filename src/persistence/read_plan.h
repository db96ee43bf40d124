// The object reader's view of the classes it meets, worked out once per reader and class: the
// published properties by name, ASCII letter case folded once, each with what reading it needs.
//
//     KReadPlans plans;
//     const KReadPlanProperty* p = plans.Of(cls).Find(memberName);   // nullptr: no such property
//
// A plan is made on the first object of its class a reader meets and kept while the reader lives;
// the next reader makes its own, so it sees the classes and class tests as they are then.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/reflection.h"
#include "core/value_ops.h"
#include "json/json_text.h"
#include "persistence/persistence.h"

// How the reader may take the value of a field stored in place at once, when the text holds
// the common form of the value (see KReadPlanProperty::Quick).
enum class KQuickRead : uint8_t {
    None,
    Whole,    // an integer, an enumeration ordinal or a 64-bit integer written as one, in [Lo, Hi]
    Boolean,  // true or false
    Float,    // a number
    String,   // a string
};

// What reading one published property needs.
struct KReadPlanProperty {
    const TPropInfo* Prop = nullptr;
    TTypeKind Kind = tkUnknown;
    bool HasGetter = false;
    bool HasSetter = false;
    // A value the reader stores in place, held as Storage, when the property is a field
    // (TPropInfo::FieldAddress): integers, enumerations, booleans, characters, floats and strings.
    // Colours, sets, properties behind functions and every other kind go through the property's
    // own operations.
    bool Direct = false;
    KStorage Storage = KStorage::Other;
    // Named "Size": a font's size may be followed by its unit.
    bool IsSize = false;
    // The name holds neither a quotation mark nor a reverse solidus (KJSONReader::ReadPlainNameIf).
    bool PlainName = false;
    // Of a Direct property that is no Size: the value forms it takes at once; any other form
    // (null, a number in text, a value out of range) goes the general way. Whole numbers in
    // [Lo, Hi] are those the property's type holds.
    KQuickRead Quick = KQuickRead::None;
    int64_t Lo = 0;
    int64_t Hi = 0;
    // Of a class-typed property: whether ShapeOfClass holds the shape of its declared class yet.
    mutable bool ShapeKnown = false;
    mutable KValueShape ShapeOfClass = KValueShape::Object;
};

class KClassReadPlan {
  public:
    explicit KClassReadPlan(const TClass* cls);
    KClassReadPlan(const KClassReadPlan&) = delete;
    KClassReadPlan& operator=(const KClassReadPlan&) = delete;

    // The property whose name equals `name` but for ASCII letter case (as TClass::FindProperty
    // finds it), or nullptr.
    const KReadPlanProperty* Find(std::string_view name) const {
        // Members mostly come in the order the writer writes them, with the names as declared.
        const std::size_t i = FNext;
        if (i < FProps.size() && kjson_text::EqualText(FNames[i], name)) {
            FNext = i + 1 == FProps.size() ? 0 : i + 1;
            return &FProps[i];
        }
        return FindElsewhere(name);
    }
    // The property Find tries first, or nullptr for a class without properties; Passed(p) tells
    // that p's member was read, as Find does when it finds p.
    const KReadPlanProperty* Expected() const { return FProps.empty() ? nullptr : &FProps[FNext]; }
    void Passed(const KReadPlanProperty* p) const {
        const auto i = static_cast<std::size_t>(p - FProps.data());
        FNext = i + 1 == FProps.size() ? 0 : i + 1;
    }

  private:
    const KReadPlanProperty* FindElsewhere(std::string_view name) const;

    std::vector<KReadPlanProperty> FProps;
    std::vector<std::string> FNames;   // the names as declared, in the order of FProps
    std::vector<std::string> FFolded;  // the names in ASCII lower case, in the order of FProps
    // Where the next search starts: members mostly come in the order the writer writes them,
    // which is the order of the properties.
    mutable std::size_t FNext = 0;
};

// The plans of one reader, by class.
class KReadPlans {
  public:
    const KClassReadPlan& Of(const TClass* cls);

  private:
    std::unordered_map<const TClass*, std::unique_ptr<KClassReadPlan>> FPlans;
    // The plans met last, by a few bits of the class's address, before the map is asked.
    struct TRecent {
        const TClass* Class = nullptr;
        const KClassReadPlan* Plan = nullptr;
    };
    TRecent FRecent[8];
};

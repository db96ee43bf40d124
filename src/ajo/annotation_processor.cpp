/*
 * Takes JSON documents apart from their annotations: parse registers a document in FinfoList,
 * walks its tree bottom-up, and for each object with annotations records them, converts values,
 * reorders members and drops the annotations it used. The order of these steps matters, since
 * lookups hold member indices that stay right only until the member list is rebuilt at the end.
 * What cannot be applied is gathered in the info and sent as one report, while a bad position or a
 * failing converter throws and removes the document. The rest applies single annotations, turns
 * arrays into keyed objects and creates the shared processor.
 */
#include "ajo/annotation_processor.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ajo/member_order.h"
#include "core/exception.h"
#include "json/kj_report.h"

K_REFLECT(tAJO) {
    published("AutoDates", &tAJO::FAutoDates);
    published("fmtDates", &tAJO::FfmtDates);
    published("timeAgoDates", &tAJO::FtimeAgoDates);
}

namespace {

using aj_doc::At;
using aj_doc::MembersOf;
using aj_doc::TMembers;

// The properties the processor acts on or reads back; an annotation member of another property
// must name a field of its object.
bool IsKnownProperty(std::string_view property) {
    return property == "dtype" || property == "order" || property == "hl";
}

// "Field "F" ("$K"): message", with " in the object at <pointer>" for an object below the root.
std::string FieldError(std::string_view field, std::string_view key, std::string_view objectPath,
                       std::string_view message) {
    std::string text = "Field \"";
    text += field;
    text += "\" (\"";
    text += key;
    text += '"';
    if (!objectPath.empty()) {
        text += " in the object at ";
        text += objectPath;
    }
    text += "): ";
    text += message;
    return text;
}

// Replaces the member's value with the converter's result. Whatever the converter throws leaves as
// EConvertError naming the field, with the original nested (std::rethrow_if_nested).
void Convert(tAJC& converter, std::string_view converterName, TJVMember& target, std::string_view key,
             std::string_view objectPath) {
    const std::string converterText = "converter \"" + std::string(converterName) + "\"";
    try {
        target.second = converter.Convert(target.second);
    } catch (const std::exception& e) {
        // throw_with_nested picks up the exception being handled, so it has to be called inside
        // the catch block.
        std::throw_with_nested(
            EConvertError(FieldError(target.first, key, objectPath, converterText + ": " + e.what())));
    } catch (...) {
        std::throw_with_nested(EConvertError(FieldError(
            target.first, key, objectPath, converterText + " failed with an exception of unknown type")));
    }
}

// The zero-based position an "order" value gives, at most `others`.
std::size_t OrderPosition(const TJV& value, std::size_t others, std::string_view field, std::string_view key,
                          std::string_view objectPath) {
    // Going through text lets the number 2 and the string "2" mean the same position. The number
    // 2.0 prints as "2.0" and is refused, as are true and null.
    const std::string text = aj_keys::ValueText(value);
    const std::optional<int32_t> position = aj_keys::ParseDecimal(text);
    if (!position)
        throw EConvertError(
            FieldError(field, key, objectPath, "'" + text + "' is not a valid integer value"));
    // With four members, others is 3 and positions 0 to 3 are accepted, 3 being the last place.
    // The sign is tested first so that the cast sees no negative number.
    if (*position < 0 || static_cast<std::size_t>(*position) > others)
        throw EListError(FieldError(field, key, objectPath,
                                    "List index out of bounds (" + std::to_string(*position) + ")"));
    return static_cast<std::size_t>(*position);
}

// The object's members in the given order (all of them when order is empty), without those marked
// in strip.
void Rearrange(TJV& object, const std::vector<std::size_t>& order, const std::vector<bool>& strip) {
    // Each entry of order is the old index of the member that goes next, so {1, 0, 2} puts the
    // second member first. The list is rebuilt because its keys are const and members cannot be
    // assigned over each other. Values are moved, so an index must not occur twice in order.
    TMembers& members = MembersOf(object);
    TMembers rebuilt;
    rebuilt.reserve(members.size());
    const auto keep = [&](std::size_t i) {
        // An empty strip means that nothing is dropped; otherwise it needs one entry for each
        // member.
        if (!strip.empty() && strip[i]) return;
        TJVMember& member = At(members, i);
        aj_doc::AppendMember(rebuilt, member.first, std::move(member.second));
    };
    if (order.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) keep(i);
    } else {
        for (std::size_t i : order) keep(i);
    }
    // From here on, references and views into the old member list are invalid, including views of
    // its keys.
    members = std::move(rebuilt);
}

}  // namespace

tAJO::~tAJO() {
    FinfoList.clear();
}

// ---- documents and their infos --------------------------------------------------------------------

TAJInfo* tAJO::joInfo(std::unique_ptr<TJV> jv) {
    auto info = std::make_unique<TAJInfo>(std::move(jv));
    TAJInfo* raw = info.get();
    // The key is the address of the root that the info holds, which is how the lookup by address
    // and the erase in parse find the entry again.
    FinfoList[raw->jv()] = std::move(info);
    return raw;
}

TAJInfo* tAJO::joInfo(const TJV* jv) const {
    const auto it = FinfoList.find(jv);
    return it == FinfoList.end() ? nullptr : it->second.get();
}

TAJInfo* tAJO::joInfo(const std::string& aJson) {
    try {
        return parse(std::make_unique<TJV>(ParseAnnotatedText(aJson)), false);
    } catch (const std::exception& e) {
        TKjReporter().error("joinfo", Variant(std::string(e.what())), kError);
    } catch (...) {
        TKjReporter().error("joinfo", Variant(std::string("an exception of unknown type")), kError);
    }
    return nullptr;
}

TAJInfo* tAJO::parse(std::unique_ptr<TJV> jv, bool noinfo) {
    // The check comes before the document is registered, so one that is too deep is freed with jv
    // and leaves no entry in FinfoList. Text has met the same limit while being parsed; trees
    // handed in directly meet it here.
    if (jv) CheckNestingDepth(*jv);
    TAJInfo* info = joInfo(std::move(jv));
    try {
        ProcessTree(*info->jv(), !noinfo, *info);
    } catch (...) {
        // The throw can come after some objects have been converted and reordered, so keeping the
        // entry would leave a half-processed document behind.
        FinfoList.erase(info->jv());  // a refused document is released at once
        throw;
    }
    ReportUnusable(*info);
    Fparsed = true;
    return info;
}

void tAJO::ProcessTree(TJV& root, bool recordRoot, TAJInfo& info) {
    // Depth first without recursion: an object is processed once every object and array below it
    // is, array elements and members in order.
    struct TFrame {
        // The pointer holds while the frame exists: a container's own members are rearranged only
        // when its frame is on top and the frames of its children are gone.
        TJV* value;
        std::string path;  // JSON pointer
        std::size_t next;  // the next member or element to visit
    };
    std::vector<TFrame> pending;
    pending.push_back({&root, std::string(), 0});
    while (!pending.empty()) {
        TFrame& top = pending.back();
        TJV& value = *top.value;
        const std::size_t count = value.is_structured() ? value.size() : 0;
        TJV* child = nullptr;
        std::string childPath;
        while (top.next < count && !child) {
            // The position is advanced before the child is pushed, so the frame goes on with the
            // following member when it comes to the top again.
            const std::size_t i = top.next++;
            if (value.is_array()) {
                TJV& element = value.get_ref<TJV::array_t&>()[i];
                if (element.is_structured()) {
                    child = &element;
                    childPath = aj_doc::PointerStep(top.path, std::to_string(i));
                }
            } else {
                TJVMember& member = At(MembersOf(value), i);
                if (member.second.is_structured()) {
                    child = &member.second;
                    childPath = aj_doc::PointerStep(top.path, member.first);
                }
            }
        }
        if (child) {
            // push_back may reallocate pending and leave top dangling, so the loop starts over and
            // fetches it again.
            pending.push_back({child, std::move(childPath), 0});
            continue;
        }
        // Only a root object can go unrecorded. Objects in a root array have the array's frame
        // below them, so the size is at least 2 and they are recorded even when recordRoot is
        // false.
        if (value.is_object()) ProcessObject(value, top.path, pending.size() > 1 || recordRoot, info);
        pending.pop_back();
    }
}

// For {"a":1,"b":2,"$b-order":0} the index finds b at 1, the annotation is marked in strip and
// queued in orders, b is moved to position 0, and the rebuild drops the marked member, leaving
// {"b":2,"a":1}. Conversions come before moves, so an invalid position is noticed only after the
// converters have run.
void tAJO::ProcessObject(TJV& object, const std::string& path, bool record, TAJInfo& info) {
    TMembers& members = MembersOf(object);
    const std::size_t count = members.size();
    bool annotated = false;
    for (const TJVMember& member : members) annotated = annotated || aj_keys::IsAnnotationKey(member.first);
    if (!annotated) return;
    // Built once: the first member by name, and by name without case and quotes (as "dtype" finds
    // its field). Keys stay where they are until the members are rearranged at the end.
    std::unordered_map<std::string_view, std::size_t> byName;
    std::unordered_map<std::string, std::size_t> byLoweredName;
    byName.reserve(count);
    byLoweredName.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // try_emplace keeps the entry already there, so of two members with equal names, or names
        // equal after lower-casing, the first one is found.
        byName.try_emplace(At(members, i).first, i);
        byLoweredName.try_emplace(aj_keys::LowerWithoutQuotes(At(members, i).first), i);
    }
    const auto unusable = [&](const std::string& key, std::string reason) {
        info.AddUnusable({path, key, std::move(reason)});
    };

    // Record and convert. Conversions replace values in place; the member list keeps its shape.
    std::vector<bool> strip(count, false);
    std::vector<std::size_t> orders;  // the "order" annotations, in member order
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = At(members, i).first;
        if (!aj_keys::IsAnnotationKey(key)) continue;
        const std::string property = aj_keys::Property(key);
        const std::string field = aj_keys::Field(key);
        // A field name ends before the first "-" and so contains none, while an annotation key
        // must contain one. The lookup therefore cannot land on another annotation, and
        // conversions leave the annotation values alone.
        const auto target = byLoweredName.find(aj_keys::LowerWithoutQuotes(field));
        const bool hasField = target != byLoweredName.end();
        if (!IsKnownProperty(property) && !hasField) continue;  // a member of the data, such as "$ref-id"
        const TJV& value = At(members, i).second;
        // This comes before strip is set, so a member refused here stays in the document.
        if (!aj_keys::IsScalar(value)) {
            unusable(key, value.is_object() ? "the value is an object" : "the value is an array");
            continue;
        }
        // Set before the converter and the field are looked up: a "dtype" without a converter or
        // an "order" without its field is listed as unusable and still removed.
        strip[i] = true;
        const std::string text = aj_keys::ValueText(value);
        // The field is recorded as the annotation spells it, even when the member found differs in
        // letter case.
        if (record) info.AddPropAt(path, field, property, text);
        if (property == "order") orders.push_back(i);
        if (property != "dtype") continue;
        // Two "dtype" annotations of one field run in member order, the second on the first one's
        // result. An object or array that a converter returns is not searched for annotations,
        // because the walk has already passed the levels below this object.
        tAJC* converter = GetAJC(text);
        if (!converter)
            unusable(key, "no converter is registered under \"" + text + "\"");
        else if (!hasField)
            unusable(key, "the object has no field \"" + field + "\"");
        else
            Convert(*converter, text, At(members, target->second), key, path);
    }

    // Reorder: each "order" annotation once, in member order; annotation members count for the
    // positions (they are stripped afterwards).
    std::unique_ptr<TMemberOrder> order;
    for (std::size_t i : orders) {
        const std::string& key = At(members, i).first;
        const std::string field = aj_keys::Field(key);
        // Unlike "dtype", this match is exact: "$B-order" does not move a member "b" and is listed
        // as unusable.
        const auto moved = byName.find(field);
        if (moved == byName.end()) {
            unusable(key, "the object has no field \"" + field + "\"");
            continue;
        }
        // The annotations still count here: two fields with two annotations give count 4, so
        // positions up to 3 are valid although only two members remain afterwards.
        const std::size_t position = OrderPosition(At(members, i).second, count - 1, field, key, path);
        // Made at the first usable "order". Without one, the empty vector passed below tells
        // Rearrange to keep the present order.
        if (!order) order = std::make_unique<TMemberOrder>(count);
        // The indices in byName still fit after earlier moves, because the moves are collected in
        // order and the members themselves stay in place until Rearrange.
        order->Move(moved->second, position);
    }

    // Strip the annotations used.
    Rearrange(object, order ? order->Order() : std::vector<std::size_t>(), strip);
}

void tAJO::ReportUnusable(const TAJInfo& info) const {
    const std::vector<TAJUnusable>& unusable = info.Unusable();
    if (unusable.empty()) return;
    // Bounds the length of the report: with 45 entries, 20 are written out and the text ends in ";
    // and 25 more". The info keeps the full list.
    constexpr std::size_t kListed = 20;
    std::string text;
    for (std::size_t i = 0; i < unusable.size() && i < kListed; ++i) {
        if (i > 0) text += "; ";
        text += unusable[i].key;
        if (!unusable[i].object.empty()) text += " at " + unusable[i].object;
        text += ": " + unusable[i].reason;
    }
    if (unusable.size() > kListed) text += "; and " + std::to_string(unusable.size() - kListed) + " more";
    TKjReporter().Send("annotations not used", Variant(text), kWarn);
}

// ---- annotation keys ----------------------------------------------------------------------------

tAJC* tAJO::GetAJC(const std::string& s) const {
    return ajcList->Find(s);
}

std::string tAJO::isProp(const std::string& s) {
    return aj_keys::Property(s);
}

std::string tAJO::propField(const std::string& s) {
    return aj_keys::Field(s);
}

// ---- the annotations that change the data -------------------------------------------------------

void tAJO::ProcessAJC(TJV& /*Origjv*/, TJV& ajo, const TJVMember& apair) {
    const std::string name = aj_keys::ValueText(apair.second);
    tAJC* converter = GetAJC(name);
    if (!converter) return;
    const std::string field = aj_keys::LowerWithoutQuotes(propField(apair.first));
    for (TJVMember& member : MembersOf(ajo)) {
        if (aj_keys::LowerWithoutQuotes(member.first) != field) continue;
        Convert(*converter, name, member, apair.first, "");
        return;
    }
}

void tAJO::ProcessOrder(TJV& /*Origjv*/, TJV& ajo, const TJVMember& apair) {
    const std::string field = propField(apair.first);
    TMembers& members = MembersOf(ajo);
    std::size_t at = 0;
    while (at < members.size() && At(members, at).first != field) ++at;
    // An empty object also returns here, so size() - 1 below cannot wrap.
    if (at == members.size()) return;
    const std::size_t position = OrderPosition(apair.second, members.size() - 1, field, apair.first, "");
    TMemberOrder order(members.size());
    order.Move(at, position);
    // Nothing is stripped, so the annotation stays in the object. The member list is replaced, so
    // if apair refers to a member of ajo it must not be used after this call.
    Rearrange(ajo, order.Order(), {});
}

// ---- keyed lists --------------------------------------------------------------------------------

TAJInfo* tAJO::ArraytoList(const std::string& j, const std::string& namefield) {
    TJV list = ParseAnnotatedText(j);
    if (!list.is_array()) throw EAJOError("JSON text is no array");
    TAJInfo* info = joInfo(std::make_unique<TJV>(TJV::object()));
    aj_doc::TKeyedObject keyed(*info->jv());
    for (TJV& element : list) {
        if (!element.is_object()) continue;
        const auto name = element.find(namefield);
        if (name == element.end()) continue;
        // The text is copied out first, since erasing the member invalidates name.
        const std::string key = aj_keys::ValueText(*name);
        element.erase(name);
        // For a repeated key Slot returns the existing value, so the later element takes the place
        // of the first one in the member order.
        keyed.Slot(key) = std::move(element);
        info->hltop(key, 0);
    }
    return info;
}

// ---- the process-wide processor -----------------------------------------------------------------

namespace {

struct TAJOModuleState {
    std::once_flag once;
    std::unique_ptr<tAJO> processor;
};

TAJOModuleState& State() {
    static TAJOModuleState* state = new TAJOModuleState;  // lives until the process ends
    return *state;
}

}  // namespace

void StartAnnotationProcessor() {
    TAJOModuleState& st = State();
    // Simultaneous first callers wait until the one running this is done. If it throws, the flag
    // stays unset and the next call tries again.
    std::call_once(st.once, [&st] {
        // The converter list is requested first, so that it exists before the processor, whose
        // GetAJC looks names up in it.
        GetAJCList();
        st.processor = std::make_unique<tAJO>();
    });
}

tAJO* GetAJ() {
    StartAnnotationProcessor();
    return State().processor.get();
}

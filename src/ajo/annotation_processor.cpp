#include "ajo/annotation_processor.h"

#include <exception>
#include <mutex>
#include <vector>

#include "core/exception.h"

K_REFLECT(tAJO) {
    published("AutoDates", &tAJO::FAutoDates);
    published("fmtDates", &tAJO::FfmtDates);
    published("timeAgoDates", &tAJO::FtimeAgoDates);
}

namespace {

using TMembers = TJV::object_t;

TMembers& MembersOf(TJV& object) {
    return object.get_ref<TMembers&>();
}

// The member at a position (the member list's own operator[] looks keys up).
TJVMember& At(TMembers& members, std::size_t i) {
    return *(members.begin() + static_cast<std::ptrdiff_t>(i));
}

bool IsScalarAnnotation(const TJVMember& member) {
    return aj_keys::IsAnnotationKey(member.first) && aj_keys::IsScalar(member.second);
}

}  // namespace

TJV ParseAnnotatedText(const std::string& text) {
    return TJV::parse(text, [](int depth, TJV::parse_event_t event, TJV&) {
        if ((event == TJV::parse_event_t::object_start || event == TJV::parse_event_t::array_start) &&
            depth >= tAJO::kMaxDepth)
            throw EAJOError("JSON text nested deeper than " + std::to_string(tAJO::kMaxDepth) + " levels");
        return true;
    });
}

tAJO::~tAJO() {
    FinfoList.clear();
}

// ---- documents and their infos --------------------------------------------------------------------

TAJInfo* tAJO::joInfo(std::unique_ptr<TJV> jv) {
    auto info = std::make_unique<TAJInfo>(std::move(jv));
    TAJInfo* raw = info.get();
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
        trak->error("joinfo", Variant(std::string(e.what())), kError);
        return nullptr;
    }
}

TAJInfo* tAJO::parse(std::unique_ptr<TJV> jv, bool noinfo) {
    TAJInfo* info = joInfo(std::move(jv));
    TJV& root = *info->jv();
    if (root.is_array()) {
        for (TJV& element : root)
            if (element.is_object()) ProcessObject(root, element, true, *info);
    } else if (root.is_object()) {
        ProcessObject(root, root, !noinfo, *info);
    }
    Fparsed = true;
    return info;
}

void tAJO::ProcessObject(TJV& root, TJV& object, bool record, TAJInfo& info) {
    // 1. Nested objects first, so that the annotations of a parent are recorded after theirs.
    for (TJVMember& member : MembersOf(object)) {
        TJV& value = member.second;
        if (value.is_object()) {
            ProcessObject(root, value, true, info);
        } else if (value.is_array()) {
            for (TJV& element : value)
                if (element.is_object()) ProcessObject(root, element, true, info);
        }
    }
    // 2. Record, and convert. Conversions replace values in place; the member list keeps its shape.
    TMembers& members = MembersOf(object);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!IsScalarAnnotation(At(members, i))) continue;
        const std::string property = aj_keys::Property(At(members, i).first);
        if (record)
            info.AddProp(aj_keys::Field(At(members, i).first), property,
                         aj_keys::ValueText(At(members, i).second));
        if (property == "dtype") {
            const TJVMember annotation = At(members, i);  // a copy: the conversion rewrites a value
            ProcessAJC(root, object, annotation);
        }
    }
    // 3. Reorder, each "order" annotation once, in the order the members had before this pass.
    std::vector<TJVMember> orders;
    for (const TJVMember& member : MembersOf(object))
        if (IsScalarAnnotation(member) && aj_keys::Property(member.first) == "order")
            orders.push_back(member);
    for (const TJVMember& annotation : orders) ProcessOrder(root, object, annotation);
    // 4. Strip.
    TJV stripped = TJV::object();
    for (TJVMember& member : MembersOf(object))
        if (!aj_keys::IsAnnotationKey(member.first)) stripped.emplace(member.first, std::move(member.second));
    object = std::move(stripped);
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
    tAJC* converter = GetAJC(aj_keys::ValueText(apair.second));
    if (!converter) return;
    const std::string field = aj_keys::LowerWithoutQuotes(propField(apair.first));
    for (TJVMember& member : MembersOf(ajo)) {
        if (aj_keys::LowerWithoutQuotes(member.first) != field) continue;
        member.second = converter->Convert(member.second);
        return;
    }
}

void tAJO::ProcessOrder(TJV& /*Origjv*/, TJV& ajo, const TJVMember& apair) {
    const std::string field = propField(apair.first);
    TMembers& members = MembersOf(ajo);
    std::size_t at = 0;
    while (at < members.size() && At(members, at).first != field) ++at;
    if (at == members.size()) return;
    const std::string text = aj_keys::ValueText(apair.second);
    const std::optional<int32_t> position = aj_keys::ParseDecimal(text);
    if (!position) throw EConvertError("'" + text + "' is not a valid integer value");
    const std::size_t others = members.size() - 1;
    if (*position < 0 || static_cast<std::size_t>(*position) > others)
        throw EListError("List index out of bounds (" + std::to_string(*position) + ")");
    const auto target = static_cast<std::size_t>(*position);
    TJV moved = std::move(At(members, at).second);
    TJV reordered = TJV::object();
    std::size_t placed = 0;  // members of the new list so far
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (placed == target) {
            reordered.emplace(field, std::move(moved));
            ++placed;
        }
        if (i == at) continue;
        reordered.emplace(At(members, i).first, std::move(At(members, i).second));
        ++placed;
    }
    if (placed == target) reordered.emplace(field, std::move(moved));
    ajo = std::move(reordered);
}

// ---- keyed lists --------------------------------------------------------------------------------

TAJInfo* tAJO::ArraytoList(const std::string& j, const std::string& namefield) {
    TJV list = ParseAnnotatedText(j);
    if (!list.is_array()) throw EAJOError("JSON text is no array");
    TAJInfo* info = joInfo(std::make_unique<TJV>(TJV::object()));
    TJV& keyed = *info->jv();
    for (TJV& element : list) {
        if (!element.is_object()) continue;
        const auto name = element.find(namefield);
        if (name == element.end()) continue;
        const std::string key = aj_keys::ValueText(*name);
        element.erase(name);
        keyed[key] = std::move(element);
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
    std::call_once(st.once, [&st] {
        GetAJCList();
        st.processor = std::make_unique<tAJO>();
    });
}

tAJO* GetAJ() {
    StartAnnotationProcessor();
    return State().processor.get();
}

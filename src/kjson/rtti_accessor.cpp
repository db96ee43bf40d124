/*
 * Lists the property names of an object's class, flat or nested, and reads one property as text.
 * The nested listing starts at the object's class and recurses through the types of class
 * properties, not through instances, so nested names appear even where the object holds nothing.
 * One path vector and one output list are shared by the whole recursion.
 */
#include "kjson/rtti_accessor.h"

#include <algorithm>
#include <cctype>

#include "json/kj_report.h"

K_REFLECT(TaRTTI) {
    unit("libRTTI");
}

TaRTTI& aRTTI() {
    static TaRTTI instance;
    return instance;
}

namespace {
bool IsCallable(const TPropInfo* p) {
    return p->Kind() == tkMethod || p->Kind() == tkProcedure;
}
}  // namespace

std::unique_ptr<TStringList> TaRTTI::GetProps(const TObject* CheckObject) const {
    if (!CheckObject || CheckObject == this) return nullptr;
    auto out = std::make_unique<TStringList>();
    for (const TPropInfo* p : CheckObject->ClassType()->AllProperties(mvPublic)) out->Add(p->Name);
    return out;
}

std::unique_ptr<TStringList> TaRTTI::GetPropsR(const TObject* CheckObject) const {
    auto out = std::make_unique<TStringList>();
    if (!CheckObject || CheckObject == this) return out;
    // Seeded with the object's own class: a class TNode whose property Next is again a TNode gives
    // "Next" but never "Next.Next".
    std::vector<const TClass*> path{CheckObject->ClassType()};
    for (const TPropInfo* p : CheckObject->ClassType()->Properties()) {
        if (!p->HasGetter()) continue;
        if (!IsCallable(p)) out->Add(p->Name);
        if (p->Kind() == tkClass) WalkType(p->PropType->ClassType(), p->Name, path, *out);
    }
    return out;
}

void TaRTTI::WalkType(const TClass* type, const std::string& prefix, std::vector<const TClass*>& path,
                      TStringList& out) const {
    if (!type || std::find(path.begin(), path.end(), type) != path.end()) return;
    TKjReporter(this).Send("DoType " + prefix, Variant(type->QualifiedClassName()), kNormal);
    path.push_back(type);
    for (const auto& m : type->DeclaredMembers()) {
        const TPropInfo* p = m.get();
        if (p->IsField || p->Visibility != mvPublished || !p->HasGetter()) continue;
        const std::string name = prefix + "." + p->Name;
        if (!IsCallable(p)) out.Add(name);
        if (p->Kind() == tkClass) WalkType(p->PropType->ClassType(), name, path, out);
    }
    // Lets the same type be expanded again under a sibling property; the path blocks only types
    // that enclose the current one.
    path.pop_back();
}

std::string TaRTTI::GetPropVal(const TObject* aobject, const std::string& aPropname) const {
    if (!aobject || aobject == this) return "";
    for (const TPropInfo* p : aobject->ClassType()->AllProperties(mvPublic)) {
        // The length test must come first: std::equal reads as many characters of aPropname as
        // p->Name has.
        if (p->Name.size() != aPropname.size() ||
            !std::equal(p->Name.begin(), p->Name.end(), aPropname.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        try {
            return p->GetText(aobject);
        } catch (const Exception&) {
            // A getter that throws looks the same to the caller as an unknown property.
            return "";
        }
    }
    return "";
}

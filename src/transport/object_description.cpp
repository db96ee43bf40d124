/*
 * Walks an object's fields and properties through reflection and builds compact JSON from them.
 * DescribeObject starts a fresh TDescriber at level 1; Describe and WriteMember then call each
 * other for referenced objects until the nesting limit. The set of visited objects lives as long
 * as the describer and is shared by all levels.
 */
#include "transport/object_description.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace {

using TJson = nlohmann::ordered_json;

std::string VisitedText(const TObject* obj) {
    char address[32];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj)));
    return "(" + obj->ClassName() + " @ " + address + ")";
}

class TDescriber {
  public:
    TDescriber(TMemberVisibility minVisibility, int maxNesting) : FMin(minVisibility), FMax(maxNesting) {}

    // The description of `obj` at `level`; null when there is nothing to write.
    TJson Describe(const TObject* obj, int level) {
        if (obj == nullptr || level > FMax) return TJson();
        if (FVisited.count(obj)) return TJson(VisitedText(obj));
        TJson out = TJson::object();
        out["@Class"] = obj->ClassName();
        // Entered before the members are read, so a reference back to this object ends in its
        // short text instead of endless recursion. Entries are not removed, so an object shared by
        // two members is written in full just once.
        FVisited.insert(obj);
        const TClass* cls = obj->ClassType();
        std::vector<const TPropInfo*> members = cls->Fields(FMin);
        for (const TPropInfo* p : cls->AllProperties(mvPublished))
            if (p->HasGetter()) members.push_back(p);
        for (const TPropInfo* p : members) {
            // Fields come first and win over a property of the same name. A field that could not
            // be read has left no entry, so the property may still supply the value.
            if (out.contains(p->Name)) continue;  // each name once
            try {
                WriteMember(out, *p, obj, level);
            } catch (const std::exception&) {
                // a member that cannot be read is left out
            }
        }
        return out;
    }

  private:
    void WriteMember(TJson& out, const TPropInfo& p, const TObject* obj, int level) {
        switch (p.Kind()) {
            case tkClass: {
                TObject* value = p.GetObj(obj);
                if (value == nullptr) {
                    out[p.Name] = "(empty)";
                } else if (level < FMax) {
                    TJson nested = Describe(value, level + 1);
                    if (!nested.is_null()) out[p.Name] = std::move(nested);
                }
                return;
            }
            case tkSet: {
                std::string text;
                // A set that cannot be read keeps its name with a placeholder, unlike other
                // members, which are dropped.
                try {
                    text = p.PropType->CompType ? p.GetText(obj) : "[???]";
                } catch (const std::exception&) {
                    text = "[???]";
                }
                out[p.Name] = text;
                return;
            }
            default:
                out[p.Name] = p.GetText(obj);
        }
    }

    TMemberVisibility FMin;
    int FMax;
    std::unordered_set<const TObject*> FVisited;
};

}  // namespace

std::string DescribeObject(const TObject* AObject, TMemberVisibility AMinFieldVisibility, int AMaxNesting) {
    TDescriber describer(AMinFieldVisibility, AMaxNesting);
    TJson json = describer.Describe(AObject, 1);
    if (json.is_null()) return "";
    // Invalid UTF-8 in a value is replaced, where the default handler would throw and lose the
    // whole description.
    return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

/*
 * Parses JSON text into an ordered document with a nesting limit and supplies the member access
 * the processor builds on. The parser's events drive a builder that keeps a stack of open
 * containers and puts each value at the root, at the end of an array or into the member keyed
 * last. Repeated keys are resolved by a keyed view that switches from scanning to a hash index as
 * an object grows. Trees that were not built from text get the same limit through a separate depth
 * count.
 */
#include "ajo/json_document.h"

#include <memory>
#include <utility>
#include <vector>

namespace aj_doc {

namespace {

// Objects smaller than this are searched member by member; larger ones get a hash index.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

TMembers& MembersOf(TJV& object) {
    // This is the stored list itself, so changes to it change the document. get_ref throws a
    // type_error when the value is not an object.
    return object.get_ref<TMembers&>();
}

TMember& At(TMembers& members, std::size_t i) {
    // Goes through begin() because the member list's own operator[] looks up by key. The index is
    // not checked.
    return *(members.begin() + static_cast<std::ptrdiff_t>(i));
}

// The key is not searched for, so the caller must know that it is absent, or the object ends up
// with it twice.
void AppendMember(TMembers& members, const std::string& key, TJV&& value) {
    // The container's own emplace_back: the member list's emplace searches for the key first.
    static_cast<TMembers::Container&>(members).emplace_back(key, std::move(value));
}

std::string PointerStep(std::string_view parent, std::string_view step) {
    std::string path;
    path.reserve(parent.size() + step.size() + 1);
    path += parent;
    path += '/';
    // Each character is escaped once, in a single pass: the step "a/b" under "/x" gives "/x/a~1b",
    // and the "~" written here is not escaped again.
    for (char c : step) {
        if (c == '~')
            path += "~0";
        else if (c == '/')
            path += "~1";
        else
            path += c;
    }
    return path;
}

TKeyedObject::TKeyedObject(TJV& object) : FMembers(MembersOf(object)) {}

TJV& TKeyedObject::Slot(const std::string& key) {
    // Happens once, on the first call that finds 16 members. Later calls keep the index up to date
    // themselves, so members must not be added or removed by other means while this view is in
    // use.
    if (FIndex.empty() && FMembers.size() >= kIndexFrom) {
        FIndex.reserve(FMembers.size() * 2);
        for (std::size_t i = 0; i < FMembers.size(); ++i) FIndex.try_emplace(At(FMembers, i).first, i);
    }
    if (FIndex.empty()) {
        for (TMember& member : FMembers)
            if (member.first == key) return member.second;
    } else {
        // The size before appending is the index the new member will get. Positions are stored
        // because growth of the list moves its members to other addresses.
        const auto [it, added] = FIndex.try_emplace(key, FMembers.size());
        if (!added) return At(FMembers, it->second).second;
    }
    AppendMember(FMembers, key, TJV());
    // The reference holds until the next new key is appended, which may reallocate the list.
    return FMembers.back().second;
}

}  // namespace aj_doc

namespace {

// Builds the document from the parser's events (nlohmann's SAX interface), with the nesting limit
// and keyed objects.
class TDocumentBuilder {
  public:
    using number_integer_t = TJV::number_integer_t;
    using number_unsigned_t = TJV::number_unsigned_t;
    using number_float_t = TJV::number_float_t;
    using string_t = TJV::string_t;
    using binary_t = TJV::binary_t;

    explicit TDocumentBuilder(TJV& root) : FRoot(root) {}

    bool null() { return Value(TJV()); }
    bool boolean(bool v) { return Value(TJV(v)); }
    bool number_integer(number_integer_t v) { return Value(TJV(v)); }
    bool number_unsigned(number_unsigned_t v) { return Value(TJV(v)); }
    bool number_float(number_float_t v, const string_t&) { return Value(TJV(v)); }
    bool string(string_t& v) { return Value(TJV(std::move(v))); }
    bool binary(binary_t& v) { return Value(TJV::binary(std::move(v))); }

    bool start_object(std::size_t) { return Open(TJV::object()); }
    bool key(string_t& k) {
        // For a repeated key this is the existing member, so the last value wins but keeps the
        // first one's position.
        FSlot = &FOpen.back().keyed->Slot(k);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(TJV::array()); }
    bool end_array() { return Close(); }

    // The parser's own exception (parse_error, out_of_range), as its document builder throws it.
    template <class E>
    bool parse_error(std::size_t, const std::string&, const E& error) {
        // Throwing through the template type keeps the concrete exception class, so callers can
        // still catch parse_error or out_of_range separately.
        throw error;
    }

  private:
    struct TOpen {
        TJV* value;
        std::unique_ptr<aj_doc::TKeyedObject> keyed;  // for an object
    };

    // Where the next value goes: the root, the end of the open array, or the member just keyed.
    TJV& Place(TJV&& v) {
        if (FOpen.empty()) return FRoot = std::move(v);
        TJV& container = *FOpen.back().value;
        if (container.is_array()) {
            container.get_ref<TJV::array_t&>().push_back(std::move(v));
            return container.get_ref<TJV::array_t&>().back();
        }
        // A nested object's keys overwrite FSlot. That does no harm, because the outer object gets
        // another key event, which sets FSlot anew, before its next value.
        return *FSlot = std::move(v);
    }
    bool Value(TJV&& v) {
        Place(std::move(v));
        return true;
    }
    bool Open(TJV&& container) {
        // Tested before the container is placed: with kMaxJsonDepth containers open, one more is
        // refused, even an empty one.
        if (FOpen.size() >= static_cast<std::size_t>(kMaxJsonDepth))
            throw EAJOError("JSON text nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        // The address stays valid while the container is open, since its parent receives no
        // further value until it is closed.
        TJV& placed = Place(std::move(container));
        FOpen.push_back(
            {&placed, placed.is_object() ? std::make_unique<aj_doc::TKeyedObject>(placed) : nullptr});
        return true;
    }
    bool Close() {
        FOpen.pop_back();
        return true;
    }

    TJV& FRoot;
    std::vector<TOpen> FOpen;  // the objects and arrays not closed yet, outermost first
    TJV* FSlot = nullptr;      // the member value the last key made
};

}  // namespace

TJV ParseAnnotatedText(const std::string& text) {
    TJV doc;
    TDocumentBuilder builder(doc);
    // The handlers return true and errors leave as exceptions, so the result of sax_parse carries
    // nothing more. Text after the first JSON value is an error too.
    TJV::sax_parse(text, &builder);
    return doc;
}

// Counts containers only: 2 gives 0, [] gives 1 and {"a":[1]} gives 2, the same count the builder
// limits. The explicit list replaces recursion, so a very deep tree cannot exhaust the call stack.
std::size_t NestingDepth(const TJV& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const TJV*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        // Copied, not referenced, because pop_back destroys the entry.
        const auto [v, above] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        const std::size_t level = above + 1;
        if (level > deepest) deepest = level;
        if (v->is_array()) {
            for (const TJV& element : *v)
                if (element.is_structured()) pending.emplace_back(&element, level);
        } else {
            for (const auto& member : v->get_ref<const TJV::object_t&>())
                if (member.second.is_structured()) pending.emplace_back(&member.second, level);
        }
    }
    return deepest;
}

void CheckNestingDepth(const TJV& value) {
    if (NestingDepth(value) > static_cast<std::size_t>(kMaxJsonDepth))
        throw EAJOError("JSON value nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

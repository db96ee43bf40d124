/*
 * Stores annotation texts under keys built from field and property, merges them back into the JSON
 * objects they belong to, and renders the document as text. Each recorded annotation goes into two
 * stores: one for the whole document, which the lookups by field read, and one per object path,
 * which the write-back reads. Root annotations and those added by hand share the empty path.
 * Rendering reads the document alone, so annotations show up in the text after prepare has merged
 * them.
 */
#include "ajo/annotation_info.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "ajo/json_document.h"
#include "ajo/json_unescape.h"
#include "json/kj_report.h"

K_REFLECT(TAJStringOptions) {
    published("RemoveEsc", &TAJStringOptions::fRemoveEsc);
    published("RemoveCommas", &TAJStringOptions::FRemoveCommas);
    published("RemoveQuotes", &TAJStringOptions::fRemoveQuotes);
    published("indent", &TAJStringOptions::Findent);
}

K_REFLECT(TAJInfo) {
    published("prepared", &TAJInfo::prepared, nullptr);
    published("StringOptions", &TAJInfo::StringOptions, nullptr);
}

// ---- TAJProps -----------------------------------------------------------------------------------

void TAJProps::Set(const std::string& key, const std::string& value) {
    // try_emplace stores the next free position only when the key is new. Entries are not removed
    // or reordered, so stored positions stay right: keys A and B get 0 and 1, and setting A again
    // changes entry 0.
    const auto [it, added] = FIndex.try_emplace(key, FEntries.size());
    if (added)
        FEntries.emplace_back(key, value);
    else
        FEntries[it->second].second = value;
}

std::optional<std::string> TAJProps::Get(const std::string& key) const {
    const auto it = FIndex.find(key);
    if (it == FIndex.end()) return std::nullopt;
    return FEntries[it->second].second;
}

// ---- TAJInfo ------------------------------------------------------------------------------------

TAJInfo::TAJInfo(std::unique_ptr<TJV> ajv)
    : Fjv(ajv ? std::move(ajv) : std::make_unique<TJV>()),
      FStringOptions(std::make_unique<TAJStringOptions>()) {}

TAJInfo::~TAJInfo() {
    Fjv.reset();
    TKjReporter().Send(Variant("AJINFO DESTROY!"), kNormal);
}

// The pointer leads into the map's own node, which stays in place when other paths are added.
const TAJProps* TAJInfo::PropsOf(const std::string& objectPath) const {
    const auto it = FPlaced.find(objectPath);
    return it == FPlaced.end() ? nullptr : &it->second;
}

void TAJInfo::AddProp(const std::string& afield, const std::string& aprop, const std::string& avalue) {
    AddPropAt("", afield, aprop, avalue);
}

// With "hl" of "price" set to 2 at "/a" and then to 3 at "/b", FProps ends with 3 while each path
// keeps its own value.
void TAJInfo::AddPropAt(const std::string& objectPath, const std::string& afield, const std::string& aprop,
                        const std::string& avalue) {
    const std::string key = aj_keys::Key(afield, aprop);
    FProps.Set(key, avalue);
    FPlaced[objectPath].Set(key, avalue);
}

std::string TAJInfo::Prop(const std::string& afield, const std::string& aprop) const {
    return FProps.Get(aj_keys::Key(afield, aprop)).value_or(std::string());
}

void TAJInfo::dtype(const std::string& afield, const std::string& avalue) {
    AddProp(afield, "dtype", avalue);
}

void TAJInfo::Order(const std::string& afield, int32_t avalue) {
    AddProp(afield, "order", std::to_string(avalue));
}

void TAJInfo::hl(const std::string& afield, int32_t alevel) {
    AddProp(afield, "hl", std::to_string(alevel));
}

void TAJInfo::hltop(const std::string& afield, int32_t apos) {
    hl1(afield);
    Order(afield, apos);
}

// An annotation with an empty text counts as absent here, since Prop returns an empty string for
// both.
bool TAJInfo::isHL(const std::string& afield) const {
    return !Prop(afield, "hl").empty();
}

int32_t TAJInfo::getHL(const std::string& afield) const {
    if (afield.empty()) return -1;
    return aj_keys::ParseDecimal(Prop(afield, "hl")).value_or(-1);
}

void TAJInfo::prepare() {
    const TAJProps* added = PropsOf("");
    if (Fjv->is_object() && added) WriteBack(*Fjv, *added);
    // The objects below the root down to the deepest one that carried annotations, each with its
    // JSON pointer; written back before their own members are visited, so that what is visited is
    // what stays. The elements of a root array get the annotations added to the document as well.
    std::size_t deepest = Fjv->is_array() && added ? 1 : 0;
    // Each step of a JSON pointer starts with a slash, so "/items/0" counts as depth 2. Nothing
    // below the deepest count is visited.
    for (const auto& placed : FPlaced)
        deepest = std::max(
            deepest, static_cast<std::size_t>(std::count(placed.first.begin(), placed.first.end(), '/')));
    struct TPending {
        TJV* value;
        std::string path;
        std::size_t depth;
    };
    // An explicit stack instead of recursion, so a deeply nested document cannot exhaust the call
    // stack.
    std::vector<TPending> pending;
    const auto visitChildren = [&pending, deepest](TJV& value, const std::string& path, std::size_t depth) {
        if (depth >= deepest) return;
        if (value.is_array()) {
            // Pushed last to first, so that elements are popped in document order.
            for (std::size_t i = value.size(); i-- > 0;)
                if (value[i].is_structured())
                    pending.push_back({&value[i], aj_doc::PointerStep(path, std::to_string(i)), depth + 1});
        } else if (value.is_object()) {
            aj_doc::TMembers& members = aj_doc::MembersOf(value);
            for (std::size_t i = members.size(); i-- > 0;) {
                aj_doc::TMember& member = aj_doc::At(members, i);
                if (member.second.is_structured())
                    pending.push_back({&member.second, aj_doc::PointerStep(path, member.first), depth + 1});
            }
        }
    };
    // The root's children are collected after its write-back, because that rebuilds the member
    // list and would leave earlier pointers dangling.
    visitChildren(*Fjv, "", 0);
    while (!pending.empty()) {
        TPending next = std::move(pending.back());
        pending.pop_back();
        if (next.value->is_object()) {
            if (const TAJProps* own = PropsOf(next.path)) WriteBack(*next.value, *own);
            // Runs after the element's own annotations, so an added one wins when both have the
            // same key.
            if (added && Fjv->is_array() && next.depth == 1) WriteBack(*next.value, *added);
        }
        visitChildren(*next.value, next.path, next.depth);
    }
    fprepared = true;
}

// A replaced member moves to the end: {"$a-hl": "1", "a": 5} with "$a-hl" set to "2" becomes {"a":
// 5, "$a-hl": "2"}. Values are written as JSON strings, numbers included.
void TAJInfo::WriteBack(TJV& object, const TAJProps& props) const {
    try {
        // One pass: the members the annotations replace go, then the annotations are appended.
        std::unordered_set<std::string_view> keys;
        keys.reserve(props.Count());
        for (const auto& entry : props.Entries()) keys.insert(entry.first);
        aj_doc::TMembers& members = aj_doc::MembersOf(object);
        aj_doc::TMembers rebuilt;
        rebuilt.reserve(members.size() + props.Count());
        for (aj_doc::TMember& member : members)
            if (!keys.contains(member.first))
                aj_doc::AppendMember(rebuilt, member.first, std::move(member.second));
        for (const auto& [key, value] : props.Entries()) aj_doc::AppendMember(rebuilt, key, TJV(value));
        members = std::move(rebuilt);
    } catch (const std::exception& e) {
        TKjReporter().error("DoObject", Variant(std::string(e.what())), kError);
    }
}

std::string TAJInfo::jvString() const {
    std::string text;
    try {
        CheckNestingDepth(*Fjv);  // the printer recurses
        const std::string printed = Fjv->dump(FStringOptions->Findent, ' ', true);
        // The printer breaks lines with LF alone and escapes every line break inside strings, so
        // each LF here is one of its own breaks.
        text.reserve(printed.size() + printed.size() / 8);
        // Must come before the unescaping, which can put line breaks from inside strings into the
        // text; those would otherwise get a CR here too.
        for (char c : printed) {
            if (c == '\n') text += '\r';
            text += c;
        }
        if (FStringOptions->fRemoveEsc) text = UnescapePrinted(text, "\r\n");
        return text;
    } catch (const std::exception& e) {
        TKjReporter().error("JVString", Variant(std::string(e.what())), kError);
        // The text is still empty if the depth check or the printer threw.
        TKjReporter().Send("String", Variant(text), kNormal);
        return {};
    }
}

std::string TAJInfo::JSONUnescape(const std::string& Source, const std::string& CRLF) {
    // The leading :: selects the free function; without it the call would find this member and
    // recurse without end.
    return ::JSONUnescape(Source, CRLF);
}

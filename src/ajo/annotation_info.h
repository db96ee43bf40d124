// The annotations of one JSON document, kept beside the document itself.
//
// The processor (tAJO, annotation_processor.h) records every annotation it strips out of a document
// in the document's TAJInfo, keyed "$" + field + "-" + property, both for the whole document (the
// one processed last wins) and for the object that carried it. The info owns the document. The
// annotations can be read and added, written back into the objects they came from, and the
// document rendered as readable text:
//
//     TAJInfo* info = aJ->joInfo(R"({"price": 5, "$price-hl": 2})");   // {"price": 5}
//     info->getHL("price");             // 2
//     info->hltop("name", 0);           // "$name-hl" = "1", "$name-order" = "0"
//     info->prepare();                  // the annotations are members of the document again
//     std::string text = info->jvString();
//
// Errors while writing back or rendering are reported through `trak` and do not leave these
// functions; JSONUnescape throws (see json_unescape.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ajo/annotation_keys.h"
#include "core/classes.h"

// How a document is rendered. Only RemoveEsc and indent take effect.
class TAJStringOptions : public TPersistent {
    K_CLASS(TAJStringOptions, TPersistent)
  public:
    bool FEscChars = false;
    bool fRemoveEsc = true;      // resolve escape sequences in the rendered text
    bool FRemoveCommas = false;  // held only
    bool fRemoveQuotes = false;  // held only
    int32_t Findent = 2;         // spaces per level; a negative width renders one line
};

// Annotation texts by key, kept in the order their keys were first recorded. Setting a key that is
// there already replaces its text in place.
class TAJProps {
  public:
    using TEntry = std::pair<std::string, std::string>;

    void Set(const std::string& key, const std::string& value);
    // The text under the key, or nothing.
    std::optional<std::string> Get(const std::string& key) const;
    std::size_t Count() const { return FEntries.size(); }
    // The entries in recording order.
    const std::vector<TEntry>& Entries() const { return FEntries; }

  private:
    std::vector<TEntry> FEntries;
    std::unordered_map<std::string, std::size_t> FIndex;  // key -> position in FEntries
};

// An annotation member the processor found and could not use.
struct TAJUnusable {
    std::string object;  // JSON pointer of the object that carries it ("" for the root)
    std::string key;
    std::string reason;
};

class TAJInfo : public TObject {
    K_CLASS(TAJInfo, TObject)
  public:
    // Takes the document root; a null root stands for a JSON null.
    explicit TAJInfo(std::unique_ptr<TJV> ajv = nullptr);
    // Releases the document and reports "AJINFO DESTROY!" through trak.
    ~TAJInfo() override;
    TAJInfo(const TAJInfo&) = delete;
    TAJInfo& operator=(const TAJInfo&) = delete;

    // The document root; never null, owned by this info.
    TJV* jv() const { return Fjv.get(); }
    const TAJProps& Props() const { return FProps; }
    bool prepared() const { return fprepared; }
    TAJStringOptions* StringOptions() const { return FStringOptions.get(); }

    // The annotations the object at that JSON pointer carried ("" for the root object's and the
    // ones added through AddProp), or nullptr.
    const TAJProps* PropsOf(const std::string& objectPath) const;
    // The annotation members the processor kept or ignored because they could not be used.
    const std::vector<TAJUnusable>& Unusable() const { return FUnusable; }

    // Props["$" + afield + "-" + aprop] := avalue, added or replaced; written back into the root
    // object, or into each object element of a root array.
    void AddProp(const std::string& afield, const std::string& aprop, const std::string& avalue);
    // Records an annotation carried by the object at the JSON pointer objectPath: in Props and
    // for that object.
    void AddPropAt(const std::string& objectPath, const std::string& afield, const std::string& aprop,
                   const std::string& avalue);
    void AddUnusable(TAJUnusable unusable) { FUnusable.push_back(std::move(unusable)); }
    // The text under that key, or empty.
    std::string Prop(const std::string& afield, const std::string& aprop) const;
    // The converter to apply to the field ("dtype").
    void dtype(const std::string& afield, const std::string& avalue);
    // The field's zero-based position ("order").
    void Order(const std::string& afield, int32_t avalue);
    // The field's highlight level ("hl"); hl1 to hl3 pass the levels 1 to 3.
    void hl(const std::string& afield, int32_t alevel);
    void hl1(const std::string& afield) { hl(afield, 1); }
    void hl2(const std::string& afield) { hl(afield, 2); }
    void hl3(const std::string& afield) { hl(afield, 3); }
    // Highlight level 1 and the position apos.
    void hltop(const std::string& afield, int32_t apos);
    // True when the field has an "hl" annotation.
    bool isHL(const std::string& afield) const;
    // The field's highlight level; -1 for an empty field name, a missing "hl" annotation or one
    // that is not a decimal integer.
    int32_t getHL(const std::string& afield) const;

    // Writes the annotations back into the objects that carried them (PropsOf), and those added
    // through AddProp into the root object or each object element of a root array: each replaces
    // a member with its key or is appended as a string member, in recording order. Objects that
    // are no longer where they were are skipped. An error is reported as "DoObject" through trak
    // and ends that object's write-back. Sets prepared. Any depth; time linear in the document.
    void prepare();
    // The document as indented text (StringOptions()->Findent spaces per level, non-ASCII
    // characters escaped by the printer, CR LF line breaks), with the printer's escape sequences
    // resolved when RemoveEsc is on (UnescapePrinted: control characters and carriage returns in
    // strings stay). On an error (a string that is not UTF-8, a document nested deeper than
    // kMaxJsonDepth) it reports "JVString" with the error and "String" with the text made so far
    // through trak and returns an empty text.
    std::string jvString() const;
    // See json_unescape.h; throws as described there.
    static std::string JSONUnescape(const std::string& Source, const std::string& CRLF);

  private:
    void WriteBack(TJV& object, const TAJProps& props) const;

    std::unique_ptr<TJV> Fjv;
    TAJProps FProps;
    std::unordered_map<std::string, TAJProps> FPlaced;  // by the JSON pointer of the carrying object
    std::vector<TAJUnusable> FUnusable;
    bool fprepared = false;
    std::unique_ptr<TAJStringOptions> FStringOptions;
};

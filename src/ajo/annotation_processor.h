// The annotated JSON processor: strips annotation members out of JSON documents, records them per
// document and applies the ones that change the data.
//
// An annotation member sits beside the field it describes, keyed "$" + field + "-" + property:
//
//     TAJInfo* info = aJ->joInfo(R"({"a": 1, "b": 2, "$b-order": 0, "$b-hl": 2, "$a-dtype": "x"})");
//     info->jv()->dump();              // {"b":2,"a":1}: b moved to position 0, annotations gone
//     info->Prop("b", "hl");           // "2"
//
// "order" moves the field to a zero-based position, "dtype" replaces the field's value with the
// result of the converter registered under that name (value_converter.h), "hl" is a highlight
// level; every annotation is recorded in the TAJInfo of the document's root, whatever its property,
// with the object that carried it. Objects nested in objects and in arrays (of arrays, at any depth)
// are processed too (see parse). A member keyed "$" + name + "-" + property is an annotation when
// the property is one of those three or its object has a member of that name (letter case and
// double quotes ignored); otherwise it is data and stays ("$ref-id").
//
// The processor owns every document it has an info for; infos are kept until the processor goes.
// A document the processor refuses is released at once. Processing takes O(n log n) time for an
// object of n members.
//
// The process-wide processor `aJ` is made at start-up and kept until the process ends. One thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "ajo/annotation_info.h"
#include "ajo/annotation_keys.h"
#include "ajo/json_document.h"
#include "ajo/value_converter.h"
#include "core/classes.h"
#include "core/module_ref.h"

enum tAJODateFormat { dfShort, dfLong };
K_ENUM(tAJODateFormat, dfShort, dfLong)

// A member of a JSON object: key and value.
using TJVMember = std::pair<const std::string, TJV>;

class tAJO : public TObject {
    K_CLASS(tAJO, TObject)
  public:
    // Documents nested deeper than this are refused by parse, joInfo and ArraytoList.
    static constexpr int kMaxDepth = kMaxJsonDepth;

    tAJO() = default;
    // Releases every info and its document.
    ~tAJO() override;
    tAJO(const tAJO&) = delete;
    tAJO& operator=(const tAJO&) = delete;

    // Takes the document, gives it an info and processes its annotations. A root array has the
    // objects among its elements processed (in arrays of arrays too); a root object is processed,
    // its own annotations recorded unless noinfo is set; any other root is left as it is.
    // Processing an object: (1) the objects below it, in its member values and in arrays at any
    // depth, are processed, recording on; (2) each annotation member with a scalar value is recorded
    // (when recording is on) with the object's JSON pointer and, for a "dtype", applied; (3) each
    // "order" annotation is applied in member order, annotation members counting for the
    // positions; (4) the annotation members used are removed. An annotation member with an object
    // or array value stays in the document; it, a "dtype" naming no registered converter and a
    // "dtype" or "order" of a field the object lacks are listed in the info's Unusable and reported
    // as "annotations not used" through trak. No recursion.
    // Throws EAJOError for a document nested deeper than kMaxDepth, EConvertError / EListError for a
    // bad "order" value or position, and EConvertError for anything a converter throws (that
    // exception nested); each message names the field, its annotation and, below the root, the
    // object ("Field "B" ("$B-order" in the object at /list/0): List index out of bounds (7)").
    // On an error the document and its info are released.
    TAJInfo* parse(std::unique_ptr<TJV> jv, bool noinfo = false);

    // A new info owning the document, kept by this processor.
    TAJInfo* joInfo(std::unique_ptr<TJV> jv);
    // The info of the document root at that address, or nullptr.
    TAJInfo* joInfo(const TJV* jv) const;
    // Parses the text (at most kMaxDepth levels deep) and its annotations and returns the new
    // info; on any error, whatever was thrown, reports "joinfo" with the error text through trak
    // and returns nullptr, keeping nothing.
    TAJInfo* joInfo(const std::string& aJson);

    // The converter registered under s, or nullptr.
    tAJC* GetAJC(const std::string& s) const;
    // The property name of key s, or empty when s is no annotation key.
    static std::string isProp(const std::string& s);
    // The field name of key s: the text between its leading "$" and its first "-", without double
    // quotes; empty when s is no annotation key.
    static std::string propField(const std::string& s);

    // Applies the "dtype" annotation apair in object ajo: when a converter is registered under its
    // value text, the first member whose key matches the field name (letter case and double quotes
    // ignored) gets the converter's value. Throws EConvertError naming the field for anything the
    // converter throws.
    void ProcessAJC(TJV& Origjv, TJV& ajo, const TJVMember& apair);
    // Applies the "order" annotation apair in object ajo: the member named exactly as the field
    // moves to the zero-based position given by the value text, counted among the other members.
    // Nothing happens when there is no such member. Throws EConvertError when the value text is no
    // decimal integer, EListError when the position is negative or past the end, naming the field.
    void ProcessOrder(TJV& Origjv, TJV& ajo, const TJVMember& apair);

    // Turns the JSON array text j into an object keyed by each element's namefield member: the
    // element, without that member, under the member's value text (a later element with the same
    // text replaces an earlier one), each key recorded with hltop(key, 0). Elements that are not
    // objects or lack the member are left out. Returns the object's new info. Linear time. Throws EAJOError
    // when the text is no array or nested too deeply, and what ParseAnnotatedText throws for text
    // that is no JSON.
    TAJInfo* ArraytoList(const std::string& j, const std::string& namefield);

    // The infos by document root.
    const std::unordered_map<const TJV*, std::unique_ptr<TAJInfo>>& infoList() const { return FinfoList; }

    // Held for the application; nothing here uses them.
    bool FAutoDates = false;
    tAJODateFormat FfmtDates = dfShort;
    bool FtimeAgoDates = false;

  private:
    void ProcessTree(TJV& root, bool recordRoot, TAJInfo& info);
    // Passes 2 to 4 of one object whose nested objects are processed; path is its JSON pointer.
    void ProcessObject(TJV& object, const std::string& path, bool record, TAJInfo& info);
    void ReportUnusable(const TAJInfo& info) const;

    std::unordered_map<const TJV*, std::unique_ptr<TAJInfo>> FinfoList;
    bool Fparsed = false;
};

// The start-up step: makes ajcList and aJ, once.
void StartAnnotationProcessor();
// The process-wide processor, made on first use (and by the start-up step) and kept until the
// process ends.
tAJO* GetAJ();
inline constexpr TModuleRef<tAJO, &GetAJ> aJ{};

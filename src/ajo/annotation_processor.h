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
// level; every annotation is recorded in the TAJInfo of the document's root, whatever its property.
// Objects nested in objects and in arrays are processed too (see parse).
//
// The processor owns every document it has an info for; infos are kept until the processor goes.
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
#include "ajo/value_converter.h"
#include "core/classes.h"
#include "log/logger.h"

// A JSON text the processor refuses (not an array where one is needed, nested too deeply).
K_EXCEPTION(EAJOError, Exception);

enum tAJODateFormat { dfShort, dfLong };
K_ENUM(tAJODateFormat, dfShort, dfLong)

// A member of a JSON object: key and value.
using TJVMember = std::pair<const std::string, TJV>;

class tAJO : public TObject {
    K_CLASS(tAJO, TObject)
  public:
    // Texts nested deeper than this are refused by the text forms of joInfo and ArraytoList.
    static constexpr int kMaxDepth = 512;

    tAJO() = default;
    // Releases every info and its document.
    ~tAJO() override;
    tAJO(const tAJO&) = delete;
    tAJO& operator=(const tAJO&) = delete;

    // Takes the document, gives it an info and processes its annotations. A root array has each
    // object element processed; a root object is processed, its own annotations recorded unless
    // noinfo is set; any other root is left as it is. Processing an object: (1) the objects among
    // its member values and among the elements of its array members are processed, recording on;
    // (2) each annotation member with a scalar value is recorded (when recording is on) and, for a
    // "dtype", applied (ProcessAJC); (3) each "order" annotation with a scalar value is applied
    // (ProcessOrder), annotation members counting for the positions; (4) every member whose key is
    // an annotation key is removed. Throws EConvertError / EListError for a bad "order" value or
    // position and whatever a converter throws; the object in hand then keeps its annotations,
    // and the info stays with this processor.
    TAJInfo* parse(std::unique_ptr<TJV> jv, bool noinfo = false);

    // A new info owning the document, kept by this processor.
    TAJInfo* joInfo(std::unique_ptr<TJV> jv);
    // The info of the document root at that address, or nullptr.
    TAJInfo* joInfo(const TJV* jv) const;
    // Parses the text (at most kMaxDepth levels deep) and its annotations and returns the new
    // info; on any error reports "joinfo" with the error text through trak and returns nullptr.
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
    // ignored) gets the converter's value. Throws what the converter throws.
    void ProcessAJC(TJV& Origjv, TJV& ajo, const TJVMember& apair);
    // Applies the "order" annotation apair in object ajo: the member named exactly as the field
    // moves to the zero-based position given by the value text, counted among the other members.
    // Nothing happens when there is no such member. Throws EConvertError when the value text is no
    // decimal integer, EListError when the position is negative or past the end.
    void ProcessOrder(TJV& Origjv, TJV& ajo, const TJVMember& apair);

    // Turns the JSON array text j into an object keyed by each element's namefield member: the
    // element, without that member, under the member's value text (a later element with the same
    // text replaces an earlier one), each key recorded with hltop(key, 0). Elements that are not
    // objects or lack the member are left out. Returns the object's new info. Throws EAJOError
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
    void ProcessObject(TJV& root, TJV& object, bool record, TAJInfo& info);

    std::unordered_map<const TJV*, std::unique_ptr<TAJInfo>> FinfoList;
    bool Fparsed = false;
};

// Parses a JSON text of at most tAJO::kMaxDepth levels. Throws nlohmann::json::parse_error for text
// that is no JSON, nlohmann::json::out_of_range for a number beyond the range of a double (1e999)
// and EAJOError for text nested too deeply.
TJV ParseAnnotatedText(const std::string& text);

// The start-up step: makes ajcList and aJ, once.
void StartAnnotationProcessor();
// The process-wide processor, made on first use (and by the start-up step) and kept until the
// process ends.
tAJO* GetAJ();
inline constexpr TModuleRef<tAJO, &GetAJ> aJ{};

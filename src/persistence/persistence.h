// KPersistence, the hub of the object persistence engine:
// - class-wide tests that classify a property or a class (colour, generic list, dictionary,
//   collection, component, bitmap, string list). The writer and the reader decide how to handle a
//   value by asking them; a program may replace them as a whole (SetClassOps) to redefine one;
// - class-wide settings: the defaults of every save and load: the class-name key ("$type"), the
//   root object, the reference resolver, the mode-0 exclusion list, the exclude-components flag and
//   two custom property hooks. A save or load copies them into a KPersistenceSettings value when
//   it starts (or takes the value its caller passes) and runs on that copy alone;
// - the settings streams: save an object to a stream or file as JSON and load it back, plainly or
//   with a selection mode, a property list and decision logging (QRSaveSettingsToStream).
//
//     std::stringstream s;
//     KPersistence p;
//     auto log = p.QRSaveSettingsToStream(bowl, 2, {"root.Apple*"}, true, false, false, true, s);
//     // s holds the JSON text; p.proplist() the accepted full names; *log the decision lines.
//
// Threads: a save or load changes nothing process-wide (numbers are written and read with the
// engine's own fixed "." format, whatever the process's separators), so saves and loads of
// different objects may run on several threads at once. The class-wide settings are plain data
// without a lock: set them before other threads save or load (at start-up), or pass a
// KPersistenceSettings value per call instead. The class-test table is replaced the same way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/reflection.h"
#include "core/string_list.h"
#include "persistence/persistence_types.h"

// Process-wide flags, written only by these setters. gExcludeComponents is the class-wide default
// of the exclude-components flag (a writer or reader copies it when it is made); gExcludeEvents is
// kept for callers, nothing reads it.
bool GetExcludeComponents();
void SetExcludeComponents(bool v);
bool GetExcludeEvents();
void SetExcludeEvents(bool v);

// The overridable class-wide tests. Every test of class ancestry goes through IsDescendingClass,
// and IsAssignableProperty through GetPropInfoType, GetPropInfoName and IsComponent, so that a
// derived table can redefine any of them.
class KPersistenceClassOps {
  public:
    virtual ~KPersistenceClassOps() = default;

    virtual TTypeKind GetPropInfoType(const TPropInfo* p) const { return p->Kind(); }
    virtual std::string GetPropInfoName(const TPropInfo* p) const { return p->Name; }
    virtual bool IsWriteOnly(const TPropInfo* p) const { return !p->HasGetter(); }
    virtual bool IsReadOnly(const TPropInfo* p) const { return !p->HasSetter(); }
    // True when the class-typed property's object is not nested but written and read by reference:
    // a nil object, or a component while excludeComponents (the call's flag) is set.
    virtual bool IsAssignableProperty(const TObject* obj, const TPropInfo* p, bool excludeComponents) const;

    // Type-name tests, exact and with case.
    virtual bool IsColor(std::string_view typeName) const;
    virtual bool IsStrokeKind(std::string_view typeName) const { return typeName == "KGraphicsStrokeKind"; }
    virtual bool IsFillKind(std::string_view typeName) const { return typeName == "KGraphicsFillKind"; }
    virtual bool IsDate(std::string_view typeName) const { return typeName == "TDate"; }
    virtual bool IsDateTime(std::string_view typeName) const { return typeName == "TDateTime"; }
    virtual bool IsTime(std::string_view typeName) const { return typeName == "TTime"; }

    // Class tests: true when some class on the chain from cls upward has one of the names.
    // "TList<" / "TObjectList<" names, and when type is not empty, whose element type is named type
    // (its unit left out, case ignored): "TList<System.Integer>" is a list of "Integer", while
    // "TObjectList<u.tIntegerRange>" is none.
    virtual bool IsGenericList(const TClass* cls, std::string_view type) const;
    // "TDictionary<" / "TObjectDictionary<" names.
    virtual bool IsGenericDictionary(const TClass* cls) const;
    virtual bool IsCollection(const TClass* cls) const { return IsDescendingClass(cls, {"TCollection"}); }
    virtual bool IsComponent(const TClass* cls) const {
        return IsDescendingClass(cls, {"TComponent", "KCustomComponent"});
    }
    virtual bool IsControl(const TClass* cls) const { return IsDescendingClass(cls, {"TControl"}); }
    virtual bool IsList(const TClass* cls) const { return IsDescendingClass(cls, {"TList"}); }
    virtual bool IsDescendingClass(const TClass* cls, std::initializer_list<std::string_view> names) const;
    virtual bool IsBitmap(const TClass* cls) const {
        return IsDescendingClass(cls, {"TBitmap", "TPicture", "KBitmap"});
    }
    virtual bool IsStrings(const TClass* cls) const { return IsDescendingClass(cls, {"TStrings"}); }
};

// How the writer and the reader handle an object of a class, from the class tests in dispatch order.
enum class KValueShape : uint8_t {
    StringList,   // generic list of strings
    IntegerList,  // generic list of integers
    DoubleList,   // generic list of doubles
    ValueList,    // generic list of values of another type (KValueList<int64_t>, <float>, ...)
    ObjectList,   // any other generic list
    Dictionary,   // generic dictionary
    PointerList,  // TList
    Collection,   // TCollection
    Bitmap,       // TBitmap, TPicture, KBitmap
    Strings,      // TStrings
    Object,       // anything else: its published properties
};

class KPersistence {
  public:
    KPersistence();
    ~KPersistence();
    KPersistence(const KPersistence&) = delete;
    KPersistence& operator=(const KPersistence&) = delete;

    // ---- the class-wide tests (through the current table)
    static const KPersistenceClassOps& ClassOps();
    // Replaces the table; nullptr restores the built-in one.
    static void SetClassOps(std::unique_ptr<KPersistenceClassOps> ops);
    // The handling of objects of cls, from the table's class tests (cached per class).
    static KValueShape ShapeOf(const TClass* cls);

    static TTypeKind GetPropInfoType(const TPropInfo* p) { return ClassOps().GetPropInfoType(p); }
    static std::string GetPropInfoName(const TPropInfo* p) { return ClassOps().GetPropInfoName(p); }
    static const std::string& GetPropInfoTypeName(const TPropInfo* p) { return p->TypeName(); }
    // The base type of an ordinal property (nullptr for others).
    static const TTypeInfo* GetPropInfoDataTypeInfo(const TPropInfo* p);
    // The declared class of a class-typed property (nullptr for others).
    static TClass* GetPropInfoDataTypeInfoClassType(const TPropInfo* p);
    static std::string GetEnumName(const TTypeInfo* type, int64_t value) {
        return ::GetEnumName(type, value);
    }
    // Appends the names of every value from minimum to maximum: of the element enumeration for a
    // set property, of the property's own type otherwise.
    static void GetEnumValues(TStrings& values, const TPropInfo* p);
    static bool IsWriteOnly(const TPropInfo* p) { return ClassOps().IsWriteOnly(p); }
    static bool IsReadOnly(const TPropInfo* p) { return ClassOps().IsReadOnly(p); }
    static bool IsAssignableProperty(const TObject* obj, const TPropInfo* p, bool excludeComponents) {
        return ClassOps().IsAssignableProperty(obj, p, excludeComponents);
    }
    // The same under the class-wide exclude-components flag (GetExcludeComponents).
    static bool IsAssignableProperty(const TObject* obj, const TPropInfo* p) {
        return IsAssignableProperty(obj, p, GetExcludeComponents());
    }
    static bool IsColor(std::string_view typeName) { return ClassOps().IsColor(typeName); }
    static bool IsStrokeKind(std::string_view typeName) { return ClassOps().IsStrokeKind(typeName); }
    static bool IsFillKind(std::string_view typeName) { return ClassOps().IsFillKind(typeName); }
    static bool IsDate(std::string_view typeName) { return ClassOps().IsDate(typeName); }
    static bool IsDateTime(std::string_view typeName) { return ClassOps().IsDateTime(typeName); }
    static bool IsTime(std::string_view typeName) { return ClassOps().IsTime(typeName); }
    static bool IsGenericList(const TClass* cls, std::string_view type) {
        return ClassOps().IsGenericList(cls, type);
    }
    static bool IsGenericDictionary(const TClass* cls) { return ClassOps().IsGenericDictionary(cls); }
    static bool IsCollection(const TClass* cls) { return ClassOps().IsCollection(cls); }
    static bool IsComponent(const TClass* cls) { return ClassOps().IsComponent(cls); }
    static bool IsControl(const TClass* cls) { return ClassOps().IsControl(cls); }
    static bool IsList(const TClass* cls) { return ClassOps().IsList(cls); }
    static bool IsDescendingClass(const TClass* cls, std::initializer_list<std::string_view> names) {
        return ClassOps().IsDescendingClass(cls, names);
    }
    static bool IsBitmap(const TClass* cls) { return ClassOps().IsBitmap(cls); }
    static bool IsStrings(const TClass* cls) { return ClassOps().IsStrings(cls); }

    // A new object of the registered class named className. Raises EKReaderException
    // "Type \"X\" not found" for an unknown name, "Type \"X\" does not inherit from B" when baseClass
    // is given and the class is not below it, "Type \"X\" not supported" for a class that is not
    // persistent or cannot be made.
    static std::unique_ptr<TObject> CreateObject(const std::string& className, const TClass* baseClass);

    // Forward to the class-wide hooks when they are set.
    static void DoCustomWriteProperty(TObject* obj, const std::string& name, TTypeKind kind,
                                      KJSONWriter& writer, bool& canWrite);
    static void DoCustomReadProperty(TObject* obj, const std::string& name, TTypeKind kind,
                                     KJSONReader& reader, bool& canRead);

    // ---- class-wide settings: the defaults every save and load copies when it starts (one value
    // for the process; set them before saves and loads run on other threads). No save or load
    // writes them.
    // The JSON key of an object's class name; empty turns the class-name member off.
    static std::string ClassTypeVariable;
    static KReaderCustomReadPropertyEvent FOnCustomReadProperty;
    static KWriterCustomWritePropertyEvent FOnCustomWriteProperty;
    // Owner of event handlers and of named components.
    static TObject* FRootObject;
    // The mode-0 exclusion list of simple property names.
    static KExcludePropertyListArray FExcludeProperties;
    // The reference resolver.
    static TObject* FIOReference;
    // The exclude-components flag is the process-wide GetExcludeComponents / SetExcludeComponents.

    // A copy of the class-wide settings, as a save or load takes them when it starts.
    static KPersistenceSettings ClassWideSettings();

    // ---- settings streams. Each runs on `settings`, by default the class-wide settings as they
    // are when the call starts: the writer or reader takes their key, root object, resolver,
    // exclusion list and exclude-components flag, and their hook. Save writes the object's JSON at
    // the stream's position; load reads the whole stream from its start. Errors of writing and
    // reading propagate; a half-written document is still flushed to the stream.
    static void SaveSettingsToStream(TObject* obj, std::ostream& stream,
                                     const KPersistenceSettings& settings = ClassWideSettings());
    static void LoadSettingsFromStream(TObject* obj, std::istream& stream,
                                       const KPersistenceSettings& settings = ClassWideSettings());
    // Replace the file / read it whole; EFileError when it cannot be written or read.
    static void SaveSettingsToFile(TObject* obj, const std::string& fileName,
                                   const KPersistenceSettings& settings = ClassWideSettings());
    static void LoadSettingsFromFile(TObject* obj, const std::string& fileName,
                                     const KPersistenceSettings& settings = ClassWideSettings());

    // With a selection mode (0 all, 1 all but aProps, 2 only aProps with wildcards) and logging;
    // events are always excluded in modes 1 and 2, components while aExComps is set (whatever
    // the settings' flag). Returns a copy of the kept log lines (empty when aDoLog is false).
    // After a save, proplist() holds the accepted full names.
    std::unique_ptr<TStringList> QRSaveSettingsToStream(
        TObject* obj, int32_t amode, const KExcludePropertyListArray& aProps, bool aDoLog, bool adoLogOnlyEx,
        bool adoEv, bool aExComps, std::ostream& stream,
        const KPersistenceSettings& settings = ClassWideSettings());
    std::unique_ptr<TStringList> QRLoadSettingsFromStream(
        TObject* obj, int32_t amode, const KExcludePropertyListArray& aProps, bool aDoLog, bool adoLogOnlyEx,
        bool adoEv, bool aExComps, std::istream& stream,
        const KPersistenceSettings& settings = ClassWideSettings());
    // The same with text in memory: the text is read in place (it must outlive the call), so a long
    // document is never copied for reading.
    std::unique_ptr<TStringList> QRLoadSettingsFromText(
        TObject* obj, int32_t amode, const KExcludePropertyListArray& aProps, bool aDoLog, bool adoLogOnlyEx,
        bool adoEv, bool aExComps, std::string_view text,
        const KPersistenceSettings& settings = ClassWideSettings());
    static void LoadSettingsFromText(TObject* obj, std::string_view text,
                                     const KPersistenceSettings& settings = ClassWideSettings());

    // Keeps s in logtext when log() is true.
    void dolog(const std::string& s);

    const TStringList& proplist() const { return *Fproplist; }
    bool log() const { return Flog; }
    void setlog(bool v) { Flog = v; }
    // The kept lines; nullptr until the first one.
    const TStringList* LogText() const { return logtext.get(); }

  private:
    std::unique_ptr<TStringList> QRRead(KReader& r, TObject* obj, int32_t amode,
                                        const KExcludePropertyListArray& aProps, bool aDoLog,
                                        bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                        const KPersistenceSettings& settings);

    std::unique_ptr<TStringList> Fproplist;
    bool Flog = false;
    std::unique_ptr<TStringList> logtext;
};

// ---- colours: 0x00BBGGRR; values with the top bit set name a system colour, resolved first.
uint8_t GetColorRed(TColor color);
uint8_t GetColorGreen(TColor color);
uint8_t GetColorBlue(TColor color);
// "#RRGGBB" with upper-case hexadecimal digits.
std::string ColorToHTMLEx(TColor color);
// Reads "#" and six hexadecimal digits (either case) into a colour; false for any other text.
bool TryHTMLToColorEx(std::string_view html, TColor& color);
// The same; EConvertError "Invalid colour text \"...\"" for any other text.
TColor HTMLToColorEx(std::string_view html);

// The item class name of a generic class name: "TObjectList<uTests.tApple>" gives "tApple".
std::string qrCleanClass(const std::string& s);

// KReader reads JSON text in the object format that KWriter writes back into objects. It fills an
// existing root object, walking the published properties of each object it meets; it creates new
// objects only for the elements of containers (from the class-name member, "$type").
//
//     KReader r(json);
//     r.Read(bowl);              // members that name no property are skipped
//
// Error handling, member by member:
// - a member whose value does not fit its property (a string for an integer, an object for a list,
//   a missing "$type" inside a nested object) is logged as
//   "FAIL <name> (<message>)  kreader.readproperty", the rest of that value is skipped and the next
//   member is read;
// - a value that was read but cannot be set (an enumeration ordinal out of range, a colour text
//   that is not "#RRGGBB", a setter that raises) is logged as
//   "SET FAIL <name> (<message>)  kreader.readpropinfovalue" and leaves the property unchanged;
// - a nested object whose class-name member names a class that is neither its class, an ancestor
//   nor a registered descendant is a FAIL of its member;
// - integers are read exactly: a value outside the property's type (an Int64 below its smallest
//   value, a UInt64 above 2^64-1, a character beyond its code unit) is a SET FAIL; null read into a
//   float, which is how NaN and the infinities are written, gives NaN;
// - a missing class-name member on the root object, a root class name of an unrelated class,
//   malformed JSON and errors of the root object itself propagate to the caller of Read. Text that
//   is no single JSON value followed by white space only is refused before anything is read, so it
//   changes nothing in the objects.
// Floats are read with "." as the decimal separator, whatever the process's number format says.
// The reader runs on the settings it is made with (by default a copy of the class-wide ones taken
// then) and changes nothing outside itself and the objects it fills.
// Log lines go to onLog while Log is set. A reader reads one document on one thread.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "json/json_reader.h"
#include "persistence/persistence.h"
#include "persistence/read_plan.h"
#include "persistence/selection_rules.h"

// A property whose value arrived as a reference string, to be set by SolveReferences.
struct KObjectReference {
    KObjectReference(TObject* AInstance, const TPropInfo* AProp, std::string AId)
        : Instance(AInstance), Prop(AProp), Id(std::move(AId)) {}
    TObject* Instance;
    const TPropInfo* Prop;
    std::string Id;
};

class KReader : public KSelectionRules {
  public:
    // Each takes the settings' key, root object, resolver, exclusion list and exclude-components
    // flag (not their hooks: OnCustomReadProperty starts empty).
    // Reads the stream from its current position to its end (the text is copied).
    explicit KReader(std::istream& AStream,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    // Reads the caller's text in place, without a copy: it must stay alive and unchanged while the
    // reader reads (KReader r(text); r.Read(obj);).
    explicit KReader(const std::string& text,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    // Reads a text handed over (a temporary, or one moved in), which the reader keeps.
    explicit KReader(std::string&& text,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    // Reads the caller's text in place; it must outlive the reader.
    explicit KReader(KJSONBorrowedText text,
                     const KPersistenceSettings& settings = KPersistence::ClassWideSettings());
    KReader(const KReader&) = delete;
    KReader& operator=(const KReader&) = delete;

    // Reads the root value into AObject.
    void Read(TObject* AObject);
    // Reads the root object as a new object of AClass, or of the class its class-name member
    // names; nullptr when no object could be made (reported to the process-wide logger).
    std::unique_ptr<TObject> Read(TClass* AClass);
    // Reads the root object's member AName as an array of new objects; other members are skipped.
    KObjectArray ReadArray(const std::string& AName);
    // Sets each recorded reference's property to the object the resolver finds for its id, in
    // recording order; does nothing without a resolver that implements IKPersistenceIO.
    void SolveReferences();
    const std::vector<std::unique_ptr<KObjectReference>>& References() const { return FReferences; }

    // The mode-1/2 decision for one property of AObject at the parser's current position.
    bool CheckProp(TObject* AObject, const TPropInfo* AProp) {
        return KSelectionRules::CheckProp(AObject, AProp, FReader.fFullName, FReader.fObjName);
    }
    void setmode(int32_t value) { SetMode(value); }
    void doLog(const std::string& s) const { DoLog(s); }

    KJSONReader& JSONReader() { return FReader; }
    TObject* IOReference() const { return FIOReference; }
    void SetIOReference(TObject* value) { FIOReference = value; }
    // The object under which components are found by name and callback names are looked up.
    TObject* RootObject() const { return FRootObject; }
    void SetRootObject(TObject* value) { FRootObject = value; }
    // The class-name key; empty expects no class-name member.
    const std::string& ClassTypeVariable() const { return FClassTypeVariable; }
    void SetClassTypeVariable(std::string value) {
        FClassTypeVariable = std::move(value);
        FClassKeyPlain = FClassTypeVariable.find_first_of("\"\\") == std::string::npos;
    }

    KReaderCustomReadPropertyEvent OnCustomReadProperty;
    KReaderCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;

  private:
    void Init(const KPersistenceSettings& settings);
    // Raises the syntax error of the text still to be read, if it is no single well-formed JSON
    // value followed by white space only; reads nothing.
    void CheckWellFormed();
    void ReadObject(TObject* AObject);
    void ReadContainer(KValueShape shape, TObject* AObject);
    void ReadExistingObject(TObject* AObject, TOwnerDecisions** known = nullptr);
    // The class-name member, checked and read; "" when the key is empty. The text is valid until
    // the next class name is read.
    std::string_view ReadClassName();
    // Raises EKReaderException when className (read from the text; "" when off) names neither
    // cls, one of its ancestors, nor a registered class below it.
    static void CheckClassName(std::string_view className, const TClass* cls);
    // known: where the decisions of the object's names are remembered (looked up when still
    // nullptr), or nullptr to look them up by the names.
    void ReadProperties(TObject* AObject, TOwnerDecisions** known = nullptr);
    // The object's veto on reading its properties, if it has one.
    IKPersistence* VetoOf(TObject* AObject);
    void ReadProperty(TObject* AObject, const KReadPlanProperty& AProp, IKPersistence* veto);
    // held: what the owner remembers of the property's decisions, or nullptr.
    void ReadClassProperty(TObject* AObject, const KReadPlanProperty& AProp, TOwnerDecisions::THeld* held);
    void ReadPropInfoValue(TObject* AInstance, const KReadPlanProperty& AProp);
    // Reads the value of a property with a quick form (KReadPlanProperty::Quick) when the text
    // holds that form, storing it as the general way would; false, with nothing read, otherwise.
    bool ReadQuick(TObject* AInstance, const KReadPlanProperty& AProp);
    // Reads a value of a scalar kind of `type` and hands the step that stores it in the slot to
    // `set`, which runs it and deals with what it raises; false, with nothing read, for any other
    // kind. What the value does not fit (a string for a number) is raised before `set` is called.
    template <class Slot, class Set>
    bool ReadScalar(const TTypeInfo* type, const Slot& slot, const Set& set);
    std::unique_ptr<TObject> ReadSingleObject(TClass* ABaseClass, TOwnerDecisions** known = nullptr);
    std::unique_ptr<TObject> MakeObject(std::string_view className, TClass* ABaseClass);
    // KPersistence::CreateObject, with the registry and the class tests asked once per class name
    // and base class.
    std::unique_ptr<TObject> CreateObject(std::string_view className, TClass* ABaseClass);
    void ReadGenericValueList(TObject* AList);
    // The element class of an object list or a dictionary: the one it names through IKBaseListIO,
    // else the class its generic name holds (qrCleanClass), else the universal base class.
    static TClass* ElementClassOf(TObject* AContainer, const char* where);
    void ReadGenericObjectList(TObject* AList);
    void ReadGenericDictionary(TObject* ADict);
    void ReadList(TObject* AList);
    void ReadCollection(TObject* ACollection);
    void ReadStrings(TObject* AStrings);
    void ReadBitmap(TObject* ABitmap);
    // The item class a container names through IKBaseListIO, else the universal base class.
    static TClass* ListItemClass(TObject* AList);
    // Tells the resolver an element was read into a list, when it wants to know.
    void TellObjectRead(TObject* element, TObject* list);
    // Reads one JSON array: `clear` once it has opened, `each` for every element that is not null
    // (nulls are skipped); the parser's full name is put back at the end.
    template <class Clear, class Each>
    void ReadElements(Clear clear, Each each) {
        ReadElementsKeepingNames([&] {
            FReader.ReadBeginArray();
            clear();
            while (FReader.HasNext()) {
                if (FReader.IsNull()) {
                    FReader.ReadNull();
                    continue;
                }
                each();
            }
            FReader.ReadEndArray();
        });
    }
    // Runs read, then puts the parser's full name back as it was, while the parser tracks names.
    template <class Read>
    void ReadElementsKeepingNames(Read read) {
        if (FReader.NameTracking() == KJSONReader::TNameTracking::None) {
            read();
            return;
        }
        const std::string fullName = FReader.fFullName;
        read();
        FReader.fFullName = fullName;
    }
    // The parser tracks the names when something may look at them (see TrackNamesIfNeeded).
    void TrackNamesIfNeeded();
    // The member name read last, raw, as the parser's fDeferredName holds it while it tracks names.
    std::string_view MemberName() const;
    // After a failed property value: leaves the containers the value opened, then skips the value
    // when it is still pending, so that the next member of the object at `depth` is read next.
    void RecoverTo(int depth);

    // The parser's names before a nested value, kept per nesting depth to be put back when the value
    // fails halfway (the buffers are reused from one property to the next).
    struct TSavedNames {
        std::string FullName;
        std::string ObjName;
    };
    void SaveNames(int depth);
    void RestoreNames(int depth);
    // A class this reader has made objects of, for the class name in the text and the base class.
    struct TMadeClass {
        std::string Name;
        const TClass* Base;
        TClass* Cls;
    };

    std::vector<std::unique_ptr<KObjectReference>> FReferences;
    KJSONReader FReader;
    KReadPlans FPlans;
    std::vector<TSavedNames> FSavedNames;
    std::vector<TMadeClass> FMadeClasses;
    // Dynamic types met without a veto, the oldest replaced first.
    const std::type_info* FNoVeto[4] = {};
    std::size_t FNoVetoNext = 0;
    std::string FValue;      // the text of a scalar in hand, when it had to be unescaped
    std::string FClassName;  // the class name in hand, when it had to be unescaped
    TObject* FIOReference = nullptr;
    TObject* FRootObject = nullptr;
    std::string FClassTypeVariable;
    bool FClassKeyPlain = true;  // FClassTypeVariable holds no quotation mark or reverse solidus
    std::string FName;           // the member name in hand, reused
    // The member name ReadProperties read last, raw (a view into the input).
    std::string_view FMemberName;
    // The kept selection decisions of the object whose properties are being read, while its
    // names stay as they were when they were asked for; nullptr to ask again.
    TOwnerDecisions* FDecisionsHere = nullptr;
    // The member name ReadProperties read last is the property's name as declared.
    bool FMemberPlain = false;
};

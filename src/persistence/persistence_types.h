// Types shared by the object writer, the object reader and the settings streams: the property
// lists, the callbacks, the reader's exception and the hook interfaces through which an object, a
// container or a reference resolver can take part in its own persistence.
//
// The hooks are found with dynamic_cast on the object concerned:
//
//     class tResolver : public TObject, public IKPersistenceIO { ... };
//     writer.SetIOReference(&resolver);   // asked IsReferenceClass / GetReferenceId per object
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/type_info.h"

class TObject;
class TClass;
class TCollectionItem;
class KJSONWriter;
class KJSONReader;
class KReader;

// Property names or dotted full names ("root.Bowl.Apple"); a trailing "*" marks a wildcard.
using KExcludePropertyListArray = std::vector<std::string>;
// Objects made by the reader (ReadArray); the caller owns them.
using KObjectArray = std::vector<std::unique_ptr<TObject>>;

// Receives one decision-log line.
using tkjLogEvent = std::function<void(const std::string&)>;
// May write a property itself through the JSON writer; clearing canWrite makes the writer write
// nothing for it (no name, no value).
using KWriterCustomWritePropertyEvent = std::function<void(
    TObject* obj, const std::string& name, TTypeKind kind, KJSONWriter& writer, bool& canWrite)>;
// May read a property itself; clearing canRead makes the reader do nothing more, so the callback
// must have consumed the member's value from the parser.
using KReaderCustomReadPropertyEvent = std::function<void(
    TObject* obj, const std::string& name, TTypeKind kind, KJSONReader& reader, bool& canRead)>;
// May change whether a class-typed property is written and read by reference (a component name)
// instead of nested.
using KCustomIsAssignablePropertyEvent =
    std::function<void(TObject* obj, const std::string& name, bool& isAssignable)>;
using KWriterCustomIsAssignablePropertyEvent = KCustomIsAssignablePropertyEvent;
using KReaderCustomIsAssignablePropertyEvent = KCustomIsAssignablePropertyEvent;

// The settings one save or load runs with. The settings streams and a writer or reader made
// without them take a copy of the class-wide defaults of KPersistence when they start
// (KPersistence::ClassWideSettings()); a caller that means other values for one call passes its own
// copy. Nothing of a call's settings is written back anywhere.
//
//     KPersistenceSettings s = KPersistence::ClassWideSettings();
//     s.ClassTypeVariable.clear();                   // this call without class names
//     KPersistence::SaveSettingsToStream(obj, out, s);
struct KPersistenceSettings {
    // The JSON key of an object's class name; empty turns the class-name member off.
    std::string ClassTypeVariable = "$type";
    // Owner of event handlers and of named components; nullptr for none.
    TObject* RootObject = nullptr;
    // The reference resolver; nullptr for none.
    TObject* IOReference = nullptr;
    // The mode-0 exclusion list of simple property names.
    KExcludePropertyListArray ExcludeProperties;
    // Components are written and read by name instead of nested.
    bool ExcludeComponents = false;
    // The hooks the settings streams hand to their writer and reader.
    KWriterCustomWritePropertyEvent OnCustomWriteProperty;
    KReaderCustomReadPropertyEvent OnCustomReadProperty;
};

// Raised by the reader for a document it cannot map onto objects (a missing class-name member, an
// unknown or unrelated class).
K_EXCEPTION(EKReaderException, Exception);

// ---- hooks ------------------------------------------------------------------------------------

// A resolver that makes the objects the reader needs.
class IKBasePersistenceIO {
  public:
    virtual ~IKBasePersistenceIO() = default;
    // A new object of the class named className, which should descend from baseClass; nullptr to
    // let the reader fall back to its own way of making one.
    virtual std::unique_ptr<TObject> CreateNamedObject(const std::string& className, TClass* baseClass) = 0;
};

// A resolver that also stands objects of some classes in for references.
class IKPersistenceIO : public IKBasePersistenceIO {
  public:
    // True when objects of cls are written as reference strings and read back as references.
    virtual bool IsReferenceClass(TClass* cls) = 0;
    // The reference string written for obj.
    virtual std::string GetReferenceId(TObject* obj) = 0;
    // The object a reference string names, or nullptr.
    virtual TObject* FindReferencedObject(const std::string& id) = 0;
    // Told after each element has been read into a list.
    virtual void ObjectRead(TObject* obj, TObject* list) = 0;
};

// A container that names the class of its items.
class IKBaseListIO {
  public:
    virtual ~IKBaseListIO() = default;
    virtual TClass* ItemClass() const = 0;
};

// A collection that makes its own items for read objects.
class IKBaseCollectionIO {
  public:
    virtual ~IKBaseCollectionIO() = default;
    // A new item of the collection; it then takes the read object's values by assignment.
    virtual TCollectionItem* AddCollectionItem(TObject* obj) = 0;
};

// An object that vetoes single properties when every property is selected (mode 0).
class IKPersistence {
  public:
    virtual ~IKPersistence() = default;
    virtual bool AllowWriteProperty(TObject* obj, const std::string& name, TTypeKind kind) = 0;
    virtual bool AllowReadProperty(TObject* obj, const std::string& name, TTypeKind kind) = 0;
};

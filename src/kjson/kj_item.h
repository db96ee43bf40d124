// tKJItem: what the operations registry keeps for every object it has written or read: the object,
// its JSON text and its name, and for a visual control its place among the controls. Items are
// owned by the record (tKJOps) that made them, or by the list a saver loads them into.
#pragma once

#include <memory>
#include <string>

#include "core/object.h"
#include "core/reflection.h"
#include "core/string_list.h"
#include "core/type_info.h"

class tKJOps;

// The selection mode of a record, with the ordinal the persistence engine takes.
enum tKJMode { kjDef, kjEx, kjInc };
K_ENUM(tKJMode, kjDef, kjEx, kjInc)

class tKJItem : public TObject {
    K_CLASS(tKJItem, TObject)
  public:
    std::string Fjson;
    std::string Fname;
    TObject* FaObject = nullptr;  // not owned
    bool FIsComp = false;
    std::string Fclassname;
    std::string FownerName;
    std::string FParentName;
    std::unique_ptr<TStringList> Fproplist;  // absent until a write sets it
    std::string FUIName;
    std::unique_ptr<TStringList> FParseLog;  // absent until a write sets it
    tKJOps* FKJO = nullptr;                  // the record that made the item; not owned

    // The item itself as JSON, without its json and ParseLog: mode 1 with the list "root.json",
    // "root.parselog", logging off, components by name.
    std::string MetaJson();
    // Fills the published properties from such a text; raises what the reader raises.
    void SetMetaJson(const std::string& text);
    // The item's json laid out with four blanks per level; raises Exception when it is not a JSON
    // object.
    std::string niceJson() const;
};

// Savers put the registry's items into files and take them back. tkjSaver is the abstract saver;
// tKJSaverVCL keeps an item as a JSON file of its own, or as a section of an INI file (keys "json"
// and "meta"), in its folder or at a path the caller gives.
//
//     tKJSaverVCL saver;              // folder: beside the executable
//     saver.Setfolder("/tmp/items");  // created with its parents
//     saver.SaveItemToFile(item, "", "");          // /tmp/items/<item name>.json
//     saver.SaveAllToSingleFile("all.ini");        // one section per item
//
// Results: 0 (or a count) on success, -1 on failure; every failure is reported through the class
// logger of tKJSaverVCL, none raises.
#pragma once

#include <memory>
#include <string>

#include "core/generic_lists.h"
#include "kjson/kj_item.h"

using tKJItemList = KObjectList<tKJItem>;

class tkjSaver : public TObject {
    K_CLASS(tkjSaver, TObject)
  public:
    // The items to save: the record's own list (not owned by the saver).
    tKJItemList* Fitems = nullptr;

    virtual int32_t SaveItemToFile(tKJItem* aitem, const std::string& afn, const std::string& aname);
    virtual int32_t LoadMeta(const std::string& afn);
    virtual int32_t SaveAllToFiles();
    virtual int32_t SaveAllToSingleFile(const std::string& afn);
    virtual int32_t SavetoDB(tKJItem* aitem, const std::string& aname);
    virtual std::string LoadItemFromFile(const std::string& afn, const std::string& aname);
};

class tKJSaverVCL : public tkjSaver {
    K_CLASS(tKJSaverVCL, tkjSaver)
  public:
    // folder: the executable's folder.
    tKJSaverVCL();

    const std::string& folder() const { return Ffolder; }
    // Stores the folder and creates it with its missing parents.
    void Setfolder(const std::string& value);

    // afolder (or folder when empty) joined with aname, aExt appended unless it is aname's
    // extension already (letter case ignored: "a.JSON" keeps its name, "a.json.bak" gets
    // ".json"); "" after a reported error.
    std::string GetFN(const std::string& aname, const std::string& aExt, const std::string& afolder);
    // A caller's file name: ".json" appended when it has no extension; an absolute path keeps its
    // place (its folders are created), a relative one goes into folder. Raises Exception for a
    // relative name that leads out of folder ("../x", "a/../../x").
    std::string CheckPath(const std::string& afn, const std::string& aExt);

    int32_t SaveItemToFile(tKJItem* aitem, const std::string& afn, const std::string& aname) override;
    int32_t LoadMeta(const std::string& afn) override;
    int32_t SaveAllToFiles() override;
    // Refuses (-1, nothing written) several items for a file that is not an INI file, and two
    // items whose names differ only in letter case, which would share one INI section.
    int32_t SaveAllToSingleFile(const std::string& afn) override;
    int32_t SavetoDB(tKJItem* aitem, const std::string& aname) override;
    std::string LoadItemFromFile(const std::string& afn, const std::string& aname) override;

  private:
    std::unique_ptr<TStringList> INIGetNames(const std::string& afn);
    std::string INIReadJson(const std::string& afn, const std::string& aname);
    bool INIWriteItem(const std::string& afn, tKJItem* aItem);
    std::string Ffolder;
};

// Raises Exception when a name cannot name a file in a folder of its own: empty, ".", or holding
// a path separator or "..". kind names what the name belongs to in the message ("Invalid item
// name ...").
void CheckFileNamePart(const std::string& name, const std::string& kind);
// CheckFileNamePart for an item's name.
void CheckItemFileName(const std::string& name);

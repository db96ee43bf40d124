// Record classes shaped after the JSON objects of the Notion web service: databases, pages, their
// properties, select options (tags) and files. Their published properties carry the JSON member
// names, so the persistence library maps Notion JSON onto them without mapping code. "type" and
// "object" are spelled "xtype" and "xobject".
//
// Every class but the two parent ids is an application object: make it with KNew (or through its
// class record) so that it takes its identity. Lists marked "refers" free only the elements their
// Add operations made.
#pragma once

#include <memory>
#include <string>

#include "core/date_time.h"
#include "core/generic_lists.h"
#include "core/graphics.h"
#include "core/variant.h"
#include "kjson/application_object.h"

class tkNotionObject : public TAO {
    K_CLASS(tkNotionObject, TAO)
  public:
    std::string Fid;
    std::string Fxobject;
};

class tkNotionFileData : public TAO {
    K_CLASS(tkNotionFileData, TAO)
  public:
    std::string Furl;
    std::string Fexpiry_time;
};

class tkNotionFile : public TAO {
    K_CLASS(tkNotionFile, TAO)
  public:
    std::string Fxtype;
    std::string Fname;
    std::string Furl;
    tkNotionFileData* Ffile = nullptr;  // not owned, not made
    TBitmap* Bitmap = nullptr;          // not owned, not made
};

class tkNotionTag : public TAO {
    K_CLASS(tkNotionTag, TAO)
  public:
    std::string Fid;
    std::string Fname;
    std::string Fcolor;
};

class tkNotionProperty : public TAO {
    K_CLASS(tkNotionProperty, TAO)
  public:
    std::string Fid;
    std::string Fname;
    std::string Fxtype;
    std::string FPropJson;
    Variant Fvalue;
};

class tkNotionDBPropertyData : public TAO {
    K_CLASS(tkNotionDBPropertyData, TAO)
  public:
    tkNotionTag* AddTag();
    std::unique_ptr<KObjectList<tkNotionTag>> Foptions = std::make_unique<KObjectList<tkNotionTag>>();
};

class tkNotionDBProperty : public tkNotionProperty {
    K_CLASS(tkNotionDBProperty, tkNotionProperty)
  public:
    std::unique_ptr<tkNotionDBPropertyData> Fmulti_select = KNew<tkNotionDBPropertyData>();
    std::string FdefValue;
};

class tkNotionPageProperty : public tkNotionProperty {
    K_CLASS(tkNotionPageProperty, tkNotionProperty)
  public:
    tkNotionPageProperty();
    tkNotionTag* AddTag();
    tkNotionFile* AddFile();
    std::unique_ptr<KObjectList<tkNotionTag>> Fmulti_select;  // refers
    tkNotionTag* Fselect = nullptr;                           // not owned, not made
    std::string FvalueString;
    int32_t FvalueInt = 0;
    std::unique_ptr<KObjectList<tkNotionFile>> Ffiles;  // refers
    bool Fvaluebool = false;
};

class tkNotionPageID : public TObject {
    K_CLASS(tkNotionPageID, TObject)
  public:
    std::string Fxtype;
    std::string Fpage_id;
};

class tkNotionDataBaseID : public TObject {
    K_CLASS(tkNotionDataBaseID, TObject)
  public:
    std::string Fxtype;
    std::string Fdatabase_id;
};

class tkNotionPageBase : public TAO {
    K_CLASS(tkNotionPageBase, TAO)
  public:
    std::string Fid;
    std::string Furl;
    std::unique_ptr<tkNotionFile> Fcover;  // not made
    std::unique_ptr<tkNotionFile> Ficon;   // not made
    std::string Fcreated_time;
    std::unique_ptr<tkNotionObject> Fcreated_by = KNew<tkNotionObject>();
    std::unique_ptr<tkNotionObject> Flast_edited_by = KNew<tkNotionObject>();
    std::string Flast_edited_time;
    bool FJustAdded = false;
    TDateTime DTC = 0;
};

class tkNotionPage : public tkNotionPageBase {
    K_CLASS(tkNotionPage, tkNotionPageBase)
  public:
    tkNotionPageProperty* AddProperty();
    // The first property named aName (letter case ignored), or nullptr.
    tkNotionPageProperty* GetProp(const std::string& aName) const;
    // Its value, or an unassigned variant.
    Variant GetPropVal(const std::string& aname) const;
    std::unique_ptr<KObjectList<tkNotionPageProperty>> Fproperties =
        std::make_unique<KObjectList<tkNotionPageProperty>>();
    std::unique_ptr<tkNotionPageID> Fparent;  // not made
    int32_t JobCount = 0;
    std::string JString;
};

class tkNotionDB : public tkNotionPageBase {
    K_CLASS(tkNotionDB, tkNotionPageBase)
  public:
    tkNotionDBProperty* AddProperty();
    tkNotionPage* AddPage();
    // The first page whose id is aid (exact), or nullptr.
    tkNotionPage* FindPage(const std::string& aid) const;
    // The first property named aName (letter case ignored), or nullptr.
    tkNotionDBProperty* GetProp(const std::string& aName) const;
    std::unique_ptr<KObjectList<tkNotionDBProperty>> Fproperties =
        std::make_unique<KObjectList<tkNotionDBProperty>>();
    std::unique_ptr<KObjectList<tkNotionPage>> Fpages = std::make_unique<KObjectList<tkNotionPage>>();
    std::unique_ptr<tkNotionDataBaseID> Fparent = std::make_unique<tkNotionDataBaseID>();
};

// Registers tkNotionDB, tkNotionPage, tkNotionProperty, tkNotionDBProperty, tkNotionPageProperty,
// tkNotionTag and tkNotionFile by name, in this order.
void RegisterNotionClasses();

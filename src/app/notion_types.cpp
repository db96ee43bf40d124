/*
 * Binds the JSON member names of the Notion records to their fields and implements the operations
 * that make and find records. Each K_REFLECT block lists what its class publishes; fields such as
 * JobCount and DTC have no entry. The Add operations create an element with KNew, leave it with
 * the list and return a plain pointer for the caller to fill in. The lookups scan a list from the
 * front and return a pointer that still belongs to the list.
 */
#include "app/notion_types.h"

#include <strings.h>

K_REFLECT(tkNotionObject) {
    published("id", &tkNotionObject::Fid);
    published("xobject", &tkNotionObject::Fxobject);
}
K_REFLECT(tkNotionFileData) {
    published("url", &tkNotionFileData::Furl);
    published("expiry_time", &tkNotionFileData::Fexpiry_time);
}
K_REFLECT(tkNotionFile) {
    published("xtype", &tkNotionFile::Fxtype);
    published("name", &tkNotionFile::Fname);
    published("url", &tkNotionFile::Furl);
}
K_REFLECT(tkNotionTag) {
    published("id", &tkNotionTag::Fid);
    published("name", &tkNotionTag::Fname);
    published("color", &tkNotionTag::Fcolor);
}
K_REFLECT(tkNotionProperty) {
    published("id", &tkNotionProperty::Fid);
    published("name", &tkNotionProperty::Fname);
    published("xtype", &tkNotionProperty::Fxtype);
    published("PropJson", &tkNotionProperty::FPropJson);
}
K_REFLECT(tkNotionDBPropertyData) {
    published("options", &tkNotionDBPropertyData::Foptions);
}
K_REFLECT(tkNotionDBProperty) {
    published("multi_select", &tkNotionDBProperty::Fmulti_select);
}
// Fvalue is declared in the base class, so its member pointer has the base's type; the cast turns
// it into a pointer to a member of this class, like the others in the block.
K_REFLECT(tkNotionPageProperty) {
    published("multi_select", &tkNotionPageProperty::Fmulti_select);
    published("select", &tkNotionPageProperty::Fselect);
    published("valueString", &tkNotionPageProperty::FvalueString);
    published("valueInt", &tkNotionPageProperty::FvalueInt);
    published("files", &tkNotionPageProperty::Ffiles);
    // The value is held by every property; only page properties publish it.
    published("value", static_cast<Variant tkNotionPageProperty::*>(&tkNotionProperty::Fvalue));
    published("valuebool", &tkNotionPageProperty::Fvaluebool);
}
K_REFLECT(tkNotionPageID) {
    published("xtype", &tkNotionPageID::Fxtype);
    published("page_id", &tkNotionPageID::Fpage_id);
}
K_REFLECT(tkNotionDataBaseID) {
    published("xtype", &tkNotionDataBaseID::Fxtype);
    published("database_id", &tkNotionDataBaseID::Fdatabase_id);
}
K_REFLECT(tkNotionPageBase) {
    published("id", &tkNotionPageBase::Fid);
    published("url", &tkNotionPageBase::Furl);
    published("cover", &tkNotionPageBase::Fcover);
    published("icon", &tkNotionPageBase::Ficon);
    published("created_time", &tkNotionPageBase::Fcreated_time);
    published("created_by", &tkNotionPageBase::Fcreated_by);
    published("last_edited_by", &tkNotionPageBase::Flast_edited_by);
    published("last_edited_time", &tkNotionPageBase::Flast_edited_time);
    published("JustAdded", &tkNotionPageBase::FJustAdded);
}
K_REFLECT(tkNotionPage) {
    published("properties", &tkNotionPage::Fproperties);
    published("parent", &tkNotionPage::Fparent);
}
K_REFLECT(tkNotionDB) {
    published("properties", &tkNotionDB::Fproperties);
    published("pages", &tkNotionDB::Fpages);
    published("parent", &tkNotionDB::Fparent);
}

namespace {

// strncasecmp looks at no more than the given number of bytes, so the sizes are compared first:
// without that, "Tag" would match the start of "Tags".
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

template <class T>
T* FirstNamed(const KObjectList<T>& list, const std::string& name) {
    for (int i = 0; i < list.Count(); ++i)
        if (SameText(list[i]->Fname, name)) return list[i];
    return nullptr;
}

// A list that refers to its elements; what its owner's Add operations make, it frees.
template <class T>
std::unique_ptr<KObjectList<T>> ReferringList() {
    auto list = std::make_unique<KObjectList<T>>();
    list->OwnsObjects = false;
    return list;
}

}  // namespace

tkNotionTag* tkNotionDBPropertyData::AddTag() {
    return Foptions->Add(KNew<tkNotionTag>());
}

tkNotionPageProperty::tkNotionPageProperty()
    : Fmulti_select(ReferringList<tkNotionTag>()), Ffiles(ReferringList<tkNotionFile>()) {}

// Adopt, not Add, because this list only refers to its elements: the new tag becomes one the list
// frees, while tags entered by reference stay with their owner.
tkNotionTag* tkNotionPageProperty::AddTag() {
    return Fmulti_select->Adopt(KNew<tkNotionTag>());
}

tkNotionFile* tkNotionPageProperty::AddFile() {
    return Ffiles->Adopt(KNew<tkNotionFile>());
}

tkNotionPageProperty* tkNotionPage::AddProperty() {
    return Fproperties->Add(KNew<tkNotionPageProperty>());
}

tkNotionPageProperty* tkNotionPage::GetProp(const std::string& aName) const {
    return FirstNamed(*Fproperties, aName);
}

// A missing property and one whose value was never set give the same result; use GetProp to tell
// them apart. FvalueString and FvalueInt are not consulted.
Variant tkNotionPage::GetPropVal(const std::string& aname) const {
    const tkNotionPageProperty* p = GetProp(aname);
    return p ? p->Fvalue : Variant();
}

tkNotionDBProperty* tkNotionDB::AddProperty() {
    return Fproperties->Add(KNew<tkNotionDBProperty>());
}

tkNotionPage* tkNotionDB::AddPage() {
    return Fpages->Add(KNew<tkNotionPage>());
}

// Ids are compared byte by byte, unlike property names. A page fresh from AddPage has an empty id
// until the caller sets it, so an empty aid finds the first such page.
tkNotionPage* tkNotionDB::FindPage(const std::string& aid) const {
    for (int i = 0; i < Fpages->Count(); ++i)
        if ((*Fpages)[i]->Fid == aid) return (*Fpages)[i];
    return nullptr;
}

tkNotionDBProperty* tkNotionDB::GetProp(const std::string& aName) const {
    return FirstNamed(*Fproperties, aName);
}

// Has to run before the first read that makes one of these classes by name. tkNotionDBPropertyData
// is not among them; each tkNotionDBProperty makes its own.
void RegisterNotionClasses() {
    RegisterClasses<tkNotionDB, tkNotionPage, tkNotionProperty, tkNotionDBProperty, tkNotionPageProperty,
                    tkNotionTag, tkNotionFile>();
}

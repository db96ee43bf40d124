#include "kjson/kj_ops.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/controls.h"
#include "core/exception.h"
#include "json/kj_report.h"
#include "kjson/str_utils.h"
#include "persistence/persistence.h"

std::atomic<bool> kJsonLog{true};
std::atomic<bool> kJsonLogOnlyExcluded{false};
std::atomic<bool> kJsonLogEvents{false};
std::atomic<bool> kJsonExComps{true};

K_REFLECT(tKJOps) {
    published("KeepList", &tKJOps::FKeepList);
    published("PropList", &tKJOps::FPropList);
    published("UseMeta", &tKJOps::FUseMeta);
    property("NoClassType", &tKJOps::FNoClassType);
    property("UIName", &tKJOps::FUIName);
}
K_REFLECT(TKjSON) {}

namespace {

// Which records hold an item for an object, or serve it: when a watched object is destroyed, these
// records forget it. Records of any kind (registered or not) enter it.
class TRecordIndex {
  public:
    void Add(TObject* obj, tKJOps* ops) {
        std::lock_guard<std::mutex> guard(FLock);
        auto& records = FMap[obj];
        if (std::find(records.begin(), records.end(), ops) == records.end()) records.push_back(ops);
    }
    void Remove(TObject* obj, tKJOps* ops) {
        std::lock_guard<std::mutex> guard(FLock);
        auto it = FMap.find(obj);
        if (it == FMap.end()) return;
        std::erase(it->second, ops);
        if (it->second.empty()) FMap.erase(it);
    }
    std::vector<tKJOps*> Take(TObject* obj) {
        std::lock_guard<std::mutex> guard(FLock);
        auto node = FMap.extract(obj);
        return node.empty() ? std::vector<tKJOps*>{} : std::move(node.mapped());
    }

  private:
    std::mutex FLock;
    // Nearly always one record per object.
    std::unordered_map<TObject*, std::vector<tKJOps*>> FMap;
};

TRecordIndex& Records() {
    static TRecordIndex* const index = new TRecordIndex;  // never freed: objects die until the end
    return *index;
}

// A new sorted list that ignores duplicates and letter case.
std::unique_ptr<TStringList> PathList() {
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(dupIgnore);
    list->SetCaseSensitive(false);
    return list;
}

// Puts the engine's class-type key back when it leaves scope.
class TClassTypeKeep {
  public:
    TClassTypeKeep() : FKey(KPersistence::ClassTypeVariable) {}
    ~TClassTypeKeep() { KPersistence::ClassTypeVariable = FKey; }
    TClassTypeKeep(const TClassTypeKeep&) = delete;
    TClassTypeKeep& operator=(const TClassTypeKeep&) = delete;

  private:
    std::string FKey;
};

}  // namespace

// ---- tKJOps ---------------------------------------------------------------------------------------

tKJOps::tKJOps(TObject* aaObject)
    : FItems(std::make_unique<tKJItemList>()),
      Flog(std::make_unique<TStringList>()),
      FPropList(std::make_unique<TStringList>()),
      Fslp(PathList()),
      FslpFinal(PathList()) {
    SetaObject(aaObject);
}

tKJOps::tKJOps(TClass* aaClass) : tKJOps(static_cast<TObject*>(nullptr)) {
    FaClass = aaClass;
}

tKJOps::~tKJOps() {
    if (FaObject) Records().Remove(FaObject, this);
    for (const auto& entry : FItemOf) Records().Remove(entry.first, this);
}

void tKJOps::AfterAdd(tKJItem*) {}

void tKJOps::SetaObject(TObject* value) {
    if (FaObject == value) return;
    if (FaObject && !FItemOf.count(FaObject)) Records().Remove(FaObject, this);
    FaObject = value;
    Index(value);
}

void tKJOps::Index(TObject* obj) {
    if (!obj) return;
    obj->WatchFree();
    Records().Add(obj, this);
}

void tKJOps::ForgetObject(TObject* obj) {
    if (FaObject == obj) FaObject = nullptr;
    if (!FItemOf.erase(obj)) return;
    for (int i = FItems->Count() - 1; i >= 0; --i)
        if ((*FItems)[i]->FaObject == obj) FItems->Delete(i);
}

std::string tKJOps::checkProp(const std::string& aPropName) {
    std::string lower = aPropName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("root.", 0) == 0 ? aPropName : "root." + aPropName;
}

void tKJOps::ap(const std::string& aPropName) {
    Fslp->Add(checkProp(aPropName));
}

void tKJOps::apo(const std::string& aPropName) {
    Fslp->Add(checkProp(aPropName + "*"));
}

int32_t tKJOps::apd() {
    if (!FaObject) return 0;
    int32_t added = 0;
    for (const TPropInfo* p : FaObject->ClassType()->AllProperties(mvPublic)) {
        if (p->IsField || p->Kind() == tkMethod || p->Kind() == tkProcedure) continue;
        ap(p->Name);
        ++added;
    }
    return added;
}

std::unique_ptr<TStringList> tKJOps::ApFrom(const std::string& aPropname, TObject* aobject) {
    auto names = std::make_unique<TStringList>();
    if (!aobject) return names;
    for (const TPropInfo* p : aobject->ClassType()->AllProperties(mvPublic)) {
        if (p->IsField || p->Kind() == tkMethod || p->Kind() == tkProcedure) continue;
        const std::string joined = aPropname + "." + p->Name;
        ap(joined);
        names->Add(joined);
    }
    return names;
}

TStringList* tKJOps::checklist() {
    FslpFinal->Clear();
    FslpFinal->AddStrings(*Fslp);
    FslpFinal->SetDelimiter(dot);
    if (Fmode == kjInc) {
        auto ancestors = tkStr::Spider(*FslpFinal);
        if (ancestors->Count() > 0) FslpFinal->AddStrings(*ancestors);
    }
    const int root = FslpFinal->IndexOf("root");
    if (root >= 0) FslpFinal->Delete(root);
    return FslpFinal.get();
}

void tKJOps::MakeArray() {
    checklist();
    Fprops = FslpFinal->ToVector();
}

void tKJOps::clear() {
    for (const auto& entry : FItemOf)
        if (entry.first != FaObject) Records().Remove(entry.first, this);
    FItemOf.clear();
    FItems->Clear();
}

void tKJOps::reset() {
    clear();
    Fslp->Clear();
    Fprops.clear();
}

tKJItem* tKJOps::GetItem(TObject* aObject) {
    auto it = FItemOf.find(aObject);
    if (it != FItemOf.end()) return it->second;
    auto item = std::make_unique<tKJItem>();
    item->FaObject = aObject;
    tKJItem* raw = FItems->Add(std::move(item));
    FItemOf.emplace(aObject, raw);
    Index(aObject);
    return raw;
}

tKJItem* tKJOps::AddItem(const std::string& aJson, TObject* aObject, const std::string& aname) {
    tKJItem* item = GetItem(aObject);
    item->Fjson = aJson;
    if (!aname.empty()) item->Fname = aname;
    item->FaObject = aObject;
    item->FKJO = this;
    auto* control = KCast<TControl>(aObject);
    item->FIsComp = control != nullptr;
    item->Fclassname = aObject ? aObject->ClassName() : std::string();
    if (control) {
        if (!control->Name().empty() && item->Fname.empty()) item->Fname = control->Name();
        if (control->Parent()) item->FParentName = control->Parent()->Name();
        if (control->Owner()) item->FownerName = control->Owner()->Name();
    }
    AfterAdd(item);
    return item;
}

void tKJOps::LogBefore(const std::string& ainfo) {
    const TKjReporter log(this);
    log.Send(Variant("START OPERATION " + ainfo), kNormal);
    log.Send("mode", Variant(GetEnumName(TypeInfoOf<tKJMode>(), Fmode)), kNormal);
    Variant props = Variant::Array1D(varVariant, 0, static_cast<int>(Fprops.size()) - 1);
    for (size_t i = 0; i < Fprops.size(); ++i) props.At({static_cast<int>(i)}) = Variant(Fprops[i]);
    log.Send("Props", props, kNormal);
}

void tKJOps::LogAfter(const std::string& ainfo) {
    TKjReporter(this).Send(Variant("END OPERATION " + ainfo), kNormal);
}

tKJItem* tKJOps::json(TObject* aaObject, const std::string& aname) {
    TObject* obj = aaObject ? aaObject : FaObject;
    if (!obj) return nullptr;
    std::ostringstream stream;
    KPersistence engine;
    // A write without class names leaves the key as it found it for every later write and read.
    TClassTypeKeep keep;
    if (FNoClassType) KPersistence::ClassTypeVariable.clear();
    KPersistence::FExcludeProperties.clear();
    MakeArray();
    LogBefore("json");
    auto engineLog =
        engine.QRSaveSettingsToStream(obj, static_cast<int32_t>(Fmode), Fprops, kJsonLog,
                                      kJsonLogOnlyExcluded, kJsonLogEvents, kJsonExComps, stream);
    if (kJsonLog) TKjReporter(this).Send("KJWRITERlog", engineLog.get());
    FPropList->Assign(&engine.proplist());
    fJson = stream.str();
    // An automatic name only for an item that has none: a second write keeps the first name.
    std::string name = aname;
    if (name.empty()) {
        auto existing = FItemOf.find(obj);
        if (existing == FItemOf.end() || existing->second->Fname.empty())
            name = std::to_string(FItems->Count());
    }
    tKJItem* item = AddItem(fJson, obj, name);
    item->Fproplist = std::make_unique<TStringList>();
    item->Fproplist->Assign(&engine.proplist());
    item->FParseLog = std::make_unique<TStringList>();
    item->FParseLog->Assign(engineLog.get());
    LogAfter("json");
    return item;
}

std::string tKJOps::LoadFromJson(TObject* aaObject, const std::string& j) {
    const TKjReporter log(this);
    if (j.empty()) {
        log.error(Variant(" tKJOps.LoadObject - no json"), kError);
        return {};
    }
    TClassTypeKeep keep;
    TObject* const savedIO = KPersistence::FIOReference;
    const bool savedComps = GetExcludeComponents();
    try {
        KPersistence engine;
        KPersistence::FRootObject = aaObject;
        Index(aaObject);  // the root is forgotten by the engine when the object goes
        if (FNoClassType) KPersistence::ClassTypeVariable.clear();
        KPersistence::FIOReference = aaObject;
        GetItem(aaObject)->Fjson = j;
        KPersistence::FExcludeProperties.clear();
        MakeArray();
        SetExcludeComponents(false);
        LogBefore("LoadFromJson");
        auto engineLog =
            engine.QRLoadSettingsFromText(aaObject, static_cast<int32_t>(Fmode), Fprops, kJsonLog,
                                          kJsonLogOnlyExcluded, kJsonLogEvents, kJsonExComps, j);
        if (kJsonLog) log.Send("kjREADERlog", engineLog.get());
        KPersistence::FIOReference = savedIO;
        SetExcludeComponents(savedComps);
        LogAfter("LoadFromJson");
        return j;
    } catch (const std::exception& e) {
        KPersistence::FIOReference = savedIO;
        SetExcludeComponents(savedComps);
        log.error(" tKJOps.LoadObject", e.what(), kError);
        return {};
    }
}

std::string tKJOps::SaveObject(TObject* aaObject, const std::string& afn, const std::string& aname) {
    tKJItem* item = json(aaObject, aname);
    if (item) Saver()->SaveItemToFile(item, afn, aname);
    return {};
}

int32_t tKJOps::SaveAll(const std::string& afn) {
    // json() may add no item but never removes one, so the count is stable.
    for (int i = 0; i < FItems->Count(); ++i) {
        tKJItem* item = (*FItems)[i];
        json(item->FaObject, item->Fname);
    }
    return afn.empty() ? Saver()->SaveAllToFiles() : Saver()->SaveAllToSingleFile(afn);
}

std::string tKJOps::LoadObject(TObject* aaObject, const std::string& afn, const std::string& aname) {
    const TKjReporter log(this);
    const std::string j = Saver()->LoadItemFromFile(afn, aname);
    if (j.empty()) {
        log.error(Variant(" tKJOps.LoadObject - no json"), kError);
        return {};
    }
    TClassTypeKeep keep;
    try {
        GetItem(aaObject)->Fjson = j;
        if (FNoClassType) KPersistence::ClassTypeVariable.clear();
        KPersistence::LoadSettingsFromText(aaObject, j);
        return j;
    } catch (const std::exception& e) {
        log.error(" tKJOps.LoadObject", e.what(), kError);
        return {};
    }
}

int32_t tKJOps::LoadMeta(const std::string& afn) {
    return Saver()->LoadMeta(afn);
}

tKJSaverVCL* tKJOps::Saver() {
    if (!fSaver) {
        fSaver = std::make_unique<tKJSaverVCL>();
        fSaver->Fitems = FItems.get();
        TKjReporter(this).Send(Variant("Created VCL saver"), fSaver.get(), kNormal);
    }
    return fSaver.get();
}

// ---- TKjSON ---------------------------------------------------------------------------------------

TKjSON::TKjSON() {
    FTicket = AddFreeNotification([this](TObject* obj) { Forget(obj); });
}

TKjSON::~TKjSON() {
    RemoveFreeNotification(FTicket);
}

void TKjSON::Forget(TObject* obj) {
    FOpsObjects.erase(obj);
    for (tKJOps* ops : Records().Take(obj)) ops->ForgetObject(obj);
    if (KPersistence::FRootObject == obj) KPersistence::FRootObject = nullptr;
    if (KPersistence::FIOReference == obj) KPersistence::FIOReference = nullptr;
}

tKJOps* TKjSON::GetOps(TClass* aClass) {
    auto& slot = fOpsClasses[aClass];
    if (!slot) slot = std::make_unique<tKJOps>(aClass);
    return slot.get();
}

tKJOps* TKjSON::GetOps(TObject* aObject) {
    auto& slot = FOpsObjects[aObject];
    if (!slot) slot = std::make_unique<tKJOps>(aObject);
    return slot.get();
}

std::unique_ptr<tKJOps> TKjSON::GetOps() {
    return std::make_unique<tKJOps>(static_cast<TObject*>(nullptr));
}

namespace {
std::mutex gRegistryLock;
std::unique_ptr<TKjSON> gRegistry;
}  // namespace

void CreateKjSON() {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    if (!gRegistry) gRegistry = std::make_unique<TKjSON>();
}

TKjSON* GetKjSON() {
    CreateKjSON();
    return gRegistry.get();
}

// ---- one-call access ------------------------------------------------------------------------------

std::string kj(TObject* aobject, bool anoClass) {
    if (!aobject) return {};
    tKJOps* ops = kJson->GetOps(aobject);
    ops->FNoClassType = anoClass;
    tKJItem* item = ops->json(aobject, "");
    return item ? item->Fjson : std::string();
}

bool kjtoObject(const std::string& j, TObject* aobject, bool anoClass) {
    try {
        auto ops = TKjSON::GetOps();
        ops->FNoClassType = anoClass;
        ops->SetaObject(aobject);
        return !ops->LoadFromJson(aobject, j).empty();
    } catch (const std::exception&) {
        return false;
    }
}

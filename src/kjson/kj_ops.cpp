#include "kjson/kj_ops.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <vector>

#include "core/controls.h"
#include "core/exception.h"
#include "json/kj_report.h"
#include "kjson/pointer_map.h"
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
        TRecords& records = FMap.FindOrAdd(obj);
        if (!records.first) {
            records.first = ops;
        } else if (records.first != ops && !records.Holds(ops)) {
            if (!records.more) records.more = std::make_unique<std::vector<tKJOps*>>();
            records.more->push_back(ops);
        }
    }
    void Remove(TObject* obj, tKJOps* ops) {
        std::lock_guard<std::mutex> guard(FLock);
        TRecords* records = FMap.Find(obj);
        if (!records) return;
        if (records->first == ops) {
            if (!records->more || records->more->empty()) {
                FMap.Remove(obj);
                return;
            }
            records->first = records->more->front();
            records->more->erase(records->more->begin());
        } else if (records->more) {
            std::erase(*records->more, ops);
        }
    }
    std::vector<tKJOps*> Take(TObject* obj) {
        std::lock_guard<std::mutex> guard(FLock);
        TRecords* records = FMap.Find(obj);
        if (!records) return {};
        std::vector<tKJOps*> taken{records->first};
        if (records->more) taken.insert(taken.end(), records->more->begin(), records->more->end());
        FMap.Remove(obj);
        return taken;
    }

  private:
    // The records of one object in the order they came; nearly always one, held without a vector.
    struct TRecords {
        tKJOps* first = nullptr;
        std::unique_ptr<std::vector<tKJOps*>> more;
        bool Holds(tKJOps* ops) const {
            return more && std::find(more->begin(), more->end(), ops) != more->end();
        }
    };
    std::mutex FLock;  // guards FMap
    TPointerMap<TRecords> FMap;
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

// True when target holds source's lines, objects and separators, as Assign would leave it.
bool SameLines(const TStringList& target, const TStringList& source) {
    if (target.Count() != source.Count() || target.Delimiter() != source.Delimiter() ||
        target.NameValueSeparator() != source.NameValueSeparator() ||
        target.QuoteChar() != source.QuoteChar() || target.StrictDelimiter() != source.StrictDelimiter() ||
        target.TrailingLineBreak() != source.TrailingLineBreak() || target.LineBreak() != source.LineBreak())
        return false;
    for (int i = 0; i < target.Count(); ++i)
        if (target.GetObject(i) != source.GetObject(i) || target.Get(i) != source.Get(i)) return false;
    return true;
}

// target.Assign(source), skipped when it would change nothing: Assign frees the list's storage and
// builds it again, and writing an unchanged object again yields the same lines.
void AssignLines(TStringList& target, const TStringList& source) {
    if (&target != &source && !SameLines(target, source)) target.Assign(&source);
}

// One of an item's lists set to a copy of source. The list is kept when it is as a new list would
// be (unsorted, owning nothing, not in an update), so a repeated write allocates nothing for it.
void SetItemList(std::unique_ptr<TStringList>& list, const TStringList& source) {
    const bool asNew = list && !list->Sorted() && !list->OwnsObjects() && !list->CaseSensitive() &&
                       list->Duplicates() == dupIgnore && list->UpdateCount() == 0;
    if (!asNew) list = std::make_unique<TStringList>();
    AssignLines(*list, source);
}

// Appends what is written to a string.
class TAppendToString : public std::streambuf {
  public:
    explicit TAppendToString(std::string& target) : FTarget(target) {}

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        FTarget.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            FTarget.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }

  private:
    std::string& FTarget;
};

// Where one write puts its text. Making a stream costs more than writing a small object (it sets up
// its locale), so each thread keeps one text stream and lends it to one write at a time; a write
// that starts while it is lent (a getter that writes another object) makes its own.
class TTextSink {
  public:
    TTextSink() : FBuf(FText), FStream(&FBuf) {}
    std::ostream& Stream() { return FStream; }
    // Hands the text over by swapping storage with target, which then holds it; target's old
    // storage serves the next write.
    void TakeText(std::string& target) { target.swap(FText); }
    // Empties the text for the next write. A long text's storage is not kept for the small ones
    // that follow.
    void Reset() {
        if (FText.capacity() > kKeptCapacity) std::string().swap(FText);
        FText.clear();
        FStream.clear();
    }

  private:
    static constexpr std::size_t kKeptCapacity = 64 * 1024;
    std::string FText;
    TAppendToString FBuf;
    std::ostream FStream;
};

class TTextSinkLease {
  public:
    TTextSinkLease() {
        if (Lent()) {
            FOwn = std::make_unique<TTextSink>();
            FSink = FOwn.get();
        } else {
            Lent() = true;
            FSink = &Shared();
        }
    }
    ~TTextSinkLease() {
        if (FOwn) return;
        FSink->Reset();
        Lent() = false;
    }
    TTextSinkLease(const TTextSinkLease&) = delete;
    TTextSinkLease& operator=(const TTextSinkLease&) = delete;
    TTextSink& operator*() const { return *FSink; }
    TTextSink* operator->() const { return FSink; }

  private:
    static TTextSink& Shared() {
        thread_local TTextSink sink;
        return sink;
    }
    static bool& Lent() {
        thread_local bool lent = false;
        return lent;
    }
    std::unique_ptr<TTextSink> FOwn;
    TTextSink* FSink = nullptr;
};

// The engine settings of one write or read of a record: the class-wide ones without the mode-0
// exclusion list (the record selects by its mode and path list), without class names when the
// record says so, and with root as the root object and resolver when it is given.
KPersistenceSettings CallSettings(bool noClassType, TObject* root) {
    KPersistenceSettings settings = KPersistence::ClassWideSettings();
    if (noClassType) settings.ClassTypeVariable.clear();
    settings.ExcludeProperties.clear();
    if (root) {
        settings.RootObject = root;
        settings.IOReference = root;
    }
    return settings;
}

}  // namespace

// ---- tKJOps ---------------------------------------------------------------------------------------

tKJOps::tKJOps(TObject* aaObject) : FPropList(std::make_unique<TStringList>()) {
    SetaObject(aaObject);
}

tKJOps::tKJOps(TClass* aaClass) : tKJOps(static_cast<TObject*>(nullptr)) {
    FaClass = aaClass;
}

tKJOps::~tKJOps() {
    if (FaObject) Records().Remove(FaObject, this);
    FItemOf.ForEachObject([this](TObject* obj) { Records().Remove(obj, this); });
}

TStringList* tKJOps::log() const {
    if (!Flog) Flog = std::make_unique<TStringList>();
    return Flog.get();
}

TStringList* tKJOps::slp() const {
    if (!Fslp) Fslp = PathList();
    return Fslp.get();
}

TStringList* tKJOps::slpFinal() const {
    if (!FslpFinal) {
        FslpFinal = PathList();
        if (FFinalChecked) FslpFinal->SetDelimiter(dot);
    }
    return FslpFinal.get();
}

void tKJOps::AfterAdd(tKJItem*) {}

void tKJOps::SetaObject(TObject* value) {
    if (FaObject == value) return;
    if (FaObject && !FItemOf.Contains(FaObject)) Records().Remove(FaObject, this);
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
    if (!FItemOf.Remove(obj)) return;
    for (int i = FItems.Count() - 1; i >= 0; --i)
        if (FItems[i]->FaObject == obj) FItems.Delete(i);
}

std::string tKJOps::checkProp(const std::string& aPropName) {
    std::string lower = aPropName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("root.", 0) == 0 ? aPropName : "root." + aPropName;
}

void tKJOps::ap(const std::string& aPropName) {
    slp()->Add(checkProp(aPropName));
}

void tKJOps::apo(const std::string& aPropName) {
    slp()->Add(checkProp(aPropName + "*"));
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
    slpFinal()->Clear();
    FslpFinal->AddStrings(*slp());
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
    if (!Fslp || Fslp->Count() == 0) {
        // No paths: checklist would leave slpFinal empty with the path delimiter, and no props.
        if (FslpFinal) {
            FslpFinal->Clear();
            FslpFinal->SetDelimiter(dot);
        } else {
            FFinalChecked = true;
        }
        Fprops.clear();
        return;
    }
    checklist();
    Fprops = FslpFinal->ToVector();
}

void tKJOps::clear() {
    FItemOf.ForEachObject([this](TObject* obj) {
        if (obj != FaObject) Records().Remove(obj, this);
    });
    FItemOf.Clear();
    FItems.Clear();
}

void tKJOps::reset() {
    clear();
    if (Fslp) Fslp->Clear();
    Fprops.clear();
}

tKJItem* tKJOps::FindItem(TObject* obj) const {
    return FItemOf.Find(obj);
}

tKJItem* tKJOps::GetItem(TObject* aObject) {
    if (tKJItem* found = FItemOf.Find(aObject)) return found;
    auto item = std::make_unique<tKJItem>();
    item->FaObject = aObject;
    tKJItem* raw = FItems.Add(std::move(item));
    FItemOf.Add(aObject, raw);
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
    TTextSinkLease sink;
    KPersistence engine;
    const KPersistenceSettings settings = CallSettings(FNoClassType, nullptr);
    MakeArray();
    LogBefore("json");
    auto engineLog = engine.QRSaveSettingsToStream(obj, static_cast<int32_t>(Fmode), Fprops, kJsonLog,
                                                   kJsonLogOnlyExcluded, kJsonLogEvents, kJsonExComps,
                                                   sink->Stream(), settings);
    if (kJsonLog) TKjReporter(this).Send("KJWRITERlog", engineLog.get());
    AssignLines(*FPropList, engine.proplist());
    sink->TakeText(fJson);
    // An automatic name only for an item that has none: a second write keeps the first name.
    std::string name = aname;
    if (name.empty()) {
        const tKJItem* existing = FindItem(obj);
        if (!existing || existing->Fname.empty()) name = std::to_string(FItems.Count());
    }
    tKJItem* item = AddItem(fJson, obj, name);
    SetItemList(item->Fproplist, engine.proplist());
    SetItemList(item->FParseLog, *engineLog);
    LogAfter("json");
    return item;
}

std::string tKJOps::LoadFromJson(TObject* aaObject, const std::string& j) {
    const TKjReporter log(this);
    if (j.empty()) {
        log.error(Variant(" tKJOps.LoadObject - no json"), kError);
        return {};
    }
    try {
        KPersistence engine;
        // The object is the root and the resolver of this read only.
        const KPersistenceSettings settings = CallSettings(FNoClassType, aaObject);
        GetItem(aaObject)->Fjson = j;
        MakeArray();
        LogBefore("LoadFromJson");
        auto engineLog =
            engine.QRLoadSettingsFromText(aaObject, static_cast<int32_t>(Fmode), Fprops, kJsonLog,
                                          kJsonLogOnlyExcluded, kJsonLogEvents, kJsonExComps, j, settings);
        if (kJsonLog) log.Send("kjREADERlog", engineLog.get());
        LogAfter("LoadFromJson");
        return j;
    } catch (const std::exception& e) {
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
    for (int i = 0; i < FItems.Count(); ++i) {
        tKJItem* item = FItems[i];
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
    try {
        GetItem(aaObject)->Fjson = j;
        KPersistenceSettings settings = KPersistence::ClassWideSettings();
        if (FNoClassType) settings.ClassTypeVariable.clear();  // the class-wide list stays in force here
        KPersistence::LoadSettingsFromText(aaObject, j, settings);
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
        fSaver->Fitems = &FItems;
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
    FOpsObjects.Remove(obj);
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
    if (auto* found = FOpsObjects.Find(aObject); found && *found) return found->get();
    auto made = std::make_unique<tKJOps>(aObject);
    tKJOps* ops = made.get();
    FOpsObjects.FindOrAdd(aObject) = std::move(made);
    return ops;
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

/*
 * Gives persistable objects their identity, their place in a process-wide list and a JSON file of
 * their own. The after-construction step fills the identity, enters the list and then runs the
 * derived class's hook; the destructor takes the object out again. Save and Load both get their
 * path from getfn and turn exceptions into a report and a false result. The shared folder and the
 * list are each guarded by their own mutex.
 */
#include "kjson/application_object.h"

#include <filesystem>

#include "core/exception.h"
#include "core/platform.h"
#include "core/text_file.h"
#include "json/kj_report.h"
#include "kjson/kj_ops.h"
#include "kjson/kj_saver.h"

namespace fs = std::filesystem;

std::atomic<bool> DisableList{false};

K_REFLECT(TAO) {
    published("AOG", &TAO::AOG, nullptr);
    property("AOName", &TAO::fAOName);
    property("AOIcon", &TAO::FAOIcon);
    property("fn", &TAO::Ffn);
    property("info", &TAO::Finfo);
}

namespace {
std::mutex gFolderLock;
std::string gFolder;  // empty: "CFG" beside the executable
}  // namespace

TAO::~TAO() {
    // An object made while DisableList was true is not found in the list, and Remove then changes
    // nothing.
    GetAOList()->Remove(this);
}

std::string TAO::GetInfo() {
    return Finfo.empty() ? "()" : Finfo;
}

std::string TAO::GetAOName() {
    // The bracketed class name stands in for a missing name, so an unnamed object of class tApple
    // gets the file "(tApple).json" from getfn.
    return fAOName.empty() ? "(" + ClassName() + ")" : fAOName;
}

void TAO::AfterConstruction() {
    TPersistent::AfterConstruction();
    const TKjReporter log(this);
    log.Send(Variant("AO after cons"), kNormal);
    // The cast keeps the low 32 bits of the counter, so the text has at most ten digits: a reading
    // of 4294967301 gives "5".
    FAOG = std::to_string(static_cast<uint32_t>(ReadTimeStampCounter()));
    FAOGS = FAOG;
    // The object enters the list before AfterCreate runs, so the hook can already find it there,
    // and so can other threads.
    if (!DisableList) GetAOList()->Add(this);
    RegisterClass(ClassType());
    AfterCreate();
    log.Send(Variant("AO after cons ends"), kNormal);
}

std::string TAO::Folder() {
    std::lock_guard<std::mutex> guard(gFolderLock);
    return gFolder.empty() ? PathCombine(GetExeDir(), "CFG") : gFolder;
}

void TAO::SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(gFolderLock);
    gFolder = folder;
}

std::string TAO::getfn() {
    // A file name set by the caller is returned as it is, without the name check and without
    // creating a folder.
    if (!Ffn.empty()) return Ffn;
    std::string name = AOName();
    if (name.empty()) name = ClassName();
    CheckFileNamePart(name, "application object");  // the file stays in the folder
    const std::string folder = Folder();
    fs::create_directories(folder);
    return PathCombine(folder, name + ".json");
}

bool TAO::Save() {
    try {
        // The text is made before the file is touched, so a failure in the serializer leaves an
        // earlier file as it was.
        const std::string text = kj(this, true);
        const std::string path = getfn();
        WriteTextFile(path, text);
        return fs::exists(path);
    } catch (const std::exception& e) {
        TKjReporter(this).error(Variant(e.what()), kError);
        return false;
    }
}

bool TAO::Load() {
    try {
        const std::string path = getfn();
        if (!fs::exists(path)) return false;
        return kjtoObject(ReadTextFile(path), this, true);
    } catch (const std::exception& e) {
        TKjReporter(this).error(Variant(e.what()), kError);
        return false;
    }
}

// ---- ao -------------------------------------------------------------------------------------------

int TAOList::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FItems.size());
}

TAO* TAOList::Items(int index) const {
    std::lock_guard<std::mutex> guard(FLock);
    CheckListIndex(index, static_cast<int>(FItems.size()));
    return FItems[static_cast<size_t>(index)];
}

int TAOList::IndexOf(const TAO* obj) const {
    std::lock_guard<std::mutex> guard(FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == obj) return static_cast<int>(i);
    return -1;
}

std::vector<TAO*> TAOList::Snapshot() const {
    std::lock_guard<std::mutex> guard(FLock);
    // The copy is made under the lock, so the caller can walk it without holding the list; the
    // pointers in it still own nothing.
    return FItems;
}

void TAOList::Add(TAO* obj) {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.push_back(obj);
}

void TAOList::Remove(TAO* obj) {
    std::lock_guard<std::mutex> guard(FLock);
    // The search runs from the newest entry back and removes one match; the iterator is stepped
    // before it is read because end() refers to no element.
    for (auto it = FItems.end(); it != FItems.begin();) {
        if (*--it == obj) {
            FItems.erase(it);
            return;
        }
    }
}

TAOList* GetAOList() {
    static TAOList* const list = new TAOList;  // never freed: objects leave it until the very end
    return list;
}

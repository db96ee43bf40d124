/*
 * Turns item names and caller paths into file names, then writes or reads items in the format the
 * extension selects. Saving funnels into SaveItemToFile, which both save-all methods call once per
 * item; an explicit path is resolved by CheckPath, an item's own name by CheckItemFileName and
 * GetFN. INI files hold one section per item, with JSON and meta under separate keys, so LoadMeta
 * can create items from the meta alone. CheckPath and the name checks raise; the save and load
 * methods catch that, report it and return -1 or an empty string.
 */
#include "kjson/kj_saver.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/exception.h"
#include "core/ini_file.h"
#include "core/platform.h"
#include "core/text_file.h"
#include "json/kj_report.h"
#include "kjson/json_minify.h"

namespace fs = std::filesystem;

K_REFLECT(tkjSaver) {}
K_REFLECT(tKJSaverVCL) {
    property("folder", &tKJSaverVCL::Ffolder);
}

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string LowerExtension(const std::string& path) {
    // Only the last suffix counts, and its dot is kept: "A.JSON" gives ".json", "a.json.bak" gives
    // ".bak".
    return Lower(fs::path(path).extension().string());
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload turns a failed query into false instead of an exception; a directory
    // also gives false.
    return fs::is_regular_file(path, ec);
}

}  // namespace

void CheckFileNamePart(const std::string& name, const std::string& kind) {
    // ".." is refused anywhere in the name, so "a..b" fails too, while "v1.2" passes.
    const bool bad = name.empty() || name == "." || name.find('/') != std::string::npos ||
                     name.find('\\') != std::string::npos || name.find("..") != std::string::npos;
    if (bad)
        throw Exception(
            "Invalid " + kind + " name \"" + name +
            "\": a name that becomes a file name must not be empty nor hold \"/\", \"\\\" or \"..\"");
}

void CheckItemFileName(const std::string& name) {
    CheckFileNamePart(name, "item");
}

// ---- tkjSaver: the abstract saver does nothing --------------------------------------------------

int32_t tkjSaver::SaveItemToFile(tKJItem*, const std::string&, const std::string&) {
    return 0;
}
int32_t tkjSaver::LoadMeta(const std::string&) {
    return 0;
}
int32_t tkjSaver::SaveAllToFiles() {
    return 0;
}
int32_t tkjSaver::SaveAllToSingleFile(const std::string&) {
    return 0;
}
int32_t tkjSaver::SavetoDB(tKJItem*, const std::string&) {
    return 0;
}
std::string tkjSaver::LoadItemFromFile(const std::string&, const std::string&) {
    return {};
}

// ---- tKJSaverVCL ----------------------------------------------------------------------------------

tKJSaverVCL::tKJSaverVCL() {
    Setfolder(GetExeDir());
}

void tKJSaverVCL::Setfolder(const std::string& value) {
    // Stored before the folder is created, so a failed creation is reported but the new value
    // stays in effect.
    Ffolder = value;
    if (value.empty()) return;
    std::error_code ec;
    fs::create_directories(value, ec);
    if (ec)
        TKjReporter(this).error("tKJSaverVCL.folder", "Cannot create folder " + value + ": " + ec.message(),
                                kError);
}

std::string tKJSaverVCL::GetFN(const std::string& aname, const std::string& aExt,
                               const std::string& afolder) {
    try {
        const std::string folder = afolder.empty() ? Ffolder : afolder;
        std::string name = aname;
        // An item named "v1.2" has the extension ".2", which differs from ".json", so it becomes
        // "v1.2.json".
        if (!aExt.empty() && LowerExtension(aname) != Lower(aExt)) name += aExt;
        return PathCombine(folder, name);
    } catch (const std::exception& e) {
        TKjReporter(this).error("tKJSaverVCL.GetFN", e.what(), kError);
        return {};
    }
}

std::string tKJSaverVCL::CheckPath(const std::string& afn, const std::string&) {
    std::string fn = afn;
    // Done first, so the checks below and the callers' choice of format see the final name: "all"
    // is treated as "all.json".
    if (!fs::path(fn).has_extension()) fn += ".json";
    if (fs::path(fn).is_absolute()) {
        const fs::path parent = fs::path(fn).parent_path();
        std::error_code ec;
        if (!parent.empty()) fs::create_directories(parent, ec);
        return fn;
    }
    // Judged by its text alone: "sub/../x.json" is "x.json" in the folder; "../x.json" and
    // "sub/../../x.json" leave it.
    const fs::path inside = fs::path(fn).lexically_normal();
    if (inside.empty() || *inside.begin() == ".." || !inside.has_filename())
        throw Exception("Invalid file name \"" + afn + "\": it leads out of the folder " + Ffolder);
    return GetFN(inside.string(), "", "");
}

int32_t tKJSaverVCL::SaveItemToFile(tKJItem* aitem, const std::string& afn, const std::string&) {
    const TKjReporter log(this);
    try {
        if (!aitem) throw Exception("No item to save");
        std::string target;
        if (!afn.empty()) {
            target = CheckPath(afn, "");
        } else {
            // GetFN joins names unchecked, so the item's name must pass this test first or it
            // could point outside the folder.
            CheckItemFileName(aitem->Fname);
            target = GetFN(aitem->Fname, ".json", "");
        }
        log.Send("Saving to", Variant(target), kNormal);
        const std::string ext = LowerExtension(target);
        if (ext == ".ini") {
            // INIWriteItem has already reported its failure, so no second report is made here.
            if (!INIWriteItem(target, aitem)) return -1;
        } else if (ext == ".json") {
            // A JSON file receives the item's text unchanged and without its meta; the INI form
            // carries both.
            WriteTextFile(target, aitem->Fjson);
        } else {
            throw Exception("Cannot save to \"" + target + "\": the file name must end in .json or .ini");
        }
        return 0;
    } catch (const std::exception& e) {
        log.error("tKJSaverVCL.SaveItemToFile", e.what(), kError);
        return -1;
    }
}

int32_t tKJSaverVCL::SaveAllToFiles() {
    int32_t result = 0;
    if (!Fitems) return result;
    for (int i = 0; i < Fitems->Count(); ++i) {
        tKJItem* item = (*Fitems)[i];
        // A failed item turns the result into -1 but the loop goes on, so the remaining items are
        // still tried.
        if (SaveItemToFile(item, "", item->Fname) != 0) result = -1;
    }
    return result;
}

int32_t tKJSaverVCL::SaveAllToSingleFile(const std::string& afn) {
    const TKjReporter log(this);
    log.Send("Saving to single file", Variant(afn), kNormal);
    if (!Fitems) return 0;
    try {
        // Only an INI file holds several items; a JSON file would keep only the last one.
        const std::string path = CheckPath(afn, "");
        // Tested on the resolved path: two items sent to "all" would go to "all.json" and are
        // refused, while a single item may use either format.
        if (Fitems->Count() > 1 && LowerExtension(path) != ".ini")
            throw Exception("Cannot save " + std::to_string(Fitems->Count()) +
                            " items to one file that is not an INI file: " + afn);
        // INI sections are found without regard to letter case: two such names would share one.
        std::map<std::string, std::string> sections;
        for (int i = 0; i < Fitems->Count(); ++i) {
            const std::string& name = (*Fitems)[i]->Fname;
            // Maps the lower-cased name to the first spelling seen. "Bowl" then "bowl" share the
            // key "bowl" with different spellings and are refused; an identical name passes. The
            // loop ends before the first write, so a refusal leaves no partly written file.
            const auto [at, added] = sections.emplace(Lower(name), name);
            if (!added && at->second != name)
                throw Exception("Cannot save the items \"" + at->second + "\" and \"" + name +
                                "\" to one INI file: their names differ only in letter case");
        }
    } catch (const std::exception& e) {
        log.error("tKJSaverVCL.SaveAllToSingleFile", e.what(), kError);
        return -1;
    }
    int32_t result = 0;
    for (int i = 0; i < Fitems->Count(); ++i) {
        tKJItem* item = (*Fitems)[i];
        if (SaveItemToFile(item, afn, item->Fname) != 0) result = -1;
    }
    return result;
}

int32_t tKJSaverVCL::SavetoDB(tKJItem*, const std::string&) {
    return 0;
}

std::string tKJSaverVCL::LoadItemFromFile(const std::string& afn, const std::string& aname) {
    const TKjReporter log(this);
    std::string result;
    try {
        const std::string path = CheckPath(afn, "");
        const std::string ext = LowerExtension(path);
        log.Send("Loading from", Variant(path), kNormal);
        if (ext == ".ini") {
            // An INI file is addressed by section, so a name is required; for JSON, aname appears
            // only in the log.
            if (aname.empty()) {
                log.error(Variant("Cannot load from an INI file without specified name for object"), kError);
                return {};
            }
            // A missing file leaves the result empty without an error report.
            if (FileExists(path)) result = INIReadJson(path, aname);
        } else if (ext == ".json") {
            if (FileExists(path)) result = ReadTextFile(path);
        }
        log.Send("Loaded Item " + path + "(" + aname + ")", Variant(result), kNormal);
    } catch (const std::exception& e) {
        log.error("tKJSaverVCL.LoadItemFromFile", e.what(), kError);
        return {};
    }
    return result;
}

int32_t tKJSaverVCL::LoadMeta(const std::string& afn) {
    const TKjReporter log(this);
    int32_t count = -1;
    try {
        const std::string path = CheckPath(afn, "");
        if (!FileExists(path)) return -1;
        const auto names = INIGetNames(path);
        TIniFile ini(path);
        // From here the result is a count; a failure to open the file before this point gives -1.
        count = 0;
        for (int i = 0; i < names->Count(); ++i) {
            const std::string& section = (*names)[i];
            // Each section has its own try, so one that fails is reported and skipped: three
            // sections with one unreadable meta give 2.
            try {
                const std::string meta = ini.ReadString(section, "meta", "");
                auto item = std::make_unique<tKJItem>();
                item->SetMetaJson(meta);
                // Kept because item is empty after the move into Fitems. Without a list the item
                // dies at the end of this iteration, so the log gets nullptr instead.
                tKJItem* raw = item.get();
                if (Fitems) Fitems->Add(std::move(item));
                log.Send(Variant("Meta " + raw->Fname), Fitems ? raw : nullptr, kNormal);
                ++count;
            } catch (const std::exception& e) {
                log.error("LoadItems " + section, e.what(), kError);
            }
        }
    } catch (const std::exception& e) {
        log.error("tKJSaverVCL.LoadItems", e.what(), kError);
    }
    return count;
}

std::unique_ptr<TStringList> tKJSaverVCL::INIGetNames(const std::string& afn) {
    // Made before the file is touched, so after a reported error the caller still gets a list,
    // possibly empty, rather than null.
    auto names = std::make_unique<TStringList>();
    try {
        if (FileExists(afn)) TIniFile(afn).ReadSections(*names);
    } catch (const std::exception& e) {
        TKjReporter(this).error("INI", e.what(), kError);
    }
    return names;
}

std::string tKJSaverVCL::INIReadJson(const std::string& afn, const std::string& aname) {
    try {
        if (!FileExists(afn)) return {};
        // A missing section or key yields the default "", the same answer as a missing file.
        return TIniFile(afn).ReadString(aname, "json", "");
    } catch (const std::exception& e) {
        TKjReporter(this).error("INI", e.what(), kError);
        return {};
    }
}

bool tKJSaverVCL::INIWriteItem(const std::string& afn, tKJItem* aItem) {
    try {
        TIniFile ini(afn);
        // An INI value is one line: text read back from a file may hold line breaks between tokens.
        ini.WriteString(aItem->Fname, "json", MinifyJsonText(aItem->Fjson));
        ini.WriteString(aItem->Fname, "meta", MinifyJsonText(aItem->MetaJson()));
        return true;
    } catch (const std::exception& e) {
        TKjReporter(this).error("INI", e.what(), kError);
        return false;
    }
}

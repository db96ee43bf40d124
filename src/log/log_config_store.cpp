// Reading and writing the logger configuration file "trak.json".
//
// Reading checks the file member by member against the published properties of tLogCFG and
// tLogClassCFG (names matched without regard to letter case, values as the simple serializer
// takes them), so that every value that cannot be taken is named and members this program does not
// know are kept for the next save. Nothing changes unless the whole text was read as a JSON object;
// then the result is taken over in one short locked step, into the switch objects already handed
// out. Writing lets the simple serializer make the text, adds the kept members back and replaces
// the file in one step.
//
// Reports may log (and logging may bind a new class logger, which takes the configuration's lock
// under the logger table's lock), so they are made outside the configuration's lock, as are the
// serializer's calls.
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/text_file.h"
#include "kjson/json_serial.h"
#include "kjson/rtti_json_parse.h"
#include "kjson/rtti_json_support.h"
#include "log/log_config.h"
#include "log/logger.h"
#include "log/logger_module.h"

struct TLogCFGFileContent {
    struct TEntry {
        std::string owner;
        bool enable = true;
        std::string kept;  // members this program does not know, as a JSON object text; "" for none
    };
    std::optional<std::string> server, profile;
    std::optional<bool> enabled, watchesEnabled;
    std::optional<int32_t> port;
    std::optional<std::vector<TEntry>> classes;  // one per class, in the order of first mention
    std::string kept;
    std::vector<std::string> warnings;
};

namespace {

using TJson = KJsonValue;

// Thrown when the file as a whole cannot be taken in.
struct TRefused {
    std::string reason;
};

// A problem with the configuration, to the class logger and, one line, to the debug log, which is
// standard error: seen even when no broker listens.
void Report(tLogCFG* cfg, const std::string& step, const std::string& text, TLevel level) {
    OutputDebugString(step + ": " + text);
    if (level == kError)
        tACH::trak(cfg)->error(step, Variant(text), kError);
    else
        tACH::trak(cfg)->warn(step, Variant(text), kWarn);
}

bool HasUnread(const TJson& v) {
    if (KIsUnread(v)) return true;
    if (v.is_structured())
        for (const TJson& e : v)
            if (HasUnread(e)) return true;
    return false;
}

// The value as the file shows it.
std::string Shown(const TJson& v) {
    return KIsUnread(v) ? "a value that cannot be read (" + KUnreadReason(v) + ")" : v.dump();
}

// Reads the values of one object of the file (the configuration, or one class entry), naming the
// ones it cannot take as `"member" of <where>`.
class TMemberReader {
  public:
    TMemberReader(std::string where, std::vector<std::string>& warnings)
        : FWhere(std::move(where)), FWarnings(warnings) {}

    void Refuse(const std::string& member, const TJson& v, const std::string& why) {
        FWarnings.push_back("\"" + member + "\" of " + FWhere + ": " + Shown(v) + " " + why +
                            "; the value is not taken");
    }
    // null counts as not given, as it does for the serializer.
    std::optional<std::string> Text(const std::string& member, const TJson& v) {
        if (v.is_string()) return v.get<std::string>();
        if (!v.is_null()) Refuse(member, v, "is not text");
        return std::nullopt;
    }
    std::optional<bool> Boolean(const std::string& member, const TJson& v) {
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number_integer() && (v == 0 || v == 1)) return v == 1;
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (KSameText(s, "true")) return true;
            if (KSameText(s, "false")) return false;
        }
        if (!v.is_null()) Refuse(member, v, "is not a boolean (true, false, 0 or 1)");
        return std::nullopt;
    }
    std::optional<int32_t> Integer(const std::string& member, const TJson& v) {
        std::optional<long long> n;
        if (v.is_number_unsigned())
            n = v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<long long>::max())
                    ? std::numeric_limits<long long>::max()
                    : static_cast<long long>(v.get<uint64_t>());
        else if (v.is_number_integer())
            n = v.get<long long>();
        else if (v.is_string())
            n = WholeNumber(v.get<std::string>());
        if (!n) {
            if (!v.is_null()) Refuse(member, v, "is not a whole number");
            return std::nullopt;
        }
        if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
            Refuse(member, v, "is out of the range of a 32-bit integer");
            return std::nullopt;
        }
        return static_cast<int32_t>(*n);
    }

  private:
    // A whole number written as text, as the serializer reads one from a string.
    static std::optional<long long> WholeNumber(const std::string& s) {
        long long n = 0;
        const char* end = s.data() + s.size();
        const char* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
        const auto [ptr, ec] = std::from_chars(begin, end, n);
        if (begin == end || ptr != end) return std::nullopt;
        if (ec == std::errc::result_out_of_range)
            return s[0] == '-' ? std::numeric_limits<long long>::min()
                               : std::numeric_limits<long long>::max();
        return n;
    }

    std::string FWhere;
    std::vector<std::string>& FWarnings;
};

// Keeps a member this program does not know; one holding a value that cannot be read (and so
// cannot be written back) is dropped with a warning.
void Keep(TJson& kept, const std::string& member, const TJson& v, const std::string& where,
          std::vector<std::string>& warnings) {
    if (HasUnread(v))
        warnings.push_back("\"" + member + "\" of " + where +
                           " holds a value that cannot be read; it is dropped");
    else
        kept[member] = v;
}

std::string KeptText(const TJson& kept) {
    return kept.empty() ? std::string() : kept.dump();
}

// One element of "classes"; false (with a warning) for one that names no class.
bool ReadEntry(const TJson& e, size_t position, TLogCFGFileContent::TEntry& entry,
               std::vector<std::string>& warnings) {
    const std::string where = "entry " + std::to_string(position) + " of \"classes\"";
    if (!e.is_object()) {
        warnings.push_back(where + " is not an object; it is skipped");
        return false;
    }
    for (auto it = e.begin(); it != e.end(); ++it) {
        const TPropInfo* prop = tLogClassCFG::StaticClass()->FindProperty(it.key());
        if (prop && prop->Name == "OwnerClass" && it.value().is_string())
            entry.owner = it.value().get<std::string>();
    }
    if (entry.owner.empty()) {
        warnings.push_back(where + " has no \"OwnerClass\"; it is skipped");
        return false;
    }
    TMemberReader reader("class " + entry.owner, warnings);
    TJson kept = TJson::object();
    for (auto it = e.begin(); it != e.end(); ++it) {
        const TPropInfo* prop = tLogClassCFG::StaticClass()->FindProperty(it.key());
        if (!prop)
            Keep(kept, it.key(), it.value(), "class " + entry.owner, warnings);
        else if (prop->Name == "enable")
            entry.enable = reader.Boolean(it.key(), it.value()).value_or(true);
        // OwnerClass is read above; OwnerClassLC and AutoCreated are only written.
    }
    entry.kept = KeptText(kept);
    return true;
}

// Every entry of "classes"; the last of several entries for one class counts.
std::vector<TLogCFGFileContent::TEntry> ReadClasses(const TJson& classes,
                                                    std::vector<std::string>& warnings) {
    struct TSeen {
        size_t position;  // in entries
        int count;
    };
    std::vector<TLogCFGFileContent::TEntry> entries;
    std::unordered_map<std::string, TSeen> seen;  // by class name
    for (size_t i = 0; i < classes.size(); ++i) {
        TLogCFGFileContent::TEntry entry;
        if (!ReadEntry(classes[i], i + 1, entry, warnings)) continue;
        const auto [it, added] = seen.try_emplace(entry.owner, TSeen{entries.size(), 0});
        ++it->second.count;
        if (added)
            entries.push_back(std::move(entry));
        else
            entries[it->second.position] = std::move(entry);
    }
    for (const TLogCFGFileContent::TEntry& entry : entries)
        if (const int count = seen[entry.owner].count; count > 1)
            warnings.push_back("the class " + entry.owner + " has " + std::to_string(count) +
                               " entries; the last one is taken");
    return entries;
}

// The file's text read; TRefused when nothing of it can be taken in.
TLogCFGFileContent ReadContent(const std::string& text) {
    if (text.empty()) throw TRefused{"the file is empty"};
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw TRefused{"the file holds only white space"};
    if (text.find('\0') != std::string::npos)
        throw TRefused{"the file is not UTF-8 text (it holds NUL bytes: UTF-16 without a byte-order mark?)"};
    TJson doc;
    try {
        doc = KParseJson(text);
    } catch (const std::exception& e) {
        throw TRefused{e.what()};
    }
    if (!doc.is_object()) throw TRefused{"the file's text is not a JSON object"};

    TLogCFGFileContent read;
    TMemberReader reader("tLogCFG", read.warnings);
    TJson kept = TJson::object();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& member = it.key();
        const TJson& v = it.value();
        const TPropInfo* prop = tLogCFG::StaticClass()->FindProperty(member);
        const std::string name = prop ? prop->Name : "";
        if (!prop)
            Keep(kept, member, v, "tLogCFG", read.warnings);
        else if (name == "server")
            read.server = reader.Text(member, v);
        else if (name == "profile")
            read.profile = reader.Text(member, v);
        else if (name == "Enabled")
            read.enabled = reader.Boolean(member, v);
        else if (name == "WatchesEnabled")
            read.watchesEnabled = reader.Boolean(member, v);
        else if (name == "port")
            read.port = reader.Integer(member, v);
        else if (name == "classes" && !v.is_null()) {
            if (!v.is_array()) throw TRefused{"\"classes\" is not an array"};
            read.classes = ReadClasses(v, read.warnings);
        }
        // loaded and onAfterSend are only written.
    }
    read.kept = KeptText(kept);
    return read;
}

// Adds the kept members to the serializer's text: those the text does not hold already.
std::string WithKeptMembers(const std::string& text, const std::string& top,
                            const std::unordered_map<std::string, std::string>& ofClass) {
    if (top.empty() && ofClass.empty()) return text;
    auto add = [](TJson& to, const std::string& kept) {
        if (kept.empty() || !to.is_object()) return;
        const TJson members = TJson::parse(kept);
        for (auto it = members.begin(); it != members.end(); ++it) {
            bool known = false;
            for (auto m = to.begin(); m != to.end() && !known; ++m) known = KSameText(m.key(), it.key());
            if (!known) to[it.key()] = it.value();
        }
    };
    TJson doc = TJson::parse(text);
    add(doc, top);
    if (doc.is_object() && doc.contains("classes") && doc["classes"].is_array())
        for (TJson& entry : doc["classes"]) {
            if (!entry.is_object() || !entry.contains("OwnerClass") || !entry["OwnerClass"].is_string())
                continue;
            const auto kept = ofClass.find(entry["OwnerClass"].get<std::string>());
            if (kept != ofClass.end()) add(entry, kept->second);
        }
    // Characters beyond ASCII as \u escapes, as the serializer writes them.
    return doc.dump(-1, ' ', true);
}

}  // namespace

void tLogCFG::TakeOver(const TLogCFGFileContent& read) {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    if (read.server) Setserver(*read.server);
    if (read.profile) Fprofile = *read.profile;
    if (read.enabled) FEnabled = *read.enabled;
    if (read.port) Fport = *read.port;
    if (read.watchesEnabled) FWatchesEnabled = *read.watchesEnabled;
    FKept.top = read.kept;
    if (!read.classes) return;

    // Loggers hold the switch objects: set the file's state in them rather than replace them.
    FKept.ofClass.clear();
    std::unordered_set<std::string> named;
    AdoptClasses();
    Fclasses->Clear();  // refers to its switches: they stay alive
    for (const TLogCFGFileContent::TEntry& entry : *read.classes) {
        tLogClassCFG* cfg = GetClass(entry.owner);
        cfg->Setenable(entry.enable);
        cfg->SetAutoCreated(false);
        if (!entry.kept.empty()) FKept.ofClass[entry.owner] = entry.kept;
        named.insert(entry.owner);
        Fclasses->Add(std::unique_ptr<tLogClassCFG>(cfg));  // the list only refers to it
    }
    // A class the file does not switch is on, as a fresh switch would be.
    for (const auto& [name, cfg] : dic)
        if (!named.count(name)) {
            cfg->Setenable(true);
            cfg->SetAutoCreated(true);
        }
}

bool tLogCFG::Load() {
    {
        std::lock_guard<std::recursive_mutex> guard(FDicLock);
        Setloaded(false);
    }
    const std::string step = "Load " + fn();
    std::error_code ec;
    const bool exists = std::filesystem::exists(fn(), ec);
    if (ec) {
        Report(this, step, ec.message(), kError);
        return false;
    }
    if (!exists) return false;  // every class keeps a switch that is on
    TLogCFGFileContent read;
    try {
        read = ReadContent(ReadTextFile(fn()));
        TakeOver(read);
    } catch (const TRefused& refused) {
        Report(this, step, refused.reason, kError);
        return false;
    } catch (const std::exception& e) {
        Report(this, step, e.what(), kError);
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(FDicLock);
        Setloaded(true);
    }
    for (const std::string& warning : read.warnings) Report(this, step, warning, kWarn);
    return true;
}

tLogCFG::TKeptMembers tLogCFG::CopyForSave(tLogCFG& out) {
    std::lock_guard<std::recursive_mutex> guard(FDicLock);
    out.Setserver(Getserver());
    out.Fprofile = Fprofile;
    out.FEnabled = FEnabled;
    out.Fport = Fport;
    out.FWatchesEnabled = FWatchesEnabled;
    out.Floaded = Floaded;
    out.FonAfterSend = FonAfterSend;
    AdoptClasses();
    Fclasses->Clear();  // refers to its switches: they stay alive
    out.Fclasses->Clear();
    for (const auto& entry : dic) {
        // The lists do not own their elements: they only refer to the configuration's switch.
        Fclasses->Add(std::unique_ptr<tLogClassCFG>(entry.second));
        out.Fclasses->Add(std::unique_ptr<tLogClassCFG>(entry.second));
    }
    return FKept;
}

bool tLogCFG::Save() {
    tLogCFG out(folder());
    const TKeptMembers kept = CopyForSave(out);
    bool ok = false;
    std::string error;
    try {
        const std::string text = GSZ().GetJSRaw(&out);
        if (text.empty()) {
            error = "the serializer could not write the configuration";
        } else {
            std::filesystem::create_directories(folder());
            WriteTextFileAtomic(fn(), WithKeptMembers(text, kept.top, kept.ofClass));
            ok = true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    out.Fclasses->Clear();  // the switches are this configuration's
    if (!ok) Report(this, "Save " + fn(), error, kError);
    return ok;
}

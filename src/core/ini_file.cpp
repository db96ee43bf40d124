/*
 * Reads and edits INI settings directly in the file, with no copy kept between calls. Each
 * operation loads the lines, classifies them as section headers, entries or others, and finds its
 * place through FindSection and FindEntry. Changes are made to the list of raw lines, which
 * SaveLines then writes back whole, so comments, blank lines and malformed lines outside the
 * edited part survive. Names are compared without regard to ASCII case, and the first match counts
 * when a section or key is repeated.
 */
#include "core/ini_file.h"

#include <filesystem>

#include "core/format_settings.h"
#include "core/string_list.h"
#include "core/text_file.h"

namespace {

// Strips control characters as well as spaces. The cast to unsigned keeps bytes from 0x80 up, as
// in UTF-8 text, from being negative and taken for blanks.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Only A to Z are folded ('K' is 75, and 75 + 32 is 'k'). Other bytes, accented letters among
// them, must be identical.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// One line of the file, classified.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string name;  // section name or key, trimmed
    std::string value;
};

// Blank lines, comments and lines that cannot be understood stay Other, with an empty name. A line
// that opens with '[' but has no ']' is also Other, even if it contains '='.
Line Classify(const std::string& raw) {
    Line l;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') return l;
    if (t[0] == '[') {
        // The first ']' ends the name and the rest of the line is ignored, so "[a] x" is section
        // "a".
        std::size_t close = t.find(']');
        if (close != std::string::npos) {
            l.kind = Line::Section;
            l.name = Trim(t.substr(1, close - 1));
        }
        return l;
    }
    // The first '=' splits the line, so "path=a=b" has the key "path" and the value "a=b".
    // CheckKey refuses '=' in a key for this reason.
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return l;  // malformed: skipped
    l.kind = Line::Entry;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    return l;
}

// The range of lines [first, end) that belong to the first section of that name; first is the
// header line. Returns false when there is no such section.
bool FindSection(const std::vector<std::string>& lines, const std::string& section, std::size_t& first,
                 std::size_t& end) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line l = Classify(lines[i]);
        if (l.kind != Line::Section || !SameName(l.name, section)) continue;
        first = i;
        // The section runs to the next header of whatever name, or to the end of the file.
        end = i + 1;
        while (end < lines.size() && Classify(lines[end]).kind != Line::Section) ++end;
        return true;
    }
    return false;
}

// Index of the entry line of ident inside a section range, or npos.
std::size_t FindEntry(const std::vector<std::string>& lines, std::size_t first, std::size_t end,
                      const std::string& ident) {
    // Starts after the header line. When a key occurs twice, the first one is used.
    for (std::size_t i = first + 1; i < end; ++i) {
        Line l = Classify(lines[i]);
        if (l.kind == Line::Entry && SameName(l.name, ident)) return i;
    }
    return std::string::npos;
}

// Refuses names that would not read back as written. " a" would come back as "a", and a ']' inside
// would cut the name short.
void CheckSectionName(const std::string& section) {
    std::string t = Trim(section);
    if (t.empty() || t != section || section.find(']') != std::string::npos || HasLineBreak(section))
        throw EFileError("Invalid INI section name \"" + section + "\"");
}

void CheckKey(const std::string& ident) {
    std::string t = Trim(ident);
    // A key that began with '[', ';' or '#' would be read back as a header or a comment, not as an
    // entry.
    if (t.empty() || t != ident || ident.find('=') != std::string::npos || HasLineBreak(ident) ||
        ident[0] == '[' || ident[0] == ';' || ident[0] == '#')
        throw EFileError("Invalid INI key name \"" + ident + "\"");
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::vector<std::string> TIniFile::LoadLines() const {
    std::vector<std::string> lines;
    std::error_code ec;
    // A file that does not exist counts as empty, so the first write can create it. With the error
    // code, a failed existence check does not throw and is treated the same way.
    if (!std::filesystem::exists(fileName_, ec)) return lines;
    std::string text = ReadTextFile(fileName_);
    std::size_t pos = 0;
    // A line break at the very end adds no empty line: "a\r\nb\n" gives "a" and "b".
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

void TIniFile::SaveLines(const std::vector<std::string>& lines) const {
    // Each line gets a '\n', the last one too. The '\r' that LoadLines removed is not put back
    // here.
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    WriteTextFile(fileName_, text);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
    auto lines = LoadLines();
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) return def;
    std::size_t at = FindEntry(lines, first, end, ident);
    // A key that is present with nothing after '=' gives an empty string, not the default.
    return at == std::string::npos ? def : Classify(lines[at]).value;
}

int64_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int64_t def) const {
    int64_t v = def;
    // On failure def is returned and v is ignored, whatever the conversion left in it.
    return TryStrToInt64(ReadString(section, ident), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
    // Text other than these four forms, such as "yes", gives the default.
    std::string v = ReadString(section, ident);
    if (v == "1" || SameName(v, "true")) return true;
    if (v == "0" || SameName(v, "false")) return false;
    return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    // All checks come before the file is loaded, so a refused write changes nothing.
    CheckSectionName(section);
    CheckKey(ident);
    if (HasLineBreak(value)) throw EFileError("INI values cannot hold line breaks (key \"" + ident + "\")");
    auto lines = LoadLines();
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) {
        // Puts a blank line before the new section, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(ident + "=" + value);
    } else if (std::size_t at = FindEntry(lines, first, end, ident); at != std::string::npos) {
        // The key keeps the spelling it has in the file, but blanks around it are lost: writing y
        // to "name" turns "Name = x" into "Name=y".
        lines[at] = Classify(lines[at]).name + "=" + value;
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        std::size_t insert = end;
        while (insert > first + 1 && Trim(lines[insert - 1]).empty()) --insert;
        // For the lines "[a]", "x=1", "" and "[b]", end is 3 and insert moves back to 2, so the
        // new entry lands before the blank line. In a section without entries it stops right below
        // the header.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), ident + "=" + value);
    }
    SaveLines(lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int64_t value) {
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
    auto lines = LoadLines();
    std::size_t first, end;
    return FindSection(lines, section, first, end);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
    auto lines = LoadLines();
    std::size_t first, end;
    return FindSection(lines, section, first, end) &&
           FindEntry(lines, first, end, ident) != std::string::npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& raw : LoadLines()) {
        Line l = Classify(raw);
        if (l.kind != Line::Section) continue;
        bool seen = false;
        // Repeated sections are listed once, in the spelling of the first.
        for (const auto& n : names) seen = seen || SameName(n, l.name);
        if (!seen) names.push_back(l.name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> values;
    auto lines = LoadLines();
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) return values;
    // Entries come in file order and repeated keys are all kept, although ReadString would give
    // only the first.
    for (std::size_t i = first + 1; i < end; ++i) {
        Line l = Classify(lines[i]);
        if (l.kind == Line::Entry) values.emplace_back(std::move(l.name), std::move(l.value));
    }
    return values;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    for (auto& [key, value] : ReadSectionValues(section)) keys.push_back(std::move(key));
    return keys;
}

void TIniFile::EraseSection(const std::string& section) {
    auto lines = LoadLines();
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) return;
    // Takes the header and everything up to the next one, comments and blank lines included. If
    // the file has a second section of this name, later calls will find that one.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    SaveLines(lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    auto lines = LoadLines();
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) return;
    std::size_t at = FindEntry(lines, first, end, ident);
    if (at == std::string::npos) return;
    // Only the first entry of this name goes, so a repeated key further down in the section
    // becomes the one that is read.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    SaveLines(lines);
}

void TIniFile::ReadSections(TStrings& out) const {
    // The file is read before out is cleared, so an exception while reading leaves the caller's
    // list as it was.
    auto names = ReadSections();
    out.Clear();
    out.AddStrings(names);
}

void TIniFile::ReadSection(const std::string& section, TStrings& out) const {
    auto keys = ReadSection(section);
    out.Clear();
    out.AddStrings(keys);
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& out) const {
    auto values = ReadSectionValues(section);
    out.Clear();
    // The key cannot contain '=', so the first one in the line still separates it from the value.
    for (const auto& [key, value] : values) out.Add(key + "=" + value);
}

// INI files: "[section]" lines, each followed by "key=value" lines. Every operation opens the file,
// does its one read or write and closes it again, so several TIniFile objects (and other programs)
// may work on the same file. Section and key names compare without regard to ASCII case; names and
// values are trimmed of surrounding blanks when read. Lines that are neither a section, an entry nor
// a comment (";" or "#") are skipped when reading and kept when the file is rewritten. A missing
// file reads as empty; writing creates it (not its folder).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/exception.h"

class TStrings;

class TIniFile {
  public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& def = "") const;
    int64_t ReadInteger(const std::string& section, const std::string& ident, int64_t def) const;
    // "1"/"0" as written by WriteBool; "true"/"false" too. Anything else gives def.
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

    // EFileError when the file cannot be written, and for names or values that the format cannot
    // hold: a value with a line break, a key that is empty, holds "=" or a line break or starts
    // with "[" or ";", a section name that is empty or holds "]" or a line break.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int64_t value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // Section names in file order, each once.
    std::vector<std::string> ReadSections() const;
    // The keys of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The key/value pairs of a section, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
    // The same into a string list, which is cleared first; values as "key=value" lines.
    void ReadSections(TStrings& out) const;
    void ReadSection(const std::string& section, TStrings& out) const;
    void ReadSectionValues(const std::string& section, TStrings& out) const;

    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);

  private:
    std::vector<std::string> LoadLines() const;
    void SaveLines(const std::vector<std::string>& lines) const;

    std::string fileName_;
};

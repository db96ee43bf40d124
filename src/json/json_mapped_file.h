// A whole file mapped read-only into memory, for reading a large JSON document without copying it.
// The mapping lives as long as the object; it is move-only.
//
//     KJSONReader r(KJSONMappedFile("bowls.json"));  // the parser owns the mapping
//
// Pages come in as the parser reaches them, and the kernel may drop them again under memory
// pressure, since they stay backed by the file. A file that is changed while it is mapped changes
// the text under the parser: map only files that nobody writes meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/exception.h"

class KJSONMappedFile {
  public:
    // Maps the whole file. Throws Exception "Cannot open file <path>: <reason>" when it cannot be
    // opened, inspected or mapped. An empty file gives an empty text.
    explicit KJSONMappedFile(const std::string& path);
    KJSONMappedFile(KJSONMappedFile&& other) noexcept;
    KJSONMappedFile& operator=(KJSONMappedFile&& other) noexcept;
    KJSONMappedFile(const KJSONMappedFile&) = delete;
    KJSONMappedFile& operator=(const KJSONMappedFile&) = delete;
    ~KJSONMappedFile();

    // The file's bytes; valid while this object (or the one it was moved into) lives.
    std::string_view Text() const { return {static_cast<const char*>(FAddress), FSize}; }

  private:
    void Release() noexcept;

    void* FAddress = nullptr;
    std::size_t FSize = 0;
};

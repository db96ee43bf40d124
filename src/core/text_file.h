// Whole-file text reading and writing. Files are written as UTF-8 without a byte-order mark. On
// reading, a byte-order mark selects the encoding (UTF-8, UTF-16 little- or big-endian) and is
// dropped; text without one is taken as UTF-8, the platform's default. The result is always UTF-8.
#pragma once

#include <string>

#include "core/exception.h"

// EFileError when the file cannot be opened or read.
std::string ReadTextFile(const std::string& path);
// Replaces the file's content with text. EFileError when it cannot be written.
void WriteTextFile(const std::string& path, const std::string& text);
// Replaces the file with text in one step: the text goes to a temporary file beside it, which is
// flushed to the disk and then renamed over path, so a reader sees the old content or the new one,
// never a part. The new file keeps the old one's permission bits; a path that is a symbolic link
// replaces the file it points to. EFileError with the system's reason when anything fails; the
// old file is then untouched and the temporary file is gone.
void WriteTextFileAtomic(const std::string& path, const std::string& text);

// Text from raw file bytes, honouring a byte-order mark as ReadTextFile does. Unpaired UTF-16
// surrogates and a dangling odd byte become U+FFFD.
std::string DecodeTextBytes(const std::string& bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

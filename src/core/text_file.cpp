/*
 * Loads whole files into UTF-8 strings and writes strings back, either in place or through a
 * temporary file renamed over the target. A read collects the raw bytes, then DecodeTextBytes
 * chooses the decoding by byte-order mark, and UTF-16 input is rebuilt one code point at a time
 * through AppendUtf8. The atomic write depends on its order: content, permissions and flush come
 * before the rename, and the folder is flushed last. Error texts take their reason from errno, so
 * nothing may disturb it between the failing call and the message.
 */
#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// Stream operations need not set errno, so callers that use streams clear it first; zero then
// means that no reason is known.
std::string Reason() {
    return errno ? std::strerror(errno) : "unknown error";
}

std::string DecodeUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads bytes i and i + 1, so both must exist. The bytes 3D D8 give 0xD83D in little-endian
    // order.
    auto unit = [&](std::size_t i) {
        auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    };
    std::size_t i = start;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low half; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        // A lone surrogate uses up only its own two bytes, so the unit after it is still decoded.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// Writes all of text to fd, resuming after short writes and signals; false with errno set.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file beside the target, removed on destruction unless it was renamed over it.
// Failures name the target, with the system's reason.
class TTempFile {
  public:
    explicit TTempFile(std::filesystem::path target) : FTarget(std::move(target)) {
        // Shared by all instances and atomic, so concurrent writers in this process get different
        // names.
        static std::atomic<unsigned> counter{0};
        const std::string base = FTarget.string() + "." + std::to_string(::getpid()) + ".";
        // The name is unique within this process; O_EXCL refuses one another process left behind.
        for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
            FPath = base + std::to_string(counter.fetch_add(1)) + ".tmp";
            FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a name already taken is worth another attempt; other errors would repeat.
            if (FFd < 0 && errno != EEXIST) break;
        }
        if (FFd < 0) {
            FPath.clear();
            Fail("Cannot create file");
        }
    }
    ~TTempFile() {
        if (FFd >= 0) ::close(FFd);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    int Fd() const { return FFd; }
    void Close() {
        // The descriptor is given up before closing, so the destructor does not close it again
        // when Fail throws.
        const int fd = std::exchange(FFd, -1);
        if (::close(fd) != 0) Fail("Cannot write file");
    }
    // Moves the file over the target; from then on it is no longer removed.
    void Rename() {
        if (::rename(FPath.c_str(), FTarget.c_str()) != 0) Fail("Cannot replace file");
        // An empty path tells the destructor that there is nothing left to remove.
        FPath.clear();
    }
    [[noreturn]] void Fail(const std::string& what) const {
        const std::string reason = Reason();  // before anything else may change errno
        throw EFileError(what + " \"" + FTarget.string() + "\". " + reason);
    }

  private:
    std::filesystem::path FTarget;
    std::string FPath;
    int FFd = -1;
};

// The file a write to path replaces: the target of a symbolic link, else path itself.
std::filesystem::path ReplacedFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        // Following the link puts the temporary file in the real file's folder and leaves the link
        // itself in place.
        std::filesystem::path target = std::filesystem::canonical(path, ec);
        if (!ec) return target;
    }
    return path;
}

// Makes a finished rename durable; a folder that cannot be flushed changes nothing for readers.
void SyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// The size of cp decides between one and four bytes; the lead byte holds the top bits and each
// later byte six more. U+20AC becomes E2 82 AC. Surrogates are not filtered here, so DecodeUtf16
// replaces them beforehand.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string DecodeTextBytes(const std::string& bytes) {
    // On input shorter than the mark, compare sees only the bytes present and reports a
    // difference, so no length check is needed.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return DecodeUtf16(bytes, 2, false);
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) return DecodeUtf16(bytes, 2, true);
    return bytes;
}

std::string ReadTextFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw EFileError("Cannot open file \"" + path + "\". Is a directory");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFileError("Cannot open file \"" + path + "\". " + Reason());
    std::ostringstream buf;
    // An empty file sets the fail state on buf, not on in, and yields an empty string.
    buf << in.rdbuf();
    if (in.bad()) throw EFileError("Cannot read file \"" + path + "\". " + Reason());
    return DecodeTextBytes(buf.str());
}

void WriteTextFile(const std::string& path, const std::string& text) {
    errno = 0;
    // Truncation happens on opening, so a later failure has already lost the old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EFileError("Cannot create file \"" + path + "\". " + Reason());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show up only here; the check below covers
    // both steps.
    out.close();
    if (!out) throw EFileError("Cannot write file \"" + path + "\". " + Reason());
}

void WriteTextFileAtomic(const std::string& path, const std::string& text) {
    const std::filesystem::path target = ReplacedFile(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        throw EFileError("Cannot create file \"" + path + "\". Is a directory");
    TTempFile temp(target);
    struct stat old {};
    // Without an old file stat fails and the mode given at creation stays. The mask drops the file
    // type bits.
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(temp.Fd(), old.st_mode & 07777) != 0)
        temp.Fail("Cannot create file");
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (!WriteAll(temp.Fd(), text) || ::fsync(temp.Fd()) != 0) temp.Fail("Cannot write file");
    temp.Close();
    temp.Rename();
    SyncFolder(target.parent_path());
}

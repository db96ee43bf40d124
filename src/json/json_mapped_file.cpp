/*
 * Maps a regular file and unmaps it in Release, which the destructor and move assignment share. A
 * null address with size zero stands for both an empty file and a moved-from object.
 */
#include "json/json_mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Takes the error by value, because building the message may overwrite errno.
[[noreturn]] void ThrowCannotOpen(const std::string& path, int error) {
    throw Exception("Cannot open file " + path + ": " + std::strerror(error));
}

// Closes a descriptor when it goes out of scope; the mapping does not need it any more.
struct TDescriptor {
    int fd;
    ~TDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

KJSONMappedFile::KJSONMappedFile(const std::string& path) {
    const TDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) ThrowCannotOpen(path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) ThrowCannotOpen(path, errno);
    // No call has failed here, so errno holds nothing useful and EINVAL is passed instead.
    if (!S_ISREG(info.st_mode)) ThrowCannotOpen(path, EINVAL);
    // mmap rejects a length of zero, so an empty file keeps the null address.
    if (info.st_size == 0) return;
    const auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (address == MAP_FAILED) ThrowCannotOpen(path, errno);
    // The parser reads front to back: read ahead generously, drop behind.
    (void)::madvise(address, size, MADV_SEQUENTIAL);
    FAddress = address;
    FSize = size;
}

KJSONMappedFile::KJSONMappedFile(KJSONMappedFile&& other) noexcept
    : FAddress(std::exchange(other.FAddress, nullptr)), FSize(std::exchange(other.FSize, 0)) {}

KJSONMappedFile& KJSONMappedFile::operator=(KJSONMappedFile&& other) noexcept {
    // Without this test, self-assignment would unmap the file and leave the object empty.
    if (this != &other) {
        Release();
        FAddress = std::exchange(other.FAddress, nullptr);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

KJSONMappedFile::~KJSONMappedFile() {
    Release();
}

void KJSONMappedFile::Release() noexcept {
    if (FAddress != nullptr) ::munmap(FAddress, FSize);
    FAddress = nullptr;
    FSize = 0;
}

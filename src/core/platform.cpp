/*
 * Asks Linux about the running process through /proc and POSIX calls, and edits paths as plain
 * strings. Failed system queries come back as an empty string or 0. GetExeDir and GetExeName build
 * on GetExePath, so they are empty too when its link cannot be read.
 */
#include "core/platform.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

std::string GetExePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string GetExeDir() {
    return std::filesystem::path(GetExePath()).parent_path().string();
}

std::string GetExeName() {
    // Only the last extension goes: "/opt/app.v2.bin" gives "app.v2".
    return std::filesystem::path(GetExePath()).stem().string();
}

int GetProcessId() {
    return static_cast<int>(::getpid());
}

std::string GetUserName() {
    // sysconf may return -1 when there is no fixed limit; the fallback size then applies.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return {};
}

std::string GetHostName() {
    char buf[256] = {};
    // The last byte stays zero, so a truncated name is still terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

int64_t GetResidentSetSize() {
    std::ifstream statm("/proc/self/statm");
    int64_t sizePages = 0, residentPages = 0;
    // Both counts are in pages; the first is read only to reach the second. 2500 resident pages of
    // 4096 bytes give 10240000.
    if (!(statm >> sizePages >> residentPages)) return 0;
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? residentPages * page : 0;
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
#endif
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    // An empty path becomes "/", the root; PathCombine returns earlier for an empty first part.
    if (!path.empty() && path.back() == PathDelim) return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
    // One character always stays: "a//" becomes "a", but "/" remains "/".
    std::string r = path;
    while (r.size() > 1 && r.back() == PathDelim) r.pop_back();
    return r;
}

std::string PathCombine(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    if (second.front() == PathDelim) return second;
    return IncludeTrailingPathDelimiter(first) + second;
}

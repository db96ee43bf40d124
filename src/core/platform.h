// Facts about this process and machine, and the path helpers the rest of the system joins file
// names with.
#pragma once

#include <cstdint>
#include <string>

// The executable's full path and the folder that holds it (without a trailing "/").
std::string GetExePath();
std::string GetExeDir();
// The executable's file name without folder and extension.
std::string GetExeName();
int GetProcessId();
// The name of the effective user, or "" when the system cannot tell.
std::string GetUserName();
std::string GetHostName();
// The process's resident set size in bytes (its working set); 0 when the system does not report it.
int64_t GetResidentSetSize();
// The processor's time-stamp counter; a steady clock in nanoseconds where there is none.
uint64_t ReadTimeStampCounter();

constexpr char PathDelim = '/';
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Joins with exactly one delimiter between the parts; an absolute second part stands alone, and an
// empty part gives the other one unchanged.
std::string PathCombine(const std::string& first, const std::string& second);

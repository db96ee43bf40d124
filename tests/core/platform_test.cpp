/*
 * Checks the process, memory, counter and path helpers against independent facts: the file system,
 * getpid and a table of expected joins. The tests share no state, so their order does not matter.
 * The process checks also depend on the name of the test binary.
 */
#include "core/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

TEST(PlatformTest, ProcessFacts) {
    std::string exe = GetExePath();
    EXPECT_TRUE(std::filesystem::exists(exe)) << exe;
    EXPECT_EQ(std::filesystem::path(exe).parent_path().string(), GetExeDir());
    // Renaming the test executable breaks this check.
    EXPECT_EQ(GetExeName(), "core_tests");
    EXPECT_EQ(GetProcessId(), static_cast<int>(getpid()));
    EXPECT_FALSE(GetUserName().empty());
    EXPECT_FALSE(GetHostName().empty());
}

TEST(PlatformTest, ResidentSetSizeGrowsWithTouchedMemory) {
    int64_t before = GetResidentSetSize();
    EXPECT_GT(before, 0);
    // 64 << 20 is 64 MiB. The check below asks for growth above half of that, 32 MiB, which leaves
    // room for other changes in resident memory.
    std::vector<char> block(64 << 20, 1);  // touched, so resident
    EXPECT_GT(GetResidentSetSize(), before + (32 << 20));
    EXPECT_EQ(block[12345], 1);
}

TEST(PlatformTest, TimeStampCounterMovesForward) {
    uint64_t a = ReadTimeStampCounter();
    uint64_t b = ReadTimeStampCounter();
    // Equal values are accepted, as two reads in a row may give the same count.
    EXPECT_GE(b, a);
}

TEST(PlatformTest, PathJoining) {
    struct Case {
        const char *a, *b, *joined;
    };
    // An absolute second path replaces the first, and an empty part adds no delimiter.
    const Case cases[] = {{"/opt/app", "trak", "/opt/app/trak"},
                          {"/opt/app/", "trak", "/opt/app/trak"},
                          {"/opt/app", "/etc/x", "/etc/x"},
                          {"", "rel", "rel"},
                          {"dir", "", "dir"},
                          {"a/b", "c/d.json", "a/b/c/d.json"}};
    for (const auto& c : cases) EXPECT_EQ(PathCombine(c.a, c.b), c.joined) << c.a << " + " << c.b;
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x/"), "/x/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/x//"), "/x");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

}  // namespace

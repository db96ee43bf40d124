/*
 * Checks reading and writing of named values in an ini file on disk. Each test uses paths in a
 * temporary directory of its own, and TIniFile objects share nothing but the path, so one must see
 * what another wrote. Where it matters what is kept in the file, the tests compare its raw text.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/string_list.h"
#include "core/text_file.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    // Makes the directory but not the file, so a test begins with no ini file at path_.
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("kcore_ini_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "items.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

TEST_F(IniFileTest, RoundTripOfSectionsAndValues) {
    TIniFile ini(path_);
    const std::string json = R"({"$type":"tApple","name":"a=b","list":[1,2]})";
    ini.WriteString("a", "json", json);
    ini.WriteString("b", "json", "{}");
    // Section b already follows a, so this line has to be inserted before it, not added at the end
    // of the file.
    ini.WriteString("a", "meta", "m=1");
    ini.WriteInteger("b", "count", -12);
    ini.WriteBool("b", "flag", true);

    TIniFile again(path_);  // a fresh object reads the file
    EXPECT_EQ(again.ReadSections(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(again.ReadString("a", "json"), json);  // "=" inside the value survives
    EXPECT_EQ(again.ReadString("A", "JSON"), json);  // names ignore letter case
    EXPECT_EQ(again.ReadString("a", "meta"), "m=1");
    EXPECT_EQ(again.ReadInteger("b", "count", 0), -12);
    EXPECT_TRUE(again.ReadBool("b", "flag", false));
    EXPECT_EQ(again.ReadSection("a"), (std::vector<std::string>{"json", "meta"}));
    EXPECT_EQ(again.ReadString("a", "missing", "def"), "def");
    EXPECT_EQ(again.ReadString("missing", "json", "def"), "def");
    EXPECT_TRUE(again.SectionExists("B"));
    EXPECT_TRUE(again.ValueExists("a", "meta"));
    EXPECT_FALSE(again.ValueExists("b", "meta"));

    TStringList list;
    // This entry must disappear: filling a list replaces what it held.
    list.Add("stale");
    again.ReadSections(list);
    EXPECT_EQ(list.CommaText(), "a,b");
    again.ReadSectionValues("a", list);
    // The list holds the line "meta=m=1", and splitting at the first '=' leaves "m=1" as the
    // value.
    EXPECT_EQ(list.Values("meta"), "m=1");
    EXPECT_EQ(list.Count(), 2);

    // again was made before this write and still sees the new value. The key is replaced, not
    // added a second time, so the section keeps two keys.
    ini.WriteString("a", "json", "replaced");
    EXPECT_EQ(again.ReadString("a", "json"), "replaced");
    EXPECT_EQ(again.ReadSection("a").size(), 2u);
}

TEST_F(IniFileTest, MalformedLinesAreSkippedNotFatalAndKept) {
    WriteTextFile(path_,
                  "; comment\r\n"
                  "orphan=before any section\r\n"
                  "[first]\r\n"
                  "  key = spaced value  \r\n"
                  "this line is garbage\r\n"
                  "=no key\r\n"
                  "[broken\r\n"
                  "[second]\r\n"
                  "meta={\"name\":\"x\"}\r\n");
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"first", "second"}));
    // Blanks around key and value are trimmed, and the carriage return of the line end does not
    // stay in the value.
    EXPECT_EQ(ini.ReadString("first", "key"), "spaced value");
    EXPECT_EQ(ini.ReadSection("first"), std::vector<std::string>{"key"});
    EXPECT_EQ(ini.ReadString("second", "meta"), "{\"name\":\"x\"}");

    // The new key must land in first although second follows it, and the lines that could not be
    // read must survive the rewrite.
    ini.WriteString("first", "added", "1");
    std::string text = ReadTextFile(path_);
    EXPECT_NE(text.find("this line is garbage"), std::string::npos);
    EXPECT_NE(text.find("; comment"), std::string::npos);
    EXPECT_EQ(ini.ReadString("first", "added"), "1");
    EXPECT_EQ(ini.ReadSection("second"), std::vector<std::string>{"meta"});
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndWriteCreatesIt) {
    TIniFile ini(path_);
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_FALSE(ini.SectionExists("a"));
    EXPECT_EQ(ini.ReadString("a", "b", "d"), "d");
    // Deleting from a file that does not exist is no error and must not create one.
    ini.DeleteKey("a", "b");
    ini.EraseSection("a");
    EXPECT_FALSE(fs::exists(path_));
    ini.WriteString("a", "b", "c");
    EXPECT_EQ(ReadTextFile(path_), "[a]\nb=c\n");
}

TEST_F(IniFileTest, EraseAndDelete) {
    TIniFile ini(path_);
    ini.WriteString("a", "x", "1");
    ini.WriteString("a", "y", "2");
    // Uses the key x again, to show that deletions in section a leave b alone.
    ini.WriteString("b", "x", "3");
    ini.DeleteKey("a", "x");
    EXPECT_EQ(ini.ReadSection("a"), std::vector<std::string>{"y"});
    ini.EraseSection("a");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"b"});
    EXPECT_EQ(ini.ReadString("b", "x"), "3");
}

TEST_F(IniFileTest, WhatTheFormatCannotHoldIsRefusedBeforeWriting) {
    TIniFile ini(path_);
    ini.WriteString("ok", "k", "v");
    const std::string before = ReadTextFile(path_);
    struct Case {
        const char *section, *key, *value;
    };
    // Each row would read back as something else: a line break splits the value, '=' in a key
    // moves the split, a leading '[' or ';' makes the key a section or a comment, and a leading
    // blank is trimmed.
    const Case bad[] = {{"ok", "k", "two\nlines"}, {"ok", "k", "cr\r"}, {"ok", "a=b", "v"}, {"ok", "", "v"},
                        {"ok", "[k", "v"},         {"ok", ";k", "v"},   {"a]b", "k", "v"},  {"", "k", "v"},
                        {"a\nb", "k", "v"},        {"ok", " k", "v"}};
    for (const auto& c : bad) EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EFileError) << c.key;
    EXPECT_EQ(ReadTextFile(path_), before);
}

TEST_F(IniFileTest, UnwritableFileRaises) {
    // The missing parent directories make the write fail for root too, which file permissions
    // would not.
    TIniFile ini((dir_ / "no" / "such" / "x.ini").string());
    EXPECT_THROW(ini.WriteString("a", "b", "c"), EFileError);
}

}  // namespace

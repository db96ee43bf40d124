#include "core/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kcore_text_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(TextFileTest, ByteOrderMarksSelectTheEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"none", "h\xC3\xA9llo\n", "h\xC3\xA9llo\n"},
        {"utf8", "\xEF\xBB\xBFh\xC3\xA9llo", "h\xC3\xA9llo"},
        {"utf16le",
         std::string("\xFF\xFE"
                     "h\0\xE9\0",
                     6),
         "h\xC3\xA9"},
        {"utf16be", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
        {"pairle", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // U+1F600
        {"lonele",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         "\xEF\xBF\xBD"
         "a"},  // unpaired high half
        {"oddle",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "a\xEF\xBF\xBD"},
        {"empty", "", ""},
        {"bomonly", "\xEF\xBB\xBF", ""},
    };
    for (const auto& c : cases) {
        WriteBytes(c.name, c.bytes);
        EXPECT_EQ(ReadTextFile(PathOf(c.name)), c.text) << c.name;
    }
}

TEST_F(TextFileTest, WritesUtf8WithoutMarkAndReplacesTheFile) {
    WriteBytes("out.json", "a much longer earlier content");
    WriteTextFile(PathOf("out.json"), "{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(ReadBytes("out.json"), "{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(ReadTextFile(PathOf("out.json")), "{\"k\":\"\xC3\xA9\"}");
}

TEST_F(TextFileTest, FailuresRaiseFileError) {
    EXPECT_THROW(ReadTextFile(PathOf("missing.txt")), EFileError);
    EXPECT_THROW(ReadTextFile(dir_.string()), EFileError);
    EXPECT_THROW(WriteTextFile(PathOf("no/such/folder/x.txt"), "x"), EFileError);
}

}  // namespace

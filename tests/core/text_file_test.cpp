/*
 * Tests reading a file into UTF-8 text and two ways of writing one, plainly and atomically. The
 * fixture gives each test a folder of its own and removes it afterwards. Its helpers move raw
 * bytes through standard streams, so the functions under test are measured against independent
 * input and output. For atomic writes the checks go beyond the exception: the old content must
 * survive a failure and the folder must hold no extra names.
 */
#include "core/text_file.h"

#include "core/file_size_limit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("kcore_text_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before anything reads it.
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const {
        // A file that cannot be opened reads as an empty string here, so a check for an empty file
        // also needs Names() to show that the file exists.
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The names in the folder, so that a test sees a temporary file left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(TextFileTest, ByteOrderMarksSelectTheEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Bytes holding zeros are given with their length, because a plain C string would stop at the
    // first zero. Some literals are split because a following "a" or "b" would be read as part of
    // the hex escape. In "pairle" the units D83D and DE00 combine into one character, while half a
    // pair or a left-over single byte becomes U+FFFD.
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
    // The earlier content is longer than the new text, so a write that failed to truncate would
    // leave a visible tail.
    WriteBytes("out.json", "a much longer earlier content");
    WriteTextFile(PathOf("out.json"), "{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(ReadBytes("out.json"), "{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(ReadTextFile(PathOf("out.json")), "{\"k\":\"\xC3\xA9\"}");
}

TEST_F(TextFileTest, FailuresRaiseFileError) {
    EXPECT_THROW(ReadTextFile(PathOf("missing.txt")), EFileError);
    // A folder must raise too, and not read as empty text.
    EXPECT_THROW(ReadTextFile(dir_.string()), EFileError);
    EXPECT_THROW(WriteTextFile(PathOf("no/such/folder/x.txt"), "x"), EFileError);
}

TEST_F(TextFileTest, AtomicWriteReplacesTheFileAndKeepsItsPermissions) {
    WriteBytes("trak.json", "a much longer earlier content");
    // Mode 0640 is neither the 0600 that mkstemp gives nor the 0644 that a umask of 022 leads to,
    // so it shows up afterwards only if it was carried over.
    fs::permissions(PathOf("trak.json"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteTextFileAtomic(PathOf("trak.json"), "{\"k\":1}");
    EXPECT_EQ(ReadBytes("trak.json"), "{\"k\":1}");
    EXPECT_EQ(fs::status(PathOf("trak.json")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A new file.
    WriteTextFileAtomic(PathOf("new.json"), "");
    EXPECT_EQ(ReadBytes("new.json"), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"new.json", "trak.json"}));
}

TEST_F(TextFileTest, AtomicWriteThroughALinkReplacesTheLinkedFile) {
    fs::create_directory(dir_ / "real");
    WriteBytes("real/trak.json", "old");
    fs::create_symlink(dir_ / "real" / "trak.json", dir_ / "link.json");
    // Renaming a new file onto the link's own path would replace the link and leave the real file
    // old, so the link has to be followed first.
    WriteTextFileAtomic(PathOf("link.json"), "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(ReadBytes("real/trak.json"), "new");
}

// Whatever fails, the old file stays as it was and no temporary file is left.
TEST_F(TextFileTest, AtomicWriteFailureKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::string target;  // relative to the folder
        bool limitSize;      // the write itself fails part-way
        const char* reason;
    };
    fs::create_directory(dir_ / "folder.json");
    const Case cases[] = {
        {"write fails part-way", "trak.json", true, "File too large"},
        {"target is a folder", "folder.json", false, "Is a directory"},
        {"folder missing", "missing/trak.json", false, "No such file or directory"},
    };
    const std::string old = "{\"classes\":[]}";
    const std::string longText(4096, 'x');
    for (const Case& c : cases) {
        WriteBytes("trak.json", old);
        std::string message;
        try {
            // Destroyed when the try block is left, by an exception too, so the limit object is
            // gone before the checks and the next round's WriteBytes.
            std::optional<TFileSizeLimit> limit;
            // The old text has 14 bytes, so the limit is 24, far below the 4096 being written.
            if (c.limitSize) limit.emplace(old.size() + 10);
            WriteTextFileAtomic(PathOf(c.target), longText);
        } catch (const EFileError& e) {
            message = e.what();
        }
        // The message stays empty when nothing is thrown, so a missing exception fails here as
        // well.
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        // The error has to name the path the caller asked for, not that of a temporary file.
        EXPECT_NE(message.find(PathOf(c.target)), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(ReadBytes("trak.json"), old) << c.name;
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder.json", "trak.json"})) << c.name;
    }
}

}  // namespace

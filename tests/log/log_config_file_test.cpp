// The logger configuration file read and written as a user's own files make it: reads that take
// nothing in, duplicate entries, values of the wrong type, members this program does not know and
// writes that fail. Every problem is named on standard error, where it is seen without a broker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/file_size_limit.h"
#include "kjson/temp_folder.h"
#include "log/log_config.h"
#include "log/logger.h"

namespace {

namespace fs = std::filesystem;

// Collects what is written to standard error while it lives. A pipe takes it, not a file, so that
// it works under a file size limit too; beyond the pipe's room, output is lost, never waited for.
class TStderrCapture {
  public:
    TStderrCapture() {
        if (pipe2(FPipe, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        fcntl(FPipe[1], F_SETPIPE_SZ, 1 << 20);
        std::fflush(stderr);
        FSaved = dup(2);
        dup2(FPipe[1], 2);
    }
    ~TStderrCapture() {
        Restore();
        close(FPipe[0]);
    }
    TStderrCapture(const TStderrCapture&) = delete;
    TStderrCapture& operator=(const TStderrCapture&) = delete;

    // Everything written so far; standard error goes back to where it went before.
    std::string Text() {
        Restore();
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(FPipe[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        return text;
    }

  private:
    void Restore() {
        if (FSaved < 0) return;
        std::fflush(stderr);
        dup2(FSaved, 2);
        close(FSaved);
        close(FPipe[1]);
        FSaved = -1;
    }
    int FPipe[2] = {-1, -1};
    int FSaved = -1;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A configuration that has read a good file, with loggers bound to its switches.
class LogConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        Write(
            R"({"server":"broker.example","port":7000,"classes":[{"OwnerClass":"TForm5","enable":false}]})");
        ASSERT_TRUE(cfg.Load());
        form5.setmyCFG(cfg.GetClass("TForm5"));
        other.setmyCFG(cfg.GetClass("TOther"));
        ASSERT_FALSE(form5.getenabled());
        ASSERT_TRUE(other.getenabled());
    }
    std::string File() const { return cfg.fn(); }
    void Write(const std::string& text) const { tmp.Write("trak/trak.json", text); }
    std::string Read() const { return TTempFolder::Read(File()); }
    // The switches in use.
    std::map<std::string, bool> Switches() {
        std::lock_guard<std::recursive_mutex> guard(cfg.DicLock());
        std::map<std::string, bool> out;
        for (const auto& e : cfg.dic) out[e.first] = e.second->Getenable();
        return out;
    }

    TTempFolder tmp;
    tLogCFG cfg{(tmp.Path() / "trak").string()};
    tLogTest form5{false}, other{false};
};

// ---- reads that take nothing in -----------------------------------------------------------------

struct TRefusedCase {
    const char* name;
    std::optional<std::string> text;  // none: a folder named trak.json
    const char* reason;
};

TEST_F(LogConfigFile, AReadThatTakesNothingInFailsAndKeepsEverySettingAndSwitch) {
    tLogClassCFG* const form5Switch = cfg.GetClass("TForm5");
    tLogClassCFG* const otherSwitch = cfg.GetClass("TOther");
    const TRefusedCase cases[] = {
        {"empty file", "", "the file is empty"},
        {"white space only", " \r\n\t \n", "the file holds only white space"},
        {"UTF-16 without a byte-order mark", std::string("{\0}\0", 4), "not UTF-8 text"},
        {"array at the top", R"([{"OwnerClass":"TForm5","enable":true}])", "not a JSON object"},
        {"classes as an object", R"({"server":"x","port":1,"classes":{"OwnerClass":"TForm5","enable":true}})",
         "\"classes\" is not an array"},
        {"malformed text", R"({"classes":[{"OwnerClass":"TForm5","enable":true})", "Not a valid Json"},
        {"a folder named trak.json", std::nullopt, "Is a directory"},
    };
    for (const TRefusedCase& c : cases) {
        fs::remove_all(File());
        if (c.text)
            Write(*c.text);
        else
            fs::create_directory(File());
        TStderrCapture err;
        EXPECT_FALSE(cfg.Load()) << c.name;
        const std::string said = err.Text();
        EXPECT_TRUE(Has(said, File()) && Has(said, c.reason)) << c.name << ": " << said;
        EXPECT_FALSE(cfg.Getloaded()) << c.name;
        EXPECT_EQ(cfg.Getserver(), "broker.example") << c.name;
        EXPECT_EQ(cfg.Fport, 7000) << c.name;
        EXPECT_EQ(cfg.GetClass("TForm5"), form5Switch) << c.name;
        EXPECT_EQ(cfg.GetClass("TOther"), otherSwitch) << c.name;
        EXPECT_EQ(Switches(), (std::map<std::string, bool>{{"TForm5", false}, {"TOther", true}})) << c.name;
        EXPECT_FALSE(form5.getenabled()) << c.name;
        EXPECT_FALSE(form5Switch->GetAutoCreated()) << c.name;
    }
}

TEST_F(LogConfigFile, AnUnreadableFileFailsWithTheSystemsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: a file without read permission can still be read";
    fs::permissions(File(), fs::perms::none);
    TStderrCapture err;
    EXPECT_FALSE(cfg.Load());
    EXPECT_TRUE(Has(err.Text(), "Permission denied"));
    EXPECT_EQ(Switches(), (std::map<std::string, bool>{{"TForm5", false}, {"TOther", true}}));
}

TEST_F(LogConfigFile, AByteOrderMarkSelectsTheEncoding) {
    const std::string json = R"({"classes":[{"OwnerClass":"TOther","enable":false}]})";
    std::string utf16 = "\xFF\xFE";
    for (char c : json) utf16 += std::string{c, '\0'};
    for (const std::string& text : {"\xEF\xBB\xBF" + json, utf16}) {
        Write(text);
        ASSERT_TRUE(cfg.Load());
        EXPECT_FALSE(other.getenabled());
        other.GetMyCFG()->Setenable(true);
    }
}

// A successful reload switches the loggers already bound: the configuration keeps handing out the
// switch objects they hold.
TEST_F(LogConfigFile, AReloadKeepsTheSwitchObjectsOfBoundLoggers) {
    tLogClassCFG* const form5Switch = cfg.GetClass("TForm5");
    tLogClassCFG* const otherSwitch = cfg.GetClass("TOther");
    Write(R"({"classes":[{"OwnerClass":"TOther","enable":false},{"OwnerClass":"TNew","enable":false}]})");
    ASSERT_TRUE(cfg.Load());
    EXPECT_EQ(cfg.GetClass("TForm5"), form5Switch);
    EXPECT_EQ(cfg.GetClass("TOther"), otherSwitch);
    EXPECT_FALSE(other.getenabled());
    EXPECT_FALSE(otherSwitch->GetAutoCreated());
    // The file no longer switches TForm5: it is on again, as a class the file does not mention.
    EXPECT_TRUE(form5.getenabled());
    EXPECT_TRUE(form5Switch->GetAutoCreated());
    EXPECT_FALSE(cfg.GetClass("TNew")->Getenable());
    // Settings the file does not mention keep their values.
    EXPECT_EQ(cfg.Getserver(), "broker.example");
    EXPECT_EQ(cfg.Fport, 7000);
}

// ---- entries and values --------------------------------------------------------------------------

TEST_F(LogConfigFile, EveryEntryIsTakenTheLastOfDuplicatesWinning) {
    Write(R"({"classes":[{"OwnerClass":"A","enable":false},{"OwnerClass":"A","enable":true},)"
          R"({"OwnerClass":"B","enable":false},{"OwnerClass":"A","enable":false},{"OwnerClass":"C"}]})");
    TStderrCapture err;
    ASSERT_TRUE(cfg.Load());
    const std::string said = err.Text();
    EXPECT_TRUE(Has(said, File() + ": the class A has 3 entries; the last one is taken")) << said;
    EXPECT_EQ(Switches(), (std::map<std::string, bool>{
                              {"A", false}, {"B", false}, {"C", true}, {"TForm5", true}, {"TOther", true}}));
    EXPECT_TRUE(cfg.Getloaded());
}

struct TValueCase {
    const char* name;
    const char* text;
    const char* warning;  // nullptr: the value is taken without a word
    int32_t port;
    bool form5;
};

// Values of a wrong type are named with their class and member and not taken; 0 and 1 are taken
// as booleans, numbers written as text as numbers.
TEST_F(LogConfigFile, ValuesOfTheWrongTypeAreNamedAndNotTaken) {
    const TValueCase cases[] = {
        {"enable 0", R"({"classes":[{"OwnerClass":"TForm5","enable":0}]})", nullptr, 7000, false},
        {"enable 1", R"({"classes":[{"OwnerClass":"TForm5","enable":1}]})", nullptr, 7000, true},
        {"enable as text", R"({"classes":[{"OwnerClass":"TForm5","enable":"False"}]})", nullptr, 7000, false},
        {"enable 2", R"({"classes":[{"OwnerClass":"TForm5","enable":2}]})",
         R"("enable" of class TForm5: 2 is not a boolean)", 7000, true},
        {"enable as other text", R"({"classes":[{"OwnerClass":"TForm5","enable":"off"}]})",
         R"("enable" of class TForm5: "off" is not a boolean)", 7000, true},
        {"port as a word", R"({"port":"seven","classes":[]})",
         R"("port" of tLogCFG: "seven" is not a whole number)", 7000, true},
        {"port with a fraction", R"({"port":7.9,"classes":[]})",
         R"("port" of tLogCFG: 7.9 is not a whole number)", 7000, true},
        {"port out of range", R"({"port":99999999999,"classes":[]})",
         R"("port" of tLogCFG: 99999999999 is out of the range)", 7000, true},
        {"port as text", R"({"port":"7001","classes":[]})", nullptr, 7001, true},
        {"port, letter case of the name ignored", R"({"Port":7002})", nullptr, 7002, false},
        {"server as a number", R"({"server":5})", R"("server" of tLogCFG: 5 is not text)", 7000, false},
        {"entry without a class name", R"({"classes":[{"enable":true}]})",
         "entry 1 of \"classes\" has no \"OwnerClass\"", 7000, true},
        {"class name as a number", R"({"classes":[{"OwnerClass":5,"enable":true}]})",
         "entry 1 of \"classes\" has no \"OwnerClass\"", 7000, true},
        {"entry that is no object", R"({"classes":[7,{"OwnerClass":"TForm5","enable":false}]})",
         "entry 1 of \"classes\" is not an object", 7000, false},
    };
    for (const TValueCase& c : cases) {
        cfg.Fport = 7000;
        cfg.GetClass("TForm5")->Setenable(false);
        Write(c.text);
        TStderrCapture err;
        EXPECT_TRUE(cfg.Load()) << c.name;
        const std::string said = err.Text();
        if (c.warning)
            EXPECT_TRUE(Has(said, File()) && Has(said, c.warning)) << c.name << ": " << said;
        else
            EXPECT_EQ(said, "") << c.name;
        EXPECT_EQ(cfg.Fport, c.port) << c.name;
        EXPECT_EQ(form5.getenabled(), c.form5) << c.name;
    }
}

// ---- saving --------------------------------------------------------------------------------------

// Members this program does not know, at the top and in class entries, survive a load and a save.
TEST_F(LogConfigFile, MembersThisProgramDoesNotKnowAreKept) {
    Write(
        R"({"server":"h","future":{"x":[1,2]},"note":"keep me",)"
        R"("classes":[{"OwnerClass":"TForm5","enable":false,"colour":"red"},{"OwnerClass":"TGone","level":3}]})");
    ASSERT_TRUE(cfg.Load());
    cfg.GetClass("TNew");
    ASSERT_TRUE(cfg.Save());

    const auto json = nlohmann::ordered_json::parse(Read());
    EXPECT_EQ(json["server"], "h");
    EXPECT_EQ(json["future"], nlohmann::ordered_json::parse(R"({"x":[1,2]})"));
    EXPECT_EQ(json["note"], "keep me");
    std::map<std::string, nlohmann::ordered_json> entries;
    for (const auto& e : json["classes"]) entries[e["OwnerClass"].get<std::string>()] = e;
    ASSERT_EQ(entries.size(), 4u);  // TForm5, TGone, TOther, TNew
    EXPECT_EQ(entries["TForm5"]["colour"], "red");
    EXPECT_EQ(entries["TForm5"]["enable"], false);
    EXPECT_EQ(entries["TGone"]["level"], 3);
    EXPECT_FALSE(entries["TNew"].contains("colour"));

    // Read back by this program, they are still there on the next save.
    tLogCFG again(cfg.folder());
    ASSERT_TRUE(again.Load());
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(nlohmann::ordered_json::parse(Read())["future"], json["future"]);
}

// Save writes a new file and renames it over the old one: a write that fails leaves the old file
// as it was, says why, and leaves no temporary file behind.
TEST_F(LogConfigFile, AFailedSaveKeepsTheOldFile) {
    const std::string old = Read();
    for (int i = 0; i < 50; ++i) cfg.GetClass("TClassWithARatherLongName" + std::to_string(i));
    {
        TStderrCapture err;
        bool saved = true;
        {
            TFileSizeLimit limit(old.size() + 16);
            saved = cfg.Save();
        }
        EXPECT_FALSE(saved);
        const std::string said = err.Text();
        EXPECT_TRUE(Has(said, File()) && Has(said, "File too large")) << said;
    }
    EXPECT_EQ(Read(), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cfg.folder())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"trak.json"});

    ASSERT_TRUE(cfg.Save());
    EXPECT_EQ(nlohmann::json::parse(Read())["classes"].size(), 52u);
}

TEST_F(LogConfigFile, SavingOverAFolderFailsAndSaysWhy) {
    fs::remove(File());
    fs::create_directory(File());
    TStderrCapture err;
    EXPECT_FALSE(cfg.Save());
    EXPECT_TRUE(Has(err.Text(), "Is a directory"));
    EXPECT_TRUE(fs::is_directory(File()));
}

}  // namespace

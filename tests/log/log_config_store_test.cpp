// Loading and saving the logger configuration, and the configuration taken in at start-up: a
// hand-written "trak.json" beside a copy of this program silences the classes it switches off,
// checked against a real broker peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "broker_peer.h"
#include "core/platform.h"
#include "kjson/temp_folder.h"
#include "log/log_config.h"
#include "log/logger.h"
#include "log/logger_module.h"

// POSIX leaves the declaration of this variable to the program; TChild copies it to build the
// child's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first. The stream is a temporary, so it is flushed and closed by
// the end of the statement and a reader started afterwards sees the full text.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture does not create the "trak" folder itself; either WriteConfig or the tLogCFG
// constructor does, which lets the first test observe the constructor doing it.
class LogConfigStore : public ::testing::Test {
  protected:
    fs::path Folder() const { return tmp.Path() / "trak"; }
    void WriteConfig(const std::string& text) const { WriteFile(Folder() / "trak.json", text); }
    TTempFolder tmp;
};

TEST_F(LogConfigStore, NoFileCreatesTheFolderAndLeavesEveryClassOn) {
    tLogCFG cfg(Folder().string());
    EXPECT_TRUE(fs::is_directory(Folder()));
    // With no file Load reports failure, yet the configuration stays usable: classes asked for
    // afterwards are made on demand and are on.
    EXPECT_FALSE(cfg.Load());
    EXPECT_FALSE(cfg.Getloaded());
    tLogClassCFG* form = cfg.GetClass("TForm5");
    EXPECT_TRUE(form->Getenable());
    EXPECT_TRUE(form->GetAutoCreated());
}

TEST_F(LogConfigStore, FileSwitchesClassesByExactName) {
    WriteConfig(R"({
        "server": "broker.example", "port": 7000,
        "classes": [ { "OwnerClass": "TForm5", "enable": false },
                     { "OwnerClass": "tform6", "enable": false },
                     { "OwnerClass": "TKeep",  "enable": true } ] })");
    tLogCFG cfg(Folder().string());
    ASSERT_TRUE(cfg.Load());
    EXPECT_TRUE(cfg.Getloaded());
    EXPECT_EQ(cfg.Getserver(), "broker.example");
    EXPECT_EQ(cfg.Fport, 7000);
    // The file's "tform6" does not touch "TForm6", which is therefore made on demand: on, and
    // marked AutoCreated. "TKeep" is on as well, but comes from the file, so only the AutoCreated
    // mark tells the two kinds apart.
    struct Case {
        const char* cls;
        bool enable;
        bool autoCreated;
    } cases[] = {
        {"TForm5", false, false}, {"tform6", false, false}, {"TForm6", true, true},
        {"TKeep", true, false},   {"tform5", true, true},   {"TOther", true, true},
    };
    for (const Case& c : cases) {
        tLogClassCFG* sw = cfg.GetClass(c.cls);
        EXPECT_EQ(sw->Getenable(), c.enable) << c.cls;
        EXPECT_EQ(sw->GetAutoCreated(), c.autoCreated) << c.cls;
        EXPECT_EQ(sw->GetOwnerClass(), c.cls);
    }
}

TEST_F(LogConfigStore, EmptyMalformedAndDuplicateFiles) {
    struct Case {
        const char* name;
        const char* text;
        bool result;
        // Must be listed in sorted order, since the keys found are sorted before the comparison.
        std::vector<const char*> inDic;
    } cases[] = {
        {"empty file: nothing taken in", "", false, {}},
        {"malformed text", "{ \"classes\": [ ", false, {}},
        {"two entries for one class: every class is taken",
         R"({"classes":[{"OwnerClass":"A","enable":false},{"OwnerClass":"B"},{"OwnerClass":"A"},{"OwnerClass":"C"}]})",
         true,
         {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        WriteConfig(c.text);
        // A new configuration for each case, so no switch from the case before can show up in
        // `dic`.
        tLogCFG cfg(Folder().string());
        EXPECT_EQ(cfg.Load(), c.result) << c.name;
        EXPECT_EQ(cfg.Getloaded(), c.result) << c.name;
        std::vector<std::string> keys;
        for (const auto& e : cfg.dic) keys.push_back(e.first);
        // Sorted so that the test does not depend on the order in which `dic` is walked. Four
        // entries with A twice give the three keys A, B and C.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, std::vector<std::string>(c.inDic.begin(), c.inDic.end())) << c.name;
    }
}

TEST_F(LogConfigStore, SaveWritesTheClassesSeenSoFar) {
    WriteConfig(R"({"server":"h","classes":[{"OwnerClass":"FromFile","enable":false}]})");
    {
        tLogCFG cfg(Folder().string());
        ASSERT_TRUE(cfg.Load());
        cfg.GetClass("SeenLater");
        // Setenable changes the state but not the origin: the switch is saved with enable false
        // and AutoCreated still true.
        cfg.GetClass("Switched")->Setenable(false);
        cfg.Save();

        const auto json = nlohmann::json::parse(ReadFile(Folder() / "trak.json"));
        EXPECT_EQ(json["server"], "h");
        std::map<std::string, std::pair<bool, bool>> classes;  // enable, AutoCreated
        for (const auto& c : json["classes"])
            classes[c["OwnerClass"].get<std::string>()] = {c["enable"].get<bool>(),
                                                           c["AutoCreated"].get<bool>()};
        const std::map<std::string, std::pair<bool, bool>> expected = {
            {"FromFile", {false, false}}, {"SeenLater", {true, true}}, {"Switched", {false, true}}};
        EXPECT_EQ(classes, expected);
        // Saving also brought the two switches made on demand into the list, next to the one from
        // the file.
        EXPECT_EQ(cfg.Getclasses()->Count(), 3);
    }
    // Read back, every switch comes from the file.
    tLogCFG again(Folder().string());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.dic.size(), 3u);
    EXPECT_FALSE(again.GetClass("Switched")->Getenable());
    // The file holds AutoCreated true for this class, but a switch that was read from a file
    // counts as configured, so the mark is false after loading.
    EXPECT_FALSE(again.GetClass("SeenLater")->GetAutoCreated());
}

TEST_F(LogConfigStore, SwitchingAtRunTimeReachesEveryBoundLogger) {
    tLogCFG cfg(Folder().string());
    // Both loggers below hold this same switch object, so a single Setenable call changes them
    // together with no step per logger.
    tLogClassCFG* sw = cfg.GetClass("tShared");
    tLogTest first(false), second(false);
    first.setmyCFG(sw);
    second.setmyCFG(sw);
    EXPECT_TRUE(first.getenabled() && second.getenabled());

    sw->Setenable(false);
    // The count is compared with this starting value, not with a fixed number, so only the sends
    // of this test matter.
    const int64_t before = first.Getmsgcount();
    first.Send(Variant("dropped"), kNormal);
    EXPECT_FALSE(first.getenabled() || second.getenabled());
    EXPECT_EQ(first.Getmsgcount(), before);  // a disabled logger neither sends nor counts

    sw->Setenable(true);
    first.Send(Variant("counted"), kNormal);
    EXPECT_EQ(first.Getmsgcount(), before + 1);
    EXPECT_TRUE(second.getenabled());
}

// ---- start-up -------------------------------------------------------------------------------------

constexpr const char* kChildPortVar = "KJ_TRAK_CONFIG_CHILD_PORT";

// Runs in a copy of this program that LogConfigStartup starts: the logging client starts here,
// reading the configuration beside the copy, and reports what it found to the broker.
TEST(LogConfigStartupChild, ReportsAndSendsFromTheCopiedProgram) {
    // In an ordinary run of the test program the variable is not set and the test skips itself;
    // TChild sets it for the copy.
    const char* port = std::getenv(kChildPortVar);
    if (!port) GTEST_SKIP() << "runs only as the program that LogConfigStartup starts";
    // Taken before the client connects, and sent as a message afterwards, because the parent can
    // see the child's state only through what reaches the broker.
    const bool loaded = oLog->Getloaded();
    const std::string host = TrakBrokerHost();
    const bool folder = fs::is_directory(PathCombine(GetExeDir(), "trak"));
    // The host comes from the configuration, or is "localhost" when no file was taken in. The port
    // comes from the parent, since the broker's port is known only at run time.
    trak->Init(host, "test", std::stoi(port));
    trak->Send(Variant(std::string("loaded ") + (loaded ? "yes" : "no")), kNormal);
    trak->Send(Variant("host " + host), kNormal);
    trak->Send(Variant(std::string("folder ") + (folder ? "yes" : "no")), kNormal);
    // A class switched off in the file drops its message here, so the parent sees the switch
    // working by the text not arriving.
    trakCFG("TForm5")->Send(Variant("hello from TForm5"), kNormal);
    trakCFG("TForm6")->Send(Variant("hello from TForm6"), kNormal);
    // Has to be the last message: the parent stops reading at this text, and an earlier position
    // would hide the later ones from its checks.
    trak->Send(Variant("child done"), kNormal);
    // Stay connected until the parent has read everything and closes our input.
    pollfd in{0, POLLIN, 0};
    // Closing the parent's end of the pipe wakes this poll. The limit of 60 seconds lets the child
    // end even if that never happens.
    poll(&in, 1, 60000);
    trak->disConnect();
}

// Starts the copy with its input on a pipe; closing the pipe lets it end.
class TChild {
  public:
    TChild(const fs::path& program, int port, const fs::path& output) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order they are added. Its standard input becomes the
        // read end of the pipe.
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // The child must not keep a copy of the write end, or the pipe would stay open after the
        // parent closes its own and the child would not notice.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Comes after the file is opened as descriptor 1, so both output streams land in the same
        // file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kChildPortVar) + "=" + std::to_string(port));
        std::vector<char*> envp;
        // Pointers are taken only once `env` is complete, because a later push_back could move the
        // strings and leave the pointers dangling.
        for (auto& e : env) envp.push_back(e.data());
        // The environment array, like argv, is ended by a null pointer.
        envp.push_back(nullptr);
        // The filter limits the copy to the child test; without it the copy would run the whole
        // test program, including the tests that start children.
        std::string prog = program.string(), filter = "--gtest_filter=LogConfigStartupChild.*";
        char* argv[] = {prog.data(), filter.data(), nullptr};
        // posix_spawn returns the error number itself, so the result is checked directly and errno
        // is not consulted.
        const int rc = posix_spawn(&FPid, prog.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        FInput = fds[1];
        if (rc != 0) {
            // The destructor does not run for an object whose constructor throws, so the write end
            // is closed by hand.
            close(FInput);
            throw std::runtime_error("cannot start " + prog);
        }
    }
    // Closes its input and waits for it to end; the exit status, or -1 when it had to be killed
    // (a child stuck at start-up must not hang the test).
    int Finish() {
        // This close is the signal to end, so it must come before the wait; the child would
        // otherwise sit in its poll while the loop below runs.
        if (FInput >= 0) close(FInput);
        FInput = -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With WNOHANG a result of 0 means the child is still running, so the loop sleeps 10 ms
        // and asks again until the 30 seconds are over.
        while (waitpid(FPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(FPid, SIGKILL);
                // Waits for the killed child too, so that no zombie process remains.
                waitpid(FPid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child ended by a signal has no exit status and is reported as -1 as well.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~TChild() {
        // Covers a test left before it called Finish. After Finish the input is -1, so the child
        // is not waited for twice.
        if (FInput >= 0) Finish();
    }

  private:
    pid_t FPid = -1;
    int FInput = -1;
};

struct TStartupCase {
    const char* name;
    // No value means no file is written at all, which differs from an empty text, where an empty
    // file is written.
    std::optional<std::string> file;
    std::vector<std::string> expected;  // texts that arrive
    std::vector<std::string> absent;    // texts that do not
    // The default lets the cases without an expected complaint leave this out; an empty text skips
    // the check of the output.
    std::string said = "";              // on the program's standard error, with the file's name
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TStartupCase. It shows the case's name in place of a dump of the object.
void PrintTo(const TStartupCase& c, std::ostream* os) {
    *os << c.name;
}

bool Contains(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// GoogleTest allows only letters, digits and underscores in these names, so the descriptive names
// of the cases cannot serve. The array is indexed by position: a case added to or moved in the
// Values list needs the same change here.
std::string StartupCaseName(const ::testing::TestParamInfo<TStartupCase>& info) {
    static const char* const names[] = {"NoFile", "TForm5Off", "EmptyFile", "MalformedFile"};
    return names[info.index];
}

class LogConfigStartup : public ::testing::TestWithParam<TStartupCase> {};

TEST_P(LogConfigStartup, ConfigurationBesideTheProgramSwitchesClassesFromTheFirstMessage) {
    const TStartupCase& c = GetParam();
    TBrokerPeer broker;
    TTempFolder tmp;
    const fs::path program = tmp.Path() / "log_tests_copy";
    std::error_code ec;
    // The program needs a path inside the temporary folder, so that "beside the executable" means
    // a place this test controls. A hard link costs no copying but cannot cross file systems; the
    // error code catches that and the file is copied instead.
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program, ec);
    if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    // Written before the child starts, because the configuration is read during its start-up.
    if (c.file) WriteFile(tmp.Path() / "trak" / "trak.json", *c.file);

    TChild child(program, broker.Port(), tmp.Path() / "child.txt");
    const std::vector<std::string> texts = broker.TextsUntil("child done", 30000);
    // Finish comes before the assertions, so the child has ended, and its output file is complete,
    // by the time a failure prints it.
    const int exitCode = child.Finish();
    ASSERT_EQ(exitCode, 0) << ReadFile(tmp.Path() / "child.txt");
    ASSERT_FALSE(texts.empty());
    // TextsUntil returns a partial list on a timeout. Only with the closing text at its end does a
    // missing message mean that it was dropped and not merely late.
    ASSERT_EQ(texts.back(), "child done") << ReadFile(tmp.Path() / "child.txt");
    for (const auto& t : c.expected) EXPECT_TRUE(Contains(texts, t)) << c.name << ": missing " << t;
    for (const auto& t : c.absent) EXPECT_FALSE(Contains(texts, t)) << c.name << ": arrived " << t;
    if (!c.said.empty()) {
        const std::string output = ReadFile(tmp.Path() / "child.txt");
        const std::string file = (tmp.Path() / "trak" / "trak.json").string();
        // The complaint must directly follow the file's full path, as in ".../trak/trak.json: the
        // file is empty", so the reason alone is not enough.
        EXPECT_NE(output.find(file + ": " + c.said), std::string::npos) << c.name << ": " << output;
    }
}

// In the malformed case the array and the outer object are never closed. The entry that switches
// TForm5 off is complete, yet its message is expected to arrive, since a file that fails to parse
// must change nothing.
INSTANTIATE_TEST_SUITE_P(
    HandWrittenFiles, LogConfigStartup,
    ::testing::Values(
        TStartupCase{"no file",
                     std::nullopt,
                     {"loaded no", "folder yes", "host localhost", "hello from TForm5", "hello from TForm6"},
                     {}},
        TStartupCase{"TForm5 switched off, tform6 matches no class",
                     R"({"server":"127.0.0.1","classes":[{"OwnerClass":"TForm5","enable":false},)"
                     R"({"OwnerClass":"tform6","enable":false}]})",
                     {"loaded yes", "host 127.0.0.1", "hello from TForm6"},
                     {"hello from TForm5"}},
        // A file that holds nothing is not read: the client starts with its defaults and says why on
        // standard error, where it is seen without a broker.
        TStartupCase{
            "empty file", "", {"loaded no", "host localhost", "hello from TForm5"}, {}, "the file is empty"},
        TStartupCase{"malformed file",
                     "{\"classes\":[{\"OwnerClass\":\"TForm5\",\"enable\":false}",
                     {"loaded no", "hello from TForm5"},
                     {},
                     "Not a valid Json"}),
    StartupCaseName);

}  // namespace

// The window program without a display: it says how to run it instead of letting Qt abort, and
// starts nothing (no start-up step, so no connection) before it ends.
#include "app/display_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"

// POSIX leaves it to the program to declare this variable; no header has to.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset: the second row sets all three to "" and still expects advice.
// Any one of them with a value is enough to silence it.
TEST(HarnessDisplay, AdviceOnlyWithoutADisplayOrAPlatform) {
    const struct {
        std::map<std::string, std::string> env;
        bool advice;
    } cases[] = {
        {{}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, true},
        {{{"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
    };
    for (const auto& c : cases) {
        const std::string advice = NoDisplayAdvice(
            [&](const char* name) {
                // Answers as getenv does, with nullptr for an absent name. The pointer leads into
                // the row's own map, which outlives the call.
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            "/opt/kj/bin");
        EXPECT_EQ(!advice.empty(), c.advice) << c.env.size();
        if (c.advice) {
            EXPECT_NE(advice.find("xvfb-run -a make run"), std::string::npos) << advice;
            EXPECT_NE(advice.find("/opt/kj/bin/kjdemo all"), std::string::npos) << advice;
        }
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real program, copied into a folder of its own (start-up would make its logger configuration
// folder "trak" there), run without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
TEST(HarnessDisplay, WithoutADisplayTheProgramSaysHowToRunItAndStartsNothing) {
    // The process id keeps test programs running at the same time apart; a folder left by an
    // earlier process with the same id is cleared first.
    const fs::path base = fs::temp_directory_path() / ("kjharness-display-" + std::to_string(getpid()));
    const fs::path folder = base / "bin";
    fs::remove_all(base);
    fs::create_directories(folder);
    // A destructor does the removal because a failed ASSERT returns from the test early.
    struct TRemove {
        fs::path Path;
        ~TRemove() { fs::remove_all(Path); }
    } removeAtEnd{base};
    fs::copy_file(GetExeDir() + "/kjharness", folder / "kjharness");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // A match at position 0 with the "=" included drops exactly these names and keeps longer
        // ones that merely contain them.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // program is spawned.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string program = (folder / "kjharness").string();
    // The output files lie beside the program's folder, not in it, so that the listing at the end
    // shows only what the program itself made.
    const std::string out = (base / "stdout").string();
    const std::string err = (base / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 is the success value.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    // Qt's abort would end the program by a signal; the exit status has a meaning only after a
    // normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string advice = ReadFile(err);
    EXPECT_NE(advice.find("xvfb-run -a make run"), std::string::npos) << advice;
    EXPECT_NE(advice.find(folder.string() + "/kjdemo all"), std::string::npos) << advice;
    EXPECT_EQ(ReadFile(out), "");
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder)) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"kjharness"}) << "a start-up step ran";
}

}  // namespace

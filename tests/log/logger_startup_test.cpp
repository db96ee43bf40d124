// Start-up of the logging client with several threads logging from the first instant, and the
// configuration's Save reporting what it could not write. Each start-up runs in a fresh process (a
// death-test child), since the client starts once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "log/log_config.h"
#include "log/logger.h"
#include "log/logger_module.h"

using namespace std::chrono_literals;

class TLogged : public TObject {
    K_CLASS(TLogged, TObject)
};
K_REFLECT(TLogged) {}

namespace {

namespace fs = std::filesystem;

class TTempDir {
  public:
    TTempDir() {
        std::string pattern = (fs::temp_directory_path() / "kj-startup-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        FPath = pattern;
    }
    ~TTempDir() {
        std::error_code ec;
        fs::permissions(FPath, fs::perms::owner_all, ec);
        fs::remove_all(FPath, ec);
    }
    const fs::path& Path() const { return FPath; }

  private:
    fs::path FPath;
};

// In the child: the configuration comes from `folder`; two threads log through class loggers, trak
// and the configuration from the same instant, while the configuration is read. A hang is ended
// with status 2, a wrong folder with 3.
[[noreturn]] void TwoThreadsLogFromTheFirstInstant(const std::string& folder) {
    std::thread([] {
        std::this_thread::sleep_for(30s);
        std::_Exit(2);
    }).detach();
    SetTrakConfigFolder(folder);
    std::atomic<int> ready{0};
    auto work = [&ready](int id) {
        ++ready;
        while (ready < 2) {
        }
        TLogged object;
        for (int i = 0; i < 50; ++i) {
            trakCFG("TClass" + std::to_string((i + id) % 7))->error("from", Variant(id), kError);
            tACH::trak(&object)->Send(Variant("object"), kNormal);
            trak->Send(Variant("trak"), kNormal);
            oLog->GetClass("TOther" + std::to_string(i % 3));
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    if (oLog->folder() != folder) std::_Exit(3);
    std::exit(0);
}

}  // namespace

TEST(LoggerStartup, TwoThreadsLoggingWhileTheConfigurationIsReadNeverDeadlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
    } cases[] = {
        {"no file", nullptr},
        {"empty file", ""},
        {"malformed file", "{ \"classes\": [ {\"OwnerClass\": "},
        {"two entries for one class", R"({"classes":[{"OwnerClass":"TClass1"},{"OwnerClass":"TClass1"}]})"},
        {"a usable file", R"({"classes":[{"OwnerClass":"TClass2","enable":false}]})"},
    };
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            TTempDir tmp;
            const std::string folder = (tmp.Path() / "trak").string();
            fs::create_directories(folder);
            if (c.text) std::ofstream(folder + "/trak.json", std::ios::binary) << c.text;
            EXPECT_EXIT(TwoThreadsLogFromTheFirstInstant(folder), ::testing::ExitedWithCode(0), "")
                << c.name << ", round " << round;
        }
    }
}

TEST(LogConfigSave, AFileThatCannotBeWrittenIsReportedAndGivesFalse) {
    TTempDir tmp;
    const fs::path folder = tmp.Path() / "trak";
    tLogCFG cfg(folder.string());
    cfg.GetClass("TSaved")->Setenable(false);
    ASSERT_TRUE(cfg.Save());
    EXPECT_TRUE(fs::exists(folder / "trak.json"));

    // A folder where the file should be: nothing can be written there, not even by root.
    fs::remove(folder / "trak.json");
    fs::create_directories(folder / "trak.json");
    tLogTest* logger = trakCFG("tLogCFG");
    const bool enabled = logger->getenabled();
    logger->setenabled(true);
    const int64_t before = logger->Getmsgcount();
    EXPECT_FALSE(cfg.Save());
    EXPECT_GT(logger->Getmsgcount(), before);  // reported through the configuration's class logger
    logger->setenabled(enabled);
    // The switches are still the configuration's after a failed save.
    EXPECT_FALSE(cfg.GetClass("TSaved")->Getenable());
    EXPECT_EQ(cfg.Getclasses()->Count(), 1);
}

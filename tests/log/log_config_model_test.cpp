/*
 * Checks the logger configuration as an object in memory: where its folder and file lie, how
 * switches are made on demand, what reflection can reach and who owns the switches. Two containers
 * matter throughout: `dic`, which GetClass fills by class name, and the `classes` list, which
 * stands for the file's entries. The tests pin when a switch is in one, the other or both. No test
 * here loads or saves a file.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "log/log_config.h"

namespace {

class LogConfigModel : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep runs apart. Neither "nested" nor "trak" exists beforehand,
        // so the constructor has to create more than one level.
        folder_ = std::filesystem::temp_directory_path() /
                  ("kj_logcfg_" + std::to_string(GetProcessId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                  "nested" / "trak";
        // Two levels up from "trak" is the folder named after this test, so the whole tree goes,
        // including what an earlier run left behind.
        std::filesystem::remove_all(folder_.parent_path().parent_path());
    }
    void TearDown() override { std::filesystem::remove_all(folder_.parent_path().parent_path()); }
    std::filesystem::path folder_;
};

TEST_F(LogConfigModel, CreatesItsFolderAndNamesItsFile) {
    tLogCFG cfg(folder_.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder_));
    EXPECT_EQ(cfg.folder(), folder_.string());
    EXPECT_EQ(cfg.fn(), (folder_ / "trak.json").string());
    EXPECT_FALSE(cfg.Getloaded());
    EXPECT_EQ(cfg.Getserver(), "");
}

TEST(LogConfigDefaults, FolderTrakBesideTheExecutable) {
    tLogCFG cfg;
    EXPECT_EQ(cfg.folder(), PathCombine(GetExeDir(), "trak"));
    EXPECT_TRUE(std::filesystem::is_directory(cfg.folder()));
    EXPECT_EQ(cfg.fn(), PathCombine(cfg.folder(), "trak.json"));
}

TEST_F(LogConfigModel, GetClassMakesOneEnabledSwitchPerExactName) {
    tLogCFG cfg(folder_.string());
    tLogClassCFG* form = cfg.GetClass("TForm5");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Getenable());
    EXPECT_TRUE(form->GetAutoCreated());
    EXPECT_EQ(form->GetOwnerClass(), "TForm5");
    EXPECT_EQ(form->GetOwnerClassLC(), "tform5");
    EXPECT_EQ(cfg.GetClass("TForm5"), form);
    EXPECT_EQ(cfg.AddClass("TForm5"), form);
    // Letter case counts: another class, another switch.
    tLogClassCFG* lower = cfg.GetClass("tform5");
    EXPECT_NE(lower, form);
    // "TForm5" and "tform5" are the two keys; the repeated GetClass and AddClass calls added none.
    EXPECT_EQ(cfg.dic.size(), 2u);
    // A switch made on demand reaches the file's list only when it is saved.
    EXPECT_EQ(cfg.Getclasses()->Count(), 0);
}

TEST_F(LogConfigModel, PublishedPropertiesThroughReflection) {
    tLogCFG cfg(folder_.string());
    SetStrProp(&cfg, "server", "logs.example");
    EXPECT_EQ(cfg.Getserver(), "logs.example");
    tLogClassCFG* sw = cfg.GetClass("TPump");
    // Booleans are set through reflection as ordinals, 0 being false.
    SetOrdProp(sw, "enable", 0);
    EXPECT_FALSE(sw->Getenable());
    EXPECT_EQ(GetStrProp(sw, "OwnerClassLC"), "tpump");
    EXPECT_FALSE(tLogClassCFG::StaticClass()->Property("AutoCreated").HasSetter());
    EXPECT_FALSE(tLogClassCFG::StaticClass()->Property("OwnerClassLC").HasSetter());
    EXPECT_EQ(GetObjectProp(&cfg, "classes"), cfg.Getclasses());
}

// A reader fills `classes` with new switches; the configuration takes them over, so they stay alive
// while the list is cleared or replaced.
TEST_F(LogConfigModel, SwitchesReadIntoTheListPassToTheConfiguration) {
    tLogCFG cfg(folder_.string());
    auto list = std::make_unique<tLogClassCFGList>();
    auto read = std::make_unique<tLogClassCFG>();
    read->SetOwnerClass("TForm5");
    read->Setenable(false);
    // The raw pointer is kept because the list takes the unique_ptr; it is used below to reach the
    // switch after the list has let go of it.
    tLogClassCFG* raw = list->Add(std::move(read));
    cfg.Setclasses(std::move(list));
    EXPECT_FALSE(cfg.Getclasses()->OwnsObjects);
    cfg.Getclasses()->Clear();
    EXPECT_EQ(raw->GetOwnerClass(), "TForm5");  // still alive: the configuration owns it

    tLogClassCFG* again = cfg.Getclasses()->Add(std::make_unique<tLogClassCFG>());
    // AdoptClasses returns how many switches it newly took over: the one just added, then none on
    // the second call.
    EXPECT_EQ(cfg.AdoptClasses(), 1);
    EXPECT_EQ(cfg.AdoptClasses(), 0);
    cfg.Getclasses()->Clear();
    // Writing through the pointer after Clear touches the switch once more, which is valid only
    // because AdoptClasses moved its ownership to the configuration.
    again->SetOwnerClass("TOther");
}

}  // namespace

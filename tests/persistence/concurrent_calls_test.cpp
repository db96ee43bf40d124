// Saves and loads on several threads at once. Each call runs on its own settings and changes nothing
// process-wide, so every text equals the text of the same call made alone, and code that formats
// numbers meanwhile keeps the process's separators.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/format_settings.h"
#include "persistence/persistence.h"
#include "persistence_test_util.h"

namespace {

// A graph whose floats need a decimal separator.
void Fill(tKinds& k, double base) {
    k.Fint = static_cast<int32_t>(base);
    k.Ftext = "kinds " + std::to_string(k.Fint);
    k.Freal = base;
    k.Fwhen = 45000.25;
    k.Fratios->Add(base / 8);
    k.Fratios->Add(-base);
    k.Fnumbers->Add(7);
    k.Fnames->Add("n");
    k.Fchild->FaString = "child";
    k.Fparts->Add(std::make_unique<tSimples>())->FaString = "part";
    k.Fdict->AddOrSet("d", std::make_unique<tSimples>())->FaInt = 4;
    k.Flines->Add("line");
}

std::string Lines(const TStringList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) out.append(list.Strings(i)).append("\n");
    return out;
}

// With the class-wide settings: a selecting, logging save (mode 1), a selecting load of its text
// into a new graph, and a plain save of that graph.
std::vector<std::string> SelectingRound() {
    tKinds k;
    Fill(k, 1234.5);
    std::vector<std::string> texts;
    std::stringstream saved;
    KPersistence writer;
    texts.push_back(Lines(*writer.QRSaveSettingsToStream(&k, 1, {"root.text", "root.parts.aString"}, true,
                                                         false, false, false, saved)));
    texts.push_back(saved.str());
    texts.push_back(Lines(writer.proplist()));
    tKinds copy;
    KPersistence reader;
    texts.push_back(Lines(*reader.QRLoadSettingsFromStream(
        &copy, 2, {"root.real", "root.ratios", "root.parts*"}, true, true, false, false, saved)));
    std::stringstream again;
    KPersistence::SaveSettingsToStream(&copy, again);
    texts.push_back(again.str());
    return texts;
}

// With settings of the call's own: no class names, a root object for handlers and components, a
// mode-0 exclusion list and components by name.
std::vector<std::string> OwnSettingsRound() {
    std::vector<std::string> texts;
    tForm form;
    TComponent::Make<TComponent>(&form)->SetName("Button1");
    form.Fbutton = static_cast<TComponent*>(form.FindComponent("Button1"));
    form.FonClick.SetMethod(TMethod{tForm::StaticClass()->MethodAddress("Ping"), &form});
    KPersistenceSettings settings = KPersistence::ClassWideSettings();
    settings.ClassTypeVariable.clear();
    settings.RootObject = &form;
    settings.ExcludeComponents = true;
    std::stringstream formText;
    KPersistence::SaveSettingsToStream(&form, formText, settings);
    texts.push_back(formText.str());

    tForm other;
    TComponent::Make<TComponent>(&other)->SetName("Button1");
    settings.RootObject = &other;
    KPersistence::LoadSettingsFromText(&other, texts.back(), settings);
    std::stringstream otherText;
    KPersistence::SaveSettingsToStream(&other, otherText, settings);
    texts.push_back(otherText.str());

    tKinds k;
    Fill(k, 98765.125);
    settings.RootObject = nullptr;
    settings.ExcludeProperties = {"picture", "FONT", "text"};
    std::stringstream kindsText;
    KPersistence::SaveSettingsToStream(&k, kindsText, settings);
    texts.push_back(kindsText.str());
    tKinds copy;
    KPersistence::LoadSettingsFromStream(&copy, kindsText, settings);
    std::stringstream copyText;
    KPersistence::SaveSettingsToStream(&copy, copyText, settings);
    texts.push_back(copyText.str());
    return texts;
}

class ConcurrentCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterPersistenceModels();
        // The process formats its numbers with a comma; the engine must neither use nor change it.
        SetDecimalSeparator(',');
        SetThousandSeparator('.');
    }
    void TearDown() override { SetFormatSettings(saved); }
    TFormatSettings saved = FormatSettings();
    TClassWideGuard guard;
};

TEST_F(ConcurrentCallsTest, AloneTheCallsWriteAPointAndChangeNothingProcessWide) {
    const std::vector<std::string> selecting = SelectingRound();
    EXPECT_NE(selecting[1].find(R"("real":1234.5)"), std::string::npos) << selecting[1];
    EXPECT_EQ(selecting[1].find(R"("text")"), std::string::npos) << selecting[1];
    // The load took only real, ratios and parts; the rest kept the new graph's values.
    EXPECT_NE(selecting[4].find(R"("ratios":[154.3125,-1234.5])"), std::string::npos) << selecting[4];
    EXPECT_NE(selecting[4].find(R"("int":0)"), std::string::npos) << selecting[4];

    const std::vector<std::string> own = OwnSettingsRound();
    EXPECT_EQ(own[0], R"({"button":"Button1","Name":"","onClick":"Ping","Tag":0})");
    EXPECT_EQ(own[1], own[0]);
    EXPECT_EQ(own[2].find("$type"), std::string::npos) << own[2];
    EXPECT_EQ(own[2].find(R"("font")"), std::string::npos) << own[2];
    EXPECT_NE(own[2].find(R"("real":98765.125)"), std::string::npos) << own[2];
    EXPECT_EQ(own[3], own[2]);

    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');
    EXPECT_EQ(KPersistence::ClassTypeVariable, guard.key);
    EXPECT_EQ(KPersistence::FRootObject, guard.root);
    EXPECT_EQ(KPersistence::FIOReference, guard.io);
    EXPECT_EQ(KPersistence::FExcludeProperties, guard.ex);
    EXPECT_EQ(GetExcludeComponents(), guard.comps);
}

TEST_F(ConcurrentCallsTest, WritersAndReadersTakeTheClassWideDefaultsAndWriteNothingBack) {
    tForm form, other;
    TComponent::Make<TComponent>(&form)->SetName("Button1");
    form.Fbutton = static_cast<TComponent*>(form.FindComponent("Button1"));
    KPersistence::ClassTypeVariable = "@class";
    KPersistence::FRootObject = &form;
    KPersistence::FExcludeProperties = {"Tag"};
    SetExcludeComponents(true);
    std::string text;
    {
        KWriter w(text);  // no longer resets the process-wide flag
        EXPECT_TRUE(GetExcludeComponents());
        EXPECT_TRUE(w.ExcludeComponents());
        EXPECT_EQ(w.RootObject(), &form);
        w.SetExcludedComponents(false);
        w.SetRootObject(&other);
        w.SetIOReference(&other);
        w.SetExcludeProperties({});
        w.SetExcludedComponents(true);
        w.Write(&form);
    }
    EXPECT_EQ(text, R"({"@class":"tForm","button":"Button1","Name":"","onClick":null,"Tag":0})");
    {
        KReader r(text);
        r.SetExcludedComponents(false);
        r.SetRootObject(&other);
        EXPECT_EQ(r.ClassTypeVariable(), "@class");
    }
    EXPECT_TRUE(GetExcludeComponents());
    EXPECT_EQ(KPersistence::FRootObject, &form);
    EXPECT_EQ(KPersistence::FIOReference, guard.io);
    EXPECT_EQ(KPersistence::FExcludeProperties, KExcludePropertyListArray{"Tag"});
    // A save takes the defaults as they are when it starts.
    std::stringstream s;
    KPersistence::SaveSettingsToStream(&form, s);
    EXPECT_EQ(s.str(), R"({"@class":"tForm","button":"Button1","Name":"","onClick":null})");
}

TEST_F(ConcurrentCallsTest, TwoThreadsSavingAndLoadingWriteWhatEachWritesAlone) {
    using TRound = std::function<std::vector<std::string>()>;
    const TRound rounds[] = {SelectingRound, OwnSettingsRound};
    std::vector<std::string> alone[2] = {rounds[0](), rounds[1]()};
    constexpr int kRounds = 1000;

    std::atomic<int> running{2};
    std::atomic<int> differing[2] = {0, 0};
    std::atomic<int> commas{0}, formatted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
                if (rounds[t]() != alone[t]) ++differing[t];
            --running;
        });
    // Meanwhile the process formats numbers with its own separator.
    threads.emplace_back([&] {
        while (running > 0) {
            ++formatted;
            if (FloatToStr(1234.5) != "1234,5" || DecimalSeparator() != ',') ++commas;
        }
    });
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(differing[0], 0);
    EXPECT_EQ(differing[1], 0);
    EXPECT_GT(formatted, 0);
    EXPECT_EQ(commas, 0) << "numbers formatted with another separator while saves ran";
    EXPECT_EQ(KPersistence::ClassTypeVariable, guard.key);
    EXPECT_EQ(KPersistence::FRootObject, guard.root);
    EXPECT_EQ(GetExcludeComponents(), guard.comps);
}

}  // namespace

/*
 * Saves and loads a tKinds model through streams and files, with the static calls and with the QR
 * calls that filter members by mode and name list. Each test compares the saved text or a second
 * object with what went in. Several tests also look at process-wide state, such as the separators
 * and the root object, which a call has to leave as it found it even when loading throws.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "../kjson/temp_folder.h"
#include "core/format_settings.h"
#include "persistence/persistence.h"
#include "persistence_test_util.h"

namespace {

class SettingsStreamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterPersistenceModels();
        kinds.Freal = 1.5;
        kinds.Fint = 3;
    }
    // Declared before the model, so it is built first and destroyed last, spanning SetUp and the
    // test body.
    TClassWideGuard guard;
    tKinds kinds;
};

TEST_F(SettingsStreamsTest, SaveAndLoadUseAPointWhateverTheSeparatorsAndPutThemBack) {
    SetDecimalSeparator(',');
    SetThousandSeparator('.');
    std::stringstream s;
    KPersistence::SaveSettingsToStream(&kinds, s);
    EXPECT_NE(s.str().find("\"real\":1.5"), std::string::npos);
    EXPECT_EQ(DecimalSeparator(), ',');
    tKinds copy;
    KPersistence::LoadSettingsFromStream(&copy, s);
    EXPECT_EQ(copy.Freal, 1.5);
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');
    // The text stops after a comma, so loading fails partway; the separators must come back on the
    // exception path too.
    std::stringstream bad("{\"$type\":\"tKinds\",");
    EXPECT_ANY_THROW(KPersistence::LoadSettingsFromStream(&copy, bad));
    EXPECT_EQ(DecimalSeparator(), ',');
    // The separators are process-wide. A failed EXPECT does not end the test, so this reset still
    // runs after one.
    SetDecimalSeparator('.');
    SetThousandSeparator(',');
}

TEST_F(SettingsStreamsTest, FilesAreReplacedAndReadBack) {
    TTempFolder dir;
    const std::string file = dir.File("kinds.json");
    dir.Write("kinds.json",
              "old text that is longer than the new document, much longer, really much longer .....");
    KPersistence::SaveSettingsToFile(&kinds, file);
    tKinds copy;
    KPersistence::LoadSettingsFromFile(&copy, file);
    EXPECT_EQ(copy.Fint, 3);
    EXPECT_THROW(KPersistence::LoadSettingsFromFile(&copy, dir.File("missing.json")), EFileError);
    // Saving does not create missing folders; it throws as loading a missing file does.
    EXPECT_THROW(KPersistence::SaveSettingsToFile(&kinds, dir.File("no/such/folder/x.json")), EFileError);
}

TEST_F(SettingsStreamsTest, QrSaveKeepsNoLogWithoutLoggingAndListsAcceptedNames) {
    KPersistence p;
    std::stringstream s;
    // In mode 2 the list names what is kept: root.child* takes the child with its members,
    // root.int a single member, and real is left out although it holds 1.5.
    auto log = p.QRSaveSettingsToStream(&kinds, 2, {"root.int", "root.child*"}, false, false, false, true, s);
    EXPECT_EQ(log->Count(), 0);
    EXPECT_EQ(p.LogText(), nullptr);
    EXPECT_EQ(p.proplist().ToVector(),
              (std::vector<std::string>{"root.child", "root.child.aInt", "root.child.AOG",
                                        "root.child.aString", "root.int"}));
    EXPECT_EQ(s.str(),
              R"({"$type":"tKinds","child":{"$type":"tSimples","aInt":0,"AOG":"","aString":""},"int":3})");
}

TEST_F(SettingsStreamsTest, QrLoadReturnsTheDecisionLogAndRestoresTheRootObject) {
    TObject marker;
    KPersistence::FRootObject = &marker;
    std::stringstream s(R"({"$type":"tKinds","int":9,"text":"t"})");
    KPersistence p;
    // In mode 1 the list names what is left out, so int becomes 9 while text stays empty despite
    // the "t" in the input.
    auto log = p.QRLoadSettingsFromStream(&kinds, 1, {"root.text"}, true, true, false, false, s);
    EXPECT_EQ(kinds.Fint, 9);
    EXPECT_EQ(kinds.Ftext, "");
    EXPECT_EQ(log->Strings(0), "MODE 1 (QR Ex Mode)");
    EXPECT_NE(log->IndexOf("   '{EXCLUDED}: ISin ExProps root.text',"), -1);
    EXPECT_EQ(KPersistence::FRootObject, &marker);
    EXPECT_FALSE(GetExcludeComponents());
}

TEST_F(SettingsStreamsTest, RoundTripOfEveryKindGivesEqualObjects) {
    tKinds k;
    k.Fint = -1;
    k.Fbyte = 7;
    k.Fcolor = 0x123456;
    k.Ftext = "t\xC3\xA9\xF0\x9F\x98\x80\n\"";
    k.Fletter = 'q';
    k.Fflag = true;
    k.Fshade = shDark;
    k.Fshades = {shMid};
    // The sum is 0.30000000000000004, so equality after reading needs 17 significant digits in the
    // text.
    k.Freal = 0.1 + 0.2;
    k.Fwhen = 45000.25;
    k.Fbig = -(int64_t{1} << 62);
    k.Fchild->FaString = "c";
    k.Fnames->Add("n");
    k.Fnumbers->Add(4);
    k.Fratios->Add(-0.5);
    k.Fparts->Add(std::make_unique<tSimples>())->FaInt = 8;
    k.Fdict->AddOrSet("d", std::make_unique<tSimples>())->FAOG = "x";
    static_cast<tItem*>(k.Fitems->Add())->Fcaption = "i";
    k.Flines->Add("l");
    k.Fpicture->SetSize(2, 2);
    k.Fpicture->SetPixel(1, 1, 0x00FF00);
    k.Ffont->SetSize(11);
    const std::string text = WriteJson(&k);
    tKinds copy;
    EXPECT_TRUE(ReadJson(text, &copy).empty());
    // Equal texts cover every written member at once, but would miss a loss that repeats on both
    // writes, hence the direct comparisons below.
    EXPECT_EQ(WriteJson(&copy), text);
    EXPECT_TRUE(copy.Fpicture->SameImage(*k.Fpicture));
    EXPECT_EQ(copy.Freal, 0.1 + 0.2);
    EXPECT_EQ(copy.Ftext, k.Ftext);
}

}  // namespace

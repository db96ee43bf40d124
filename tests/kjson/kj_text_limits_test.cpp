// Values that once cost a whole document or came back changed: control characters and broken
// UTF-8 in strings, a byte-order mark before the text, numbers too long to convert and INI values
// full of escapes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/text_file.h"
#include "kjson/kj_item.h"
#include "kjson/kj_saver.h"
#include "persistence/object_reader.h"
#include "persistence/object_writer.h"
#include "persistence/persistence.h"
#include "temp_folder.h"

namespace {

class tKjMeasure : public TPersistent {
    K_CLASS(tKjMeasure, TPersistent)
  public:
    std::string Fnote;
    double Fweight = 0;
    int32_t Fcount = 0;
    int64_t Fbig = 0;
};

}  // namespace

K_REFLECT(tKjMeasure) {
    published("big", &tKjMeasure::Fbig);
    published("count", &tKjMeasure::Fcount);
    published("note", &tKjMeasure::Fnote);
    published("weight", &tKjMeasure::Fweight);
}

namespace {

class KjTextLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterClasses<tKjMeasure>(); }

    static std::string Write(TObject* obj) {
        std::string out;
        {
            KWriter w(out);
            w.Write(obj);
        }
        return out;
    }
    // Reads text into obj; returns the reader's log lines.
    static std::vector<std::string> Read(const std::string& text, TObject* obj) {
        std::vector<std::string> lines;
        KReader r(text);
        r.Log = true;
        r.onLog = [&](const std::string& s) { lines.push_back(s); };
        r.Read(obj);
        return lines;
    }
};

// Every string goes out as standard JSON, and a string that held bytes of no UTF-8 character is
// changed once, to U+FFFD, and then stays as it is through every later round.
TEST_F(KjTextLimitsTest, StringsGoOutAsStandardJsonAndSettleAfterOneRound) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string("\x01\x07\x0B\x0E\x1F\x00 ctl", 11), std::string("\x01\x07\x0B\x0E\x1F\x00 ctl", 11)},
        {"tab\tline\r\n", "tab\tline\r\n"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const auto& [value, settled] : cases) {
        tKjMeasure m;
        m.Fnote = value;
        const std::string first = Write(&m);
        tKJItem item;
        item.Fjson = first;
        EXPECT_NO_THROW((void)item.niceJson()) << first;
        EXPECT_FALSE(nlohmann::json::parse(first, nullptr, false).is_discarded()) << first;

        tKjMeasure copy;
        EXPECT_TRUE(Read(first, &copy).empty());
        EXPECT_EQ(copy.Fnote, settled) << first;
        EXPECT_EQ(Write(&copy), first);
        tKjMeasure again;
        Read(Write(&copy), &again);
        EXPECT_EQ(again.Fnote, settled);
    }
}

// A number longer than 254 characters fails its own member only: one FAIL line, the other
// members read, the member keeps its value.
TEST_F(KjTextLimitsTest, ANumberTooLongFailsItsMemberOnly) {
    const std::string numbers[] = {std::string(300, '7'), "-0." + std::string(260, '1'),
                                   "1e" + std::string(300, '0')};
    for (const char* member : {"weight", "count", "big", "note"}) {
        for (const std::string& number : numbers) {
            tKjMeasure m;
            m.Fweight = 1.5;
            m.Fcount = 3;
            m.Fbig = 4;
            m.Fnote = "keep";
            std::string text = R"({"$type":"tKjMeasure","weight":2.5,"count":5,"big":6,"note":"n"})";
            const std::string key = std::string("\"") + member + "\":";
            const std::size_t at = text.find(key) + key.size();
            text.replace(at, text.find_first_of(",}", at) - at, number);
            const auto lines = Read(text, &m);
            ASSERT_EQ(lines.size(), 1u) << text;
            EXPECT_EQ(lines[0], std::string("FAIL ") + member +
                                    " (Number too long: more than 254 characters)  kreader.readproperty");
            EXPECT_EQ(m.Fweight, member == std::string("weight") ? 1.5 : 2.5);
            EXPECT_EQ(m.Fcount, member == std::string("count") ? 3 : 5);
            EXPECT_EQ(m.Fbig, member == std::string("big") ? 4 : 6);
            EXPECT_EQ(m.Fnote, member == std::string("note") ? "keep" : "n");
        }
    }
}

// A UTF-8 byte-order mark before the text is skipped, from a file, a stream or a text.
TEST_F(KjTextLimitsTest, AByteOrderMarkBeforeTheTextIsSkipped) {
    TTempFolder folder;
    const std::string text =
        "\xEF\xBB\xBF"
        R"({"$type":"tKjMeasure","count":9,"note":"x"})";
    tKjMeasure fromFile;
    KPersistence::LoadSettingsFromFile(&fromFile, folder.Write("m.json", text));
    EXPECT_EQ(fromFile.Fcount, 9);
    tKjMeasure fromStream;
    std::istringstream stream(text);
    KPersistence::LoadSettingsFromStream(&fromStream, stream);
    EXPECT_EQ(fromStream.Fnote, "x");
    tKjMeasure fromText;
    EXPECT_TRUE(Read(text, &fromText).empty());
    EXPECT_EQ(fromText.Fcount, 9);
}

// An INI value with ten million escapes is minified and saved like any other.
TEST_F(KjTextLimitsTest, AnIniValueWithMillionsOfEscapesIsSaved) {
    TTempFolder folder;
    tKJSaverVCL saver;
    saver.Setfolder(folder.Path().string());
    tKJItem item;
    item.Fname = "big";
    std::string value;
    for (int i = 0; i < 10500000; ++i) value += "a\\n";  // text and escapes in turn
    item.Fjson = "{\n  \"note\": \"" + value + "\"\n}";
    ASSERT_EQ(saver.SaveItemToFile(&item, "big.ini", ""), 0);
    EXPECT_EQ(saver.LoadItemFromFile("big.ini", "big"), "{\"note\":\"" + value + "\"}");
}

}  // namespace

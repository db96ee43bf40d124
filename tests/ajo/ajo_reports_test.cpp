// What the processor reports through trak, read from a broker peer of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ajo/annotation_processor.h"
#include "ajo_test_support.h"
#include "log/broker_peer.h"
#include "log/logger_module.h"
#include "transport/cloud_log.h"

namespace {

// Gives each test a broker peer of its own and points the process-wide trak at it. Tests compare
// exact lists of texts, with a marker sent last to show where the list ends.
class AjoReports : public ::testing::Test {
  protected:
    void SetUp() override {
        StartLoggingClient();
        // An earlier connection is dropped first, so that the texts of the test reach this
        // fixture's peer.
        CloudLog::Disconnect();
        trak->Init("127.0.0.1", "test", peer_.Port());
        ASSERT_TRUE(peer_.WaitForText("connected")) << "no connection";
    }
    void TearDown() override {
        trak->disConnect();
        // trak and the log level outlive the fixture, so they are set back for the tests that
        // follow.
        CloudLog::SetLogLevel(TLogLevel::Warning);
        trak->setenabled(true);
    }
    // The texts that arrived up to a marker sent now.
    std::vector<std::string> TextsUpToMarker() {
        trak->Send("-- marker --", kError);
        std::vector<std::string> texts = peer_.TextsUntil("-- marker --");
        // Texts of the connection itself are removed, as they would disturb the exact comparison.
        // The marker stays as the last entry.
        std::erase_if(texts, [](const std::string& t) { return t == "connected" || t.rfind("!n=", 0) == 0; });
        return texts;
    }

    // Constructed before SetUp and destroyed after TearDown, so the peer exists for as long as
    // trak uses its port.
    TBrokerPeer peer_;
};

TEST_F(AjoReports, FailuresAndReleasedInfosAreReported) {
    auto throwsInt = tAJC::Create<ajo_test::tThrowingAJC>();
    throwsInt->Setname("int");
    TextsUpToMarker();  // what the connection sent
    {
        // The block ends the processor's life before the closing marker is sent. Six documents are
        // made into infos: two are refused and released at once, and the four kept ones give the
        // last four "AJINFO DESTROY!" texts.
        tAJO ajo;
        EXPECT_EQ(ajo.joInfo(R"({"a":1,"b":2,"$b-order":"x"})"), nullptr);
        EXPECT_EQ(ajo.joInfo(R"({"a":1,"$a-dtype":"int"})"), nullptr);
        TAJInfo* info = ajo.joInfo(R"({"s":"a\bb"})");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->jvString(), "{\r\n  \"s\": \"a\bb\"\r\n}");
        // The document is built directly, since a parser would refuse the byte. The failed
        // rendering sends two texts, the printer's message and an empty "String = ".
        TAJInfo* notUtf8 = ajo.joInfo(std::make_unique<TJV>(std::string("ok\xFF")));
        EXPECT_EQ(notUtf8->jvString(), "");
        EXPECT_NE(ajo.joInfo(R"({"a":1,"$a-note":[1],"$z-order":0})"), nullptr);
        EXPECT_NE(ajo.joInfo(R"({"l":[{"$a-dtype":"none"}]})"), nullptr);
    }
    const std::vector<std::string> expected = {
        "AJINFO DESTROY!",  // each refused document is released at once
        R"(joinfo = Field "b" ("$b-order"): 'x' is not a valid integer value)",
        "AJINFO DESTROY!",
        R"(joinfo = Field "a" ("$a-dtype"): converter "int" failed with an exception of unknown type)",
        "JVString = [json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF",
        "String = ",
        R"(annotations not used = $a-note: the value is an array; $z-order: the object has no field "z")",
        R"(annotations not used = $a-dtype at /l/0: no converter is registered under "none")",
        "AJINFO DESTROY!",
        "AJINFO DESTROY!",
        "AJINFO DESTROY!",
        "AJINFO DESTROY!",
        "-- marker --",
    };
    EXPECT_EQ(TextsUpToMarker(), expected);
}

TEST_F(AjoReports, TextsThatAreNoJsonAreReportedWithTheParserMessage) {
    TextsUpToMarker();
    tAJO ajo;
    EXPECT_EQ(ajo.joInfo("{"), nullptr);
    const std::vector<std::string> texts = TextsUpToMarker();
    // One report and the marker: no "AJINFO DESTROY!" appears, because no info was made from the
    // text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("joinfo = [json.exception.parse_error.101]", 0), 0u) << texts[0];
}

}  // namespace

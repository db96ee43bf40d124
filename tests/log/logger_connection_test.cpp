// The logging client reaches a broker only when the program asks for one: reaching the process-wide
// logger, class loggers, object dumps, the device information and the errors that libraries report
// through the loggers leave the transport without a client (so nothing connects to the default
// endpoint), while the loggers' sent-message callbacks still see every message. Each case runs in a
// fresh process (a death-test child), since the client starts once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "broker_peer.h"
#include "core/string_list.h"
#include "kjson/kj_ops.h"
#include "log/log_config.h"
#include "log/log_info.h"
#include "log/logger.h"
#include "log/logger_module.h"
#include "log/logger_transport.h"
#include "transport/cloud_log.h"

class TConnectionProbe : public TObject {
    K_CLASS(TConnectionProbe, TObject)
  public:
    std::string Fname = "probe";
};
K_REFLECT(TConnectionProbe) {
    published("name", &TConnectionProbe::Fname);
}

namespace {

bool Has(const std::vector<std::string>& texts, const std::string& prefix) {
    for (const std::string& t : texts)
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}

// What used to start a client towards the default endpoint, at the most telling threshold (Info:
// every message passes). Returns the texts the sent-message callback saw.
std::vector<std::string> LogAlongEveryRoad() {
    std::vector<std::string> texts;
    trak->SetOnLogSentSimples(tLogTestSendSimples(
        [&texts](const std::string& text, const std::string&) { texts.push_back(text); }));
    CloudLog::SetLogLevel(TLogLevel::Info);
    trak->Send("plain", kNormal);
    trak->error("failed", "badly", kError);
    trakCFG("TConnectionProbe")->GetMyCFG()->Setenable(true);
    trakCFG("tKJOps")->GetMyCFG()->Setenable(true);
    TConnectionProbe probe;
    tACH::trak(&probe)->Send(Variant("dump"), &probe, kNormal);
    tACH::trak(&probe)->SendBig(Variant("big dump"), &probe);
    TStringList list;
    list.Add("a");
    trak->Send("list", &list);
    trak->NewInfo();
    // A kJson read of broken text reports its error through the loggers.
    EXPECT_FALSE(kjtoObject("{\"name\": ", &probe, true));
    trak->SetOnLogSentSimples(tLogTestSendSimples());
    return texts;
}

}  // namespace

TEST(LoggerConnection, NothingConnectsUntilAConnectionIsAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartLoggingClient();
            const std::vector<std::string> texts = LogAlongEveryRoad();
            // Every road was taken and seen by the callback ...
            for (const char* text : {"plain", "failed = badly", "dump", "big dump", "list (1)", "{"})
                if (!Has(texts, text)) {
                    std::fprintf(stderr, "not seen: %s\n", text);
                    std::_Exit(3);
                }
            if (!Has(texts, " tKJOps.LoadObject")) std::_Exit(4);
            // ... and no client was made, so no socket ever connected anywhere.
            if (CloudLog::FLogger() != nullptr || trak->GetConnected()) std::_Exit(1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LoggerConnection, InitConnectsAndDisconnectEndsItForEveryLogger) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartLoggingClient();
            TBrokerPeer peer;
            trak->SetInfoStr("info text");
            trak->Init("127.0.0.1", "test", peer.Port());
            if (!peer.WaitForText("connected") || !peer.WaitForText("info text")) std::_Exit(1);
            // While connected, class loggers reach the same broker.
            trakCFG("TConnectionProbe")->GetMyCFG()->Setenable(true);
            trakCFG("TConnectionProbe")->error("class", "on", kError);
            if (!peer.WaitForText("class = on")) std::_Exit(2);
            trak->disConnect();
            if (CloudLog::FLogger() != nullptr || trak_transport::ConnectionAsked()) std::_Exit(3);
            // After the connection is given up, logging makes no new client.
            (void)LogAlongEveryRoad();
            if (CloudLog::FLogger() != nullptr) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program that connects the facade itself (as the transport benchmark does) has the loggers'
// messages go there too.
TEST(LoggerConnection, AFacadeConnectedDirectlyCarriesTheLoggersMessages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartLoggingClient();
            TBrokerPeer peer;
            CloudLog::Connect("tcp://127.0.0.1:" + std::to_string(peer.Port()), "direct");
            if (!peer.WaitForText("connected")) std::_Exit(1);
            trak->error("through", "trak", kError);
            if (!peer.WaitForText("through = trak")) std::_Exit(2);
            trak_transport::Disconnect();
            std::_Exit(CloudLog::FLogger() == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The headless demo as a user runs it: it connects to a log broker only when asked with --broker
// (here a broker peer of the test's own), and refuses an address it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <future>
#include <string>

#include "core/platform.h"
#include "log/broker_peer.h"

namespace {

std::string Demo() {
    return GetExeDir() + "/kjdemo";
}

// Runs the demo with the arguments, its output thrown away; the exit status.
int RunDemo(const std::string& args) {
    const int status = std::system((Demo() + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KjDemo, SendsItsLogToTheBrokerNamedByBroker) {
    TBrokerPeer peer;
    for (const std::string& address :
         {"tcp://127.0.0.1:" + std::to_string(peer.Port()), "127.0.0.1:" + std::to_string(peer.Port())}) {
        auto demo =
            std::async(std::launch::async, [&] { return RunDemo("--broker " + address + " button5"); });
        auto connected = peer.WaitForText("connected", 20000);
        ASSERT_TRUE(connected) << address;
        EXPECT_EQ(connected->Service, "test");
        // The information text first, as from the window, then what the scenario logs.
        auto info = peer.WaitFor([](const TPeerRecord& r) { return r.Text().rfind("!n=", 0) == 0; });
        EXPECT_TRUE(info) << address;
        auto cards = peer.WaitFor([](const TPeerRecord& r) { return r.Text().rfind("netcards = ", 0) == 0; });
        EXPECT_TRUE(cards) << address;
        EXPECT_EQ(demo.get(), 0);
    }
}

TEST(KjDemo, RefusesWhatIsNoBrokerAddress) {
    for (const char* args : {"--broker", "--broker tcp://127.0.0.1:99999 fruit", "--broker host:port fruit",
                             "--broker '' fruit", "fruit --broker 127.0.0.1"})
        EXPECT_EQ(RunDemo(args), 2) << args;
    EXPECT_EQ(RunDemo("--help"), 0);
}

}  // namespace

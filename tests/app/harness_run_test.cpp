// The window program's main sequence against a broker peer of the test's own: it connects as it
// always did ("connected", the information text, "Hello"), and the information text describes the
// screens the window is on. Runs in a fresh process (a death-test child): the sequence makes the
// one application of its process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/harness_application.h"
#include "app/startup.h"
#include "log/broker_peer.h"

namespace {

// In the child: the information text's screen lines, checked against Qt's screens; exit status 0
// when all is as it should be.
int CheckWhatTheHarnessSent(TBrokerPeer& peer) {
    auto connected = peer.WaitForText("connected");
    if (!connected || connected->Service != "test") return 1;
    auto info = peer.WaitFor([](const TPeerRecord& r) { return r.Text().rfind("!n=", 0) == 0; });
    if (!info) return 2;
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const std::string count =
        "\r\nDeviceScreenCount=" + std::to_string(QGuiApplication::screens().size()) + "\r\n";
    const std::string size = "\r\nDeviceScreenSize=" + std::to_string(primary.width()) + "x" +
                             std::to_string(primary.height()) + "\r\n";
    if (primary.width() == 0 || info->Text().find(count) == std::string::npos ||
        info->Text().find(size) == std::string::npos) {
        std::fprintf(stderr, "information text: %s\n", info->Text().c_str());
        return 3;
    }
    return peer.WaitForText("Hello") ? 0 : 4;
}

// In the child: the main sequence with a broker peer of its own, ended from the event loop once
// the peer has checked what arrived.
[[noreturn]] void RunTheHarnessAgainstAPeer() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    RunUnitStartup();
    TBrokerPeer peer;
    int result = -1;
    static int argc = 1;
    static char name[] = "kjharness";
    static char* argv[] = {name, nullptr};
    const int status = RunHarness(argc, argv, "127.0.0.1", peer.Port(), [&] {
        result = CheckWhatTheHarnessSent(peer);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    RunUnitShutdown();
    std::_Exit(status == 0 ? result : 10 + status);
}

TEST(HarnessRun, ConnectsToItsBrokerAndDescribesItsScreens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunTheHarnessAgainstAPeer(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

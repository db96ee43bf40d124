// The real viewer window for the tests: one QApplication on the offscreen platform for the test
// program, and per test a session bound to a loopback port of its own, a store and the settings in
// a temporary folder, and the window shown. Real clients are the test client program, started as
// processes while the test keeps the event loop running (the broker lives on it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/record_table_model.h"
#include "gui/viewer_session.h"
#include "gui/viewer_window.h"
#include "gui/window_harness.h"

// The application ends with the test program's run (its environment's TearDown), before the
// statics Qt's own clean-up still needs are gone.
inline std::unique_ptr<QApplication> gTestApplication;
class TQtTestEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { gTestApplication.reset(); }
};
// GoogleTest owns the environment.
inline ::testing::Environment* const gQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

inline QApplication& TestApplication() {
    if (!gTestApplication) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "trak_viewer_gui_tests";
        static char* argv[] = {name, nullptr};
        gTestApplication = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName("trak");
        QCoreApplication::setApplicationName("trak-viewer-tests");
    }
    return *gTestApplication;
}

// Runs the event loop until `done` holds (true) or timeoutMs passed (false).
inline bool Pump(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

class ViewerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApplication();
        Options = WindowTestOptions(Folder);
        Options.ReplyTimeoutMs = 1500;
        Open();
    }
    void TearDown() override {
        Window.reset();
        Session.reset();
    }
    // (Re)opens session and window with Options.
    void Open() {
        Window.reset();
        Session.reset();
        Session = std::make_unique<TViewerSession>(Options);
        std::string error;
        ASSERT_TRUE(Session->Bind(error)) << error;
        Endpoint = "tcp://127.0.0.1:" + std::to_string(Options.Port);
        Window = std::make_unique<TViewerWindow>(*Session);
        Window->show();
    }
    // A client process: the test client with these arguments after ENDPOINT SERVICE COUNT.
    std::unique_ptr<TChildProcess> StartClient(const std::string& service, long count,
                                               std::vector<std::string> more = {}) {
        std::vector<std::string> argv = {TRAK_VIEWER_TEST_CLIENT, Endpoint, service, std::to_string(count)};
        argv.insert(argv.end(), more.begin(), more.end());
        return std::make_unique<TChildProcess>(argv, Folder / ("client-" + service + ".out"));
    }
    // Runs a client to its end with the event loop going; its exit status.
    int RunClient(const std::string& service, long count, std::vector<std::string> more = {}) {
        std::unique_ptr<TChildProcess> client = StartClient(service, count, std::move(more));
        Pump([&] { return !client->Running(); }, 60000);
        return client->Wait();
    }
    // Waits until the table shows n rows (the store has written them and a repaint took them in).
    bool WaitRows(int n, int timeoutMs = 20000) {
        return Pump([&] { return Window->Model()->rowCount() == n; }, timeoutMs);
    }
    int Rows() const { return Window->Model()->rowCount(); }
    QString Cell(int row, int column) const {
        return Window->Model()->data(Window->Model()->index(row, column)).toString();
    }
    // The first row whose text column is `text`; -1 when none.
    int RowWithText(const QString& text) const {
        for (int row = 0; row < Rows(); ++row)
            if (Cell(row, TRecordTableModel::ColText) == text) return row;
        return -1;
    }

    TTempFolder Folder;
    TViewerOptions Options;
    std::string Endpoint;
    std::unique_ptr<TViewerSession> Session;
    std::unique_ptr<TViewerWindow> Window;
};

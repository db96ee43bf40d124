// trak_viewer_picture FOLDER: starts the viewer's window as the program does, lets real clients
// (the test client program) log to it, and saves pictures of it into FOLDER: viewer-records.png
// (the live table and a record's lines), viewer-filter.png (a level filter and a search),
// viewer-object.png (an object dump opened) and viewer-watches.png (the requests answered and the
// live-watch panel). scripts/viewer-picture runs it under a virtual display for the README.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "gui/clients_panel.h"
#include "gui/details_pane.h"
#include "gui/filter_bar.h"
#include "gui/record_table_model.h"
#include "gui/viewer_session.h"
#include "gui/viewer_window.h"
#include "gui/watch_panel.h"
#include "gui/window_harness.h"

namespace {

// Runs the event loop by hand until done() holds or the time is up; false means timeout. The
// session's drain timer and the window's repaint timer fire only while events are processed, so a
// plain sleep would leave records waiting. done() is tested first, so a condition that already
// holds returns at once.
bool Pump(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The condition never holds, so this spends the whole time on events.
void Settle(int ms) {
    Pump([] { return false; }, ms);
}

// Finds the first row whose whole text equals the given one, or -1. It sees just the rows the
// table holds now, so an active filter can hide a record from it.
int RowWithText(const TRecordTableModel& model, const QString& text) {
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row, TRecordTableModel::ColText)).toString() == text) return row;
    return -1;
}

}  // namespace

// Exits with 2 on wrong usage, with 1 when the port cannot be bound, the awaited record does not
// arrive or a picture cannot be written, and with 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trak_viewer_picture FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    // Declared before the session, the window and the clients, so it is destroyed after all of
    // them.
    TTempFolder temp;
    const TViewerOptions options = WindowTestOptions(temp);
    TViewerSession session(options);
    std::string error;
    if (!session.Bind(error)) {
        std::fprintf(stderr, "trak_viewer_picture: %s\n", error.c_str());
        return 1;
    }
    TViewerWindow window(session);
    window.resize(1400, 900);
    window.show();
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(options.Port);
    // Starts a test client with the endpoint, service and record count as its first arguments and
    // the extra options after them. The file name is built from the service, so each client here
    // has its own in the temporary folder.
    const auto client = [&](const std::string& service, long count, std::vector<std::string> more) {
        std::vector<std::string> args = {TRAK_VIEWER_TEST_CLIENT, endpoint, service, std::to_string(count)};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<TChildProcess>(args, temp / ("client-" + service + ".out"));
    };
    // The clients run one after another, so that web's records come before db's. Waiting through
    // Pump keeps the broker draining while a client sends. A timeout of these two waits does not
    // end the run.
    auto web = client("web", 60, {"--text", "GET /orders answered in 12 ms, request", "--class", "tHttp"});
    Pump([&] { return !web->Running(); }, 30000);
    auto db = client("db", 8, {"--text", "slow query on orders:", "--level", "2", "--class", "tSql"});
    Pump([&] { return !db->Running(); }, 30000);
    // This client is asked to stay for 30 s, because the requests further down need a client that
    // can still answer.
    auto shop = client("shop", 0, {"--every-kind", "--stay", "30000"});
    TRecordTableModel& model = *window.Model();
    int status = 0;
    // The 300 ms give the repaint timer, at 33 ms, several turns to bring the last change to the
    // screen. A failed write sets the exit code but lets the remaining pictures be made.
    const auto save = [&](const char* name) {
        Settle(300);
        const QString path = folder + "/" + name;
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "trak_viewer_picture: cannot write %s\n", qPrintable(path));
            status = 1;
        }
    };
    // This record's arrival in the table is the sign to begin; without it the run stops before the
    // first picture.
    if (!Pump([&] { return RowWithText(model, "TIMER ENDED [load] ms: 1503.00 s: 1.00 m: 0.00") >= 0; },
              30000)) {
        std::fprintf(stderr, "trak_viewer_picture: the records did not arrive\n");
        return 1;
    }
    // The row is looked up on every call, since filters and new records change row numbers.
    const auto select = [&](const QString& text) {
        window.Table()->setCurrentIndex(model.index(RowWithText(model, text), TRecordTableModel::ColText));
    };

    select("three lines");
    save("viewer-records.png");

    // Level 2 is the one the db client logs with. setText does not emit returnPressed, so the
    // signal is emitted by hand, as if the user had pressed Enter.
    window.Filters()->LevelButton(2)->click();
    window.Filters()->LevelButton(3)->click();
    window.Filters()->Search()->setText("orders*");
    emit window.Filters()->Search()->returnPressed();
    window.Table()->setCurrentIndex(model.index(0, TRecordTableModel::ColText));
    save("viewer-filter.png");
    // The filter goes before the next select, which can find only rows the table shows.
    window.Filters()->Clear();

    select("bowl");
    window.Details()->Tree()->expandAll();
    save("viewer-object.png");

    TClientsPanel* clients = window.Clients();
    // The window refreshes its client list only about twice a second, so web, db and shop may not
    // all be listed yet. Index 2 is the third entry.
    Pump([&] { return clients->ClientList()->topLevelItemCount() == 3; }, 5000);
    clients->ClientList()->setCurrentItem(clients->ClientList()->topLevelItem(2));
    clients->Button("alive")->click();
    clients->Button("info")->click();
    clients->Button("memory")->click();
    clients->CommandText()->setText("reload prices");
    clients->Button("command")->click();
    clients->Button("watches")->click();
    // The interval is set before live mode starts. The wait then lasts until the panel's
    // "requests" value reaches 5 or 10 s have passed.
    window.Watches()->SetInterval(250);
    window.Watches()->Live()->setChecked(true);
    Pump([&] { return window.Watches()->Value("requests").toInt() >= 5; }, 10000);
    select("a warning");
    save("viewer-watches.png");
    window.Watches()->Live()->setChecked(false);
    return status;
}

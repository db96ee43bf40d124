// The clients list and the requests over a real client: each button's request is answered beside
// it, the live-watch panel updates its values in place, a request without a reply and one to a
// client that has gone say so.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "gui/clients_panel.h"
#include "gui/watch_panel.h"
#include "viewer_window_fixture.h"

namespace {

QString Reply(TClientsPanel* panel, int row) {
    QTreeWidgetItem* item = panel->Requests()->topLevelItem(row);
    return item ? item->text(TClientsPanel::ReqReply) : QString("(no row)");
}

TEST_F(ViewerWindowTest, RequestsAreAnsweredBesideThemAndWatchesUpdateInPlace) {
    std::unique_ptr<TChildProcess> client = StartClient("svc", 1, {"--stay", "12000"});
    TClientsPanel* panel = Window->Clients();
    ASSERT_TRUE(Pump([&] { return panel->ClientList()->topLevelItemCount() == 1; }));
    QTreeWidgetItem* row = panel->ClientList()->topLevelItem(0);
    EXPECT_EQ(row->text(1), "trak_viewer_test_client");
    EXPECT_EQ(row->text(3), "svc");
    EXPECT_EQ(row->text(5), "connected");

    struct TCase {
        const char* Button;
        const char* Request;
        const char* Reply;  // a part of the reply shown
    } cases[] = {
        {"alive", "alive", "alive: AllGood"},
        {"info", "info", "exe=trak_viewer_test_client"},
        {"memory", "memory", "allocated: "},
        {"command", "cmd \u201cinit now\u201d", "reply: echo: init now"},
    };
    panel->CommandText()->setText("init now");
    for (int i = 0; i < 4; ++i) {
        panel->Button(cases[i].Button)->click();
        ASSERT_EQ(panel->Requests()->topLevelItemCount(), i + 1);
        EXPECT_EQ(panel->Requests()->topLevelItem(i)->text(TClientsPanel::ReqName), cases[i].Request);
        EXPECT_TRUE(Pump([&] { return Reply(panel, i).contains(cases[i].Reply); }, 10000))
            << cases[i].Button << ": " << Reply(panel, i).toStdString();
    }

    // Watches: the panel takes the client and shows its values; live, they change in place.
    TWatchPanel* watches = Window->Watches();
    panel->Button("watches")->click();
    ASSERT_TRUE(Pump([&] { return watches->Value("requests") == "1"; }, 10000))
        << watches->State()->text().toStdString();
    EXPECT_EQ(watches->Value("service"), "svc");
    EXPECT_TRUE(Reply(panel, 4).startsWith("3 watches: requests = 1, service = svc, load = 0.25"))
        << Reply(panel, 4).toStdString();
    // The replies go to the viewer's service; the client's own service stays listed.
    Pump([] { return false; }, 600);
    EXPECT_EQ(panel->ClientList()->topLevelItem(0)->text(3), "svc");
    EXPECT_EQ(watches->Value("load"), "0.25");
    EXPECT_EQ(watches->Table()->item(0, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QTableWidgetItem* requestsCell = watches->Table()->item(0, 1);
    const int listed = panel->Requests()->topLevelItemCount();
    watches->SetInterval(100);
    watches->Live()->setChecked(true);
    ASSERT_TRUE(Pump([&] { return watches->Value("requests").toInt() >= 4; }, 10000));
    watches->Live()->setChecked(false);
    EXPECT_EQ(watches->Table()->rowCount(), 3);
    EXPECT_EQ(watches->Table()->item(0, 1), requestsCell);      // the same cell, its value changed
    EXPECT_EQ(panel->Requests()->topLevelItemCount(), listed);  // live updates do not fill the list

    // A request the client does not know gets no reply: said after the reply timeout.
    panel->Ask({-7, {}});
    const int unknown = panel->Requests()->topLevelItemCount() - 1;
    EXPECT_EQ(panel->Requests()->topLevelItem(unknown)->text(TClientsPanel::ReqName), "request -7");
    EXPECT_TRUE(Pump([&] { return Reply(panel, unknown) == "no reply within 1500 ms"; }, 10000))
        << Reply(panel, unknown).toStdString();
}

// A client silent for longer than --gone-after is listed as gone, and a request to it is not sent.
TEST_F(ViewerWindowTest, AClientThatHasGoneIsListedSoAndGetsNoRequests) {
    Options.GoneAfterS = 1;
    Open();
    ASSERT_EQ(RunClient("svc", 1), 0);
    TClientsPanel* panel = Window->Clients();
    ASSERT_TRUE(Pump([&] { return panel->ClientList()->topLevelItemCount() == 1; }));
    ASSERT_TRUE(Pump([&] { return panel->ClientList()->topLevelItem(0)->text(5) == "gone"; }, 10000));
    panel->ClientList()->setCurrentItem(panel->ClientList()->topLevelItem(0));
    panel->Button("alive")->click();
    ASSERT_EQ(panel->Requests()->topLevelItemCount(), 1);
    EXPECT_EQ(Reply(panel, 0), "not sent: the client has gone");
    EXPECT_TRUE(Window->Notices()->toPlainText().contains("has gone: silent for 1 s"))
        << Window->Notices()->toPlainText().toStdString();
}

}  // namespace

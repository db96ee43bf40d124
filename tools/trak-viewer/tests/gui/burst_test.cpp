// A fast client against the window: a burst of 100,000 records while the event loop keeps
// answering; the table follows the newest record unless the user scrolls away or pauses, and holds
// them all. (The longest gap of the event loop is measured by bench/viewer_gui.cpp.)
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "viewer_window_fixture.h"

namespace {

using Col = TRecordTableModel;

TEST_F(ViewerWindowTest, ABurstOf100000RecordsKeepsTheLoopAnsweringAndTheTableFollowing) {
    TLoopGapProbe probe(10);
    std::unique_ptr<TChildProcess> client = StartClient("burst", 100000);
    ASSERT_TRUE(Pump([&] { return Rows() == 100001 || !client->Running(); }, 600000)) << Rows();
    EXPECT_EQ(client->Wait(), 0);
    const qint64 longest = probe.Longest();  // the waits below hold the loop on purpose
    // Everything the store took in reaches the table. (A client that cannot hand its queue on within
    // its flush time at the end drops the rest: a viewer slowed down enough, as under the
    // sanitizers on a loaded machine, gets fewer than all; the records it got come in order.)
    // The viewer may still be taking in what the client handed on: wait until nothing more comes.
    for (uint64_t before = ~0ull; before != Session->Store()->Stats().Stored;) {
        before = Session->Store()->Stats().Stored;
        Pump([] { return false; }, 2000);
        ASSERT_TRUE(Session->Store()->WaitIdle(60000));
    }
    ASSERT_TRUE(Pump([&] { return Rows() == static_cast<int>(Session->Store()->Stats().Stored); }, 60000));
    EXPECT_EQ(Session->Store()->Stats().Dropped, 0u);
    const int last = Rows() - 1;
    ASSERT_GT(last, 50000);
    // Generous: only a stuck loop fails here; the figure itself is the benchmark's.
    EXPECT_LT(longest, 5000);
    EXPECT_EQ(Cell(last, Col::ColText), "record " + QString::number(last));
    EXPECT_EQ(Cell(50000, Col::ColText), "record 50000");
    EXPECT_EQ(Cell(1, Col::ColText), "record 1");
    Pump([] { return false; }, 100);
    QScrollBar* bar = Window->Table()->verticalScrollBar();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(Window->Following());
}

TEST_F(ViewerWindowTest, FollowsTheNewestUnlessScrolledAwayOrPaused) {
    ASSERT_EQ(RunClient("a", 200), 0);
    ASSERT_TRUE(WaitRows(201));
    QScrollBar* bar = Window->Table()->verticalScrollBar();
    ASSERT_TRUE(Pump([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));

    // Scrolled away: the rows still come, the view stays where the user put it.
    bar->setValue(0);
    EXPECT_FALSE(Window->Following());
    ASSERT_EQ(RunClient("b", 100), 0);
    ASSERT_TRUE(WaitRows(302));
    EXPECT_EQ(bar->value(), 0);
    // Back at the bottom it follows again.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(Window->Following());

    // Paused: the table stands still until resumed, then takes in everything and follows.
    Window->findChild<QToolButton*>("pause")->click();
    EXPECT_TRUE(Window->Paused());
    ASSERT_EQ(RunClient("c", 100), 0);
    ASSERT_TRUE(Pump([&] { return Session->Store()->Stats().Stored == 403; }, 10000));
    Pump([] { return false; }, 200);
    EXPECT_EQ(Rows(), 302);
    Window->findChild<QToolButton*>("pause")->click();
    EXPECT_FALSE(Window->Paused());
    EXPECT_EQ(Rows(), 403);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(Cell(402, Col::ColText), "record 100");
}

}  // namespace

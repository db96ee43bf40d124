// The filters over real records: levels, service, application, class, client and the full-text
// search narrow the table; the state line says what is filtered and "Clear filters" brings all back.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "gui/filter_bar.h"
#include "viewer_window_fixture.h"

namespace {

using Col = TRecordTableModel;

TEST_F(ViewerWindowTest, FiltersAndSearchNarrowTheTableAndClearInOneClick) {
    ASSERT_EQ(RunClient("web", 20, {"--level", "2", "--class", "tPage"}), 0);
    ASSERT_EQ(RunClient("db", 30, {"--text", "query took long"}), 0);
    ASSERT_TRUE(WaitRows(52)) << Rows();  // with two connect records
    TFilterBar* bar = Window->Filters();
    EXPECT_EQ(bar->StateLabel()->text(), "no filter");
    EXPECT_FALSE(bar->ClearButton()->isEnabled());

    bar->LevelButton(2)->click();  // Warning
    EXPECT_EQ(Rows(), 20);
    EXPECT_EQ(bar->StateLabel()->text(), "filtered by level Warning");
    bar->LevelButton(3)->click();  // and Error: the connect records carry it
    EXPECT_EQ(Rows(), 22);
    bar->LevelButton(2)->click();
    bar->LevelButton(3)->click();
    EXPECT_EQ(Rows(), 52);

    // The lists offer what the store holds, read when they open.
    bar->Services()->Reload();
    EXPECT_EQ(bar->Services()->count(), 3);  // "(every service)", db, web
    bar->Services()->setCurrentIndex(bar->Services()->findText("db"));
    EXPECT_EQ(Rows(), 31);
    EXPECT_EQ(bar->StateLabel()->text(), "filtered by service db");
    bar->Classes()->Reload();
    bar->Classes()->setCurrentIndex(bar->Classes()->findText("tPage"));
    EXPECT_EQ(Rows(), 0);  // db and tPage: nothing
    EXPECT_EQ(bar->StateLabel()->text(), "filtered by service db; class tPage");
    EXPECT_TRUE(bar->ClearButton()->isEnabled());
    bar->ClearButton()->click();
    EXPECT_EQ(Rows(), 52);
    EXPECT_EQ(bar->StateLabel()->text(), "no filter");

    bar->Apps()->Reload();
    bar->Apps()->setCurrentIndex(bar->Apps()->findText("trak_viewer_test_client"));
    EXPECT_EQ(Rows(), 52);
    bar->Clear();

    // The clients list: one client's records (the broker knows both, by their identity).
    bar->Clients()->Reload();
    ASSERT_EQ(bar->Clients()->count(), 3);
    bar->Clients()->setCurrentIndex(1);  // the first client: web
    EXPECT_EQ(Rows(), 21);
    EXPECT_EQ(Cell(1, Col::ColService), "web");
    bar->Clear();

    // The search box: whole words, all of them, a prefix with *; applied after a pause in typing.
    bar->Search()->setText("took");
    ASSERT_TRUE(Pump([&] { return Rows() == 30; }, 5000)) << Rows();
    EXPECT_EQ(bar->StateLabel()->text(), "filtered by text \u201ctook\u201d");
    bar->Search()->setText("long 7");
    emit bar->Search()->returnPressed();
    EXPECT_EQ(Rows(), 1);  // "query took long 7": every word, whole words
    bar->Search()->setText("rec*");
    emit bar->Search()->returnPressed();
    EXPECT_EQ(Rows(), 20);
    bar->LevelButton(3)->click();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(bar->StateLabel()->text(), "filtered by level Error; text “rec*”");
    bar->ClearButton()->click();
    EXPECT_EQ(Rows(), 52);
    EXPECT_TRUE(bar->Search()->text().isEmpty());

    // Records that arrive while a filter is set are filtered too.
    bar->Services()->Choose("web", QString("web"));
    EXPECT_EQ(Rows(), 21);
    ASSERT_EQ(RunClient("web", 5), 0);
    ASSERT_EQ(RunClient("other", 5), 0);
    EXPECT_TRUE(WaitRows(27)) << Rows();
}

}  // namespace

// The window over real clients: every kind of record a client sends shows in the table with its
// level's colour, and the details pane lays it out (lines, the object dump's tree, the timer).
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <nlohmann/json.hpp>

#include "gui/details_pane.h"
#include "viewer_window_fixture.h"

namespace {

using Col = TRecordTableModel;

// One client run supplies all the rows. The first seven are checked by position, since the connect
// record and the six levels arrive in a fixed order; later records are found by their text and
// selected, and the details pane is read after each selection.
TEST_F(ViewerWindowTest, ShowsEveryKindOfRecordWithItsLevelAndDetails) {
    ASSERT_EQ(RunClient("kinds", 0, {"--every-kind"}), 0);
    ASSERT_TRUE(WaitRows(13)) << Rows();  // the connect record and twelve records

    EXPECT_EQ(Cell(0, Col::ColLevel), "connect");
    EXPECT_EQ(Cell(0, Col::ColService), "kinds");
    EXPECT_EQ(Cell(0, Col::ColApp), "trak_viewer_test_client");
    EXPECT_TRUE(Cell(0, Col::ColClient).startsWith("#1 ")) << Cell(0, Col::ColClient).toStdString();
    const char* levels[] = {"Info", "FYI", "Warning", "Error", "Enter", "Exit"};
    const char* texts[] = {"an info", "an fyi", "a warning", "an error", "entered Run", "left Run"};
    // Row 0 is the connect record, so entry i of both arrays belongs to row i + 1.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Cell(i + 1, Col::ColLevel), levels[i]);
        EXPECT_EQ(Cell(i + 1, Col::ColText), texts[i]);
        EXPECT_EQ(Cell(i + 1, Col::ColClass), "tKinds");
    }
    // Each level has a colour of its own, and the time column holds the record's date-time.
    const auto background = [&](int row) {
        // A missing background gives an invalid QColor; two such rows compare equal and fail the
        // check below.
        return Window->Model()
            ->data(Window->Model()->index(row, Col::ColLevel), Qt::BackgroundRole)
            .value<QColor>();
    };
    // Rows 1 to 4 are Info, FYI, Warning and Error, compared as six pairs; Enter and Exit are left
    // out.
    for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b) EXPECT_NE(background(a), background(b)) << a << " " << b;
    // 23 characters fit a date and time with milliseconds, such as 2001-02-03 04:05:06.789.
    EXPECT_EQ(Cell(1, Col::ColTime).size(), 23) << Cell(1, Col::ColTime).toStdString();
    // A text of several lines shows its first in the table.
    EXPECT_EQ(Cell(7, Col::ColText), "three lines");

    TDetailsPane* details = Window->Details();
    // Makes the first row with exactly this text current and lets pending events run, so that the
    // pane is up to date when the caller reads it. For a text of several lines, pass the first
    // line, as that is what the table cell holds.
    const auto select = [&](const QString& text) {
        const int row = RowWithText(text);
        EXPECT_GE(row, 0) << text.toStdString();
        Window->Table()->setCurrentIndex(Window->Model()->index(row, Col::ColText));
        QApplication::processEvents();
    };
    select("three lines");
    EXPECT_EQ(details->Lines()->toPlainText(), "three lines\nsecond line\nthird line");
    EXPECT_TRUE(details->Heading()->text().contains("tKinds"));
    // isVisibleTo asks whether the tree would show if the pane did, so the answer does not depend
    // on the pane itself being on screen.
    EXPECT_FALSE(details->Tree()->isVisibleTo(details));

    select("a list");
    EXPECT_TRUE(details->Lines()->toPlainText().contains("| b c"))
        << details->Lines()->toPlainText().toStdString();
    select("a block");
    EXPECT_TRUE(details->Lines()->toPlainText().contains("41 42"))
        << details->Lines()->toPlainText().toStdString();

    select("bowl");
    ASSERT_TRUE(details->Tree()->isVisibleTo(details));
    QTreeWidgetItem* root = details->Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // The number in braces is the count of fields, ClassName included, and matches the child count
    // below.
    EXPECT_EQ(root->text(1), "TBowl {4}");
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0), "ClassName");  // the fields in the order the client sent them
    QTreeWidgetItem* fruits = root->child(2);
    EXPECT_EQ(fruits->text(0), "Fruits");
    ASSERT_EQ(fruits->childCount(), 2);
    // The tree is checked on the second fruit and the copied JSON on the first, so both elements
    // of the array are covered.
    EXPECT_EQ(fruits->child(1)->text(1), "TPear {2}");
    EXPECT_EQ(fruits->child(1)->child(1)->text(0), "Weight");
    EXPECT_EQ(fruits->child(1)->child(1)->text(1), "95");
    details->CopyJson()->click();
    const auto copied = nlohmann::json::parse(QApplication::clipboard()->text().toStdString());
    // Comparing with a number and a bool also checks the types: the string "120" would not be
    // equal.
    EXPECT_EQ(copied["Fruits"][0]["Weight"], 120);
    EXPECT_EQ(copied["Full"], true);

    select("TIMER ENDED [load] ms: 1503.00 s: 1.00 m: 0.00");
    EXPECT_TRUE(details->Timer()->isVisibleTo(details));
    EXPECT_TRUE(details->Timer()->text().contains("1503 ms")) << details->Timer()->text().toStdString();
    EXPECT_TRUE(details->Timer()->text().contains("load"));
    select("Timer Started [load]");
    EXPECT_TRUE(details->Timer()->text().contains("started"));
    // Selected straight after a timer record, to show that the timer line is hidden again and does
    // not linger.
    select("an info");
    EXPECT_FALSE(details->Timer()->isVisibleTo(details));
}

// Start records carry no duration and give -1 ms. In the rejected cases Name and Ms are fillers
// that are not compared. Those cases cover a duration that is no number, the wrong letter case, a
// missing minutes part and a stray letter within the digits.
TEST(TimerText, ReadsTheTimerRecords) {
    struct TCase {
        const char* Text;
        bool Timer;
        const char* Name;
        double Ms;
    } cases[] = {
        {"TIMER ENDED [load] ms: 1503.00 s: 1.00 m: 0.00", true, "load", 1503},
        {"TIMER ENDED [a [b]] ms: 12,00 s: 0,00 m: 0,00", true, "a [b]", 12},  // a comma separator
        {"Timer Started [GetInfoIf]", true, "GetInfoIf", -1},
        {"TIMER ENDED [load] ms: soon", false, "", 0},
        {"timer started [x]", false, "", 0},
        {"TIMER ENDED [load] ms: 1503.00 s: 1.00", false, "", 0},
        {"TIMER ENDED [load] ms: 15x3.00 s: 1.00 m: 0.00", false, "", 0},
    };
    for (const TCase& c : cases) {
        const std::optional<TTimerText> timer = ParseTimerText(c.Text);
        // Must stop the test on a mismatch, because the optional is dereferenced below.
        ASSERT_EQ(timer.has_value(), c.Timer) << c.Text;
        if (!timer) continue;
        // The name runs to the last bracket before the figures: "[a [b]]" gives "a [b]", where
        // stopping at the first closing bracket would give "a [b".
        EXPECT_EQ(timer->Name, c.Name);
        EXPECT_DOUBLE_EQ(timer->Ms, c.Ms);
    }
}

}  // namespace

/*
 * Drives the real TForm5 window on Qt's offscreen platform by clicking its buttons, then reads
 * back the memo, status line, tool tips, widget geometry and log. One application serves the whole
 * suite, while each test gets a new window. Tests either watch the handlers through OnHandler or
 * let the scenarios run, and exceptions that escape a handler are collected through a replaceable
 * reporter. The last tests cover the class's logger, the screen data in the device information and
 * the absence of a broker connection.
 */
#include "app/main_window.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QScreen>

#include "app/harness_application.h"
#include "app/memo_check.h"
#include "app/notion_memo.h"
#include "app/notion_types.h"
#include "core/format_settings.h"
#include "kjson/log_capture.h"
#include "log/log_info.h"
#include "log/logger.h"
#include "log/logger_module.h"
#include "transport/cloud_log.h"

namespace {

// One application for the test program, on the offscreen platform.
class MainWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Must come before the application is made, since Qt chooses its platform plugin in that
        // constructor.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps a reference to argc and uses argv for as long as the application lives, so
        // these are static rather than locals of this function.
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<THarnessApplication>(argc, argv);
        RegisterNotionClasses();  // a start-up step of the program
    }
    // Destroys the application here, not during static destruction after main has returned.
    static void TearDownTestSuite() { app_.reset(); }
    // A new window for each test means that memo text, status line and tool tips left by one test
    // don't reach the next.
    void SetUp() override {
        form_ = std::make_unique<TForm5>();
        form_->show();
    }
    void TearDown() override {
        form_.reset();
        // A reporter set by a test captures that test's local variables, which are gone by now, so
        // it must not stay installed.
        SetHandlerExceptionReporter(nullptr);
    }

    // Static because the suite-wide hooks are static, and because Qt allows one application object
    // at a time.
    static std::unique_ptr<THarnessApplication> app_;
    std::unique_ptr<TForm5> form_;
};
std::unique_ptr<THarnessApplication> MainWindow::app_;

TEST_F(MainWindow, CaptionAndButtonsFromLeftToRight) {
    EXPECT_EQ(form_->windowTitle().toStdString(), "Form5");
    EXPECT_EQ(Form5, form_.get());
    std::vector<std::pair<int, std::string>> byPosition;
    for (QPushButton* b : form_->Panel1->findChildren<QPushButton*>())
        byPosition.emplace_back(b->geometry().x(), b->text().toStdString());
    // Pairs sort by x first, so the captions come out in the order seen on screen, whatever order
    // findChildren gives.
    std::sort(byPosition.begin(), byPosition.end());
    std::vector<std::string> captions;
    for (const auto& p : byPosition) captions.push_back(p.second);
    EXPECT_EQ(captions, (std::vector<std::string>{"Button5", "Button2", "Button1", "Fruit", "Fruit Read"}));
    std::vector<std::string> names;
    // Names and captions differ for the last two: Button3 reads "Fruit" and Button4 "Fruit Read".
    // The handlers are known by the names, the status line uses the captions.
    for (TButton* b : form_->ButtonsLeftToRight()) names.push_back(b->Name() + ":" + b->Caption());
    EXPECT_EQ(names, (std::vector<std::string>{"Button5:Button5", "Button2:Button2", "Button1:Button1",
                                               "Button3:Fruit", "Button4:Fruit Read"}));
    // The memo fills the window below the bar.
    EXPECT_GE(form_->memo->geometry().top(), form_->Panel1->geometry().bottom());
    EXPECT_GT(form_->memo->height(), form_->Panel1->height());
}

TEST_F(MainWindow, MemoHoldsTheNotionPropertiesAsJson) {
    ASSERT_NE(dynamic_cast<QsciLexerJSON*>(form_->memo->lexer()), nullptr);
    EXPECT_EQ(form_->memo->wrapMode(), QsciScintilla::WrapNone);
    const std::string text = form_->MemoText();
    EXPECT_EQ(text, InitialMemoText());
    // The last line has no line feed to count, hence the + 1: 161 lines hold 160 line feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 161);
    const nlohmann::json doc = nlohmann::json::parse(text);
    ASSERT_TRUE(doc.is_array());
    // Fatal, because the loop below indexes the 13 rows of entries by the document's size.
    ASSERT_EQ(doc.size(), 13u);
    const struct {
        const char* name;
        const char* xtype;
        int options;  // -1: no options member
    } entries[] = {{"Size", "rich_text", -1},
                   {"Description", "multi_select", 5},
                   {"Created time", "created_time", -1},
                   {"Created by", "created_by", -1},
                   {"Tags", "multi_select", 7},
                   {"Text", "multi_select", 0},
                   {"Files & media", "files", -1},
                   {"Quantity", "rich_text", -1},
                   {"Name", "rich_text", -1},
                   {"Location", "rich_text", -1},
                   {"Brand", "multi_select", 2},
                   {"notes", "rich_text", -1},
                   {"Code", "title", -1}};
    for (size_t i = 0; i < doc.size(); ++i) {
        const auto& e = doc[i];
        EXPECT_EQ(e["name"], entries[i].name) << i;
        EXPECT_EQ(e["xtype"], entries[i].xtype) << i;
        // Fatal as well: indexing a const json object with a key it lacks is undefined in
        // nlohmann::json.
        ASSERT_TRUE(e.contains(entries[i].xtype)) << i;
        const auto& settings = e[entries[i].xtype];
        // A row with -1 wants an empty settings object, whereas 0, as for "Text", is the size of
        // the options list.
        if (entries[i].options < 0)
            EXPECT_TRUE(settings.empty()) << i;
        else
            EXPECT_EQ(settings["options"].size(), static_cast<size_t>(entries[i].options)) << i;
    }
    EXPECT_EQ(doc[12]["id"], "title");
    // The second entry's options have four-character ids, one of them ending in a backslash.
    int backslashIds = 0;
    for (const auto& o : doc[1]["multi_select"]["options"]) {
        const std::string id = o["id"];
        // The size is that of the decoded id: a backslash written as two characters in the JSON
        // counts once.
        EXPECT_EQ(id.size(), 4u) << id;
        EXPECT_EQ(o["color"], "default");
        backslashIds += id.back() == '\\';
    }
    EXPECT_EQ(backslashIds, 1);
    std::vector<std::string> colours;
    for (const auto& o : doc[4]["multi_select"]["options"]) {
        EXPECT_EQ(o["id"].get<std::string>().size(), 36u);
        colours.push_back(o["color"]);
    }
    EXPECT_EQ(colours,
              (std::vector<std::string>{"blue", "red", "purple", "gray", "brown", "default", "orange"}));

    form_->SetMemoText("[1,\n2]");
    EXPECT_EQ(form_->MemoText(), "[1,\n2]");
}

TEST_F(MainWindow, ButtonsRunTheirHandlersWithTheButtonAsSender) {
    std::vector<std::string> ran;
    form_->OnHandler = [&](const std::string& handler, TObject* sender) {
        // The cast relies on every sender being a TButton, which the ClassName in the recorded
        // text confirms.
        ran.push_back(handler + " from " + sender->ClassName() + " " + static_cast<TButton*>(sender)->Name());
    };
    for (TButton* b : form_->ButtonsLeftToRight()) b->Widget()->click();
    // One more click out of the left-to-right order, so that the sender is seen to follow the
    // button and not a sequence; it gives the sixth entry.
    form_->Button3->Widget()->click();
    EXPECT_EQ(ran, (std::vector<std::string>{
                       "Button5Click from TButton Button5", "Button2Click from TButton Button2",
                       "Button1Click from TButton Button1", "Button3Click from TButton Button3",
                       "Button4Click from TButton Button4", "Button3Click from TButton Button3"}));
}

// Qt does not support exceptions thrown through its signal delivery, so they have to be caught
// before they leave the handler. The message then goes to the reporter as it is and to the status
// line with the button's caption in front.
TEST_F(MainWindow, AnExceptionEscapingAHandlerIsShownAndTheWindowStaysUsable) {
    std::vector<std::string> shown;
    SetHandlerExceptionReporter([&](const std::string& message) { shown.push_back(message); });
    int clicks = 0;
    form_->OnHandler = [&](const std::string& handler, TObject*) {
        ++clicks;
        if (handler == "Button1Click") throw std::runtime_error("scenario failed");
    };
    form_->Button1->Widget()->click();
    EXPECT_EQ(shown, std::vector<std::string>{"scenario failed"});
    EXPECT_EQ(form_->StatusText(), "Button1: scenario failed");
    form_->Button2->Widget()->click();
    form_->Button1->Widget()->click();
    // Button1, Button2 and Button1 again make three clicks, of which the two on Button1 throw, so
    // two messages are shown.
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(form_->isVisible());
}

// The status line after each press, in an order that fails where it cannot work: the scenario's
// result as the log got it, where the memo's JSON goes wrong, which button comes first. Each
// button's tool tip keeps its own last report.
TEST_F(MainWindow, StatusLineShowsWhatEachPressGave) {
    TLogCapture capture{{"TForm5"}};
    const char* const initial = InitialMemoText();
    // Has to precede the table: the row for Button5 builds its expected text from the card count
    // while the array is being initialised.
    logInfo->GetInfoIf();  // the network cards "Button5" writes
    // The rows depend on their order. Button4 fails first because the memo still holds the initial
    // array; Button3 later writes the bowl, Button4 then reads 10 entries from it, and Button2
    // fails on that same memo because it wants an array.
    const struct {
        const char* memo;  // nullptr: as the presses before left it
        // A pointer to member, so that a row can name a button without holding the window; it is
        // resolved against form_ at each press.
        TButton* TForm5::*button;
        std::string status;
        bool logged;  // the text after "Caption: " is a line the log got
    } cases[] = {
        {nullptr, &TForm5::Button4,
         "Fruit Read: press \"Fruit\" first: \"Fruit Read\" reads back the bowl that \"Fruit\" writes into "
         "the memo; " +
             *CheckMemoJson(initial, TJsonTop::Object),
         false},
        {nullptr, &TForm5::Button2, "Button2: NotionDB COunt = 13", true},
        {"[\n    {\"name\" \"Size\"}\n]", &TForm5::Button2,
         "Button2: memo, line 2, column 13: Colon expected", false},
        {" \n", &TForm5::Button2, "Button2: the memo is empty", false},
        {initial, &TForm5::Button5, "Button5: netcards = " + std::to_string(logInfo->GetNetCards()->Count()),
         true},
        {nullptr, &TForm5::Button1, "Button1: two database properties built by hand: hello1, hello2", false},
        {nullptr, &TForm5::Button3,
         "Fruit: the fruit bowl's JSON is in the memo, for \"Fruit Read\" to read back", false},
        {nullptr, &TForm5::Button4, "Fruit Read: listcount = 10, alist.count = 10", false},
        {nullptr, &TForm5::Button2,
         "Button2: memo, line 1, column 1: Invalid Json parser state. Expected state: 3 (an array expected, "
         "the memo holds an object)",
         false},
        {"{\"Apple\": {\"name\": \"x\",}}", &TForm5::Button4,
         "Fruit Read: memo, line 1, column 24: Name expected", false},
    };
    for (const auto& c : cases) {
        // Columns in the expected texts count from 1. In the memo's second line, four spaces, the
        // brace, "name" with its quotes and a space fill columns 1 to 12, so the missing colon is
        // noticed at 13, where "Size" starts.
        if (c.memo) form_->SetMemoText(c.memo);
        // Emptied before each press, so that a line found afterwards can only come from this
        // press.
        capture.Clear();
        TButton* button = form_.get()->*c.button;
        button->Widget()->click();
        EXPECT_EQ(form_->StatusText(), c.status);
        EXPECT_EQ(button->Widget()->toolTip().toStdString(), c.status);
        if (c.logged) {
            const auto lines = capture.Texts();
            // Cuts the caption at the first ": ", so "Button2: NotionDB COunt = 13" leaves
            // "NotionDB COunt = 13", the line as logged.
            const std::string text = c.status.substr(c.status.find(": ") + 2);
            EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
        }
    }
    // Each button keeps its own last report.
    EXPECT_EQ(form_->Button5->Widget()->toolTip().toStdString(), cases[4].status);
    // Rows count from 0: row 4 is the only press of Button5 and row 6 the only one of Button3, and
    // later presses of other buttons must have left both tips alone.
    EXPECT_EQ(form_->Button3->Widget()->toolTip().toStdString(), cases[6].status);
}

// The bar at the window's own width, at 600 pixels and at 260: every button lies inside the window,
// clear of the others and of the memo, and is what a click at its centre reaches.
TEST_F(MainWindow, ButtonsStayVisibleAndClickableOnANarrowWindow) {
    // Read before the first resize, as the width the window gives itself.
    const int designWidth = form_->width();
    for (int width : {designWidth, 600, 260}) {
        form_->resize(width, 700);
        QCoreApplication::processEvents();
        // Applies the layout at once, so that the geometry read below belongs to the new width.
        form_->layout()->activate();
        // Fails if a minimum width keeps the window from shrinking this far, which would make the
        // checks below meaningless.
        ASSERT_EQ(form_->width(), width);
        std::vector<QRect> places;
        for (TButton* b : form_->ButtonsLeftToRight()) {
            QPushButton* w = b->Widget();
            // Mapped into window coordinates, because a widget's own geometry is relative to its
            // parent, here not the window itself.
            const QRect place(w->mapTo(form_.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(form_->rect().contains(place)) << width << " " << b->Name();
            EXPECT_LE(place.bottom(), form_->Panel1->geometry().bottom()) << width << " " << b->Name();
            // Compares with the buttons already placed, so each pair is checked once.
            for (const QRect& other : places)
                EXPECT_FALSE(place.intersects(other)) << width << " " << b->Name();
            // childAt gives the visible child at that point, so a button covered by another widget
            // would fail here even with the right geometry.
            EXPECT_EQ(form_->childAt(place.center()), w) << width << " " << b->Name();
            places.push_back(place);
        }
        EXPECT_GE(form_->memo->geometry().top(), form_->Panel1->geometry().bottom()) << width;
        EXPECT_GT(form_->memo->height(), 0) << width;
        EXPECT_TRUE(form_->rect().contains(form_->Status->geometry())) << width;
        // At their own places while they fit, closed up in one row at 600, in more rows at 260.
        const bool ownPlaces = places[0].x() == 24 && places[1].x() == 256;
        // The first two buttons, Button5 and Button2, stand at x 24 and 256 only at the design
        // width; at 600 and 260 they must have moved.
        EXPECT_EQ(ownPlaces, width == designWidth) << width;
        // More than 41 pixels of height means the bar has wrapped: expected at 260, but not at
        // 600, where one row still holds all the buttons.
        EXPECT_EQ(form_->Panel1->height() > 41, width == 260) << width;
    }
}

// The logger found through the object and the one found through the class name must be the same
// instance, and it must recognise the window as its own.
TEST_F(MainWindow, LogsThroughTheLoggerOfItsClass) {
    tLogTest* logger = tACH::trak(form_.get());
    EXPECT_EQ(logger->GetOwnerClass(), "TForm5");
    EXPECT_EQ(logger, trakCFG("TForm5"));
    EXPECT_EQ(form_->ClassName(), "TForm5");
    EXPECT_TRUE(logger->isMine(form_.get()));
}

// The device information describes the screens the window is on, through the hook the application
// installs.
TEST_F(MainWindow, DeviceInformationCarriesTheApplicationsScreens) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // An information object of the test's own, filled by GetInfo; the values are read only once
    // the parse error is known to be empty.
    std::unique_ptr<tLogInfo> info = tLogInfo::createAndGet();
    info->GetInfo();
    ASSERT_EQ(info->GetParseError(), "");
    EXPECT_EQ(info->SL->Values("DeviceScreenCount"), std::to_string(screens.size()));
    EXPECT_EQ(info->SL->Values("DeviceScreenSize"),
              std::to_string(primary.width()) + "x" + std::to_string(primary.height()));
    EXPECT_EQ(info->SL->Values("DeviceWidth"), std::to_string(primary.width()));
    EXPECT_EQ(info->SL->Values("DeviceScale"),
              FloatToStr(QGuiApplication::primaryScreen()->devicePixelRatio()));
    // A width of 0 on both sides would satisfy the comparisons above, so it is ruled out
    // separately.
    EXPECT_NE(primary.width(), 0);
}

// The window and its scenarios log without a broker: none is connected unless the program asks.
TEST_F(MainWindow, ButtonsLogWithoutConnectingToABroker) {
    std::vector<std::string> shown;
    SetHandlerExceptionReporter([&shown](const std::string& message) { shown.push_back(message); });
    // OnHandler is not set here. Left to right also suits the scenarios: Button2 reads the initial
    // memo before Button3 replaces it, and Button4 comes after Button3 and finds the bowl.
    for (TButton* b : form_->ButtonsLeftToRight()) b->Widget()->click();
    EXPECT_EQ(shown, std::vector<std::string>{});
    // A null logger here, after all five presses, shows that none of them opened a connection.
    EXPECT_EQ(CloudLog::FLogger(), nullptr);
}

}  // namespace

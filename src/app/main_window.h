// The main window: a bar of five buttons above a JSON editor (the memo), and a status line below
// it. Each button runs one test scenario; the window's creation event prepares them. Every handler
// runs through RunHandler, so an exception escaping it is reported by the application (a message
// box) and the window stays usable. The status line shows how the last press went, "Caption: text"
// (the scenario's report: its result line as the log got it, where the memo's JSON is wrong, which
// button comes first, or the message of an escaping exception); each button's tool tip keeps its
// own last report. On a narrow window the bar's buttons close up and wrap onto further rows.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "core/classes.h"

class QLabel;
class QPushButton;
class QsciScintilla;
class TButtonRowLayout;
struct TScenarioReport;
class tFruitBowl;
class tkNotionDB;
class TScenarios;
class TWindowMemo;

// A push button of the window as the handlers see it: the sender of a click.
class TButton : public TComponent {
    K_CLASS(TButton, TComponent)
  public:
    TButton() = default;
    std::string Caption() const;
    QPushButton* Widget() const { return FWidget; }
    void SetWidget(QPushButton* w) { FWidget = w; }

  private:
    QPushButton* FWidget = nullptr;  // owned by its Qt parent
};

class TForm5 : public QWidget, public TComponent {
    K_CLASS(TForm5, TComponent)
  public:
    // Builds the window and raises its creation event.
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // Sizes in design pixels are scaled by this factor into the toolkit's logical pixels.
    static constexpr double kDesignScale = 0.5;

    // ---- parts
    QsciScintilla* memo = nullptr;
    QWidget* Panel1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TButton* Button4 = nullptr;
    TButton* Button5 = nullptr;
    QLabel* Status = nullptr;

    // ---- handlers
    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);

    // The fruit bowl of the "Fruit" button; none until it is first pressed.
    tFruitBowl* fruitBowl = nullptr;

    // The memo's whole text, read and replaced as one string with line breaks.
    std::string MemoText() const;
    void SetMemoText(const std::string& text);

    // The status line's text.
    std::string StatusText() const;
    // Shows how the button's press went on the status line and in the button's tool tip; an error
    // in red.
    void ShowStatus(TButton* button, const TScenarioReport& report);

    // The buttons from left to right.
    std::array<TButton*, 5> ButtonsLeftToRight() const;

    // Runs a handler step; an exception escaping it goes to the application's exception report.
    void RunHandler(TObject* sender, const std::function<void()>& step);
    // Told the name of each handler before it runs (for observers such as tests).
    std::function<void(const std::string& handler, TObject* sender)> OnHandler;

  private:
    TButton* AddButton(const char* name, const char* caption, int x, void (TForm5::*click)(TObject*));
    void Run(const std::string& name, TObject* sender, void (TForm5::*handler)(TObject*));
    // The scenarios' report of the press just handled.
    void ShowReport(TButton* button);
    QLabel* FPanelCaption = nullptr;
    TButtonRowLayout* FButtonRow = nullptr;  // owned by Panel1
    std::unique_ptr<TWindowMemo> FMemoText;
    std::unique_ptr<TScenarios> FScenarios;
};

// The main window: the first TForm5, from the start of its construction until its destruction.
extern TForm5* Form5;
// The Notion database most recently built by the "Button2" scenario; none until then.
extern tkNotionDB* db;

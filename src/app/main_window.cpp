/*
 * Builds the window and carries each click to its scenario. A click goes through Run and
 * RunHandler to the handler, which calls the scenario object and then shows its report on the
 * status line. The scenarios reach the editor through TWindowMemo, so they work on plain text and
 * know nothing of the widget. FormCreate makes the scenario object that the button handlers use,
 * so it has to run before the first click.
 */
#include "app/main_window.h"

#include <stdexcept>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/button_row_layout.h"
#include "app/harness_application.h"
#include "app/notion_memo.h"
#include "app/scenarios.h"
#include "log/logger.h"

K_REFLECT(TButton) {
    unit("Vcl.StdCtrls");
}

K_REFLECT(TForm5) {
    unit("uMain");
    // These names match the ones Run passes to OnHandler; for a button that is its name followed
    // by "Click".
    method("FormCreate", &TForm5::FormCreate);
    method("Button1Click", &TForm5::Button1Click);
    method("Button2Click", &TForm5::Button2Click);
    method("Button3Click", &TForm5::Button3Click);
    method("Button4Click", &TForm5::Button4Click);
    method("Button5Click", &TForm5::Button5Click);
}

TForm5* Form5 = nullptr;
tkNotionDB* db = nullptr;

namespace {

// Adding 0.5 before the cast rounds to the nearest pixel: 1625 gives 812.5 and so 813. This holds
// for sizes that are not negative.
int Scaled(int designPixels) {
    return static_cast<int>(designPixels * TForm5::kDesignScale + 0.5);
}

// Design pixels are those of a 192 dpi screen: a height of h pixels is h * 72 / 192 points. The editor
// sizes its text by points only.
QFont FontOf(const char* family, int designHeight, bool fixedPitch) {
    QFont font(family);
    // A height of 24 gives 24 * 72 / 192 = 9 points.
    font.setPointSizeF(designHeight * 72.0 / 192.0);
    if (fixedPitch) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    return font;
}

}  // namespace

std::string TButton::Caption() const {
    return FWidget ? FWidget->text().toStdString() : std::string();
}

TForm5::TForm5(QWidget* parent) : QWidget(parent) {
    // The first window is the main window, reachable through Form5 already in its creation event.
    if (!Form5) Form5 = this;
    SetName("Form5");
    setWindowTitle("Form5");
    setFont(FontOf("Segoe UI", 24, false));
    resize(Scaled(2115), Scaled(1625));

    auto* layout = new QVBoxLayout(this);  // owned by the window, as every widget below
    const int margin = Scaled(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // One row of buttons 82 high; the buttons' margins of 6 apart when they close up.
    FButtonRow = new TButtonRowLayout(Panel1, {Scaled(20), Scaled(82), Scaled(12)});
    FPanelCaption = new QLabel("Panel1", Panel1);
    FPanelCaption->setAlignment(Qt::AlignCenter);
    FButtonRow->SetCaption(FPanelCaption);
    QSizePolicy barPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The bar needs more height when its buttons wrap, so the layout has to ask for its height at
    // the current width.
    barPolicy.setHeightForWidth(true);
    Panel1->setSizePolicy(barPolicy);
    layout->addWidget(Panel1);

    // Left to right: Button5, Button2, Button1, Fruit, Fruit Read.
    Button5 = AddButton("Button5", "Button5", 48, &TForm5::Button5Click);
    Button2 = AddButton("Button2", "Button2", 512, &TForm5::Button2Click);
    Button1 = AddButton("Button1", "Button1", 1312, &TForm5::Button1Click);
    Button3 = AddButton("Button3", "Fruit", 1616, &TForm5::Button3Click);
    Button4 = AddButton("Button4", "Fruit Read", 1808, &TForm5::Button4Click);

    memo = new QsciScintilla(this);
    memo->setObjectName("memo");
    auto* lexer = new QsciLexerJSON(memo);
    const QFont memoFont = FontOf("Consolas", 24, true);
    // With a lexer set, the editor draws in the lexer's fonts, so the memo font has to be given to
    // the lexer as well.
    lexer->setDefaultFont(memoFont);
    lexer->setFont(memoFont);
    memo->setLexer(lexer);
    memo->setFont(memoFont);
    memo->setWrapMode(QsciScintilla::WrapNone);
    memo->setEdgeColumn(80);
    // Set before the text goes in, since the editor otherwise holds Latin-1 and would lose
    // characters outside it.
    memo->setUtf8(true);
    memo->setText(QString::fromUtf8(InitialMemoText()));
    auto* memoBox = new QVBoxLayout();
    memoBox->setContentsMargins(margin, margin, margin, margin);
    memoBox->addWidget(memo);
    // The stretch of 1 gives the memo the spare height; the bar and the status line are added
    // without any.
    layout->addLayout(memoBox, 1);

    Status = new QLabel(this);
    Status->setObjectName("Status");
    Status->setWordWrap(true);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Status->setContentsMargins(margin, 0, margin, margin);
    Status->setText("Each button's result or error shows here.");
    layout->addWidget(Status);

    // Last, because the scenarios work on the memo built above. Going through Run means an
    // exception is reported and the window is still completed. OnHandler is not yet set at this
    // point, so observers are not told of this call.
    Run("FormCreate", this, &TForm5::FormCreate);
}

TForm5::~TForm5() {
    // A further window leaves the pointer to the main window alone.
    if (Form5 == this) Form5 = nullptr;
}

// The memo as the scenarios see it: its whole text.
class TWindowMemo : public TMemoText {
  public:
    explicit TWindowMemo(TForm5& form) : FForm(form) {}
    std::string Text() const override { return FForm.MemoText(); }
    void SetText(const std::string& text) override { FForm.SetMemoText(text); }

  private:
    TForm5& FForm;
};

// Makes two objects for each button: the QPushButton on the bar, owned by Panel1, and the TButton
// that handlers receive as sender. Panel1 and FButtonRow must exist before the call.
TButton* TForm5::AddButton(const char* name, const char* caption, int x, void (TForm5::*click)(TObject*)) {
    auto* widget = new QPushButton(caption, Panel1);
    widget->setObjectName(name);
    widget->setFixedSize(Scaled(150), Scaled(50));
    FButtonRow->AddButton(widget, Scaled(x));
    TButton* button = TComponent::Make<TButton>(this);
    button->SetName(name);
    button->SetWidget(widget);
    // Built from the name, not the caption: the "Fruit" button reports "Button3Click".
    const std::string handler = std::string(name) + "Click";
    QObject::connect(widget, &QPushButton::clicked, this,
                     [this, button, handler, click] { Run(handler, button, click); });
    return button;
}

void TForm5::Run(const std::string& name, TObject* sender, void (TForm5::*handler)(TObject*)) {
    // The observer is called inside the guarded step, so an exception from it is reported too and
    // the handler does not run.
    RunHandler(sender, [&] {
        if (OnHandler) OnHandler(name, sender);
        (this->*handler)(sender);
    });
}

void TForm5::RunHandler(TObject* sender, const std::function<void()>& step) {
    // Null when the sender is the form itself, as for FormCreate; the status line then stays as it
    // was.
    auto* button = dynamic_cast<TButton*>(sender);
    try {
        step();
        return;
    } catch (const std::exception& e) {
        // Shown before the report, because the message box holds up this code until it is closed.
        if (button) ShowStatus(button, {false, e.what()});
        ShowHandlerException(sender, e);
    } catch (...) {
        const std::runtime_error unknown("Unknown exception");
        if (button) ShowStatus(button, {false, unknown.what()});
        ShowHandlerException(sender, unknown);
    }
}

std::string TForm5::MemoText() const {
    return memo->text().toStdString();
}

void TForm5::SetMemoText(const std::string& text) {
    // The length is passed so that the conversion does not stop at a zero character.
    memo->setText(QString::fromUtf8(text.c_str(), static_cast<int>(text.size())));
}

std::string TForm5::StatusText() const {
    return Status->text().toStdString();
}

void TForm5::ShowStatus(TButton* button, const TScenarioReport& report) {
    const QString text = QString::fromStdString(button->Caption() + ": " + report.Text);
    Status->setText(text);
    // The empty style sheet clears the red left by an earlier error.
    Status->setStyleSheet(report.Ok ? QString() : QStringLiteral("color: #b00020;"));
    button->Widget()->setToolTip(text);
}

// Reached only when the scenario returns; if it throws, the status line gets the exception's
// message from RunHandler instead.
void TForm5::ShowReport(TButton* button) {
    ShowStatus(button, FScenarios->Report());
}

std::array<TButton*, 5> TForm5::ButtonsLeftToRight() const {
    return {Button5, Button2, Button1, Button3, Button4};
}

// ---- handlers: the scenarios of the buttons ---------------------------------------------------------

void TForm5::FormCreate(TObject* /*Sender*/) {
    // The memo adapter comes first because the scenarios are given a reference to it. It is also
    // declared first in the class, so it is destroyed after them.
    FMemoText = std::make_unique<TWindowMemo>(*this);
    FScenarios = std::make_unique<TScenarios>(*FMemoText, tACH::trak(this));
    FScenarios->Prepare();
}

void TForm5::Button1Click(TObject* /*Sender*/) {
    FScenarios->Button1Click();
    ShowReport(Button1);
}

void TForm5::Button2Click(TObject* /*Sender*/) {
    FScenarios->Button2Click();
    // Taken again after each press, so that the global follows the database the scenarios now
    // hold.
    db = FScenarios->db();
    ShowReport(Button2);
}

void TForm5::Button3Click(TObject* /*Sender*/) {
    FScenarios->Button3Click();
    // Copied for the same reason as db, but into a member of the window.
    fruitBowl = FScenarios->fruitBowl();
    ShowReport(Button3);
}

void TForm5::Button4Click(TObject* /*Sender*/) {
    FScenarios->Button4Click();
    ShowReport(Button4);
}

void TForm5::Button5Click(TObject* /*Sender*/) {
    FScenarios->Button5Click();
    ShowReport(Button5);
}

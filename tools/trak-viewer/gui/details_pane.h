// The details of the selected record: its fields in a heading, the text as lines (with the payload
// laid out below it), an object dump as an expandable tree of its fields with a "Copy as JSON"
// action, and a timer's name and duration.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "record_store.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

// A timer a record reports: "TIMER ENDED [name] ms: 1503.00 s: 1.00 m: 0.00" (Ms >= 0) or
// "Timer Started [name]" (Ms < 0).
struct TTimerText {
    std::string Name;
    double Ms = -1, S = 0, M = 0;
};
std::optional<TTimerText> ParseTimerText(const std::string& text);

class TDetailsPane : public QWidget {
    Q_OBJECT
  public:
    explicit TDetailsPane(QWidget* parent = nullptr);

    // Shows the record; nullptr empties the pane.
    void Show(const TStoredRecord* record);

    QLabel* Heading() const { return FHeading; }
    QLabel* Timer() const { return FTimer; }
    QPlainTextEdit* Lines() const { return FLines; }
    QTreeWidget* Tree() const { return FTree; }
    QPushButton* CopyJson() const { return FCopyJson; }
    // The object dump shown, as indented JSON ("" when the record holds none).
    QString JsonText() const { return FJson; }

  private:
    QLabel* FHeading;
    QLabel* FTimer;
    QPlainTextEdit* FLines;
    QTreeWidget* FTree;
    QPushButton* FCopyJson;
    QString FJson;
    QSplitter* FSplit;
};

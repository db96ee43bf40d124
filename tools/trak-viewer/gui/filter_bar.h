// The filter bar above the record table: a toggle per level, lists of the services, applications,
// classes and clients seen, and a search box (the store's full-text search: every word must occur,
// a trailing * matches a prefix). A line under it says what is filtered, and "Clear filters" takes
// every filter away in one click. Changes are told through FilterChanged (the search box after a
// short pause in typing).
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "record_store.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

// A list whose values are read when it opens (the store's distinct values change as records come).
class TValueCombo : public QComboBox {
    Q_OBJECT
  public:
    // `anyText` is the first entry, which sets no filter.
    TValueCombo(const QString& anyText, QWidget* parent = nullptr);
    // The values offered: text shown and value kept.
    std::function<std::vector<std::pair<QString, QVariant>>()> Values;
    // Reads the values anew, keeping the chosen one.
    void Reload();
    // The chosen value; invalid for the first entry.
    QVariant Chosen() const;
    // Chooses the entry with that value (adding it when missing).
    void Choose(const QString& text, const QVariant& value);
    void showPopup() override;
};

class TFilterBar : public QWidget {
    Q_OBJECT
  public:
    explicit TFilterBar(QWidget* parent = nullptr);

    // The filter the controls describe.
    TRecordFilter Filter() const;
    // What is filtered, in words: "no filter" or "level Error, Warning; service web; text "disk"".
    QString Describe() const;
    // Takes every filter away.
    void Clear();

    // The controls, for the window's wiring and for tests.
    QToolButton* LevelButton(int level) const { return FLevels[static_cast<std::size_t>(level)]; }
    TValueCombo* Services() const { return FServices; }
    TValueCombo* Apps() const { return FApps; }
    TValueCombo* Classes() const { return FClasses; }
    TValueCombo* Clients() const { return FClients; }
    QLineEdit* Search() const { return FSearch; }
    QPushButton* ClearButton() const { return FClear; }
    QLabel* StateLabel() const { return FState; }

  signals:
    void FilterChanged();

  private:
    void Changed();

    std::vector<QToolButton*> FLevels;
    TValueCombo* FServices;
    TValueCombo* FApps;
    TValueCombo* FClasses;
    TValueCombo* FClients;
    QLineEdit* FSearch;
    QPushButton* FClear;
    QLabel* FState;
    QTimer* FSearchPause;
    bool FClearing = false;
};

/*
 * Turns the state of the level buttons, value lists and search box into a TRecordFilter and into a
 * sentence that describes it. The widgets themselves hold the filter: Filter and Describe read
 * them anew at each call. Changes end in Changed, which updates the state line and emits
 * FilterChanged; typing gets there through a timer, while Clear holds the single steps back and
 * reports once.
 */
#include "gui/filter_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "transport/log_record_text.h"

TValueCombo::TValueCombo(const QString& anyText, QWidget* parent) : QComboBox(parent) {
    // Entry 0 carries no value and stays in place for good: Chosen reads it as no choice, and
    // Reload removes only the entries after it.
    addItem(anyText);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(10);
}

void TValueCombo::Reload() {
    if (!Values) return;
    // Value and label are both saved before the entries go. If Values no longer offers the chosen
    // value, Choose adds it back under the old label, so an active filter does not vanish because
    // the list was opened.
    const QVariant chosen = Chosen();
    const QString chosenText = currentText();
    // Removing and choosing entries would emit currentIndexChanged and so rerun the filter,
    // although the choice ends up the same.
    const QSignalBlocker block(this);
    while (count() > 1) removeItem(1);
    for (const auto& [text, value] : Values()) addItem(text, value);
    if (chosen.isValid()) Choose(chosenText, chosen);
}

QVariant TValueCombo::Chosen() const {
    return currentIndex() > 0 ? currentData() : QVariant();
}

void TValueCombo::Choose(const QString& text, const QVariant& value) {
    int at = findData(value);
    // findData gives -1 for a missing value; a match at entry 0 is also treated as missing, as
    // that entry stands for no filter.
    if (at < 1) {
        addItem(text, value);
        at = count() - 1;
    }
    setCurrentIndex(at);
}

void TValueCombo::showPopup() {
    // The entries must be read before the base class opens the list, or the popup would show the
    // old ones.
    Reload();
    QComboBox::showPopup();
}

TFilterBar::TFilterBar(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    row->addWidget(new QLabel("Levels:"));
    // A button's place in FLevels is its level number; Filter depends on that.
    for (int level = 0; level < 6; ++level) {
        auto* button = new QToolButton;
        button->setText(QString::fromStdString(LogLevelName(level)));
        button->setCheckable(true);
        button->setObjectName("level" + QString::number(level));
        connect(button, &QToolButton::toggled, this, &TFilterBar::Changed);
        row->addWidget(button);
        FLevels.push_back(button);
    }
    FServices = new TValueCombo("(every service)");
    FApps = new TValueCombo("(every application)");
    FClasses = new TValueCombo("(every class)");
    FClients = new TValueCombo("(every client)");
    for (TValueCombo* combo : {FServices, FApps, FClasses, FClients}) {
        // Connected once each list already has its first entry, so adding that entry cannot call
        // Changed before FState and FClear exist.
        connect(combo, &QComboBox::currentIndexChanged, this, &TFilterBar::Changed);
        row->addWidget(combo);
    }
    FSearch = new QLineEdit;
    FSearch->setPlaceholderText("Search (all words; word* for a prefix)");
    FSearch->setClearButtonEnabled(true);
    FSearch->setMinimumWidth(200);
    row->addWidget(FSearch, 1);
    FSearchPause = new QTimer(this);
    FSearchPause->setSingleShot(true);
    FSearchPause->setInterval(300);
    // Each edit restarts the single-shot timer, so FilterChanged comes 300 ms after the last one.
    // qOverload<> picks the start() that takes no interval.
    connect(FSearch, &QLineEdit::textChanged, FSearchPause, qOverload<>(&QTimer::start));
    connect(FSearch, &QLineEdit::returnPressed, this, [this] {
        // Enter applies the search at once; the pending timer is stopped so that the same text is
        // not reported a second time.
        FSearchPause->stop();
        Changed();
    });
    connect(FSearchPause, &QTimer::timeout, this, &TFilterBar::Changed);
    auto* stateRow = new QHBoxLayout;
    column->addLayout(stateRow);
    FState = new QLabel;
    FState->setObjectName("filterState");
    stateRow->addWidget(FState, 1);
    FClear = new QPushButton("Clear filters");
    connect(FClear, &QPushButton::clicked, this, &TFilterBar::Clear);
    stateRow->addWidget(FClear);
    // The first state is set directly rather than through Changed, so building the bar emits no
    // signal.
    FState->setText(Describe());
    FClear->setEnabled(false);
}

// Each list gives at most one value, but several levels can be pressed: buttons 2 and 3 give
// Levels {2, 3}. Controls without a choice leave their field at its default.
TRecordFilter TFilterBar::Filter() const {
    TRecordFilter filter;
    for (std::size_t level = 0; level < FLevels.size(); ++level)
        if (FLevels[level]->isChecked()) filter.Levels.push_back(static_cast<int32_t>(level));
    if (QVariant v = FServices->Chosen(); v.isValid()) filter.Services = {v.toString().toStdString()};
    if (QVariant v = FApps->Chosen(); v.isValid()) filter.Apps = {v.toString().toStdString()};
    if (QVariant v = FClasses->Chosen(); v.isValid()) filter.Classes = {v.toString().toStdString()};
    if (QVariant v = FClients->Chosen(); v.isValid()) filter.ClientIds = {v.toDouble()};
    filter.Text = FSearch->text().trimmed().toStdString();
    return filter;
}

QString TFilterBar::Describe() const {
    QStringList parts;
    QStringList levels;
    for (QToolButton* button : FLevels)
        if (button->isChecked()) levels << button->text();
    if (!levels.isEmpty()) parts << "level " + levels.join(", ");
    if (FServices->Chosen().isValid()) parts << "service " + FServices->currentText();
    if (FApps->Chosen().isValid()) parts << "application " + FApps->currentText();
    if (FClasses->Chosen().isValid()) parts << "class " + FClasses->currentText();
    if (FClients->Chosen().isValid()) parts << "client " + FClients->currentText();
    // Trimmed as in Filter, so a search of blanks alone counts as no filter in both.
    if (!FSearch->text().trimmed().isEmpty()) parts << "text \u201c" + FSearch->text().trimmed() + "\u201d";
    // Changed compares with the exact words "no filter" to enable the clear button, so the two
    // must be altered together.
    return parts.isEmpty() ? QString("no filter") : "filtered by " + parts.join("; ");
}

void TFilterBar::Clear() {
    FClearing = true;
    for (QToolButton* button : FLevels) button->setChecked(false);
    for (TValueCombo* combo : {FServices, FApps, FClasses, FClients}) combo->setCurrentIndex(0);
    FSearch->clear();
    // Clearing the text starts the pause timer, so the stop has to come after it; otherwise a
    // second FilterChanged would follow 300 ms later.
    FSearchPause->stop();
    FClearing = false;
    Changed();
}

void TFilterBar::Changed() {
    if (FClearing) return;
    const QString state = Describe();
    FState->setText(state);
    FClear->setEnabled(state != "no filter");
    emit FilterChanged();
}

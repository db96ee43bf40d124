/*
 * Shows one client's live watches and asks for fresh ones through RequestWatches. SetClient
 * chooses the client and empties the table; after that Update takes in only replies carrying that
 * number, so a late reply of the former client is dropped. Requests come from ticking Live and
 * from its timer, and the answer arrives separately through Update.
 */
#include "gui/watch_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

TWatchPanel::TWatchPanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    FState = new QLabel("No client: choose one and press Watches");
    FState->setObjectName("watchState");
    row->addWidget(FState, 1);
    FLive = new QCheckBox("Live (every second)");
    row->addWidget(FLive);
    FTable = new QTableWidget(0, 2);
    FTable->setHorizontalHeaderLabels({"Watch", "Value"});
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->verticalHeader()->hide();
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(FTable, 1);
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FLive, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            FTimer->start();
            // Ask at once, since the timer first fires only after a whole interval.
            if (FClient && RequestWatches) RequestWatches(FClient);
        } else {
            FTimer->stop();
        }
    });
    // The timer keeps running while no client is set; its ticks do nothing until SetClient names
    // one, so Live need not be ticked again.
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (FClient && RequestWatches) RequestWatches(FClient);
    });
}

void TWatchPanel::SetInterval(int ms) {
    FTimer->setInterval(ms);
}

void TWatchPanel::SetClient(uint64_t number, const QString& name) {
    // Choosing the same client again keeps its rows, its name and the update count.
    if (number == FClient) return;
    FClient = number;
    FName = name;
    FUpdates = 0;
    FTable->setRowCount(0);
    FState->setText(number ? QString("Client %1: waiting for its watches").arg(name) : QString("No client"));
}

QString TWatchPanel::Value(const QString& name) const {
    for (int row = 0; row < FTable->rowCount(); ++row)
        if (FTable->item(row, 0)->text() == name) return FTable->item(row, 1)->text();
    return {};
}

void TWatchPanel::Update(uint64_t client, const TLogLiveWatchesProtocol& watches) {
    if (client != FClient) return;
    // The names in this reply; rows missing from it are removed at the end. A name sent twice
    // shares one row and the later value stays.
    std::set<QString> sent;
    for (const TLiveWatch& watch : watches.Watches) {
        const QString name = QString::fromStdString(watch.Name);
        sent.insert(name);
        int row = 0;
        while (row < FTable->rowCount() && FTable->item(row, 0)->text() != name) ++row;
        // The search ran past the last row, so the name is new and goes to the end. Both cells are
        // created together because Value and the code below read them without a null check.
        if (row == FTable->rowCount()) {
            FTable->insertRow(row);
            FTable->setItem(row, 0, new QTableWidgetItem(name));
            FTable->setItem(row, 1, new QTableWidgetItem);
        }
        QTableWidgetItem* value = FTable->item(row, 1);
        value->setText(QString::fromStdString(watch.Value));
        const Qt::Alignment align = watch.ValueAlign == TWatchAlign::Right    ? Qt::AlignRight
                                    : watch.ValueAlign == TWatchAlign::Center ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
        // setTextAlignment replaces the whole alignment, so the vertical part has to be given as
        // well.
        value->setTextAlignment(align | Qt::AlignVCenter);
    }
    // Go backwards, because removeRow moves the later rows up. With rows A, B, C and only C sent,
    // row 1 goes, then row 0.
    for (int row = FTable->rowCount() - 1; row >= 0; --row)
        if (!sent.count(FTable->item(row, 0)->text())) FTable->removeRow(row);
    ++FUpdates;
    FState->setText(QString("Client %1: %2 watches, updated %3")
                        .arg(FName)
                        .arg(watches.Watches.size())
                        .arg(QTime::currentTime().toString("HH:mm:ss")));
}

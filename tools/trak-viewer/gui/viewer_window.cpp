/*
 * Builds the main window and keeps it in step with the session. Records reach the table by way of
 * the store: Tick refreshes the model on a timer, while OnRecord takes only replies straight from
 * the session, for the clients and watch panels. Filter changes go from the filter bar through
 * ApplyFilter to the model, and the current row goes through ShowSelected to the details pane.
 * FFollow and the Pause button together decide whether Tick refreshes and scrolls. The window
 * hooks its callbacks into the session on construction and must unhook them before it goes.
 */
#include "gui/viewer_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>

#include "gui/clients_panel.h"
#include "gui/details_pane.h"
#include "gui/filter_bar.h"
#include "gui/record_table_model.h"
#include "gui/viewer_session.h"
#include "gui/watch_panel.h"

// Widgets are created without a parent and get one when a layout, splitter or tab takes them in.
// The order matters at the end: the panels must exist before the session's callbacks use them, the
// splitters and table before RestoreSettings, and everything before the first Tick.
TViewerWindow::TViewerWindow(TViewerSession& session, QWidget* parent)
    : QMainWindow(parent), FSession(session) {
    setWindowTitle("trak-viewer \u2014 " + QString::fromStdString(session.Endpoint()));
    FModel = new TRecordTableModel(session.StorePath(), this);
    FClock.start();

    FFilters = new TFilterBar;
    // The store's values of a column, read when a list opens (a record without a class has none).
    const auto storeValues = [this](TRecordColumn column) {
        // The outer call fixes the column; the inner function is what the filter list keeps, so it
        // captures the column by value and queries the store anew each time it is called.
        return [this, column] {
            std::vector<std::pair<QString, QVariant>> values;
            for (const std::string& v : FModel->Reader().DistinctValues(column))
                if (!v.empty()) values.emplace_back(QString::fromStdString(v), QString::fromStdString(v));
            return values;
        };
    };
    FFilters->Services()->Values = storeValues(TRecordColumn::Service);
    FFilters->Apps()->Values = storeValues(TRecordColumn::App);
    FFilters->Classes()->Values = storeValues(TRecordColumn::Class);
    // The clients come from the broker, not from the store. The label is for reading and the
    // ClientId is the value filtered by: number 2, application shop and process 4711 give "#2
    // shop[4711]".
    FFilters->Clients()->Values = [this] {
        std::vector<std::pair<QString, QVariant>> values;
        for (const TViewerClient& c : FSession.Broker().Clients())
            values.emplace_back(
                QString("#%1 %2[%3]").arg(c.Number).arg(QString::fromStdString(c.AppName)).arg(c.ProcessId),
                c.ClientId);
        return values;
    };
    connect(FFilters, &TFilterBar::FilterChanged, this, &TViewerWindow::ApplyFilter);

    FTable = new QTableView;
    FTable->setObjectName("records");
    FTable->setModel(FModel);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setWordWrap(false);
    FTable->setAlternatingRowColors(true);
    FTable->verticalHeader()->hide();
    // One fixed height for all rows, the font's height plus 6 pixels, spares Qt from measuring the
    // contents of each row in a long table.
    FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
    FTable->horizontalHeader()->setSectionsMovable(true);
    FTable->horizontalHeader()->setStretchLastSection(true);
    // Starting widths for the first six columns; the last one takes the rest. A saved header state
    // replaces them in RestoreSettings.
    const int widths[] = {170, 80, 90, 110, 70, 90};
    for (int col = 0; col < 6; ++col) FTable->setColumnWidth(col, widths[col]);
    // Following means the scroll bar stands at its end. New rows raise the maximum without
    // changing the value, so no signal comes and FFollow stays true until Tick scrolls down. In a
    // table too short to scroll both are 0, which counts as following.
    connect(FTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { FFollow = value >= FTable->verticalScrollBar()->maximum(); });
    connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TViewerWindow::ShowSelected);
    // Qt::UniqueConnection makes this connect do nothing when the link already exists, so a row
    // change does not call ShowSelected twice after a reset.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                &TViewerWindow::ShowSelected, Qt::UniqueConnection);
    });

    FPause = new QToolButton;
    FPause->setText("Pause");
    FPause->setObjectName("pause");
    FPause->setCheckable(true);
    connect(FPause, &QToolButton::toggled, this, &TViewerWindow::SetPaused);
    auto* follow = new QToolButton;
    follow->setText("Follow newest");
    follow->setObjectName("follow");
    // Unchecking Pause runs SetPaused(false), but only if it was checked. The next two lines
    // therefore repeat the follow and the scroll for the case where the user had merely scrolled
    // away.
    connect(follow, &QToolButton::clicked, this, [this] {
        FPause->setChecked(false);
        FFollow = true;
        FTable->scrollToBottom();
    });
    auto* exportButton = new QToolButton;
    exportButton->setText("Export\u2026");
    exportButton->setObjectName("export");
    connect(exportButton, &QToolButton::clicked, this, &TViewerWindow::ChooseExport);
    FCounts = new QLabel;
    FCounts->setObjectName("counts");

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(FTable, 1);
    auto* under = new QHBoxLayout;
    under->addWidget(FPause);
    under->addWidget(follow);
    under->addWidget(exportButton);
    under->addWidget(FCounts, 1);
    leftColumn->addLayout(under);

    FDetails = new TDetailsPane;
    FTopSplit = new QSplitter(Qt::Horizontal);
    FTopSplit->addWidget(left);
    FTopSplit->addWidget(FDetails);
    // Stretch factors share out the space gained or lost on a resize, here 3 to 2; setSizes gives
    // the starting split.
    FTopSplit->setStretchFactor(0, 3);
    FTopSplit->setStretchFactor(1, 2);
    FTopSplit->setSizes({860, 420});
    auto* top = new QWidget;
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(4, 4, 4, 0);
    topColumn->addWidget(FFilters);
    topColumn->addWidget(FTopSplit, 1);

    FClients = new TClientsPanel;
    FWatches = new TWatchPanel;
    FNotices = new QPlainTextEdit;
    FNotices->setReadOnly(true);
    // The text pane drops its oldest lines beyond 2000, independently of the session's own limit
    // on notices.
    FNotices->setMaximumBlockCount(2000);
    auto* requestSplit = new QSplitter(Qt::Horizontal);
    requestSplit->addWidget(FClients);
    requestSplit->addWidget(FWatches);
    requestSplit->setStretchFactor(0, 3);
    requestSplit->setStretchFactor(1, 2);
    FTabs = new QTabWidget;
    FTabs->addTab(requestSplit, "Clients, requests and live watches");
    FTabs->addTab(FNotices, "Notices");

    FMainSplit = new QSplitter(Qt::Vertical);
    FMainSplit->addWidget(top);
    FMainSplit->addWidget(FTabs);
    FMainSplit->setStretchFactor(0, 3);
    FMainSplit->setStretchFactor(1, 2);
    FMainSplit->setSizes({560, 300});
    setCentralWidget(FMainSplit);
    resize(1280, 860);

    FClients->Send = [this](uint64_t client, const TViewerRequest& request) {
        return FSession.Request(client, request);
    };
    // Ties the watch panel to the client whose watches were asked for, under the name the clients
    // panel shows.
    FClients->WatchesAsked = [this](uint64_t client) {
        FWatches->SetClient(client, FClients->ClientName(client));
    };
    // A request that could not be sent switches live mode off, so that the panel does not go on
    // asking a client that cannot be reached.
    FWatches->RequestWatches = [this](uint64_t client) {
        if (FSession.Request(client, {LOG_FORMAT_LIVE_WATCHES, {}}) != TRequestResult::Sent)
            FWatches->Live()->setChecked(false);
    };
    // Notices from before the window existed, such as the bound endpoint, are copied first and the
    // callback is set after. Both happen on the session's thread with no event processing between
    // them, so no line is lost or shown twice.
    for (const std::string& line : FSession.Notices())
        FNotices->appendPlainText(QString::fromStdString(line));
    FSession.OnNotice = [this](const std::string& line) {
        FNotices->appendPlainText(QString::fromStdString(line));
        // Reading line[0] relies on the session passing on no empty lines. Lines starting with "!"
        // also show in the status bar for 10 s.
        if (line[0] == '!') statusBar()->showMessage(QString::fromStdString(line), 10000);
    };
    FSession.OnRecord = [this](const TReceivedRecord& received) { OnRecord(received); };
    FSession.OnReplyTimeout = [this](uint64_t client, int32_t command) {
        FClients->TimedOut(client, command, FSession.Options().ReplyTimeoutMs);
    };

    RestoreSettings();
    FRepaint = new QTimer(this);
    FRepaint->setInterval(RepaintMs);
    connect(FRepaint, &QTimer::timeout, this, &TViewerWindow::Tick);
    FRepaint->start();
    // Fills the table, the client list and the counts at once, without waiting for the timer.
    Tick();
}

// The session outlives the window and its callbacks hold this window's pointer, so a record or
// notice arriving later would call into a destroyed object.
TViewerWindow::~TViewerWindow() {
    FSession.OnNotice = nullptr;
    FSession.OnRecord = nullptr;
    FSession.OnReplyTimeout = nullptr;
}

// Other kinds of record need nothing here, because the table gets them from the store. The clients
// panel is told of the reply before the watches are decoded, so it learns of it even when decoding
// fails.
void TViewerWindow::OnRecord(const TReceivedRecord& received) {
    if (received.Kind != TRecordKind::Reply) return;
    FClients->Replied(received);
    if (received.Record.DataFormat == LOG_FORMAT_LIVE_WATCHES) {
        TLogLiveWatchesProtocol watches;
        try {
            watches.Decode(std::string_view(reinterpret_cast<const char*>(received.Record.Data.data()),
                                            received.Record.Data.size()));
        } catch (const std::exception&) {
            return;  // the reply's row says what could be read of it
        }
        FWatches->Update(received.ClientNumber, watches);
    }
}

// One repaint step. Pausing or a slow store holds back only the table's refresh; the client list
// and the counts are still updated.
void TViewerWindow::Tick() {
    const qint64 now = FClock.elapsed();
    if (!Paused() && now >= FSkipUntilMs) {
        QElapsedTimer took;
        took.start();
        const int added = FModel->Refresh();
        // The pause counts from the start of the refresh: one that starts at 1000 ms and takes 50
        // ms blocks the next until 1150 ms, which leaves 100 ms for the user's input. A refresh of
        // 33 ms or less sets no pause.
        if (took.elapsed() > RepaintMs) FSkipUntilMs = now + 3 * took.elapsed();
        if (added > 0 && FFollow) FTable->scrollToBottom();
    }
    // The counter starts at 0, so the first Tick fills the list; after that it is every 15th,
    // about 495 ms apart.
    if (FClientTicks++ % 15 == 0) FClients->SetClients(FSession.Broker().Clients());
    QString counts = QString("%1 records shown").arg(FModel->rowCount());
    // Paused takes precedence over not following, so only one of the two is shown.
    if (Paused())
        counts += " \u2014 paused";
    else if (!FFollow)
        counts += " \u2014 not following (scrolled away)";
    if (const TRecordStore* store = FSession.Store()) {
        const TRecordStoreStats stats = store->Stats();
        counts += QString(" \u2014 %1 stored this run").arg(stats.Stored);
        if (stats.Dropped) counts += QString(", %1 dropped").arg(stats.Dropped);
    }
    if (!FModel->Error().isEmpty()) counts += " \u2014 " + FModel->Error();
    // The label is set only when its text differs, which spares a repaint on most idle turns.
    if (FCounts->text() != counts) FCounts->setText(counts);
}

// The button holds the paused state, and Tick and Paused() read it there. When a call from code
// changes the button, toggled runs this method a second time inside the first; that is harmless,
// as the states then match and the steps below can be repeated. Resuming returns to the newest
// record, even if the user had scrolled away before the pause.
void TViewerWindow::SetPaused(bool paused) {
    if (FPause->isChecked() != paused) FPause->setChecked(paused);  // comes back here through toggled
    if (!paused) {
        FFollow = true;
        Tick();
        FTable->scrollToBottom();
    }
}

bool TViewerWindow::Paused() const {
    return FPause->isChecked();
}

// A new filter starts at the newest match. ShowSelected is called by hand because a model reset
// clears the current row without emitting currentRowChanged, and the details would go on showing a
// record that is no longer selected.
void TViewerWindow::ApplyFilter() {
    FModel->SetFilter(FFilters->Filter());
    FFollow = true;
    FTable->scrollToBottom();
    ShowSelected();
}

// With no current row, or no record for it, the id becomes 0 and the details pane gets a null
// pointer.
void TViewerWindow::ShowSelected() {
    const QModelIndex current = FTable->currentIndex();
    const TStoredRecord* record = current.isValid() ? FModel->Record(current.row()) : nullptr;
    FSelectedId = record ? record->Id : 0;
    FDetails->Show(record);
}

// Writes from the store through the model's reader and its snapshot filter, not from the table's
// cells. An existing file is emptied as soon as it is opened, so a later failure leaves it
// incomplete. Exceptions become -1 and a message here and do not reach Qt's event loop.
int64_t TViewerWindow::Export(const QString& path, TQueryOptions::TFormat format, QString& error) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + path;
        return -1;
    }
    try {
        const int64_t written = WriteStoredRecords(FModel->Reader(), FModel->SnapshotFilter(), format, out);
        // Written data may still sit in the stream's buffer; flushing before the check brings out
        // errors such as a full disk.
        out.flush();
        if (!out) {
            error = "cannot write " + path;
            return -1;
        }
        return written;
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

void TViewerWindow::ChooseExport() {
    QString chosenFilter;
    const QString path = QFileDialog::getSaveFileName(this, "Export the records shown", "records.jsonl",
                                                      "JSON lines (*.jsonl);;CSV (*.csv)", &chosenFilter);
    if (path.isEmpty()) return;
    // CSV is chosen by either sign: "a.CSV" is CSV whatever the filter, and "a" is CSV when the
    // CSV filter was picked. Everything else is JSON lines. The path is used as returned, with no
    // ending added here.
    const auto format = path.endsWith(".csv", Qt::CaseInsensitive) || chosenFilter.startsWith("CSV")
                            ? TQueryOptions::TFormat::Csv
                            : TQueryOptions::TFormat::Json;
    QString error;
    const int64_t written = Export(path, format, error);
    if (written < 0)
        QMessageBox::warning(this, "Export", error);
    else
        statusBar()->showMessage(QString("%1 records written to %2").arg(written).arg(path), 10000);
}

// Saves while the splitters and the table still exist. A close caused by SIGINT or SIGTERM comes
// through here too.
void TViewerWindow::closeEvent(QCloseEvent* event) {
    SaveSettings();
    QMainWindow::closeEvent(event);
}

// QSettings without arguments stores under the organization and application names set on
// QCoreApplication, so these must be set before the window is built. The keys must match those in
// RestoreSettings.
void TViewerWindow::SaveSettings() {
    QSettings settings;
    settings.setValue("window/geometry", saveGeometry());
    settings.setValue("window/mainSplit", FMainSplit->saveState());
    settings.setValue("window/topSplit", FTopSplit->saveState());
    settings.setValue("table/header", FTable->horizontalHeader()->saveState());
}

// Each part is restored on its own, so a missing key leaves the constructor's default for that
// part, as on a first run.
void TViewerWindow::RestoreSettings() {
    QSettings settings;
    if (settings.contains("window/geometry"))
        restoreGeometry(settings.value("window/geometry").toByteArray());
    if (settings.contains("window/mainSplit"))
        FMainSplit->restoreState(settings.value("window/mainSplit").toByteArray());
    if (settings.contains("window/topSplit"))
        FTopSplit->restoreState(settings.value("window/topSplit").toByteArray());
    if (settings.contains("table/header"))
        FTable->horizontalHeader()->restoreState(settings.value("table/header").toByteArray());
}

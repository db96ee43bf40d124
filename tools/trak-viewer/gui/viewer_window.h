// The viewer's main window: the filter bar and the live table of records over the store, the
// details of the selected record beside it, and below the clients with their requests, the live
// watches and the viewer's notices. A repaint timer (about 30 times a second) takes in what the
// store committed and keeps the newest record in view unless the user scrolled away or pressed
// Pause. Size, splitters and columns are kept between runs (QSettings).
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <memory>

#include "query_command.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QTimer;
class QToolButton;
class QSplitter;
class QTabWidget;
class TClientsPanel;
class TDetailsPane;
class TFilterBar;
class TRecordTableModel;
class TViewerSession;
class TWatchPanel;
struct TReceivedRecord;

class TViewerWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int RepaintMs = 33;

    // The session must outlive the window. Raises ERecordStoreError when the session has no store.
    explicit TViewerWindow(TViewerSession& session, QWidget* parent = nullptr);
    ~TViewerWindow() override;

    // Writes the records the table shows (the filtered ones) to a file: JSON lines, or CSV with its
    // header; the number written, or -1 with `error` set.
    int64_t Export(const QString& path, TQueryOptions::TFormat format, QString& error);
    // Whether the table keeps the newest record in view.
    bool Following() const { return FFollow; }
    void SetPaused(bool paused);
    bool Paused() const;

    TRecordTableModel* Model() const { return FModel; }
    QTableView* Table() const { return FTable; }
    TFilterBar* Filters() const { return FFilters; }
    TDetailsPane* Details() const { return FDetails; }
    TClientsPanel* Clients() const { return FClients; }
    TWatchPanel* Watches() const { return FWatches; }
    QPlainTextEdit* Notices() const { return FNotices; }
    QLabel* Counts() const { return FCounts; }
    // Repaints now what the timer would (tests and pictures call it to skip the wait).
    void Tick();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnRecord(const TReceivedRecord& received);
    void ApplyFilter();
    void ShowSelected();
    void SaveSettings();
    void RestoreSettings();
    void ChooseExport();

    TViewerSession& FSession;
    TRecordTableModel* FModel;
    QTableView* FTable;
    TFilterBar* FFilters;
    TDetailsPane* FDetails;
    TClientsPanel* FClients;
    TWatchPanel* FWatches;
    QPlainTextEdit* FNotices;
    QLabel* FCounts;
    QToolButton* FPause;
    QTabWidget* FTabs;
    QSplitter* FMainSplit;
    QSplitter* FTopSplit;
    QTimer* FRepaint;
    bool FFollow = true;
    int FClientTicks = 0;
    int64_t FSelectedId = 0;
    qint64 FSkipUntilMs = 0;  // a slow refresh (a large filtered count) spaces out the next ones
    QElapsedTimer FClock;
};

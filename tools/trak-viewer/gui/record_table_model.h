// The table of records over the viewer's store: one row per stored record that passes the filter,
// in the order stored. The model holds no copy per row: it counts the matching records, and fetches
// pages of rows by id when the view asks for them (a bounded cache of pages), so a store of a
// million records costs what the screen shows.
//
// The rows are a snapshot up to an id: Refresh() takes in what the store committed since, as rows
// appended at the end (the window calls it from its repaint timer, so the view changes at most that
// often). SetFilter() starts over. When the store's retention deletes rows under the view, the next
// Refresh() starts over too.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "record_store.h"

class TRecordTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum TColumn { ColTime, ColClient, ColService, ColApp, ColLevel, ColClass, ColText, ColumnCount };
    static constexpr int PageSize = 256;
    static constexpr std::size_t MaxPages = 64;

    // Opens a reader on the store; raises ERecordStoreError when it cannot.
    explicit TRecordTableModel(const std::string& storePath, QObject* parent = nullptr);
    ~TRecordTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows the records that pass `filter` (its id bounds are the model's own), up to the newest.
    void SetFilter(const TRecordFilter& filter);
    const TRecordFilter& Filter() const { return FFilter; }
    // The filter with the snapshot's bound: exactly the records the rows show.
    TRecordFilter SnapshotFilter() const;
    // Appends the matching records the store committed since the last call; the number appended.
    int Refresh();
    // The record of a row (fetched with its page when needed); nullptr when out of range or gone.
    const TStoredRecord* Record(int row) const;
    // The row of the record with that id, or -1 when it is not among the cached rows.
    int RowOfId(int64_t id) const;
    TRecordReader& Reader() const { return *FReader; }
    // The last read error ("" when none).
    const QString& Error() const { return FError; }

  private:
    struct TPage {
        std::vector<TStoredRecord> Rows;
        uint64_t Used = 0;
    };
    const TPage* Page(int64_t index) const;
    std::vector<TStoredRecord> ReadPage(int64_t index, int64_t expected) const;
    void Reset();

    std::unique_ptr<TRecordReader> FReader;
    TRecordFilter FFilter;
    int64_t FUpToId = 0;  // the snapshot: the rows are the matching records with an id up to this
    int64_t FCount = 0;   // matching records in the snapshot
    mutable std::unordered_map<int64_t, TPage> FPages;
    mutable uint64_t FUse = 0;
    mutable bool FStale = false;  // a page came back short: rows were deleted under the view
    mutable QString FError;
};

// The colours of a level (Info, FYI, Warning, Error, Enter, Exit) or of a kind other than log:
// the cell's background and the row's text.
QColor LevelBackground(const TStoredRecord& record);
QColor LevelForeground(const TStoredRecord& record);
// The record's own date-time ("2026-12-15 12:00:00.000"); for a record without one (the viewer's
// requests) when it was received, on the local clock, in the same form.
QString RecordTime(const TStoredRecord& record);
// "Info" ... "Exit" for a log record, "connect", "reply" or "request" for the others.
QString LevelText(const TStoredRecord& record);

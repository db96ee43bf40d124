/*
 * Presents the filtered store as table rows while holding only some pages of them in memory. Reset
 * fixes a snapshot, an upper id and a count, and every row is worked out against that pair. The
 * view's calls go from data to Record to Page, which answers from the cache or has ReadPage fetch
 * the rows. Refresh moves the snapshot forward by appending rows, or starts over when a fetched
 * page came back short or the newest id went down. Read errors after construction are kept in
 * FError rather than thrown to the view.
 */
#include "gui/record_table_model.h"

#include <QDateTime>
#include <algorithm>

#include "received_record.h"
#include "transport/log_record_text.h"

namespace {

// Cuts at the first "\r" or "\n" to keep a cell on one line; text that begins with a line break
// gives an empty cell.
QString FirstLine(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    return QString::fromStdString(end == std::string::npos ? text : text.substr(0, end));
}

}  // namespace

QString RecordTime(const TStoredRecord& record) {
    if (record.TimeStamp != 0) return QString::fromStdString(RecordTimeText(record.TimeStamp));
    return QDateTime::fromMSecsSinceEpoch(record.ReceivedMs).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

QString LevelText(const TStoredRecord& record) {
    if (record.Kind != TRecordKind::Log) return RecordKindName(record.Kind);
    return QString::fromStdString(LogLevelName(record.Level));
}

// The first switch settles the kinds other than log, and only log records go on to be coloured by
// level. Levels 4, 5 and any number outside the known ones share the default colour.
QColor LevelBackground(const TStoredRecord& record) {
    switch (record.Kind) {
        case TRecordKind::Connect:
            return QColor(0xd8, 0xf0, 0xd8);
        case TRecordKind::Reply:
        case TRecordKind::Request:
            return QColor(0xe8, 0xe0, 0xf4);
        case TRecordKind::Log:
            break;
    }
    switch (record.Level) {
        case 0:
            return QColor(0xe4, 0xee, 0xfa);
        case 1:
            return QColor(0xee, 0xee, 0xee);
        case 2:
            return QColor(0xff, 0xe9, 0xb0);
        case 3:
            return QColor(0xff, 0xc8, 0xc8);
        default:
            return QColor(0xdc, 0xf2, 0xf2);
    }
}

QColor LevelForeground(const TStoredRecord& record) {
    if (record.Kind != TRecordKind::Log) return QColor(0x40, 0x30, 0x70);
    switch (record.Level) {
        case 1:
            return QColor(0x70, 0x70, 0x70);
        case 2:
            return QColor(0x8a, 0x50, 0x00);
        case 3:
            return QColor(0xb0, 0x00, 0x00);
        case 4:
        case 5:
            return QColor(0x00, 0x60, 0x70);
        default:
            return QColor(0, 0, 0);
    }
}

// Opening the reader is not guarded, so its exception reaches the caller; a failed query in Reset
// leaves an empty table and a message in FError instead.
TRecordTableModel::TRecordTableModel(const std::string& storePath, QObject* parent)
    : QAbstractTableModel(parent), FReader(std::make_unique<TRecordReader>(storePath)) {
    Reset();
}

TRecordTableModel::~TRecordTableModel() = default;

int TRecordTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so any valid parent gets 0, as Qt expects of a flat model.
    return parent.isValid() ? 0 : static_cast<int>(FCount);
}

int TRecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The names stand in the order of TColumn, and a new column needs an entry in both.
    static const char* const names[] = {"Time", "Client", "Service", "Application", "Level", "Class", "Text"};
    return section >= 0 && section < ColumnCount ? QString(names[section]) : QVariant();
}

QVariant TRecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TStoredRecord* r = Record(index.row());
    if (!r) return {};
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case ColTime:
                    return RecordTime(*r);
                case ColClient:
                    return QString("#%1 [%2]").arg(r->ClientNumber).arg(r->ProcessId);
                case ColService:
                    return QString::fromStdString(r->Service);
                case ColApp:
                    return QString::fromStdString(r->App);
                case ColLevel:
                    return LevelText(*r);
                case ColClass:
                    return QString::fromStdString(r->Class);
                case ColText:
                    // A record without text shows the first line of its payload, so the row is not
                    // blank.
                    return r->Text.empty() ? FirstLine(r->Data) : FirstLine(r->Text);
                default:
                    return {};
            }
        case Qt::BackgroundRole:
            // Only the Level cell gets a background, while the text colour below applies to the
            // whole row.
            if (index.column() == ColLevel) return LevelBackground(*r);
            return {};
        case Qt::ForegroundRole:
            return LevelForeground(*r);
        case Qt::UserRole:
            // The record's id is available from every column of the row.
            return QVariant::fromValue<qlonglong>(r->Id);
        default:
            return {};
    }
}

void TRecordTableModel::SetFilter(const TRecordFilter& filter) {
    FFilter = filter;
    // Id bounds from the caller are dropped, because SnapshotFilter and Refresh set their own.
    FFilter.AfterId.reset();
    FFilter.UpToId.reset();
    beginResetModel();
    Reset();
    endResetModel();
}

void TRecordTableModel::Reset() {
    FPages.clear();
    FStale = false;
    FError.clear();
    try {
        // The bound is read before the count, and the count uses it. A record stored between the
        // two calls is therefore in neither, and the next Refresh picks it up.
        FUpToId = FReader->NewestId();
        FCount = FReader->Count(SnapshotFilter());
    } catch (const std::exception& e) {
        FError = QString::fromStdString(e.what());
        // With the bound and count back at 0, a later Refresh that can read the store counts from
        // the start and appends what it finds.
        FUpToId = 0;
        FCount = 0;
    }
}

TRecordFilter TRecordTableModel::SnapshotFilter() const {
    TRecordFilter filter = FFilter;
    filter.UpToId = FUpToId;
    return filter;
}

int TRecordTableModel::Refresh() {
    if (FStale) {
        // Starting over replaces all rows through a model reset, so the number appended is 0.
        SetFilter(FFilter);
        return 0;
    }
    try {
        const int64_t newest = FReader->NewestId();
        if (newest < FUpToId) {  // the store was emptied under the view
            SetFilter(FFilter);
            return 0;
        }
        if (newest == FUpToId) return 0;
        TRecordFilter added = FFilter;
        // Counts only what lies between the old bound and the new one. With a bound of 1000, a
        // newest id of 1040 and 12 matches among the new records, a table of 500 rows gets rows
        // 500 to 511.
        added.AfterId = FUpToId;
        added.UpToId = newest;
        const int64_t n = FReader->Count(added);
        // The cached last page may have been short; it grows now, so it is read again.
        for (auto it = FPages.begin(); it != FPages.end();)
            it = it->second.Rows.size() < static_cast<std::size_t>(PageSize) ? FPages.erase(it)
                                                                             : std::next(it);
        // Moves on even when nothing matched, so those records are not counted again next time.
        // Both reads that can throw come earlier, so after a failure the old bound stands and the
        // next call tries again.
        FUpToId = newest;
        if (n == 0) return 0;
        // Qt needs the first and last new row announced before FCount changes, since rowCount
        // reports FCount.
        beginInsertRows(QModelIndex(), static_cast<int>(FCount), static_cast<int>(FCount + n - 1));
        FCount += n;
        endInsertRows();
        return static_cast<int>(n);
    } catch (const std::exception& e) {
        FError = QString::fromStdString(e.what());
        return 0;
    }
}

// Row 600 is position 88 of page 2 (600 - 2 * 256). The pointer leads into the page cache:
// fetching another page may evict it, and Refresh or SetFilter may drop it, so it must not be kept
// across such calls.
const TStoredRecord* TRecordTableModel::Record(int row) const {
    if (row < 0 || row >= FCount) return nullptr;
    const TPage* page = Page(row / PageSize);
    if (!page) return nullptr;
    const std::size_t at = static_cast<std::size_t>(row % PageSize);
    // A page can hold fewer rows than counted when records were deleted; rows past its end give
    // nullptr.
    return at < page->Rows.size() ? &page->Rows[at] : nullptr;
}

int TRecordTableModel::RowOfId(int64_t id) const {
    for (const auto& [index, page] : FPages) {
        // Binary search works because a page's rows are in ascending id order. Nothing is fetched
        // here, and the page number gives the row back: page 2, position 88 is row 600.
        auto found = std::lower_bound(page.Rows.begin(), page.Rows.end(), id,
                                      [](const TStoredRecord& r, int64_t value) { return r.Id < value; });
        if (found != page.Rows.end() && found->Id == id)
            return static_cast<int>(index * PageSize + (found - page.Rows.begin()));
    }
    return -1;
}

const TRecordTableModel::TPage* TRecordTableModel::Page(int64_t index) const {
    auto found = FPages.find(index);
    if (found != FPages.end()) {
        // The running counter marks the page as the latest used, which is what eviction goes by.
        found->second.Used = ++FUse;
        return &found->second;
    }
    // The last page is usually partial: with 600 rows, page 2 expects 88, and page 3 comes out
    // negative and is refused.
    const int64_t expected = std::min<int64_t>(PageSize, FCount - index * PageSize);
    if (expected <= 0) return nullptr;
    std::vector<TStoredRecord> rows;
    try {
        rows = ReadPage(index, expected);
    } catch (const std::exception& e) {
        FError = QString::fromStdString(e.what());
        return nullptr;
    }
    // Fewer rows than counted means the snapshot no longer fits the store. The view is in the
    // middle of reading here, so the reset is left to the next Refresh.
    if (static_cast<int64_t>(rows.size()) < expected) FStale = true;
    // Makes room before the new page goes in, so the cache stays within 64 pages (16384 rows) and
    // the new page cannot be the one evicted.
    if (FPages.size() >= MaxPages) {
        auto oldest = std::min_element(FPages.begin(), FPages.end(), [](const auto& a, const auto& b) {
            return a.second.Used < b.second.Used;
        });
        FPages.erase(oldest);
    }
    TPage& page = FPages[index];
    page.Rows = std::move(rows);
    page.Used = ++FUse;
    return &page;
}

std::vector<TStoredRecord> TRecordTableModel::ReadPage(int64_t index, int64_t expected) const {
    const TRecordFilter filter = SnapshotFilter();
    // A neighbour at hand gives the page by id, which costs the page alone.
    auto before = FPages.find(index - 1);
    // Pages hold consecutive matches, so this page begins right after the last id of the page
    // before it; the next branch does the same backwards from the page after it.
    if (before != FPages.end() && !before->second.Rows.empty())
        return FReader->FetchAfter(filter, before->second.Rows.back().Id, expected);
    auto after = FPages.find(index + 1);
    if (after != FPages.end() && !after->second.Rows.empty())
        return FReader->FetchBefore(filter, after->second.Rows.front().Id, expected);
    // Near the end (where a followed view is) count back from the newest; elsewhere by position.
    const int64_t fromEnd = FCount - index * PageSize;
    if (fromEnd <= 4 * PageSize) {
        // One past the bound, so that the newest record of the snapshot is included. With 1000
        // rows, page 3 reads its own last 232, while page 1 reads the last 744 and keeps the first
        // 256 of them.
        std::vector<TStoredRecord> rows = FReader->FetchBefore(filter, FUpToId + 1, fromEnd);
        if (static_cast<int64_t>(rows.size()) > expected) rows.resize(static_cast<std::size_t>(expected));
        return rows;
    }
    // Skips by position, which is left for pages far from the end with no cached neighbour.
    return FReader->Fetch(filter, index * PageSize, expected);
}

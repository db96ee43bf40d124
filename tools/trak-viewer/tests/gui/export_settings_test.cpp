// Export of the filtered records (JSON lines, CSV) and the window's size and columns kept between
// runs.
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gui/filter_bar.h"
#include "query_command.h"
#include "viewer_window_fixture.h"

namespace {

// Splits at newlines; a final newline adds no empty entry, so the sizes checked below count
// records directly. A line break inside a quoted CSV field would split that record in two.
std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ViewerWindowTest, ExportsTheFilteredRecordsAsJsonLinesOrCsv) {
    ASSERT_EQ(RunClient("web", 10, {"--level", "2"}), 0);
    ASSERT_EQ(RunClient("db", 5, {"--text", "line \"quoted\", with comma"}), 0);
    // 10 web and 5 db records, plus one connect record for each client.
    ASSERT_TRUE(WaitRows(17));
    // Keeps web's ten warnings; the connect records and db's records carry other levels.
    Window->Filters()->LevelButton(2)->click();
    ASSERT_EQ(Rows(), 10);

    QString error;
    const std::string json = Folder / "records.jsonl";
    EXPECT_EQ(Window->Export(QString::fromStdString(json), TQueryOptions::TFormat::Json, error), 10)
        << error.toStdString();
    const std::vector<std::string> lines = FileLines(json);
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["text"], "record " + std::to_string(i + 1));
        EXPECT_EQ(j["service"], "web");
    }

    // Without clearing first, the Warning filter would stay on and leave nothing of db to export.
    Window->Filters()->Clear();
    Window->Filters()->Services()->Choose("db", QString("db"));
    const std::string csv = Folder / "records.csv";
    // Five db records and db's connect record.
    EXPECT_EQ(Window->Export(QString::fromStdString(csv), TQueryOptions::TFormat::Csv, error), 6);
    const std::vector<std::string> rows = FileLines(csv);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], kCsvHeader);
    // rows[0] is the header and rows[1] the connect record, so rows[2] holds db's first text. Its
    // comma and quotes make it a quoted field with the inner quotes doubled.
    EXPECT_NE(rows[2].find("\"line \"\"quoted\"\", with comma 1\""), std::string::npos) << rows[2];

    // A failed export returns -1, which keeps it apart from an export of zero records, and sets
    // the error text.
    EXPECT_EQ(Window->Export(QString::fromStdString(Folder / "no-such-folder/x.csv"),
                             TQueryOptions::TFormat::Csv, error),
              -1);
    EXPECT_TRUE(error.contains("cannot write")) << error.toStdString();
}

TEST_F(ViewerWindowTest, RemembersItsSizeAndColumnsBetweenRuns) {
    Window->resize(1200, 760);
    Window->Table()->setColumnWidth(TRecordTableModel::ColClass, 211);
    // moveSection takes visual positions, so the column number fits as the source only while the
    // columns stand in their initial order. visualIndex below takes the logical number, which
    // moving does not change.
    Window->Table()->horizontalHeader()->moveSection(TRecordTableModel::ColService, 0);
    Window->close();
    // Builds a new session and window from the same Options, so the size and columns can only come
    // from what was stored.
    Open();
    EXPECT_EQ(Window->size(), QSize(1200, 760));
    EXPECT_EQ(Window->Table()->columnWidth(TRecordTableModel::ColClass), 211);
    EXPECT_EQ(Window->Table()->horizontalHeader()->visualIndex(TRecordTableModel::ColService), 0);
}

}  // namespace

/*
 * Turns one stored record into what the pane shows: a heading, a green timer line, the text as
 * plain lines and, for an object dump, a tree. The constructor builds each widget once, and Show
 * then empties and refills them for every record. The payload goes one of two ways: data marked as
 * an object that parses as JSON fills the tree and FJson, and other data is laid out below the
 * text lines. The helpers above the class only turn values and strings into display text and touch
 * no pane state.
 */
#include "gui/details_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "gui/record_table_model.h"
#include "received_record.h"
#include "transport/log_protocol.h"
#include "transport/log_record_text.h"

namespace {

using TJson = nlohmann::ordered_json;

// The one-line summary in the Value column. An object shows its member count, with its ClassName
// in front when that is a string: {"ClassName":"TJob","Id":7} gives "TJob {2}", the count
// including ClassName itself. Strings return before dump() so that they appear without quotes and
// escapes; numbers, booleans and null take their JSON form.
QString ValueText(const TJson& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_object()) {
        auto name = value.find("ClassName");
        const QString count = QString("{%1}").arg(value.size());
        return name != value.end() && name->is_string()
                   ? QString::fromStdString(name->get<std::string>()) + " " + count
                   : count;
    }
    if (value.is_array()) return QString("[%1]").arg(value.size());
    return QString::fromStdString(value.dump());
}

// Adds one item per member or element under `parent` and recurses into nested objects and arrays,
// so the recursion goes as deep as the JSON nests. Members keep the order of the dump because
// TJson is an ordered_json. Passing `parent` to the item's constructor attaches it, and the tree
// then owns it.
void AddChildren(QTreeWidgetItem* parent, const TJson& value) {
    const auto add = [&](const QString& name, const TJson& child) {
        auto* item = new QTreeWidgetItem(parent, {name, ValueText(child)});
        if (child.is_structured()) AddChildren(item, child);
    };
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            add(QString::fromStdString(it.key()), it.value());
    else if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i) add(QString("[%1]").arg(i), value[i]);
}

QStringList SplitTextLines(const std::string& text) {
    QString all = QString::fromStdString(text);
    // The pair is replaced before the lone "\r", or each "\r\n" would become two line breaks.
    // "a\r\nb\rc" gives three lines.
    all.replace("\r\n", "\n").replace('\r', '\n');
    return all.split('\n');
}

}  // namespace

// Reads the two timer forms strictly and returns nullopt for anything else, so ordinary text that
// merely resembles a timer gets no timer line.
std::optional<TTimerText> ParseTimerText(const std::string& text) {
    // A number as the timer writes it: digits, a "." or "," and digits, perhaps a minus first.
    const auto number = [](std::string s) -> std::optional<double> {
        const std::size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
        const std::size_t separator = s.find_first_of(".,", start);
        // A separator with at least one digit position on each side is required: "1503", ".5" and
        // "5." are all refused.
        if (separator == std::string::npos || separator == start || separator + 1 == s.size())
            return std::nullopt;
        // Only one separator is skipped here, so a grouped number such as "1,503.00" fails on its
        // second one.
        for (std::size_t i = start; i < s.size(); ++i)
            if (i != separator && (s[i] < '0' || s[i] > '9')) return std::nullopt;
        s[separator] = '.';
        return std::stod(s);
    };
    const std::string started = "Timer Started [", ended = "TIMER ENDED [";
    // The name is what lies between the prefix and the final "]": "Timer Started [load]" has 20
    // characters, less 15 for the prefix and 1 for the bracket leaves the 4 of "load". Ms is set
    // to -1 to mark a timer that has only started.
    if (text.starts_with(started) && text.size() > started.size() && text.back() == ']')
        return TTimerText{text.substr(started.size(), text.size() - started.size() - 1), -1, 0, 0};
    if (!text.starts_with(ended)) return std::nullopt;
    // The last "] ms: " is taken, so a name that contains the same characters stays whole.
    const std::size_t at = text.rfind("] ms: ");
    if (at == std::string::npos || at < ended.size()) return std::nullopt;
    const std::string values = text.substr(at + 6);
    // Both marks are 4 characters long. In "1503.00 s: 1.00 m: 0.00" they stand at 7 and 15, so
    // the seconds are the 15 - 7 - 4 = 4 characters from position 11.
    const std::size_t s = values.find(" s: "), m = values.find(" m: ");
    if (s == std::string::npos || m == std::string::npos || m < s) return std::nullopt;
    const auto ms = number(values.substr(0, s)), seconds = number(values.substr(s + 4, m - s - 4)),
               minutes = number(values.substr(m + 4));
    if (!ms || !seconds || !minutes) return std::nullopt;
    return TTimerText{text.substr(ended.size(), at - ended.size()), *ms, *seconds, *minutes};
}

TDetailsPane::TDetailsPane(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    FHeading = new QLabel;
    FHeading->setObjectName("detailsHeading");
    FHeading->setWordWrap(true);
    // Rich text is forced here, which is why Show escapes the names it puts in the heading.
    FHeading->setTextFormat(Qt::RichText);
    FHeading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(FHeading);
    FTimer = new QLabel;
    FTimer->setObjectName("detailsTimer");
    FTimer->setStyleSheet("QLabel { background: #e4f2e4; padding: 4px; font-weight: bold; }");
    FTimer->hide();
    column->addWidget(FTimer);
    FSplit = new QSplitter(Qt::Vertical);
    QSplitter* split = FSplit;
    column->addWidget(split, 1);
    FLines = new QPlainTextEdit;
    FLines->setReadOnly(true);
    FLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    FLines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(FLines);
    // The tree and its button share one box so that they are shown and hidden together. Show
    // reaches the box as the tree's parent widget, so the tree must stay directly inside it.
    auto* objectBox = new QWidget;
    auto* objectColumn = new QVBoxLayout(objectBox);
    objectColumn->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget;
    FTree->setHeaderLabels({"Field", "Value"});
    FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    objectColumn->addWidget(FTree, 1);
    FCopyJson = new QPushButton("Copy as JSON");
    // FJson is read at the click, so the button copies the record shown at that moment.
    connect(FCopyJson, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(FJson); });
    objectColumn->addWidget(FCopyJson);
    split->addWidget(objectBox);
    objectBox->hide();
    // Comes last because Show uses the heading, timer, lines and tree created above.
    Show(nullptr);
}

void TDetailsPane::Show(const TStoredRecord* r) {
    // The tree, JSON and timer of the previous record go first, since the code below fills them
    // only when the new record has such content.
    FTree->clear();
    FJson.clear();
    FTimer->hide();
    QWidget* objectBox = FTree->parentWidget();
    if (!r) {
        FHeading->setText("No record selected");
        FLines->clear();
        objectBox->hide();
        return;
    }
    FHeading->setText(
        QString("<b>%1</b> &nbsp; %2<br>client #%3 %4[%5] &nbsp; service {%6} &nbsp; class &lt;%7&gt;"
                "<br>received %8")
            .arg(LevelText(*r).toHtmlEscaped(), RecordTime(*r))
            .arg(r->ClientNumber)
            .arg(QString::fromStdString(r->App).toHtmlEscaped())
            .arg(r->ProcessId)
            .arg(QString::fromStdString(r->Service).toHtmlEscaped(),
                 QString::fromStdString(r->Class).toHtmlEscaped(),
                 QString::fromStdString(UtcTimeText(r->ReceivedMs))));
    if (const std::optional<TTimerText> timer = ParseTimerText(r->Text)) {
        const QString name = QString::fromStdString(timer->Name);
        // Seconds are worked out from the milliseconds, while minutes are the record's own figure:
        // 1503.00 ms with m: 0.00 shows as "1503 ms (1.50 s, 0.00 min)".
        FTimer->setText(timer->Ms < 0 ? QString("Timer \u201c%1\u201d started").arg(name)
                                      : QString("Timer \u201c%1\u201d: %2 ms (%3 s, %4 min)")
                                            .arg(name)
                                            .arg(timer->Ms, 0, 'f', 0)
                                            .arg(timer->Ms / 1000.0, 0, 'f', 2)
                                            .arg(timer->M, 0, 'f', 2));
        FTimer->show();
    }
    // Splitting an empty string would give one empty line, so empty text becomes an empty list and
    // the payload then starts on the first line.
    QStringList lines = r->Text.empty() ? QStringList() : SplitTextLines(r->Text);
    bool object = false;
    if (r->Kind == TRecordKind::Log && r->DataFormat == LOG_FORMAT_OBJECT && !r->Data.empty()) {
        // With exceptions turned off, malformed JSON comes back as a discarded value; `object`
        // then stays false and the data is shown as plain lines instead.
        const TJson json = TJson::parse(r->Data, nullptr, false);
        if (!json.is_discarded()) {
            object = true;
            FJson = QString::fromStdString(json.dump(2));
            auto* root = new QTreeWidgetItem(FTree, {"object", ValueText(json)});
            AddChildren(root, json);
            // Opens the root and its direct fields; deeper levels stay closed until the user
            // expands them.
            FTree->expandToDepth(1);
        }
    }
    if (!object && !r->Data.empty()) {
        if (!lines.isEmpty()) lines << QString();
        lines << SplitTextLines(r->Data);
    }
    FLines->setPlainText(lines.join('\n'));
    objectBox->setVisible(object);
    // The numbers act as weights, giving the tree about four fifths of the height. They are
    // applied again for every object record.
    if (object) FSplit->setSizes({1, 4});
}

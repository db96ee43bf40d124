/*
 * Shows the connected clients above a log of the requests sent to them, and lets the user send new
 * ones. A button or the command field leads to Ask, which picks the target client, hands the
 * request to the Send callback and records the outcome as a row through Listed. Replied and
 * TimedOut later close the matching waiting row. There is no separate model: client numbers,
 * commands and the waiting flag live in the item data of the two trees, and the methods find their
 * rows by scanning it.
 */
#include "gui/clients_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "transport/log_record_text.h"

namespace {

constexpr int kNumberRole = Qt::UserRole;       // a client row's number, a request row's client
constexpr int kCommandRole = Qt::UserRole + 1;  // a request row's command
constexpr int kWaitingRole = Qt::UserRole + 2;  // a request row still waiting for its reply

}  // namespace

TClientsPanel::TClientsPanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    FClients = new QTreeWidget;
    FClients->setRootIsDecorated(false);
    FClients->setHeaderLabels({"#", "Application", "Process", "Service", "Messages", "State"});
    FClients->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    column->addWidget(FClients, 1);

    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
    // The object name given here is the key that Button looks up. Widgets are created without a
    // parent; adding them to a layout installed on the panel makes the panel their owner.
    const auto add = [&](const QString& name, const char* label, std::function<void()> action) {
        auto* button = new QPushButton(label);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(button);
        FButtons.push_back(button);
    };
    TViewerRequest request;
    add("memory", "Memory", [this] { Ask({LOG_FORMAT_MEMORY_USAGE, {}}); });
    // The callback runs before the request goes out, and only when there is a client to name. Ask
    // runs in either case, so that a missing client still shows up as a row in the request list.
    add("watches", "Watches", [this] {
        if (WatchesAsked && Target()) WatchesAsked(Target());
        Ask({LOG_FORMAT_LIVE_WATCHES, {}});
    });
    add("info", "Information", [this] { Ask({LOG_FORMAT_REQINIT, {}}); });
    add("alive", "Alive", [this] { Ask({LOG_FORMAT_ALIVE, {}}); });
    FCommand = new QLineEdit;
    FCommand->setPlaceholderText("custom command");
    buttons->addWidget(FCommand, 1);
    // Copied into both connections below, so a click and the Return key do the same thing.
    const auto command = [this] {
        TViewerRequest r;
        ParseViewerRequest("cmd", FCommand->text().toStdString(), r);
        Ask(r);
    };
    add("command", "Send command", command);
    connect(FCommand, &QLineEdit::returnPressed, this, command);

    FRequests = new QTreeWidget;
    FRequests->setRootIsDecorated(false);
    FRequests->setHeaderLabels({"Sent", "Client", "Request", "Reply"});
    FRequests->header()->setStretchLastSection(true);
    column->addWidget(FRequests, 1);
}

// Returns null for an unknown name.
QPushButton* TClientsPanel::Button(const QString& name) const {
    for (QPushButton* button : FButtons)
        if (button->objectName() == name) return button;
    return nullptr;
}

void TClientsPanel::SetClients(const std::vector<TViewerClient>& clients) {
    // The choice is remembered by number rather than by row pointer, since the row may be deleted
    // below; 0 stands for no choice.
    const uint64_t chosen =
        FClients->currentItem() ? FClients->currentItem()->data(0, kNumberRole).toULongLong() : 0;
    // Rows are kept and changed in place, so that the choice and the scroll position stay.
    for (int i = FClients->topLevelItemCount() - 1; i >= 0; --i) {
        const uint64_t number = FClients->topLevelItem(i)->data(0, kNumberRole).toULongLong();
        const bool present = std::any_of(clients.begin(), clients.end(),
                                         [&](const TViewerClient& c) { return c.Number == number; });
        // takeTopLevelItem only detaches the row, so it must be deleted as well. Walking from the
        // end keeps the indexes still to be visited valid.
        if (!present) delete FClients->takeTopLevelItem(i);
    }
    for (const TViewerClient& c : clients) {
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < FClients->topLevelItemCount() && !item; ++i)
            if (FClients->topLevelItem(i)->data(0, kNumberRole).toULongLong() == c.Number)
                item = FClients->topLevelItem(i);
        if (!item) {
            item = new QTreeWidgetItem(FClients);
            // The number is stored as data, so lookups do not depend on the displayed text.
            item->setData(0, kNumberRole, QVariant::fromValue<qulonglong>(c.Number));
        }
        const QStringList texts = {QString::number(c.Number),    QString::fromStdString(c.AppName),
                                   QString::number(c.ProcessId), QString::fromStdString(c.Service),
                                   QString::number(c.Messages),  c.Connected ? "connected" : "gone"};
        // Only cells whose text differs are written: if just the message count moved, the other
        // five columns are left alone.
        for (int col = 0; col < texts.size(); ++col)
            if (item->text(col) != texts[col]) item->setText(col, texts[col]);
        item->setForeground(5, c.Connected ? QColor(0, 0x70, 0) : QColor(0x90, 0x90, 0x90));
        // Makes the earlier choice current again after the deletions. If that client has left the
        // list, no row matches and nothing is restored.
        if (c.Number == chosen) FClients->setCurrentItem(item);
    }
}

// A selected row wins even if its client is gone. With no selection the first connected client is
// taken: if #1 is gone and #2 connected, the result is 2. Zero means there is nobody to ask.
uint64_t TClientsPanel::Target() const {
    if (QTreeWidgetItem* item = FClients->currentItem()) return item->data(0, kNumberRole).toULongLong();
    // The state is read back from the cell text, so this word must stay the same as the one
    // SetClients writes.
    for (int i = 0; i < FClients->topLevelItemCount(); ++i)
        if (FClients->topLevelItem(i)->text(5) == "connected")
            return FClients->topLevelItem(i)->data(0, kNumberRole).toULongLong();
    return 0;
}

// Gives for example "#3 shop[412]", or just "#3" once the row no longer exists. Name and process
// are passed in one arg call, so a percent sequence inside an application name is not replaced by
// the process number.
QString TClientsPanel::ClientName(uint64_t number) const {
    for (int i = 0; i < FClients->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FClients->topLevelItem(i);
        if (item->data(0, kNumberRole).toULongLong() == number)
            return QString("#%1 %2[%3]").arg(number).arg(item->text(1), item->text(2));
    }
    return QString("#%1").arg(number);
}

void TClientsPanel::Ask(const TViewerRequest& request) {
    // Read once, so that the client asked and the client listed are the same.
    const uint64_t target = Target();
    QString what = QString::fromStdString(RequestName(request.Command));
    if (request.Command == LOG_FORMAT_QR9) what += " \u201c" + FCommand->text() + "\u201d";
    // With no target or no callback set, nothing is sent and the request is listed as having no
    // client.
    const TRequestResult result = target && Send ? Send(target, request) : TRequestResult::NoSuchClient;
    Listed(target, request.Command, what, result);
}

QTreeWidgetItem* TClientsPanel::Listed(uint64_t client, int32_t command, const QString& what,
                                       TRequestResult result) {
    auto* item = new QTreeWidgetItem(FRequests, {QTime::currentTime().toString("HH:mm:ss.zzz"),
                                                 client ? ClientName(client) : QString("(none)"), what});
    item->setData(0, kNumberRole, QVariant::fromValue<qulonglong>(client));
    item->setData(0, kCommandRole, command);
    // Only a request that really went out waits. The other results are final, and Replied and
    // TimedOut pass over them.
    item->setData(0, kWaitingRole, result == TRequestResult::Sent);
    switch (result) {
        case TRequestResult::Sent:
            item->setText(ReqReply, "waiting\u2026");
            break;
        case TRequestResult::NoSuchClient:
            item->setText(ReqReply,
                          client ? "not sent: the client has gone" : "not sent: no client connected");
            break;
        case TRequestResult::Failed:
            item->setText(ReqReply, "not sent: the socket refused it");
            break;
    }
    FRequests->scrollToItem(item);
    // Keep the list short: the oldest requests go.
    while (FRequests->topLevelItemCount() > 500) delete FRequests->takeTopLevelItem(0);
    return item;
}

// Replies are matched by client and command alone, in list order: after two equal requests to
// client 2, the first reply fills the upper row and the second the lower. A reply that matches no
// waiting row is ignored.
void TClientsPanel::Replied(const TReceivedRecord& reply) {
    for (int i = 0; i < FRequests->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FRequests->topLevelItem(i);
        if (!item->data(0, kWaitingRole).toBool() ||
            item->data(0, kNumberRole).toULongLong() != reply.ClientNumber ||
            item->data(0, kCommandRole).toInt() != reply.Record.DataFormat)
            continue;
        QStringList texts;
        if (reply.Record.DataFormat == LOG_FORMAT_LIVE_WATCHES) {
            // "3 watches: requests = 1, service = shop"; the table would not fit in one line.
            TLogLiveWatchesProtocol watches;
            // A payload that cannot be decoded must not leave the row waiting, so the exception
            // stops here and the row is filled from whatever the object holds.
            try {
                watches.Decode(std::string_view(reinterpret_cast<const char*>(reply.Record.Data.data()),
                                                reply.Record.Data.size()));
            } catch (const std::exception&) {
            }
            QStringList values;
            for (const TLiveWatch& w : watches.Watches)
                values << QString::fromStdString(w.Name) + " = " + QString::fromStdString(w.Value);
            // With no watches the text is just "0 watches", without the colon.
            texts << QString("%1 watches").arg(watches.Watches.size()) +
                         (values.isEmpty() ? "" : ": " + values.join(", "));
        } else {
            for (const std::string& line : FormatPayload(reply.Record, ""))
                texts << QString::fromStdString(line).trimmed();
        }
        // The cell gets everything on one line, while the tooltip keeps the line breaks.
        item->setText(ReqReply, texts.join(" | "));
        item->setToolTip(ReqReply, texts.join('\n'));
        // Clearing the flag lets the next equal reply move on to the next waiting row.
        item->setData(0, kWaitingRole, false);
        return;
    }
}

// Uses the same matching rule as Replied and closes the first waiting row. Rows already answered
// are skipped, so their text is not overwritten.
void TClientsPanel::TimedOut(uint64_t client, int32_t command, int timeoutMs) {
    for (int i = 0; i < FRequests->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FRequests->topLevelItem(i);
        if (item->data(0, kWaitingRole).toBool() && item->data(0, kNumberRole).toULongLong() == client &&
            item->data(0, kCommandRole).toInt() == command) {
            item->setText(ReqReply, QString("no reply within %1 ms").arg(timeoutMs));
            // From here on a late reply no longer changes this row.
            item->setData(0, kWaitingRole, false);
            return;
        }
    }
}

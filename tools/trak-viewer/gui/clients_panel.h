// The clients the viewer has heard from (connected or gone) and the requests it can send them:
// memory, watches, a custom command (the text field), information and alive, each a button that
// asks the chosen client (the first connected one when none is chosen). Every request gets a row in
// the list below, and its reply (or "no reply within ...", or why it could not be sent) is shown
// beside it.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "received_record.h"
#include "viewer_broker.h"
#include "viewer_cli.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TClientsPanel : public QWidget {
    Q_OBJECT
  public:
    enum TRequestColumn { ReqSent, ReqClient, ReqName, ReqReply };

    explicit TClientsPanel(QWidget* parent = nullptr);

    // Shows the broker's table of clients (keeps the chosen one chosen).
    void SetClients(const std::vector<TViewerClient>& clients);
    // The client requests go to: the chosen one, else the first connected one; 0 when none.
    uint64_t Target() const;
    QString ClientName(uint64_t number) const;
    // Sends a request to the target through Send and lists it.
    void Ask(const TViewerRequest& request);
    // A reply from a client: shown beside the oldest request of that kind still waiting for it.
    void Replied(const TReceivedRecord& reply);
    // A request that got no reply in time.
    void TimedOut(uint64_t client, int32_t command, int timeoutMs);

    // Sends the request (the window hands it to the broker).
    std::function<TRequestResult(uint64_t client, const TViewerRequest& request)> Send;
    // Told when the user asks for watches: the window shows them in the watch panel.
    std::function<void(uint64_t client)> WatchesAsked;

    QTreeWidget* ClientList() const { return FClients; }
    QTreeWidget* Requests() const { return FRequests; }
    QPushButton* Button(const QString& name) const;
    QLineEdit* CommandText() const { return FCommand; }
    // Lists a request sent from elsewhere (the watch panel's live updates) to the client.
    QTreeWidgetItem* Listed(uint64_t client, int32_t command, const QString& what, TRequestResult result);

  private:
    QTreeWidget* FClients;
    QTreeWidget* FRequests;
    QLineEdit* FCommand;
    std::vector<QPushButton*> FButtons;
};

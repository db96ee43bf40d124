// The live watches of one client: a table of names and values that is updated in place with every
// watches reply (a value keeps its row; new names are added, names no longer sent are removed).
// With "Live" on, the panel asks for the watches again every second through RequestWatches.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "transport/log_protocol.h"

class QCheckBox;
class QLabel;
class QTableWidget;
class QTimer;

class TWatchPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TWatchPanel(QWidget* parent = nullptr);

    // The client whose watches the panel shows (0: none); clears the table for another client.
    void SetClient(uint64_t number, const QString& name);
    uint64_t Client() const { return FClient; }
    // A watches reply of the panel's client.
    void Update(uint64_t client, const TLogLiveWatchesProtocol& watches);
    // How often "Live" asks (1000 ms).
    void SetInterval(int ms);

    // Asks the client for its watches (the window sends the request).
    std::function<void(uint64_t client)> RequestWatches;

    QTableWidget* Table() const { return FTable; }
    QCheckBox* Live() const { return FLive; }
    QLabel* State() const { return FState; }
    // The value shown for a name ("" when there is no such row).
    QString Value(const QString& name) const;
    int Updates() const { return FUpdates; }

  private:
    uint64_t FClient = 0;
    QString FName;
    int FUpdates = 0;
    QTableWidget* FTable;
    QCheckBox* FLive;
    QLabel* FState;
    QTimer* FTimer;
};

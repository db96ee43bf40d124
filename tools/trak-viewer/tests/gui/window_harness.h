// What the window's tests, its benchmark and its picture program share: settings kept in a
// temporary folder (never the user's), viewer options for a loopback port of its own with the store
// in that folder, and a probe that measures how long the event loop went without answering.
#pragma once

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <algorithm>

#include "viewer_cli.h"
#include "viewer_process.h"

inline TViewerOptions WindowTestOptions(const TTempFolder& folder) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
    TViewerOptions options;
    options.Port = FreePort();
    options.StorePath = folder / "records.db";
    return options;
}

// A timer every intervalMs; Longest() is the longest time between two of its ticks (or since the
// start) so far.
class TLoopGapProbe {
  public:
    explicit TLoopGapProbe(int intervalMs) {
        FClock.start();
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FClock.elapsed() - FLast);
            FLast = FClock.elapsed();
        });
        FTimer.start(intervalMs);
    }
    qint64 Longest() const { return FLongest; }
    qint64 Elapsed() const { return FClock.elapsed(); }

  private:
    QElapsedTimer FClock;
    QTimer FTimer;
    qint64 FLast = 0, FLongest = 0;
};

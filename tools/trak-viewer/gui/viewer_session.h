// The viewer's broker, store and forwarder inside Qt's event loop: a timer drains the broker socket
// (for a few milliseconds at a time, so that the window stays responsive under a flood), every
// accepted record goes to the sinks, and the broker's notices (errors, clients gone, requests
// without a reply) come out as lines. Everything runs on the thread that made the session (the
// store writes on a thread of its own).
//
// The window reads the records back from the store; without a store of the user's (--no-store, or
// one that cannot be opened) the session keeps a scratch store in a temporary folder for the run.
//
//     TViewerSession session(options);
//     if (!session.Bind(error)) ...;
//     session.OnRecord = [&](const TReceivedRecord& r) { ... };
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/line_stream.h"
#include "record_sinks.h"
#include "viewer_broker.h"
#include "viewer_cli.h"

class TViewerSession : public QObject {
    Q_OBJECT
  public:
    explicit TViewerSession(const TViewerOptions& options, QObject* parent = nullptr);
    ~TViewerSession() override;

    // Binds the broker port and starts draining it; false with `error` set when it cannot be bound.
    bool Bind(std::string& error);
    std::string Endpoint() const { return FBroker->BoundEndpoint(); }
    TViewerBroker& Broker() { return *FBroker; }
    const TViewerOptions& Options() const { return FOptions; }
    // The store the window reads (the user's or the scratch one); empty when there is none at all.
    std::string StorePath() const;
    TRecordStore* Store() const;
    // Sends a request to a client (see TViewerBroker::Request).
    TRequestResult Request(uint64_t client, const TViewerRequest& request);
    // Handles what is waiting on the socket now (the timer does this on its own).
    void Drain();

    // Told for every record accepted and every request sent, after it went to the sinks.
    std::function<void(const TReceivedRecord&)> OnRecord;
    // The notices so far (the most recent 1000 at most), oldest first.
    const std::vector<std::string>& Notices() const { return FNotices; }
    // Told for every notice line: store and forwarder errors, clients gone, requests without reply.
    std::function<void(const std::string&)> OnNotice;
    // Told for every request that got no reply in time.
    std::function<void(uint64_t client, int32_t command)> OnReplyTimeout;

  private:
    void Notice(const std::string& line);

    const TViewerOptions FOptions;
    std::vector<std::string> FNotices;
    TLineStream FOut;  // the broker's and the sinks' lines
    std::unique_ptr<TViewerBroker> FBroker;
    std::unique_ptr<TRecordSinks> FSinks;
    std::unique_ptr<QTemporaryDir> FScratchFolder;
    std::unique_ptr<TRecordStore> FScratchStore;  // when the sinks keep no store
    QTimer FDrainTimer;
};

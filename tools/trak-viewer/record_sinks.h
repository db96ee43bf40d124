// Where the viewer's records go besides the screen: its record store and the syslog forwarder, as
// the options ask, and the lines it has to say about them (errors, drops, the summary at the end).
// Used on one thread (the viewer's loop); the store and the forwarder have threads of their own.
//
//     TRecordSinks sinks(options, std::cout);   // "keeping records in ..."
//     broker.OnRecord = [&](const TReceivedRecord& r) { sinks.Add(r); };
//     sinks.Report();                           // now and then: new errors and drops
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "received_record.h"
#include "record_store.h"
#include "syslog_forwarder.h"
#include "viewer_cli.h"

class TViewerBroker;

class TRecordSinks {
  public:
    // Opens the store (unless --no-store) and starts the forwarder (with --forward). A store that
    // cannot be opened is reported; the records are then shown but not kept.
    TRecordSinks(const TViewerOptions& options, std::ostream& out);
    TRecordSinks(const TRecordSinks&) = delete;
    TRecordSinks& operator=(const TRecordSinks&) = delete;

    void Add(const TReceivedRecord& received);
    // Reports new errors and drops, at most once a second.
    void Report();
    // "bad messages skipped: ...; stored ..., dropped ..." after the store has written its queue.
    void Summary(const TViewerBroker& broker, std::ostream& out);
    // The store, or nullptr when nothing is kept.
    TRecordStore* Store() const { return FStore.get(); }

  private:
    std::ostream& FOut;
    std::unique_ptr<TRecordStore> FStore;
    std::unique_ptr<TSyslogForwarder> FForwarder;
    std::chrono::steady_clock::time_point FLastReport{};
    uint64_t FStoreErrors = 0, FStoreDropped = 0, FForwardErrors = 0, FForwardDropped = 0;
};

/*
 * Passes each received record on to a store and a syslog forwarder, either of which may be absent,
 * and prints what goes wrong there. The constructor decides which of them exist; after that a null
 * pointer means the sink is off, and the other methods test for it. Add returns no failure: both
 * sinks keep running totals, which Report compares with those it saw last.
 */
#include "record_sinks.h"

#include "viewer_broker.h"

TRecordSinks::TRecordSinks(const TViewerOptions& options, std::ostream& out) : FOut(out) {
    if (!options.NoStore) {
        TRecordStoreOptions store;
        store.Path = options.StorePath.empty() ? DefaultStorePath() : options.StorePath;
        // Only the default path gets its folders created; a path given in the options needs an
        // existing folder.
        store.CreateFolder = options.StorePath.empty();
        store.KeepDays = options.KeepDays;
        // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int
        // holds.
        store.MaxBytes = static_cast<int64_t>(options.MaxMb) * 1024 * 1024;
        try {
            FStore = std::make_unique<TRecordStore>(store);
            FOut << "keeping records in " << store.Path << std::endl;
        } catch (const std::exception& e) {
            FOut << "! store: " << e.what() << "; records are shown but not kept" << std::endl;
        }
    }
    if (!options.Forward.empty()) {
        TForwardTarget target;
        std::string error;
        ParseForwardTarget(options.Forward, target, error);  // checked with the options
        FForwarder = std::make_unique<TSyslogForwarder>(target);
        FOut << "forwarding records to " << options.Forward << std::endl;
    }
}

void TRecordSinks::Add(const TReceivedRecord& received) {
    if (FStore) FStore->Add(MakeStoredRecord(received));
    if (FForwarder) FForwarder->Add(received);
}

void TRecordSinks::Report() {
    const auto now = std::chrono::steady_clock::now();
    // Returning here leaves the remembered totals alone, so a change is put off to a later call,
    // not lost.
    if (now - FLastReport < std::chrono::seconds(1)) return;
    FLastReport = now;
    if (FStore) {
        const TRecordStoreStats s = FStore->Stats();
        // If Errors went from 3 to 5 since the last report, one line appears, with the newest
        // error's text.
        if (s.Errors != FStoreErrors)
            FOut << "! store: " << s.LastError << " (" << s.Failed << " records not stored so far)"
                 << std::endl;
        if (s.Dropped != FStoreDropped)
            FOut << "! store: " << s.Dropped << " records dropped so far (the disk is behind)" << std::endl;
        FStoreErrors = s.Errors;
        FStoreDropped = s.Dropped;
    }
    if (FForwarder) {
        const TSyslogForwarderStats s = FForwarder->Stats();
        if (s.Errors != FForwardErrors) FOut << "! forward: " << s.LastError << std::endl;
        if (s.Dropped != FForwardDropped)
            FOut << "! forward: " << s.Dropped << " records dropped so far (the queue is full)" << std::endl;
        FForwardErrors = s.Errors;
        FForwardDropped = s.Dropped;
    }
}

void TRecordSinks::Summary(const TViewerBroker& broker, std::ostream& out) {
    out << "bad messages skipped: " << broker.BadMessages();
    if (FStore) {
        // Waits at most five seconds; after a timeout the counts leave out what is still queued.
        FStore->WaitIdle(5000);
        const TRecordStoreStats s = FStore->Stats();
        out << "; stored " << s.Stored << ", dropped " << s.Dropped << ", failed " << s.Failed;
    }
    if (FForwarder) {
        const TSyslogForwarderStats s = FForwarder->Stats();
        out << "; forwarded " << s.Sent << ", dropped " << s.Dropped;
    }
    out << std::endl;
}

/*
 * Connects the broker to the stores and to whoever listens, all driven by one Qt timer. The timer
 * calls Drain, which polls the broker; each record the broker hands over goes to the sinks, then
 * to the scratch store if there is one, and last to OnRecord. Lines written by the broker and the
 * sinks come back through FOut into Notice, which filters and keeps them. Nothing is drained by
 * the timer until Bind has succeeded.
 */
#include "gui/viewer_session.h"

#include <chrono>

TViewerSession::TViewerSession(const TViewerOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FOut([this](const std::string& line) { Notice(line); }) {
    TViewerBrokerSettings settings;
    settings.GoneAfterMs = options.GoneAfterS * 1000;
    settings.ReplyTimeoutMs = options.ReplyTimeoutMs;
    FBroker = std::make_unique<TViewerBroker>(FOut, settings);
    FSinks = std::make_unique<TRecordSinks>(options, FOut);
    // The window needs a store to read from, so a temporary one steps in when the sinks have none.
    // If that fails too, Store() is null and StorePath() is empty. Notices made here come before
    // OnNotice can be set, so they are only kept in FNotices.
    if (!FSinks->Store()) {
        FScratchFolder = std::make_unique<QTemporaryDir>();
        TRecordStoreOptions scratch;
        scratch.Path = FScratchFolder->filePath("records.db").toStdString();
        try {
            FScratchStore = std::make_unique<TRecordStore>(scratch);
            // With NoStore the scratch store is expected, so it is announced only when the user's
            // store is missing for another reason.
            if (!options.NoStore)
                Notice("! the records of this run are kept in " + scratch.Path + " until it ends");
        } catch (const std::exception& e) {
            Notice(std::string("! no store for the window: ") + e.what());
        }
    }
    FBroker->OnRecord = [this](const TReceivedRecord& received) {
        FSinks->Add(received);
        if (FScratchStore) FScratchStore->Add(MakeStoredRecord(received));
        if (OnRecord) OnRecord(received);
    };
    FBroker->OnReplyTimeout = [this](uint64_t client, int32_t command) {
        if (OnReplyTimeout) OnReplyTimeout(client, command);
    };
    FDrainTimer.setInterval(5);
    connect(&FDrainTimer, &QTimer::timeout, this, &TViewerSession::Drain);
}

// Members are destroyed in reverse order, so the sinks and the scratch store go before the broker.
// Clearing the callbacks first keeps the broker from reaching them in between.
TViewerSession::~TViewerSession() {
    FDrainTimer.stop();
    FBroker->OnRecord = nullptr;
    FBroker->OnReplyTimeout = nullptr;
}

bool TViewerSession::Bind(std::string& error) {
    const std::string endpoint = ViewerEndpoint(FOptions.BindAddress, FOptions.Port);
    if (FBroker->Bind(endpoint) < 0) {
        error = "cannot bind " + endpoint + ": " + FBroker->BindError();
        return false;
    }
    Notice("listening on " + FBroker->BoundEndpoint());
    FDrainTimer.start();
    return true;
}

std::string TViewerSession::StorePath() const {
    const TRecordStore* store = Store();
    return store ? store->Path() : std::string();
}

TRecordStore* TViewerSession::Store() const {
    return FSinks->Store() ? FSinks->Store() : FScratchStore.get();
}

TRequestResult TViewerSession::Request(uint64_t client, const TViewerRequest& request) {
    return FBroker->Request(client, request.Command, request.Args);
}

void TViewerSession::Drain() {
    // A flood is taken in slices: the event loop gets its turn at least every 15 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(15);
    bool stdinReady = false;
    // Poll comes first in the condition, so even a late call handles something. The loop ends when
    // Poll returns false or the 15 ms are used up; what is left waits for the next timer turn.
    while (FBroker->Poll(0, false, stdinReady) && std::chrono::steady_clock::now() < until) {
    }
    FSinks->Report();
}

void TViewerSession::Notice(const std::string& line) {
    // The records themselves ("#n ..." and their further lines) are the table's; the rest is news.
    if (line.empty() || line[0] == '#' || line[0] == ' ') return;
    // At 1000 lines the oldest 500 go at once, so the costly shift of the vector happens once in
    // 500 notices and not for each one.
    if (FNotices.size() >= 1000) FNotices.erase(FNotices.begin(), FNotices.begin() + 500);
    FNotices.push_back(line);
    if (OnNotice) OnNotice(line);
}

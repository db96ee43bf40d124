/*
 * Receives client messages and sends requests on one ROUTER socket, driven by the caller through
 * Poll, which takes at most one message and then looks at the timers. A message passes the hash
 * check, then the frame checks, and ends as a printed record, a change of connection state or a
 * reported skip. FClients keeps clients in the order they were last heard and FByIdentity holds
 * iterators into it, so the two must change together. A request that was sent waits in FPending
 * until a matching reply or the timeout removes it. Nothing here takes a lock.
 */
#include "viewer_broker.h"

#include <unistd.h>
#include <zmq.h>

#include <algorithm>

#include "transport/zlib_stream.h"
#include "transport/zmq_error.h"
#include "transport/zmq_shared.h"

// These names appear in timeout reports and as the text of sent requests; a command without a name
// is shown by its number.
std::string RequestName(int32_t command) {
    switch (command) {
        case LOG_FORMAT_MEMORY_USAGE:
            return "memory";
        case LOG_FORMAT_LIVE_WATCHES:
            return "watches";
        case LOG_FORMAT_QR9:
            return "cmd";
        case LOG_FORMAT_REQINIT:
            return "info";
        case LOG_FORMAT_ALIVE:
            return "alive";
        default:
            return "request " + std::to_string(command);
    }
}

// A bound of 0 becomes 1, because Heard drops the last entry once the size reaches the bound, and
// with 0 it would do so on an empty list. The other settings keep their defaults.
TViewerBroker::TViewerBroker(std::ostream& out, std::size_t maxClients)
    : TViewerBroker(out, TViewerBrokerSettings{maxClients == 0 ? 1 : maxClients}) {}

// The socket is created from FContext, so the context has to stay declared before it in the class.
TViewerBroker::TViewerBroker(std::ostream& out, const TViewerBrokerSettings& settings)
    : FOut(out), FSettings(settings), FSocket(FContext, TZSocketType::Router), FLastCheck(TClock::now()) {
    // With no linger, closing the socket discards unsent messages, so an unreachable client can't
    // hold up the viewer's exit.
    FSocket.SetLinger(0);
}

TViewerBroker::~TViewerBroker() {
    // Done in the body because members are destroyed after it, so the context is still whole here.
    FSocket.Free(FContext);
}

int TViewerBroker::Bind(const std::string& endpoint) {
    const int port = FSocket.Bind(endpoint);
    // The error number must be read before another ZeroMQ call can change it. A successful bind
    // clears the text of an earlier failure.
    FBindError = port < 0 ? zmq_strerror(zmq_errno()) : "";
    return port;
}

std::string TViewerBroker::BoundEndpoint() const {
    char endpoint[256];
    // Holds the buffer's capacity going in and the length written coming out.
    std::size_t size = sizeof endpoint;
    if (zmq_getsockopt(FSocket.Handle(), ZMQ_LAST_ENDPOINT, endpoint, &size) != 0 || size == 0) return "";
    return std::string(endpoint, size - 1);
}

bool TViewerBroker::Poll(int timeoutMs, bool watchStdin, bool& stdinReady) {
    stdinReady = false;
    bool handled = false;
    // A null socket makes zmq_poll watch the file descriptor instead. Standard input stands second
    // so that passing a count of 1 leaves it out.
    zmq_pollitem_t items[2] = {{FSocket.Handle(), 0, ZMQ_POLLIN, 0}, {nullptr, STDIN_FILENO, ZMQ_POLLIN, 0}};
    const int rc = zmq_poll(items, watchStdin ? 2 : 1, timeoutMs);
    // Both a timeout (0) and a failed poll (-1, for instance after a signal) skip to the timers.
    if (rc > 0) {
        // An error on standard input counts as ready too, so the caller gets to read it and find
        // out instead of waiting on.
        if (watchStdin && (items[1].revents & (ZMQ_POLLIN | ZMQ_POLLERR))) stdinReady = true;
        if (items[0].revents & ZMQ_POLLIN) {
            // Takes a single message even if more are queued, so the timers still get their turn
            // in a steady stream.
            Handle();
            handled = true;
        }
    }
    CheckTimers();
    return handled;
}

void TViewerBroker::CheckTimers() {
    const auto now = TClock::now();
    // Limits the walks over both lists to one per 20 ms, however fast messages come in.
    if (now - FLastCheck < std::chrono::milliseconds(20)) return;
    FLastCheck = now;
    const auto replyTimeout = std::chrono::milliseconds(FSettings.ReplyTimeoutMs);
    for (auto it = FPending.begin(); it != FPending.end();) {
        if (now - it->Sent < replyTimeout) {
            ++it;
            continue;
        }
        FOut << "! no reply from client " << it->Client << " to the " << RequestName(it->Command)
             << " request within " << FSettings.ReplyTimeoutMs << " ms" << std::endl;
        // Copied because erase destroys the entry, while the callback still needs its client and
        // command.
        const TPending timedOut = *it;
        it = FPending.erase(it);
        if (OnReplyTimeout) OnReplyTimeout(timedOut.Client, timedOut.Command);
    }
    const auto silence = std::chrono::milliseconds(FSettings.GoneAfterMs);
    // Clients already gone are passed over, so a silence is reported once. The report uses whole
    // seconds: 300000 ms reads "300 s", and 1500 ms would read "1 s".
    for (TViewerClient& client : FClients)
        if (client.Connected && now - client.LastHeard > silence)
            Gone(client, "silent for " + std::to_string(FSettings.GoneAfterMs / 1000) + " s");
}

// Changes the state alone; the entry keeps its place, number and message count, so Heard can
// revive it.
void TViewerBroker::Gone(TViewerClient& client, const std::string& why) {
    client.Connected = false;
    FOut << "client " << client.Number << " (" << client.AppName << "[" << client.ProcessId
         << "]) has gone: " << why << std::endl;
}

TViewerClient& TViewerBroker::Heard(const std::string& identity) {
    auto found = FByIdentity.find(identity);
    if (found != FByIdentity.end()) {
        // Splicing relinks the node without copying it, so the iterators in FByIdentity stay
        // valid.
        FClients.splice(FClients.begin(), FClients, found->second);
    } else {
        if (FClients.size() >= FSettings.MaxClients) {
            // The index entry goes first, while the identity can still be read from the list
            // entry.
            FByIdentity.erase(FClients.back().Identity);
            FClients.pop_back();
        }
        TViewerClient client;
        client.Number = FNextNumber++;
        client.Identity = identity;
        FClients.push_front(std::move(client));
        // The new client was just put in front, so begin() points to it.
        FByIdentity.emplace(identity, FClients.begin());
    }
    TViewerClient& client = FClients.front();
    client.Connected = true;
    client.LastHeard = TClock::now();
    return client;
}

// A plain lookup, unlike Heard: naming the sender of a bad message neither adds a client nor
// renews its LastHeard.
std::string TViewerBroker::ClientName(const std::string& identity) const {
    auto found = FByIdentity.find(identity);
    if (found != FByIdentity.end()) return "client " + std::to_string(found->second->Number);
    return "an unknown client";
}

// Returns copies, so a caller can hold them while later messages reorder or shrink the list.
std::vector<TViewerClient> TViewerBroker::Clients() const {
    std::vector<TViewerClient> clients(FClients.begin(), FClients.end());
    std::sort(clients.begin(), clients.end(),
              [](const TViewerClient& a, const TViewerClient& b) { return a.Number < b.Number; });
    return clients;
}

void TViewerBroker::Handle() {
    TZMessage message;
    // The result is kept rather than acted on at once, because the identity frame is wanted first:
    // it lets the report say who sent the bad message.
    const bool valid = message.Receive(FSocket.Handle(), TZSocketType::Router);
    std::unique_ptr<TZFrame> identityFrame = message.Pop();
    std::string identity = identityFrame ? identityFrame->AsString() : "";
    if (!valid) {
        ++FBadMessages;
        FOut << "! message with a bad hash from " << ClientName(identity) << " (" << message.FrameCount()
             << " frames) skipped" << std::endl;
        return;
    }
    try {
        // After the identity, the smallest message is an empty delimiter and a command, which is
        // enough for a Heartbeat or a Disconnect.
        if (message.FrameCount() < 2) throw EZMQError("too few frames");
        if (message.PopString() != "") throw EZMQError("no delimiter frame");
        auto command = static_cast<TZMQCommand>(message.PopEnum(1));
        if (command == TZMQCommand::Disconnect || command == TZMQCommand::Heartbeat) {
            auto found = FByIdentity.find(identity);
            // These two carry no record and so no application name; from an unknown sender they
            // are ignored instead of making an entry.
            if (found == FByIdentity.end()) return;
            TViewerClient& client = *found->second;
            if (command == TZMQCommand::Heartbeat)
                Heard(identity);
            else if (client.Connected)
                Gone(client, "disconnected");
            return;
        }
        // The other commands need two more frames, the service and the record.
        if (message.FrameCount() < 2) throw EZMQError("too few frames");
        std::string service = message.PopString();
        if (command != TZMQCommand::ClientMessage) {
            FOut << "! command " << static_cast<int>(command) << " from " << ClientName(identity)
                 << " skipped" << std::endl;
            return;
        }
        TReceivedRecord received;
        // Decoded before Heard is called, so a broken record can't create a client or push another
        // one out of a full table.
        if (!message.PopProtocolBuffer(received.Record)) throw EZMQError("no record frame");
        received.ReceivedMs = ViewerNowMs();
        received.Service = std::move(service);
        received.Kind = KindOfClientRecord(received.Record);
        TViewerClient& client = Heard(identity);
        client.AppName = received.Record.AppName;
        client.ProcessId = received.Record.ProcessId;
        client.ClientId = received.Record.ClientID;
        // A reply goes to the service the request named (the viewer's own): the client's service is
        // the one its log records and its connect record carry.
        if (received.Kind != TRecordKind::Reply) client.Service = received.Service;
        ++client.Messages;
        received.ClientNumber = client.Number;
        if (received.Kind == TRecordKind::Reply) {
            // Removes the first match, which is the oldest, since requests are appended: two equal
            // requests to one client need two replies.
            auto pending = std::find_if(FPending.begin(), FPending.end(), [&](const TPending& p) {
                return p.Client == client.Number && p.Command == received.Record.DataFormat;
            });
            if (pending != FPending.end()) FPending.erase(pending);
        }
        std::vector<std::string> lines = FormatReceivedRecord(received);
        FOut << "#" << client.Number << " " << lines[0] << "\n";
        for (std::size_t i = 1; i < lines.size(); ++i) FOut << lines[i] << "\n";
        FOut.flush();
        if (OnRecord) OnRecord(received);
    } catch (const std::exception& e) {
        ++FBadMessages;
        FOut << "! malformed message from " << ClientName(identity) << " skipped: " << e.what() << std::endl;
    }
}

TRequestResult TViewerBroker::Request(uint64_t number, int32_t command, const TBytes& args) {
    // Searched by number because the index knows identities only.
    auto it = std::find_if(FClients.begin(), FClients.end(),
                           [number](const TViewerClient& c) { return c.Number == number; });
    if (it == FClients.end() || !it->Connected) return TRequestResult::NoSuchClient;
    TLogCommandProtocol request;
    request.Command = command;
    request.Args = args;
    // Frames are pushed last to first, the reverse of the order in which Handle takes them off.
    // The identity therefore goes in last: a ROUTER reads the first frame as the address to send
    // to.
    auto message = std::make_unique<TZMessage>();
    message->PushProtocolBuffer(request);
    message->PushString(RequestService);
    message->PushEnum(static_cast<uint32_t>(TZMQCommand::WorkerMessage), 1);
    message->PushEmptyFrame();
    message->PushMemory(it->Identity.data(), it->Identity.size());
    if (!FSocket.Send(message)) return TRequestResult::Failed;
    // Recorded after a successful send, so a Failed request isn't reported a second time as
    // unanswered. Sent means the socket took the message; the timeout covers a client that doesn't
    // answer.
    FPending.push_back({number, command, TClock::now()});
    if (OnRecord) {
        TReceivedRecord sent;
        sent.ReceivedMs = ViewerNowMs();
        sent.ClientNumber = number;
        sent.Service = RequestService;
        sent.Kind = TRecordKind::Request;
        sent.Record.MessageText = RequestName(command);
        sent.Record.AppName = it->AppName;
        sent.Record.ProcessId = it->ProcessId;
        sent.Record.ClientID = it->ClientId;
        sent.Record.DataFormat = command;
        // The text of a custom command travels compressed and is unpacked here so that listeners
        // get it readable. If that fails, Data stays as it was and the record is still handed on,
        // since the request is already out.
        if (command == LOG_FORMAT_QR9 && !args.empty()) {
            try {
                const std::string text = ZDecompress(args);
                sent.Record.Data.assign(text.begin(), text.end());
            } catch (const std::exception&) {
            }
        }
        OnRecord(sent);
    }
    return TRequestResult::Sent;
}

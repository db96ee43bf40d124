#include "viewer_broker.h"

#include <unistd.h>
#include <zmq.h>

#include <algorithm>

#include "transport/log_record_text.h"
#include "transport/zmq_error.h"
#include "transport/zmq_shared.h"

TViewerBroker::TViewerBroker(std::ostream& out, std::size_t maxClients)
    : FOut(out), FMaxClients(maxClients == 0 ? 1 : maxClients), FSocket(FContext, TZSocketType::Router) {
    FSocket.SetLinger(0);
}

TViewerBroker::~TViewerBroker() {
    FSocket.Free(FContext);
}

int TViewerBroker::Bind(const std::string& endpoint) {
    return FSocket.Bind(endpoint);
}

std::string TViewerBroker::BoundEndpoint() const {
    char endpoint[256];
    std::size_t size = sizeof endpoint;
    if (zmq_getsockopt(FSocket.Handle(), ZMQ_LAST_ENDPOINT, endpoint, &size) != 0 || size == 0) return "";
    return std::string(endpoint, size - 1);
}

void TViewerBroker::Poll(int timeoutMs, bool watchStdin, bool& stdinReady) {
    stdinReady = false;
    zmq_pollitem_t items[2] = {{FSocket.Handle(), 0, ZMQ_POLLIN, 0}, {nullptr, STDIN_FILENO, ZMQ_POLLIN, 0}};
    int rc = zmq_poll(items, watchStdin ? 2 : 1, timeoutMs);
    if (rc <= 0) return;
    if (watchStdin && (items[1].revents & (ZMQ_POLLIN | ZMQ_POLLERR))) stdinReady = true;
    if (items[0].revents & ZMQ_POLLIN) Handle();
}

TViewerClient& TViewerBroker::Heard(const std::string& identity) {
    auto found = FByIdentity.find(identity);
    if (found != FByIdentity.end()) {
        FClients.splice(FClients.begin(), FClients, found->second);
        return FClients.front();
    }
    if (FClients.size() >= FMaxClients) {
        FByIdentity.erase(FClients.back().Identity);
        FClients.pop_back();
    }
    TViewerClient client;
    client.Number = FNextNumber++;
    client.Identity = identity;
    FClients.push_front(std::move(client));
    FByIdentity.emplace(identity, FClients.begin());
    return FClients.front();
}

std::string TViewerBroker::ClientName(const std::string& identity) const {
    auto found = FByIdentity.find(identity);
    if (found != FByIdentity.end()) return "client " + std::to_string(found->second->Number);
    return "an unknown client";
}

std::vector<TViewerClient> TViewerBroker::Clients() const {
    std::vector<TViewerClient> clients(FClients.begin(), FClients.end());
    std::sort(clients.begin(), clients.end(),
              [](const TViewerClient& a, const TViewerClient& b) { return a.Number < b.Number; });
    return clients;
}

void TViewerBroker::Handle() {
    TZMessage message;
    bool valid = message.Receive(FSocket.Handle(), TZSocketType::Router);
    std::unique_ptr<TZFrame> identityFrame = message.Pop();
    std::string identity = identityFrame ? identityFrame->AsString() : "";
    if (!valid) {
        FOut << "! message with a bad hash from " << ClientName(identity) << " (" << message.FrameCount()
             << " frames) skipped" << std::endl;
        return;
    }
    try {
        if (message.FrameCount() < 3) throw EZMQError("too few frames");
        if (message.PopString() != "") throw EZMQError("no delimiter frame");
        auto command = static_cast<TZMQCommand>(message.PopEnum(1));
        std::string service = message.PopString();
        if (command != TZMQCommand::ClientMessage) {
            FOut << "! command " << static_cast<int>(command) << " from " << ClientName(identity)
                 << " skipped" << std::endl;
            return;
        }
        TLogMessageProtocol record;
        if (!message.PopProtocolBuffer(record)) throw EZMQError("no record frame");
        TViewerClient& client = Heard(identity);
        client.AppName = record.AppName;
        client.ProcessId = record.ProcessId;
        client.Service = service;
        ++client.Messages;
        const uint64_t number = client.Number;
        std::vector<std::string> lines = FormatRecord(record, service);
        FOut << "#" << number << " " << lines[0] << "\n";
        for (std::size_t i = 1; i < lines.size(); ++i) FOut << lines[i] << "\n";
        FOut.flush();
        if (OnRecord) OnRecord(number, record);
    } catch (const std::exception& e) {
        FOut << "! malformed message from " << ClientName(identity) << " skipped: " << e.what() << std::endl;
    }
}

bool TViewerBroker::Request(uint64_t number, int32_t command, const TBytes& args) {
    auto it = std::find_if(FClients.begin(), FClients.end(),
                           [number](const TViewerClient& c) { return c.Number == number; });
    if (it == FClients.end()) return false;
    TLogCommandProtocol request;
    request.Command = command;
    request.Args = args;
    auto message = std::make_unique<TZMessage>();
    message->PushProtocolBuffer(request);
    message->PushString(RequestService);
    message->PushEnum(static_cast<uint32_t>(TZMQCommand::WorkerMessage), 1);
    message->PushEmptyFrame();
    message->PushMemory(it->Identity.data(), it->Identity.size());
    return FSocket.Send(message);
}

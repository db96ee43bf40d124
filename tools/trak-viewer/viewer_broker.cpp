#include "viewer_broker.h"

#include <unistd.h>
#include <zmq.h>

#include "transport/log_record_text.h"
#include "transport/zmq_error.h"
#include "transport/zmq_shared.h"

TViewerBroker::TViewerBroker(std::ostream& out) : FOut(out), FSocket(FContext, TZSocketType::Router) {
    FSocket.SetLinger(0);
}

TViewerBroker::~TViewerBroker() {
    FSocket.Free(FContext);
}

int TViewerBroker::Bind(const std::string& endpoint) {
    return FSocket.Bind(endpoint);
}

void TViewerBroker::Poll(int timeoutMs, bool watchStdin, bool& stdinReady) {
    stdinReady = false;
    zmq_pollitem_t items[2] = {{FSocket.Handle(), 0, ZMQ_POLLIN, 0}, {nullptr, STDIN_FILENO, ZMQ_POLLIN, 0}};
    int rc = zmq_poll(items, watchStdin ? 2 : 1, timeoutMs);
    if (rc <= 0) return;
    if (watchStdin && (items[1].revents & (ZMQ_POLLIN | ZMQ_POLLERR))) stdinReady = true;
    if (items[0].revents & ZMQ_POLLIN) Handle();
}

std::size_t TViewerBroker::ClientIndex(const std::string& identity) {
    for (std::size_t i = 0; i < FClients.size(); ++i)
        if (FClients[i].Identity == identity) return i;
    FClients.push_back(TViewerClient{identity, "", 0, "", 0});
    return FClients.size() - 1;
}

std::string TViewerBroker::ClientName(const std::string& identity) const {
    for (std::size_t i = 0; i < FClients.size(); ++i)
        if (FClients[i].Identity == identity) return "client " + std::to_string(i + 1);
    return "an unknown client";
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
        std::size_t index = ClientIndex(identity);
        TViewerClient& client = FClients[index];
        client.AppName = record.AppName;
        client.ProcessId = record.ProcessId;
        client.Service = service;
        ++client.Messages;
        FOut << "#" << (index + 1) << " " << FormatLogLine(record, service) << "\n";
        for (const std::string& line : FormatPayload(record)) FOut << line << "\n";
        FOut.flush();
        if (OnRecord) OnRecord(index, record);
    } catch (const std::exception& e) {
        FOut << "! malformed message from " << ClientName(identity) << " skipped: " << e.what() << std::endl;
    }
}

bool TViewerBroker::Request(std::size_t client, int32_t command, const TBytes& args) {
    if (client >= FClients.size()) return false;
    TLogCommandProtocol request;
    request.Command = command;
    request.Args = args;
    auto message = std::make_unique<TZMessage>();
    message->PushProtocolBuffer(request);
    message->PushString(RequestService);
    message->PushEnum(static_cast<uint32_t>(TZMQCommand::WorkerMessage), 1);
    message->PushEmptyFrame();
    const std::string& identity = FClients[client].Identity;
    message->PushMemory(identity.data(), identity.size());
    return FSocket.Send(message);
}

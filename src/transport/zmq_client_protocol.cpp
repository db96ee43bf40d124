/*
 * Adapts the protocol engine to a client that addresses services by name. Sending pushes the
 * service and then the command, so the command ends up on top; receiving pops the service and
 * passes the remainder to the handler.
 */
#include "transport/zmq_client_protocol.h"

#include "core/reflection.h"

K_REFLECT(TZMQClientProtocol) {}

TZMQClientProtocol::TZMQClientProtocol(const TZMQTimings& ATimings)
    : TZMQProtocol(false, false, false, 0, ATimings) {}

TZMQClientProtocol::~TZMQClientProtocol() {
    // The thread must end here, while FOnRecv, its lock and this class's DoRecv override still
    // exist; the base destructor would be too late.
    StopThread();
}

void TZMQClientProtocol::Send(const std::string& AService, std::unique_ptr<TZMessage>& AMessage) {
    if (!AMessage || AMessage->IsEmpty()) return;
    AMessage->PushString(AService);
    AMessage->PushEnum(static_cast<uint32_t>(TZMQCommand::ClientMessage), 1);
    TZMQProtocol::Send(AMessage);
}

TZMQClientProtocol::TOnRecv TZMQClientProtocol::OnRecv() const {
    std::lock_guard<std::mutex> lock(FOnRecvLock);
    return FOnRecv;
}

void TZMQClientProtocol::SetOnRecv(TOnRecv handler) {
    std::lock_guard<std::mutex> lock(FOnRecvLock);
    FOnRecv = std::move(handler);
}

void TZMQClientProtocol::DoIdle() {
    TZMQProtocol::DoIdle();
}

void TZMQClientProtocol::DoRecv(TZMQCommand, TZMessage& AMessage, const TZFrame*) {
    std::string service = AMessage.PopString();
    // Working on a copy lets the handler run without the lock, so it may itself call SetOnRecv.
    TOnRecv handler = OnRecv();
    if (handler) handler(service, AMessage);
}

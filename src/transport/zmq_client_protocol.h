// TZMQClientProtocol: an engine for a client that talks to a broker by service name. Outgoing
// messages become: delimiter, ClientMessage (5), service, content (and the hash on the wire).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "transport/zmq_protocol.h"

class TZMQClientProtocol : public TZMQProtocol {
    K_CLASS(TZMQClientProtocol, TZMQProtocol)
  public:
    // Called on the engine thread with the service name and the rest of the message (still owned by
    // the engine).
    using TOnRecv = std::function<void(const std::string& service, TZMessage& message)>;

    // Heartbeats off, no routing frames, no thread pool.
    explicit TZMQClientProtocol(const TZMQTimings& ATimings = TZMQTimings());
    ~TZMQClientProtocol() override;

    using TZMQProtocol::Send;
    // Puts the service name and the ClientMessage command in front and queues the message.
    virtual void Send(const std::string& AService, std::unique_ptr<TZMessage>& AMessage);

    TOnRecv OnRecv() const;
    void SetOnRecv(TOnRecv handler);

  protected:
    void DoIdle() override;
    // Pops the service name and hands the message to OnRecv.
    void DoRecv(TZMQCommand ACommand, TZMessage& AMessage, const TZFrame* ASentFrom) override;

  private:
    mutable std::mutex FOnRecvLock;
    TOnRecv FOnRecv;
};

// A log client as the broker meets it, spoken by hand over a DEALER socket: five-frame log records,
// a Disconnect, and a message whose hash frame is wrong.
#pragma once

#include <gtest/gtest.h>
#include <zmq.h>

#include <memory>
#include <string>

#include "transport/log_protocol.h"
#include "transport/zmq_message.h"
#include "transport/zmq_shared.h"
#include "transport/zmq_socket.h"

class TRawLogClient {
  public:
    // Records go out under `app` and `processId` unless Send names another application.
    explicit TRawLogClient(const std::string& endpoint, std::string app = "app", uint32_t processId = 7)
        : FApp(std::move(app)), FProcessId(processId), FSocket(FContext, TZSocketType::Dealer) {
        FSocket.SetLinger(0);
        FSocket.Connect(endpoint);
    }
    ~TRawLogClient() { FSocket.Free(FContext); }

    void Send(const std::string& text) { Send(text, FApp); }
    void Send(const std::string& text, const std::string& app) {
        TLogMessageProtocol record;
        record.MessageText = text;
        record.AppName = app;
        record.ProcessId = FProcessId;
        record.TimeStamp = 46371.5;
        auto message = std::make_unique<TZMessage>();
        message->PushProtocolBuffer(record);
        message->PushString("svc");
        message->PushEnum(static_cast<uint32_t>(TZMQCommand::ClientMessage), 1);
        message->PushEmptyFrame();
        ASSERT_TRUE(FSocket.Send(message));
    }
    void SendDisconnect() {
        auto message = std::make_unique<TZMessage>();
        message->PushEnum(static_cast<uint32_t>(TZMQCommand::Disconnect), 1);
        message->PushEmptyFrame();
        ASSERT_TRUE(FSocket.Send(message));
    }
    void SendBadHash() {
        TLogMessageProtocol record;
        record.MessageText = "tampered";
        const std::string frames[] = {"", std::string(1, '\x05'), "svc", record.Encode(), "\x01\x02\x03\x04"};
        for (std::size_t i = 0; i < 5; ++i)
            zmq_send(FSocket.Handle(), frames[i].data(), frames[i].size(), i < 4 ? ZMQ_SNDMORE : 0);
    }

  private:
    std::string FApp;
    uint32_t FProcessId;
    TZContext FContext;
    TZSocket FSocket;
};

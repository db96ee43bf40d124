// The viewer's broker side: a ROUTER socket bound on the broker port that checks, decodes and
// prints every message clients send, remembers the clients it has heard from, and sends them
// requests. Nothing a client sends can make it fail: a bad hash or a malformed record is counted,
// reported in one line and skipped (never handed on as a record).
//
// The table of clients is bounded: each client keeps the number it got when first heard (1, 2, ...)
// for as long as it is in the table, and when a new client would pass the bound the one heard from
// least recently leaves it. A client is connected while it is heard from; it is gone after it sent
// a Disconnect, or after a silence longer than GoneAfterMs; a gone client that speaks again is
// connected again. Requests go only to connected clients; one that gets no reply within
// ReplyTimeoutMs is reported.
//
//     TViewerBroker broker(std::cout);
//     broker.Bind("tcp://127.0.0.1:7337");
//     bool stdinReady;
//     broker.Poll(200, false, stdinReady);              // prints what arrived
//     broker.Request(1, LOG_FORMAT_ALIVE, {});          // asks client 1
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "received_record.h"
#include "transport/log_protocol.h"
#include "transport/zmq_socket.h"

struct TViewerClient {
    using TClock = std::chrono::steady_clock;
    uint64_t Number = 0;   // given when first heard, never reused
    std::string Identity;  // the ROUTER's name for the connection
    std::string AppName;
    uint32_t ProcessId = 0;
    double ClientId = 0;
    std::string Service;
    uint64_t Messages = 0;
    bool Connected = true;
    TClock::time_point LastHeard;
};

enum class TRequestResult { Sent, NoSuchClient, Failed };

struct TViewerBrokerSettings {
    std::size_t MaxClients = 256;
    int GoneAfterMs = 300000;   // silence after which a client counts as gone
    int ReplyTimeoutMs = 5000;  // a request without a reply in this time is reported
};

class TViewerBroker {
  public:
    using TClock = std::chrono::steady_clock;
    // The service name the viewer gives in its requests; clients answer to it.
    static constexpr const char* RequestService = "trak-viewer";
    static constexpr std::size_t DefaultMaxClients = 256;

    explicit TViewerBroker(std::ostream& out, std::size_t maxClients = DefaultMaxClients);
    TViewerBroker(std::ostream& out, const TViewerBrokerSettings& settings);
    ~TViewerBroker();
    TViewerBroker(const TViewerBroker&) = delete;
    TViewerBroker& operator=(const TViewerBroker&) = delete;

    // Binds the endpoint; the bound port, or -1 with BindError() saying why.
    int Bind(const std::string& endpoint);
    const std::string& BindError() const { return FBindError; }
    // The endpoint the socket is bound to, as ZeroMQ reports it (the address resolved); empty before.
    std::string BoundEndpoint() const;

    // Waits up to timeoutMs for a message (and for standard input when `watchStdin`), handles one
    // message if it came, reports requests that timed out and clients that went silent, and tells
    // whether standard input is readable. True when a message was handled (a caller that drains the
    // socket calls again at once).
    bool Poll(int timeoutMs, bool watchStdin, bool& stdinReady);

    // Sends a request to the connected client with that number (NoSuchClient at once for an unknown
    // or gone client) and hands it on through OnRecord as a record of kind Request.
    TRequestResult Request(uint64_t number, int32_t command, const TBytes& args);

    // The clients in the table, by number.
    std::vector<TViewerClient> Clients() const;
    std::size_t ClientCount() const { return FClients.size(); }
    std::size_t MaxClients() const { return FSettings.MaxClients; }
    // Messages skipped: a bad hash, or frames or a record that could not be decoded.
    uint64_t BadMessages() const { return FBadMessages; }
    // Told for every record accepted (after it has been printed) and every request sent.
    std::function<void(const TReceivedRecord&)> OnRecord;
    // Told for every request that got no reply within ReplyTimeoutMs (after it has been printed):
    // the client's number and the command.
    std::function<void(uint64_t client, int32_t command)> OnReplyTimeout;

  private:
    using TClientList = std::list<TViewerClient>;  // most recently heard first
    struct TPending {
        uint64_t Client;
        int32_t Command;
        TClock::time_point Sent;
    };

    void Handle();
    void CheckTimers();
    void Gone(TViewerClient& client, const std::string& why);
    // The client's entry, made when new (the least recently heard leaves a full table), moved to
    // the front and marked connected.
    TViewerClient& Heard(const std::string& identity);
    std::string ClientName(const std::string& identity) const;

    std::ostream& FOut;
    const TViewerBrokerSettings FSettings;
    TZContext FContext;
    TZSocket FSocket;
    TClientList FClients;
    std::unordered_map<std::string, TClientList::iterator> FByIdentity;
    std::vector<TPending> FPending;
    uint64_t FNextNumber = 1;
    uint64_t FBadMessages = 0;
    std::string FBindError;
    TClock::time_point FLastCheck;
};

// "memory", "watches", "cmd", "info", "alive", or "request n".
std::string RequestName(int32_t command);

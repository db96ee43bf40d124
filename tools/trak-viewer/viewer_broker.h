// The viewer's broker side: a ROUTER socket bound on the broker port that checks, decodes and
// prints every message clients send, remembers the clients it has heard from, and sends them
// requests. Nothing a client sends can make it fail: a bad hash or a malformed record is reported in
// one line and skipped.
//
// The table of clients is bounded: each client keeps the number it got when first heard (1, 2, ...)
// for as long as it is in the table, and when a new client would pass the bound the one heard from
// least recently leaves it.
//
//     TViewerBroker broker(std::cout);
//     broker.Bind("tcp://127.0.0.1:7337");
//     bool stdinReady;
//     broker.Poll(200, false, stdinReady);              // prints what arrived
//     broker.Request(1, LOG_FORMAT_ALIVE, {});          // asks client 1
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "transport/log_protocol.h"
#include "transport/zmq_socket.h"

struct TViewerClient {
    uint64_t Number = 0;   // given when first heard, never reused
    std::string Identity;  // the ROUTER's name for the connection
    std::string AppName;
    uint32_t ProcessId = 0;
    std::string Service;
    uint64_t Messages = 0;
};

class TViewerBroker {
  public:
    // The service name the viewer gives in its requests; clients answer to it.
    static constexpr const char* RequestService = "trak-viewer";
    static constexpr std::size_t DefaultMaxClients = 256;

    explicit TViewerBroker(std::ostream& out, std::size_t maxClients = DefaultMaxClients);
    ~TViewerBroker();
    TViewerBroker(const TViewerBroker&) = delete;
    TViewerBroker& operator=(const TViewerBroker&) = delete;

    // Binds the endpoint; the bound port, or -1.
    int Bind(const std::string& endpoint);
    // The endpoint the socket is bound to, as ZeroMQ reports it (the address resolved); empty before.
    std::string BoundEndpoint() const;

    // Waits up to timeoutMs for a message (and for standard input when `watchStdin`), handles one
    // message if it came, and tells whether standard input is readable.
    void Poll(int timeoutMs, bool watchStdin, bool& stdinReady);

    // Sends a request to the client with that number; false when there is no such client.
    bool Request(uint64_t number, int32_t command, const TBytes& args);

    // The clients in the table, by number.
    std::vector<TViewerClient> Clients() const;
    std::size_t ClientCount() const { return FClients.size(); }
    std::size_t MaxClients() const { return FMaxClients; }
    // Told after each record has been printed: the client's number and the record.
    std::function<void(uint64_t, const TLogMessageProtocol&)> OnRecord;

  private:
    using TClientList = std::list<TViewerClient>;  // most recently heard first

    void Handle();
    // The client's entry, made when new (the least recently heard leaves a full table), moved to
    // the front.
    TViewerClient& Heard(const std::string& identity);
    std::string ClientName(const std::string& identity) const;

    std::ostream& FOut;
    const std::size_t FMaxClients;
    TZContext FContext;
    TZSocket FSocket;
    TClientList FClients;
    std::unordered_map<std::string, TClientList::iterator> FByIdentity;
    uint64_t FNextNumber = 1;
};

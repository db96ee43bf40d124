// The viewer's broker side: a ROUTER socket bound on the broker port that checks, decodes and
// prints every message clients send, remembers the clients it has heard from, and sends them
// requests. Nothing a client sends can make it fail: a bad hash or a malformed record is reported in
// one line and skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "transport/log_protocol.h"
#include "transport/zmq_socket.h"

struct TViewerClient {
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

    explicit TViewerBroker(std::ostream& out);
    ~TViewerBroker();

    // Binds the endpoint; the bound port, or -1.
    int Bind(const std::string& endpoint);

    // Waits up to timeoutMs for a message (and for standard input when `watchStdin`), handles one
    // message if it came, and tells whether standard input is readable.
    void Poll(int timeoutMs, bool watchStdin, bool& stdinReady);

    // Sends a request to the client with that index (0-based); false when there is no such client.
    bool Request(std::size_t client, int32_t command, const TBytes& args);

    const std::vector<TViewerClient>& Clients() const { return FClients; }
    // Told after each record has been printed: the client's index and the record.
    std::function<void(std::size_t, const TLogMessageProtocol&)> OnRecord;

  private:
    void Handle();
    std::size_t ClientIndex(const std::string& identity);
    std::string ClientName(const std::string& identity) const;

    std::ostream& FOut;
    TZContext FContext;
    TZSocket FSocket;
    std::vector<TViewerClient> FClients;
};

// Hands records on to a syslog server: RFC 5424 messages over TCP with octet-counting framing
// (RFC 6587), as rsyslog (imtcp) and syslog-ng (network/syslog sources) take them in.
//
// A message:  <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [trak@32473 ...] BOM TEXT
//   PRI        facility user (1), severity from the level (Error 3, Warning 4, FYI 5, Info 6,
//              method enter/exit 7; a connect record 5, requests and replies 6)
//   TIMESTAMP  when the viewer received the record, UTC with milliseconds
//   HOSTNAME   the viewer's host; APP-NAME and PROCID the sender's application and process id
//   MSGID      the record's kind: log, connect, reply or request
//   SD         service, class, thread, client (the client's identity), client_no (the viewer's
//              number), level, format and time (the record's own time, the sender's local time)
//   MSG        the text, UTF-8 with its byte-order mark (without the mark when the text is not UTF-8)
//
// TSyslogForwarder sends on a thread of its own: Add() only queues (bounded); the thread connects,
// reconnects with a growing pause (0.2 s doubling up to 10 s) and resends what a broken connection
// did not take. What does not fit into the queue is dropped and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "received_record.h"

struct TForwardTarget {
    std::string Host;
    int Port = 0;
};
// Reads "syslog+tcp://HOST:PORT" (HOST may be a name, an IPv4 address or a bracketed IPv6 address);
// false with `error` set otherwise.
bool ParseForwardTarget(const std::string& url, TForwardTarget& target, std::string& error);

// The syslog severity of a record.
int SyslogSeverity(const TReceivedRecord& received);
// The RFC 5424 message of a record (without framing).
std::string FormatSyslogMessage(const TReceivedRecord& received, const std::string& hostname);
// The message with its octet count in front: "LEN SP MSG".
std::string FrameSyslogMessage(const std::string& message);

struct TSyslogForwarderStats {
    uint64_t Queued = 0;   // taken into the queue
    uint64_t Sent = 0;     // written whole to a connection
    uint64_t Dropped = 0;  // not taken: the queue was full
    uint64_t Connects = 0;
    uint64_t Errors = 0;  // failed connects and broken connections; LastError the most recent
    std::string LastError;
    bool Connected = false;
};

class TSyslogForwarder {
  public:
    static constexpr std::size_t DefaultQueueLimit = 100000;

    // Starts the thread, which connects at once (and again after every failure).
    TSyslogForwarder(const TForwardTarget& target, std::size_t queueLimit = DefaultQueueLimit);
    // Tries for up to 2 s to send what is queued, then ends the thread.
    ~TSyslogForwarder();
    TSyslogForwarder(const TSyslogForwarder&) = delete;
    TSyslogForwarder& operator=(const TSyslogForwarder&) = delete;

    // Formats and queues the record; false (counted as dropped) when the queue is full. Any thread.
    bool Add(const TReceivedRecord& received);
    TSyslogForwarderStats Stats() const;
    // Waits until the queue is empty and nothing is being written; false after timeoutMs.
    bool WaitIdle(int timeoutMs);

  private:
    void Run();
    bool Connect();
    void Disconnect(const std::string& why);

    const TForwardTarget FTarget;
    const std::size_t FQueueLimit;
    const std::string FHostname;
    int FSocket = -1;  // used on the forwarder thread only

    mutable std::mutex FLock;  // guards everything below up to FThread
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<std::string> FQueue;  // framed messages
    bool FBusy = false;
    bool FStop = false;
    TSyslogForwarderStats FStats;

    std::thread FThread;
};

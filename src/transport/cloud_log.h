// CloudLog: the static facade over one process-wide log client. It holds the broker endpoint, the
// default service and the level threshold, creates the client on the first send, and offers the
// Send family that turns values into a message text or a typed payload.
//
//     CloudLog::Connect("tcp://host:7337", "test");
//     CloudLog::SetLogLevel(TLogLevel::Info);
//     CloudLog::Send("Count", 3);                        // "Count = 3"
//     CloudLog::Send("%d of %s", {2, "ten"}, TLogLevel::Warning);
//     CloudLog::Send("bowl", bowl, mvPublished, 5);     // the object's description as payload
//
// Sends may come from any thread; they queue the message and return, without waiting for the
// connection, the network or another thread: a send takes no lock (each thread keeps its own
// reference to the client, the record comes from a lock-free pool of records already in place, and
// the client's queue is a lock-free ring). Only the first send of a thread, and the first after a
// Connect or Disconnect, takes the facade's lock to find the client. What is sent before the broker
// is reached goes out once it is, in order; a thread's records arrive in the order it sent them.
// When the queue is full (100000 records by default), the oldest record is dropped and counted, so
// that what arrives has one gap at most, at its oldest end, followed by "N messages dropped"; the
// announcement ("connected") is never dropped so, and goes first. The filtered overloads drop calls
// below the threshold.
//
// A short-lived program keeps its log: Disconnect, and the end of the process, first finish a
// connection still being made, then flush what is queued (for at most the client's FlushTimeout,
// 2000 ms); what could not go is counted ("N messages dropped" on the message bus). When the
// broker goes away and comes back, the client announces itself again ("connected") and warns of
// what the break may have lost ("up to N messages may have been lost").
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/reflection.h"
#include "core/variant.h"
#include "transport/cloud_logger.h"
#include "transport/log_protocol.h"

class TStrings;

// Told when the facade has created a client: sender (none), the new client.
using TLoggerCreateEvent = TEvent<TObject*, TCloudLogger*>;
// Told after every message the facade hands to the client: text, level, service as the caller gave
// it, data format, data.
using TLogSendEvent = TEvent<const std::string&, TLogLevel, const std::string&, int32_t, const TBytes&>;

class CloudLog {
  public:
    CloudLog() = delete;

    // ---- connection ---------------------------------------------------------------------------
    // Stores the endpoint and the default service, then sends "connected" (level Error, data format
    // LOG_FORMAT_CONNECTED) to that service, unfiltered; the first send creates and connects the client.
    static void Connect(const std::string& ABroker, const std::string& AService);
    // Releases the client: it finishes connecting when it was still connecting, flushes what is
    // queued (for at most its FlushTimeout, then counts what could not go) and its thread stops.
    // The next send creates a new client; a send racing with Disconnect on another thread may reach
    // the released client, and is then counted as dropped.
    static void Disconnect();
    // The current client, or nullptr. Valid until the next Connect or Disconnect.
    static TCloudLogger* FLogger();
    // The current client's protocol state; false when there is no client.
    static bool GetState(TZMQState& AState);
    // The client's clientID, 0 without a client.
    static double GetClientID();

    // ---- settings -----------------------------------------------------------------------------
    static void SetLogLevel(TLogLevel ALevel);
    static TLogLevel LogLevel();   // the threshold, Warning at start
    static std::string Broker();   // "tcp://localhost:7337" at start
    static std::string Service();  // "Default" at start
    // Grows with every change of Service(): a reader that saw the same number has the same text.
    static uint64_t ServiceVersion();
    static TLoggerCreateEvent onLoggerCreate();
    static void SetonLoggerCreate(TLoggerCreateEvent AEvent);
    static TLogSendEvent OnSend();
    static void SetOnSend(TLogSendEvent AEvent);
    static int32_t MaxInstancesPerClass();  // 100 at start; offered to whoever answers instance requests
    static void SetMaxInstancesPerClass(int32_t AValue);

    // ---- the unfiltered base send ---------------------------------------------------------------
    static void Send(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                     int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                     const TBytes& AMessageData);

    // ---- filtered sends (nothing below the threshold) -----------------------------------------------
    // The text alone.
    static void Send(const std::string& AMsg, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes());
    // AMsg as a format over the arguments (see FormatUS): Send("%d items", {3}).
    static void Send(const std::string& AMsg, std::initializer_list<Variant> AArgs,
                     TLogLevel ALevel = TLogLevel::Info, const std::string& AService = "",
                     const std::string& ALogClass = "", const TBytes& AMessageData = TBytes());
    static void Send(const std::string& AMsg, const std::vector<Variant>& AArgs,
                     TLogLevel ALevel = TLogLevel::Info, const std::string& AService = "",
                     const std::string& ALogClass = "", const TBytes& AMessageData = TBytes());
    // "AMsg = value" for texts, integers, booleans ("True"/"False") and floating values (general form,
    // up to 15 digits, "." before the decimals).
    template <class S>
    requires std::same_as<S, std::string>
    static void Send(const std::string& AMsg, const S& AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes()) {
        SendValue(AMsg, AValue, ALevel, AService, ALogClass, AMessageData);
    }
    template <class C>
    requires std::same_as<C, char>
    static void Send(const std::string& AMsg, const C* AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes()) {
        SendValue(AMsg, AValue ? std::string(AValue) : std::string(), ALevel, AService, ALogClass,
                  AMessageData);
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) static void Send(const std::string& AMsg, T AValue,
                                                      TLogLevel ALevel = TLogLevel::Info,
                                                      const std::string& AService = "",
                                                      const std::string& ALogClass = "",
                                                      const TBytes& AMessageData = TBytes()) {
        SendValue(AMsg, std::to_string(AValue), ALevel, AService, ALogClass, AMessageData);
    }
    template <class B>
    requires std::same_as<B, bool>
    static void Send(const std::string& AMsg, B AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes()) {
        SendValue(AMsg, AValue ? "True" : "False", ALevel, AService, ALogClass, AMessageData);
    }
    template <std::floating_point F>
    static void Send(const std::string& AMsg, F AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes()) {
        SendValue(AMsg, FloatText(static_cast<double>(AValue)), ALevel, AService, ALogClass, AMessageData);
    }
    // A string list (when given) as its comma text, data format 1.
    static void Send(const std::string& AMsg, const TStrings* AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes());
    // Raw bytes, data format 2.
    template <class B>
    requires std::same_as<B, TBytes>
    static void Send(const std::string& AMsg, const B& AValue, TLogLevel ALevel = TLogLevel::Info,
                     const std::string& AService = "", const std::string& ALogClass = "",
                     const TBytes& AMessageData = TBytes()) {
        SendFiltered(AMsg, ALevel, AService, LOG_FORMAT_MEMORY, AValue, ALogClass, AMessageData);
    }
    // A copy of a memory block (when given and ASize > 0), data format 2.
    static void Send(const std::string& AMsg, const void* AValue, int64_t ASize,
                     TLogLevel ALevel = TLogLevel::Info, const std::string& AService = "",
                     const std::string& ALogClass = "", const TBytes& AMessageData = TBytes());
    // An object (when given) as the zlib stream of its description, data format 3.
    static void Send(const std::string& AMsg, const TObject* AValue,
                     TMemberVisibility AMinFieldVisibility = mvPublished, int AMaxNesting = 5,
                     TLogLevel ALevel = TLogLevel::Info, const std::string& AService = "",
                     const std::string& ALogClass = "", const TBytes& AMessageData = TBytes());

    // ---- method tracing (unfiltered, levels 4 and 5) -----------------------------------------------
    // The text is the method name, "ClassName.Method", or "ClassName(ComponentName).Method".
    static void EnterMethod(const std::string& AMethodName, const std::string& AService = "");
    static void EnterMethod(const TObject* AInstance, const std::string& AMethodName,
                            const std::string& AService = "");
    static void ExitMethod(const std::string& AMethodName, const std::string& AService = "");
    static void ExitMethod(const TObject* AInstance, const std::string& AMethodName,
                           const std::string& AService = "");

  private:
    static void SendValue(const std::string& AMsg, const std::string& AValue, TLogLevel ALevel,
                          const std::string& AService, const std::string& ALogClass,
                          const TBytes& AMessageData);
    static void SendFiltered(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                             int32_t ADataFormat, const TBytes& AData, const std::string& ALogClass,
                             const TBytes& AMessageData);
    static std::string FloatText(double AValue);
    static std::string MethodText(const TObject* AInstance, const std::string& AMethodName);
};

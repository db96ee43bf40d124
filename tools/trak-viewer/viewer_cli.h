// The viewer's command line and its interactive commands.
//
//   trak-viewer [--console] [--bind ADDRESS] [--port N] [--request memory|watches|command:<text>|info|alive]
//               [--timeout ms] [--db FILE | --no-store] [--keep-days N] [--max-mb N]
//               [--forward syslog+tcp://HOST:PORT] [--gone-after s] [--reply-timeout ms]
//   trak-viewer query ...   (see query_command.h)
//
// The broker socket listens on the loopback address unless --bind names another: an interface
// address, "*" or "0.0.0.0" for every IPv4 interface, "::" for every interface, an IPv6 address
// with or without brackets.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "transport/log_protocol.h"

class TViewerBroker;

struct TViewerRequest {
    int32_t Command = 0;
    TBytes Args;
};

struct TViewerOptions {
    std::string BindAddress = "127.0.0.1";
    int Port = 7337;
    int TimeoutMs = 10000;
    bool Scripted = false;  // one request (--request), then exit
    bool Help = false;
    TViewerRequest Request;
    std::string StorePath;  // empty: the default location
    bool NoStore = false;
    int KeepDays = 0;
    int MaxMb = 0;
    std::string Forward;   // syslog+tcp://HOST:PORT, empty: no forwarding
    int GoneAfterS = 300;  // silence after which a client counts as gone
    int ReplyTimeoutMs = 5000;
    bool Console = false;  // the terminal even when a display is present
};

extern const char* const kViewerUsage;

// Reads the arguments (without the program name); false with `error` set for a bad one.
bool ParseViewerOptions(const std::vector<std::string>& args, TViewerOptions& options, std::string& error);
// The value after the option at args[i] (i moves onto it); false with "OPTION needs a value" when
// there is none.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, std::string& value,
                     std::string& error);
// "tcp://ADDRESS:PORT"; an IPv6 address goes in brackets.
std::string ViewerEndpoint(const std::string& address, int port);
// A request by name (memory, watches, info, alive, command or cmd with its text); false when unknown.
bool ParseViewerRequest(const std::string& name, const std::string& text, TViewerRequest& out);

// Runs one line typed by the user, writing what it has to say to `out`; false when the viewer
// should end (quit, exit).
bool RunViewerCommand(TViewerBroker& broker, const std::string& line, std::ostream& out);

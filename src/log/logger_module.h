// The logging client's process-wide state and its start and stop steps: the table of class loggers
// `lol`, the configuration `oLog`, the watch thread `wm`, the device information `logInfo`, and the
// settings and hooks the application installs (broker host, quit, message box, viewer path).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "log/logger.h"

class tLogCFG;
class TWatch;
class tLogInfo;

// The per-class loggers by class name (exact letter case). The table owns them; they live until the
// process ends.
class tLogList {
  public:
    // The logger of the class, created disabled and bound to the class's switch when missing.
    tLogTest* Get(const std::string& aclass);
    tLogTest* Find(const std::string& aclass) const;
    std::vector<tLogTest*> Loggers() const;
    std::size_t Count() const;

  private:
    mutable std::mutex FLock;
    std::unordered_map<std::string, std::unique_ptr<tLogTest>> FMap;
};

// Start-up of the logging client, once: the class loggers and the configuration, then the watch
// thread and trak, the global counter to 0 and the device information. Reaching any process-wide
// logger runs it when it has not run. Threads that log while another one reads the configuration
// wait for it; the reading thread's own logging goes on.
void StartLoggingClient();
// Stop step: ends the watch thread and stops answering live-watch requests. Loggers stay usable.
void StopLoggingClient();

// Creates `lol` and `oLog` once (the configuration is loaded then); other threads wait until the
// configuration is read.
void createLogList();
// createLogList, then `wm` with its message watch, and `trak`, once; flog := trak.
void createtrak();

tLogList* GetLogList();
tLogCFG* GetLogCFG();
TWatch* GetWatch();
// The watch thread, or nullptr while createtrak has not made it; never creates anything.
TWatch* PeekWatch();
tLogInfo* GetLogInfo();

inline constexpr TModuleRef<tLogList, &GetLogList> lol{};
inline constexpr TModuleRef<tLogCFG, &GetLogCFG> oLog{};
inline constexpr TModuleRef<TWatch, &GetWatch> wm{};
inline constexpr TModuleRef<tLogInfo, &GetLogInfo> logInfo{};

// ---- settings

// The folder of the configuration file "trak.json": "trak" beside the executable unless set (empty
// restores that) before the configuration is first used; it is read once.
std::string TrakConfigFolder();
void SetTrakConfigFolder(const std::string& folder);

// The broker host: the configuration's `server` when it is set, else the built-in default.
std::string TrakBrokerHost();
// The built-in default ("localhost").
std::string TrakDefaultBrokerHost();
void SetTrakDefaultBrokerHost(const std::string& host);

// The developer machine names every new logger's `Dev` starts with (upper case compared without
// regard to letter case with `cpu`).
std::vector<std::string> TrakDevMachines();
void SetTrakDevMachines(const std::vector<std::string>& names);

// The file name of the log viewer, looked for beside the executable, then at the viewer path.
inline constexpr const char* kTrakViewerName = "trak-viewer";
std::string TrakViewerPath();  // default "/usr/local/bin/trak-viewer"
void SetTrakViewerPath(const std::string& path);

// ---- hooks the application installs

// How the broker's "quit" command ends the process. The default ends it on the main thread (queued
// on the main-thread dispatcher) with exit status 0; the window installs one that closes it.
void SetTrakQuitHandler(std::function<void()> handler);
void RequestTrakQuit();

// Where a message for the user goes (RunClient's "Cannot find client"). TrakMessageBox is false
// when no handler is installed; the caller then reports the text through its logger.
void SetTrakMessageBox(std::function<void(const std::string&)> handler);
bool TrakMessageBox(const std::string& text);

// The debug log: one line on standard error.
void OutputDebugString(const std::string& text);

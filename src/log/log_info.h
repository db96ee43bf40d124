// The device and application information collector: the lines of a name, "=" and a value that the
// logger appends to its information text, and the JSON text that NewInfo sends.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/string_list.h"

class tLogInfo : public TObject {
    K_CLASS(tLogInfo, TObject)
  public:
    // A read-mode object (for readers of the JSON text).
    tLogInfo();
    // A live-mode collector; nothing is collected yet.
    static std::unique_ptr<tLogInfo> createAndGet();

    // Collects now. Never raises: a failure is kept in ParseError.
    void GetInfo();
    // Collects when no collection has completed.
    void GetInfoIf();

    // The lines of the last collection, each ended by CR LF.
    std::string SLText(const std::string& lineBreak = "\r\n") const;
    std::string Json() const;
    bool GotInfo() const;

    // Guards the members below for callers on several threads.
    std::recursive_mutex& Lock() const { return FLock; }
    bool gotinfo = false;
    std::string json;
    std::unique_ptr<TStringList> SL;
    std::string ParseError;
    bool ReadMode = true;
    // Collections run so far.
    int CollectCount = 0;

  private:
    mutable std::recursive_mutex FLock;
};

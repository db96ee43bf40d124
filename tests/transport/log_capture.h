// Collects the engine's log texts from the message bus while it lives.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/message_bus.h"
#include "transport/zmq_shared.h"

class TLogCapture {
  public:
    using TClock = std::chrono::steady_clock;
    struct Entry {
        std::string Text;
        TClock::time_point At;
    };

    TLogCapture() {
        FId = TMessageManager::DefaultManager().SubscribeToMessage<TZMQLogMessage>(
            [this](TObject*, TZMQLogMessage& m) {
                std::lock_guard<std::mutex> lock(FLock);
                FEntries.push_back({m.Text(), TClock::now()});
            });
    }
    ~TLogCapture() { TMessageManager::DefaultManager().Unsubscribe(FId); }

    // The first entry beginning with `prefix`, if any.
    bool Find(const std::string& prefix, Entry* found = nullptr) const {
        std::lock_guard<std::mutex> lock(FLock);
        for (const Entry& e : FEntries) {
            if (e.Text.rfind(prefix, 0) == 0) {
                if (found) *found = e;
                return true;
            }
        }
        return false;
    }
    int Count(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(FLock);
        int n = 0;
        for (const Entry& e : FEntries) n += e.Text.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<Entry> All(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<Entry> out;
        for (const Entry& e : FEntries)
            if (e.Text.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<std::string> out;
        for (const Entry& e : FEntries) out.push_back(e.Text);
        return out;
    }

  private:
    mutable std::mutex FLock;
    std::vector<Entry> FEntries;
    TMessageManager::TListenerId FId = 0;
};

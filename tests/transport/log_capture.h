// Collects the engine's log texts from the message bus while it lives. The entries live in a state
// shared with the listener: a text being delivered on the engine thread while the capture goes away
// lands in the state, never in freed memory.
#pragma once

#include <chrono>
#include <memory>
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
            [state = FState](TObject*, TZMQLogMessage& m) {
                std::lock_guard<std::mutex> lock(state->Lock);
                state->Entries.push_back({m.Text(), TClock::now()});
            });
    }
    ~TLogCapture() { TMessageManager::DefaultManager().Unsubscribe(FId); }

    // The first entry beginning with `prefix`, if any.
    bool Find(const std::string& prefix, Entry* found = nullptr) const {
        std::lock_guard<std::mutex> lock(FState->Lock);
        for (const Entry& e : FState->Entries) {
            if (e.Text.rfind(prefix, 0) == 0) {
                if (found) *found = e;
                return true;
            }
        }
        return false;
    }
    int Count(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(FState->Lock);
        int n = 0;
        for (const Entry& e : FState->Entries) n += e.Text.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<Entry> All(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(FState->Lock);
        std::vector<Entry> out;
        for (const Entry& e : FState->Entries)
            if (e.Text.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(FState->Lock);
        std::vector<std::string> out;
        for (const Entry& e : FState->Entries) out.push_back(e.Text);
        return out;
    }

  private:
    struct TState {
        std::mutex Lock;
        std::vector<Entry> Entries;
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
    TMessageManager::TListenerId FId = 0;
};

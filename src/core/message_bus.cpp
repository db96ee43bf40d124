/*
 * Sending works on a snapshot: Dispatch copies the matching shared entries under the lock, then
 * asks IsActive about each one just before calling it unlocked. Unsubscribe clears the entry's
 * flag as well as erasing it, which is how a send already under way learns of the removal.
 */
#include "core/message_bus.h"

#include <algorithm>

TMessageManager& TMessageManager::DefaultManager() {
    static TMessageManager manager;
    return manager;
}

TMessageManager::TListenerId TMessageManager::Add(std::type_index type,
                                                  std::function<void(TObject*, void*)> call) {
    std::lock_guard<std::mutex> guard(lock_);
    TListenerId id = nextId_++;
    listeners_.push_back(std::make_shared<Listener>(Listener{id, type, std::move(call)}));
    return id;
}

void TMessageManager::Unsubscribe(TListenerId id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l->id == id; });
    if (it == listeners_.end()) return;
    (*it)->active = false;  // a send holding a copy of the list skips it from now on
    listeners_.erase(it);
}

bool TMessageManager::IsActive(const Listener& l) const {
    // std::mutex is not recursive, so the caller must not hold lock_; Dispatch calls this only
    // after its own guard has gone.
    std::lock_guard<std::mutex> guard(lock_);
    return l.active;
}

void TMessageManager::Dispatch(std::type_index type, TObject* sender, void* message) {
    std::vector<std::shared_ptr<Listener>> targets;
    {
        // A listener added after this copy is taken first hears the next message.
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& l : listeners_)
            if (l->type == type) targets.push_back(l);
    }
    // The copies keep each listener's function alive while it runs, even when it unsubscribes itself.
    for (const auto& l : targets)
        if (IsActive(*l)) l->call(sender, message);
}

std::size_t TMessageManager::Count(std::type_index type) const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l->type == type; }));
}

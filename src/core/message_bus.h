// Synchronous process-wide publish/subscribe by message type. A sender hands a message object to
// every listener subscribed to exactly that type, in subscription order, on the sender's own thread;
// the sender keeps ownership of the message. Subscribing, unsubscribing and sending may happen on
// any thread: the listener table is guarded, and listeners run outside the lock, so a listener may
// subscribe, unsubscribe (itself included) or send in turn. A listener unsubscribed while a send is
// under way is not called by that send any more, unless it is already running.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

class TObject;

class TMessageManager {
  public:
    using TListenerId = int;

    TMessageManager() = default;
    TMessageManager(const TMessageManager&) = delete;
    TMessageManager& operator=(const TMessageManager&) = delete;

    static TMessageManager& DefaultManager();

    template <class M>
    TListenerId SubscribeToMessage(std::function<void(TObject* sender, M& message)> listener) {
        auto call = [fn = std::move(listener)](TObject* sender, void* message) {
            fn(sender, *static_cast<M*>(message));
        };
        return Add(std::type_index(typeid(M)), std::move(call));
    }

    // Unknown and already removed ids are ignored.
    void Unsubscribe(TListenerId id);

    template <class M>
    void SendMessage(TObject* sender, M& message) {
        Dispatch(std::type_index(typeid(M)), sender, &message);
    }

    template <class M>
    std::size_t SubscriberCount() const {
        return Count(std::type_index(typeid(M)));
    }

  private:
    struct Listener {
        TListenerId id;
        std::type_index type;
        std::function<void(TObject*, void*)> call;
        bool active = true;  // guarded by lock_
    };

    TListenerId Add(std::type_index type, std::function<void(TObject*, void*)> call);
    void Dispatch(std::type_index type, TObject* sender, void* message);
    std::size_t Count(std::type_index type) const;
    bool IsActive(const Listener& l) const;

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Listener>> listeners_;  // in subscription order
    TListenerId nextId_ = 1;
};

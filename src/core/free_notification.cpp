// The hooks that hear of watched objects being destroyed.
#include <mutex>
#include <vector>

#include "core/object.h"

namespace {

struct THooks {
    std::mutex lock;
    int next = 0;
    std::vector<std::pair<int, std::shared_ptr<const TFreeNotification>>> list;
};

THooks& Hooks() {
    static THooks* const hooks = new THooks;  // never freed: objects are destroyed until the very end
    return *hooks;
}

}  // namespace

// Tickets start at 1, because the counter goes up before it is used.
int AddFreeNotification(TFreeNotification hook) {
    THooks& h = Hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.list.emplace_back(++h.next, std::make_shared<const TFreeNotification>(std::move(hook)));
    return h.next;
}

void RemoveFreeNotification(int ticket) {
    THooks& h = Hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    std::erase_if(h.list, [ticket](const auto& entry) { return entry.first == ticket; });
}

void TObject::NotifyFreed(TObject* obj) {
    // The hooks are copied under the lock and called after it is released, because std::mutex is
    // not recursive and a hook may itself add or remove hooks. The shared pointers keep a hook
    // alive if it is removed meanwhile, so it can still run once more after its removal.
    std::vector<std::shared_ptr<const TFreeNotification>> hooks;
    {
        THooks& h = Hooks();
        std::lock_guard<std::mutex> guard(h.lock);
        for (const auto& entry : h.list) hooks.push_back(entry.second);
    }
    for (const auto& hook : hooks) (*hook)(obj);
}

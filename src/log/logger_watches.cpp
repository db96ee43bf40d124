// The logger's watch values (W) and its answer to the broker's live-watch requests.
#include "core/format_settings.h"
#include "core/message_bus.h"
#include "log/logger.h"
#include "log/logger_module.h"
#include "log/property_watch.h"
#include "transport/cloud_logger.h"

void tLogTest::W(const std::string& aname, const std::string& aval) {
    // The mutex is recursive because HandleLiveWatches runs the watch handler while holding it,
    // and that handler may call W again on the same thread.
    std::lock_guard<std::recursive_mutex> guard(FWatchLock);
    const std::string line = aname + "=" + aval;
    // A known name is overwritten where it stands, so the list keeps the order in which names
    // first appeared.
    const int i = fwatches->IndexOfName(aname);
    if (i < 0)
        fwatches->Add(line);
    else
        fwatches->Put(i, line);
}

void tLogTest::W(const std::string& aname, bool aval) {
    // The explicit std::string matters: a bare literal would convert to bool before it converts to
    // std::string, and this overload would call itself without end.
    W(aname, std::string(aval ? "True" : "False"));
}

void tLogTest::W(const std::string& aname, int32_t aval) {
    W(aname, std::to_string(aval));
}

void tLogTest::W(const std::string& aname, double aval) {
    W(aname, FloatToStr(aval));
}

std::vector<std::string> tLogTest::WatchLines() const {
    std::lock_guard<std::recursive_mutex> guard(FWatchLock);
    return fwatches->ToVector();
}

void tLogTest::SetEnableWatches(bool v) {
    FEnableWatches.store(v);
    std::lock_guard<std::mutex> guard(FLock);
    // A listener of 0 means not subscribed, so switching on twice still leaves one subscription.
    if (v && !FLiveWatchListener) {
        // Only a weak handle is captured, so the subscription neither keeps the handle alive nor
        // calls through one that is gone or emptied.
        std::weak_ptr<std::atomic<tLogTest*>> self = FSelf;
        FLiveWatchListener = TMessageManager::DefaultManager().SubscribeToMessage<TLiveWatchesMessage>(
            [self](TObject* sender, TLiveWatchesMessage& message) {
                if (auto handle = self.lock())
                    if (tLogTest* me = handle->load()) me->HandleLiveWatches(sender, message);
            });
    } else if (!v && FLiveWatchListener) {
        TMessageManager::DefaultManager().Unsubscribe(FLiveWatchListener);
        FLiveWatchListener = 0;
    }
}

void tLogTest::HandleLiveWatches(TObject* /*sender*/, TLiveWatchesMessage& M) {
    if (!getenabled()) return;
    TWatch* w = PeekWatch();
    if (!w || !w->Started()) return;
    if (const tWatchEvent onWatches = GetOnWatches()) {
        // This lock is released at the end of the block, before the table lock is taken.
        std::lock_guard<std::recursive_mutex> guard(FWatchLock);
        onWatches(*fwatches);
    }
    std::lock_guard<std::recursive_mutex> guard(w->TableLock());
    const TStringList& lines = *w->Getallvalues();
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        // The first '=' splits the line: "a=b=c" gives the name "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            M.Add(line, std::string(), TWatchAlign::Left);
        else
            M.Add(line.substr(0, eq), line.substr(eq + 1), TWatchAlign::Left);
    }
}

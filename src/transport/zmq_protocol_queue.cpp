// TZMQProtocol: the outgoing queue, its sending, and the flush at disconnect and at the end.
#include <zmq.h>

#include <algorithm>

#include "transport/zmq_protocol.h"

namespace {

// A message built before it was queued.
class TZQueuedMessage final : public TZOutgoing {
  public:
    explicit TZQueuedMessage(std::unique_ptr<TZMessage> message) : FMessage(std::move(message)) {}
    TZSendResult TrySend(void* socket, TZSocketType socketType) override {
        return FMessage->TrySend(socket, socketType);
    }

  private:
    std::unique_ptr<TZMessage> FMessage;
};

std::string DroppedText(uint64_t count) {
    return std::to_string(count) + " messages dropped";
}

}  // namespace

std::string PossiblyLostText(uint64_t count) {
    return "up to " + std::to_string(count) + " messages may have been lost";
}

// ---- producers -----------------------------------------------------------------------------------
// A producer takes no lock: it pushes to FQueue and, over the bound, drops its oldest message itself.

void TZMQProtocol::SetMaxQueuedMessages(std::size_t value) {
    FMaxQueued = std::clamp<std::size_t>(value, 1, TZOutgoingQueue::MaxBound);
    while (FQueue.Size() > FMaxQueued.load() && DropOldest()) {
    }
}

std::size_t TZMQProtocol::MaxQueuedMessages() const {
    return FMaxQueued;
}

void TZMQProtocol::CountDropped(uint64_t count) {
    FDroppedTotal.Add(count);
}

uint64_t TZMQProtocol::TakeUnreportedDrops() {
    const uint64_t total = FDroppedTotal.Sum();
    const uint64_t unreported = total - FDroppedReported;
    FDroppedReported = total;
    return unreported;
}

bool TZMQProtocol::DropOldest() {
    std::unique_ptr<TZOutgoing> gone;
    if (!FQueue.DropOldest(gone)) return false;
    CountDropped(1);
    if (gone) DoDropped(gone);
    return true;
}

void TZMQProtocol::DropAll() {
    while (DropOldest()) {
    }
}

void TZMQProtocol::Enqueue(std::unique_ptr<TZOutgoing> AMessage) {
    std::unique_ptr<TZOutgoing> dropped = EnqueueKeepingDropped(std::move(AMessage));
    if (dropped) DoDropped(dropped);
}

std::unique_ptr<TZOutgoing> TZMQProtocol::EnqueueKeepingDropped(std::unique_ptr<TZOutgoing> AMessage) {
    if (!AMessage) return nullptr;
    if (FQueueClosed.load()) {
        // The engine has ended: nothing will send it.
        CountDropped(1);
        return AMessage;
    }
    // Pushed first, then the bound is checked against the message's own position: a send far below
    // the bound touches the back of the queue once, with its push.
    const std::size_t bound = FMaxQueued.load(std::memory_order_relaxed);
    const uint64_t at = FQueue.Push(std::move(AMessage));
    std::unique_ptr<TZOutgoing> kept;
    // Normally one drop; more only to catch up after the engine gave a message back. The oldest
    // position that stays is fixed by this message's own, so that producers dropping at once never
    // drop more than the bound asks.
    while (!FQueue.Holds(at, bound)) {
        std::unique_ptr<TZOutgoing> gone;
        if (!FQueue.DropOldest(gone, at + 1 - bound)) break;
        CountDropped(1);
        if (!kept)
            kept = std::move(gone);
        else if (gone)
            DoDropped(gone);
    }
    // The queue stays full while senders outrun the broker: the next oldest, queued long ago and no
    // longer in any cache, is the next one dropped (and its record reused).
    if (kept) FQueue.PrefetchFront(0, kReusedBytes);
    // The final flush sets FQueueClosed and then empties the queue; a push it may not have seen is
    // emptied here. Whoever takes a message counts it, once.
    if (FQueueClosed.load()) DropAll();
    return kept;
}

void TZMQProtocol::Send(std::unique_ptr<TZMessage>& AMessage) {
    if (!AMessage || AMessage->IsEmpty()) return;
    TZSocketType type = FSocketType;
    if (type == TZSocketType::Dealer || type == TZSocketType::Router) AMessage->PushEmptyFrame();
    Enqueue(std::make_unique<TZQueuedMessage>(std::move(AMessage)));
}

void TZMQProtocol::Send(std::unique_ptr<TZMessage>& AMessage, std::unique_ptr<TZFrame>& ARoutingFrame) {
    if (!AMessage || AMessage->IsEmpty()) return;
    TZSocketType type = FSocketType;
    if (type == TZSocketType::Dealer || type == TZSocketType::Router) AMessage->PushEmptyFrame();
    if (ARoutingFrame) AMessage->Push(ARoutingFrame);
    Enqueue(std::make_unique<TZQueuedMessage>(std::move(AMessage)));
}

// ---- the engine ------------------------------------------------------------------------------------

void TZMQProtocol::EnqueueFirst(std::unique_ptr<TZOutgoing> AMessage) {
    if (!AMessage) return;
    FFirst.push_front(std::move(AMessage));
    FFirstCount = FFirst.size();
}

void TZMQProtocol::EnqueueAnnouncement(std::unique_ptr<TZOutgoing> AMessage) {
    if (!AMessage) return;
    if (FQueueClosed.load()) {
        CountDropped(1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FAnnouncementLock);
        FAnnouncements.push_back(std::move(AMessage));
        FAnnouncementCount = FAnnouncements.size();
    }
    // As in Enqueue: the final flush may have taken up the announcements before this one came.
    // Whoever takes one counts it, once.
    if (FQueueClosed.load()) {
        std::lock_guard<std::mutex> lock(FAnnouncementLock);
        CountDropped(FAnnouncements.size());
        FAnnouncements.clear();
        FAnnouncementCount = 0;
        return;
    }
    RequestIdlePass();
}

bool TZMQProtocol::TakeUpAnnouncements(bool inFront) {
    if (FAnnouncementCount.load(std::memory_order_acquire) == 0) return false;
    std::vector<std::unique_ptr<TZOutgoing>> announcements;
    {
        std::lock_guard<std::mutex> lock(FAnnouncementLock);
        announcements.swap(FAnnouncements);
        FAnnouncementCount = 0;
    }
    if (inFront) {
        // The newest goes in front first, so that they leave in the order they came.
        for (auto it = announcements.rbegin(); it != announcements.rend(); ++it) EnqueueFirst(std::move(*it));
    } else {
        for (auto& announcement : announcements) FFirst.push_back(std::move(announcement));
        FFirstCount = FFirst.size();
    }
    return !announcements.empty();
}

void TZMQProtocol::HandOverSent() {
    if (FSent.empty()) return;
    DoSent(FSent);
    FSent.clear();
}

void TZMQProtocol::LoadAhead() {
    // A backlog was queued by other threads, long ago: its messages are no longer in this
    // processor's caches. The one after next is loaded (its object's first lines) and, its object
    // being there by now, the next one loads what it points to.
    constexpr int kObjectLines = 5;
    if (const TZOutgoing* later = FQueue.PeekBehindTaken(2)) {
        const char* p = reinterpret_cast<const char*>(later);
        for (int line = 0; line < kObjectLines; ++line) __builtin_prefetch(p + line * 64);
    }
    if (const TZOutgoing* next = FQueue.PeekBehindTaken(1)) next->Prefetch();
}

void TZMQProtocol::SendQueued() {
    // Sends from the front of the queue until it is empty or the socket is busy, at most what was
    // queued when the pass began, so that receiving goes on while producers keep up with the engine.
    // A message the socket cannot take now stays in front.
    constexpr std::size_t kHandOverEvery = 1024;
    TakeUpAnnouncements();
    const TZSocketType type = FSocketType;
    uint64_t failed = 0;
    bool busy = false;
    auto account = [&](TZSendResult r, TZOutgoing& message) {
        if (r == TZSendResult::Failed)
            ++failed;
        else
            FWatch.Written(message.WireBytes());
    };
    while (!FFirst.empty()) {
        TZOutgoing& message = *FFirst.front();
        const TZSendResult r = message.TrySend(FSocket.Handle(), type);
        if (r == TZSendResult::Busy) {
            busy = true;
            break;
        }
        account(r, message);
        FSent.push_back(std::move(FFirst.front()));
        FFirst.pop_front();
    }
    if (FFirstCount.load(std::memory_order_relaxed) != FFirst.size()) FFirstCount = FFirst.size();
    for (std::size_t left = busy ? 0 : FQueue.Size(); left > 0; --left) {
        TZOutgoing* message = FQueue.Take();
        if (!message) break;
        LoadAhead();
        const TZSendResult r = message->TrySend(FSocket.Handle(), type);
        if (r == TZSendResult::Busy) {
            FQueue.GiveBack(FSent);
            busy = true;
            break;
        }
        account(r, *message);
        FQueue.Finish(FSent);
        if (FSent.size() >= kHandOverEvery) HandOverSent();
    }
    HandOverSent();
    if (failed > 0) CountDropped(failed);
    // Everything went out: the broker hears how many were dropped meanwhile.
    if (!busy && QueuedMessages() == 0 && FDroppedTotal.Sum() != FDroppedReported) {
        const uint64_t dropped = TakeUnreportedDrops();
        if (dropped > 0) DoMessagesDropped(dropped);
    }
}

void TZMQProtocol::DoMessagesDropped(uint64_t count) {
    LogMessage("Error! " + DroppedText(count));
}

void TZMQProtocol::ReportPossibleLoss(uint64_t bound) {
    if (bound == 0) return;
    FPossiblyLostTotal += bound;
    LogMessage("Error! " + PossiblyLostText(bound));
}

// ---- flush -----------------------------------------------------------------------------------------

int TZMQProtocol::FlushQueue(TClock::time_point deadline) {
    auto left = [deadline] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    while (FSocket.IsOpen()) {
        SendQueued();
        if (QueuedMessages() == 0 || left() == 0) break;
        zmq_pollitem_t item{FSocket.Handle(), 0, ZMQ_POLLOUT, 0};
        zmq_poll(&item, 1, std::min(left(), FTimings.PollingInterval));
    }
    return left();
}

void TZMQProtocol::FlushAndClose() {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(FTimings.FlushTimeout);
    FinishPendingConnect();
    int left = 0;
    if (FSocket.IsOpen() && FState == TZMQState::Connected) left = FlushQueue(deadline);
    if (!FSocket.IsOpen()) return;
    // ZeroMQ may still hold some of what was put on the socket. Closing with the time left as linger
    // and ending the context waits for it to hand them over; ending early means it did.
    const uint64_t held = FWatch.HeldBound();
    DisconnectStep(left);
    FContext = std::make_unique<TZContext>();
    const bool handedOver = left > 0 && TClock::now() < deadline;
    if (!handedOver) ReportPossibleLoss(held);
}

void TZMQProtocol::FinalFlush() {
    FlushAndClose();
    DisconnectStep();
    // From here on producers count what they queue as dropped (see Enqueue).
    FQueueClosed = true;
    TakeUpAnnouncements();
    CountDropped(FFirst.size());
    FFirst.clear();
    FFirstCount = 0;
    DropAll();
    const uint64_t lost = TakeUnreportedDrops();
    // No broker hears of these any more: the debug log does.
    if (lost > 0) LogMessage("Error! " + DroppedText(lost));
}

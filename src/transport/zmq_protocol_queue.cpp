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

void TZMQProtocol::SetMaxQueuedMessages(std::size_t value) {
    std::vector<std::unique_ptr<TZOutgoing>> gone;
    std::lock_guard<std::mutex> lock(FMessageQueueLock);
    FMaxQueued = value == 0 ? 1 : value;
    std::unique_ptr<TZOutgoing> dropped;
    while (HeldLocked() > FMaxQueued && DropOldestLocked(dropped)) {
        if (dropped) gone.push_back(std::move(dropped));
    }
    FQueuedCount = HeldLocked();
}

std::size_t TZMQProtocol::MaxQueuedMessages() const {
    std::lock_guard<std::mutex> lock(FMessageQueueLock);
    return FMaxQueued;
}

std::size_t TZMQProtocol::HeldLocked() const {
    return FMessageQueue.size() + FInFlightCount - std::min(FInFlightCount, FClaimed.load());
}

void TZMQProtocol::ClearQueueLocked() {
    FMessageQueue.clear();
    FInFlight.clear();
    FInFlightCount = 0;
    FInFlightRemoved = 0;
    FClaimed = 0;
    FQueuedCount = 0;
}

bool TZMQProtocol::DropOldestLocked(std::unique_ptr<TZOutgoing>& gone) {
    // The oldest not yet on the socket is the first of FInFlight not taken, when there is one: it is
    // taken here and the engine removes it before it sends anything more.
    std::size_t claimed = FClaimed.load();
    while (claimed < FInFlightCount) {
        if (FClaimed.compare_exchange_weak(claimed, claimed + 1)) {
            CountFailedLocked(1);
            return true;
        }
    }
    // Everything in flight is taken. While the engine holds one it may still give it back (the
    // socket was busy): it is older than anything queued, so nothing queued may go before it.
    if (FEngineHolds.load() || FMessageQueue.empty()) return false;
    gone = std::move(FMessageQueue.front());
    FMessageQueue.pop_front();
    CountFailedLocked(1);
    return true;
}

void TZMQProtocol::CountFailedLocked(uint64_t count) {
    FDroppedUnreported += count;
    FDroppedTotal += count;
}

void TZMQProtocol::Enqueue(std::unique_ptr<TZOutgoing> AMessage) {
    if (!AMessage) return;
    std::unique_ptr<TZOutgoing> gone;  // released after the lock
    std::lock_guard<std::mutex> lock(FMessageQueueLock);
    if (FQueueClosed) {
        // The engine has ended: nothing will send it.
        CountFailedLocked(1);
        gone = std::move(AMessage);
        return;
    }
    // Normally one drop; more only to catch up after the engine held a message back.
    while (HeldLocked() >= FMaxQueued && DropOldestLocked(gone)) {
    }
    FMessageQueue.push_back(std::move(AMessage));
    FQueuedCount.store(HeldLocked(), std::memory_order_relaxed);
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

void TZMQProtocol::TakeOverLocked() {
    // What producers took while the engine sent is removed (they counted it), the positions start
    // again at the front, and an empty FInFlight takes the whole queue over.
    const std::size_t claimed = std::min(FInFlightCount, FClaimed.load());
    for (std::size_t i = FInFlightRemoved; i < claimed && !FInFlight.empty(); ++i) {
        FSent.push_back(std::move(FInFlight.front()));
        FInFlight.pop_front();
    }
    FClaimed = 0;
    FInFlightRemoved = 0;
    if (FInFlight.empty()) FInFlight.swap(FMessageQueue);
    FInFlightCount = FInFlight.size();
    FQueuedCount = HeldLocked();
}

void TZMQProtocol::EnqueueFirst(std::unique_ptr<TZOutgoing> AMessage) {
    if (!AMessage) return;
    std::lock_guard<std::mutex> lock(FMessageQueueLock);
    TakeOverLocked();
    FInFlight.push_front(std::move(AMessage));
    FInFlightCount = FInFlight.size();
    FQueuedCount = HeldLocked();
}

void TZMQProtocol::SendQueued() {
    // The engine takes the whole queue over into FInFlight in one short locked step and sends from
    // there without the lock, so producers never wait for the network nor for a long copy; what the
    // socket cannot take now stays in FInFlight, in front of what was queued since.
    TZSocketType type = FSocketType;
    uint64_t dropped = 0;
    for (int refill = 0; refill < 2; ++refill) {
        {
            std::lock_guard<std::mutex> lock(FMessageQueueLock);
            TakeOverLocked();
            if (FInFlight.empty()) {
                // Everything went out: the broker hears how many were dropped meanwhile.
                dropped = FDroppedUnreported;
                FDroppedUnreported = 0;
                break;
            }
        }
        uint64_t failed = 0;
        bool busy = false;
        for (;;) {
            // Producers may take the oldest at any time: the engine takes each message by moving
            // FClaimed on, and first removes what they took.
            FEngineHolds.store(true);
            std::size_t claimed = FClaimed.load();
            for (; FInFlightRemoved < claimed && !FInFlight.empty(); ++FInFlightRemoved) {
                FSent.push_back(std::move(FInFlight.front()));
                FInFlight.pop_front();
            }
            if (FInFlight.empty() || FInFlightRemoved >= FInFlightCount) break;
            if (!FClaimed.compare_exchange_strong(claimed, claimed + 1)) continue;
            TZOutgoing& message = *FInFlight.front();
            TZSendResult r = message.TrySend(FSocket.Handle(), type);
            if (r == TZSendResult::Busy) {
                // Given back: FClaimed steps back by one, so when producers took messages meanwhile it
                // is this one, the oldest, that counts as dropped, and the newest they took stays.
                FClaimed.fetch_sub(1);
                busy = true;
                break;
            }
            if (r == TZSendResult::Failed)
                ++failed;
            else
                FWatch.Written(message.WireBytes());
            FSent.push_back(std::move(FInFlight.front()));
            FInFlight.pop_front();
            ++FInFlightRemoved;
        }
        FEngineHolds.store(false);
        if (!FSent.empty()) {
            DoSent(FSent);
            FSent.clear();
        }
        {
            std::lock_guard<std::mutex> lock(FMessageQueueLock);
            if (failed > 0) CountFailedLocked(failed);
            FQueuedCount = HeldLocked();
        }
        if (busy) break;
    }
    if (!FSent.empty()) {
        DoSent(FSent);
        FSent.clear();
    }
    if (dropped > 0) DoMessagesDropped(dropped);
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
        if (FQueuedCount == 0 || left() == 0) break;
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
    uint64_t lost = 0;
    std::vector<std::unique_ptr<TZOutgoing>> gone;
    {
        std::lock_guard<std::mutex> lock(FMessageQueueLock);
        CountFailedLocked(HeldLocked());
        for (auto& m : FInFlight) gone.push_back(std::move(m));
        for (auto& m : FMessageQueue) gone.push_back(std::move(m));
        ClearQueueLocked();
        FQueueClosed = true;
        lost = FDroppedUnreported;
        FDroppedUnreported = 0;
    }
    // No broker hears of these any more: the debug log does.
    if (lost > 0) LogMessage("Error! " + DroppedText(lost));
}

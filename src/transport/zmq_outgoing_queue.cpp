#include "transport/zmq_outgoing_queue.h"

#include "transport/zmq_protocol.h"

uint64_t TZOutgoingQueue::Push(std::unique_ptr<TZOutgoing> message) {
    // The slot one round back has long been taken (the queue stays far below the ring's size); a
    // thread still releasing it is a few instructions from done.
    uint64_t at = 0;
    TLockFreeRing<TZOutgoing>::Push(message, true, &at);
    return at;
}

bool TZOutgoingQueue::Holds(uint64_t position, std::size_t bound) {
    const uint64_t seen = FFrontSeen.load(std::memory_order_relaxed);
    if (position < seen + bound) return true;
    // The message the engine has taken is still held: it counts until it is sent. So counted, the
    // front only moves on (a message given back is where the count had it).
    const uint64_t raw = FHead.load(std::memory_order_acquire);
    const uint64_t head = (raw & kPositionMask) - ((raw & kTaken) ? 1 : 0);
    // Only moved on: a producer that read an older front keeps the check on the safe side. Moved in
    // steps, so that producers at the bound (which read the front anyway) do not write the line for
    // every message.
    if (head >= seen + kFrontSeenStep) FFrontSeen.store(head, std::memory_order_relaxed);
    return position < head + bound;
}

bool TZOutgoingQueue::DropOldest(std::unique_ptr<TZOutgoing>& gone, uint64_t keepFrom) {
    uint64_t head = FHead.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t pos = head & kPositionMask;
        // Another producer may have dropped what this one meant to: no more than needed goes.
        if (pos - ((head & kTaken) ? 1 : 0) >= keepFrom) return false;
        // Below a given keepFrom lies nothing but what is pushed (the caller's own message is at
        // keepFrom or after it): the back, which every push writes, is only read without one.
        if (keepFrom == ~uint64_t(0) && pos >= FTail.load(std::memory_order_acquire)) return false;
        TSlot& slot = SlotAt(pos);
        if (slot.Seq.load(std::memory_order_acquire) != pos + 1) {
            // Pushed long ago (a whole bound back) by a thread that has not finished writing it.
            Pause();
            head = FHead.load(std::memory_order_acquire);
            continue;
        }
        if (FHead.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel)) {
            // While the engine has a message taken, what is dropped stays for it to release.
            if (!(head & kTaken)) gone.reset(Release(slot, pos));
            return true;
        }
    }
}

TZOutgoing* TZOutgoingQueue::Take() {
    uint64_t head = FHead.load(std::memory_order_acquire);  // only the engine sets kTaken
    for (;;) {
        TSlot& slot = SlotAt(head);
        if (slot.Seq.load(std::memory_order_acquire) != head + 1) return nullptr;
        if (FHead.compare_exchange_weak(head, (head + 1) | kTaken, std::memory_order_acq_rel)) {
            FTakenAt = head;
            return slot.Item.load(std::memory_order_relaxed);
        }
    }
}

void TZOutgoingQueue::Finish(std::vector<std::unique_ptr<TZOutgoing>>& done) {
    uint64_t head = FHead.load(std::memory_order_acquire);
    while (!FHead.compare_exchange_weak(head, head & kPositionMask, std::memory_order_acq_rel)) {
    }
    ReleaseRange(FTakenAt, head & kPositionMask, done);
}

void TZOutgoingQueue::GiveBack(std::vector<std::unique_ptr<TZOutgoing>>& done) {
    uint64_t head = FHead.load(std::memory_order_acquire);
    uint64_t front;
    do {
        // Everything before the front is taken: the engine's message and those dropped meanwhile.
        // The newest of them becomes the front again.
        front = (head & kPositionMask) - 1;
    } while (!FHead.compare_exchange_weak(head, front, std::memory_order_acq_rel));
    ReleaseRange(FTakenAt, front, done);
}

const TZOutgoing* TZOutgoingQueue::PeekBehindTaken(std::size_t k) {
    const uint64_t pos = FTakenAt + k;
    TSlot& slot = SlotAt(pos);
    return slot.Seq.load(std::memory_order_acquire) == pos + 1 ? slot.Item.load(std::memory_order_relaxed)
                                                               : nullptr;
}

void TZOutgoingQueue::ReleaseRange(uint64_t from, uint64_t to,
                                   std::vector<std::unique_ptr<TZOutgoing>>& done) {
    for (uint64_t pos = from; pos < to; ++pos) done.emplace_back(Release(SlotAt(pos), pos));
}

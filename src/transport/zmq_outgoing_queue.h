// TZOutgoingQueue: the engine's outgoing queue. Any number of producers push messages and, when the
// queue is full, drop the oldest; one engine thread takes messages from the front and puts them on
// the socket. Nobody takes a lock: producers and the engine claim positions in a ring (see
// TLockFreeRing) with one compare-and-swap each, so a producer never waits for the engine's socket
// work, nor for another producer's allocation.
//
// The engine may have to give a message back when the socket is busy. While it has one taken, the
// top bit of the front position says so: a producer that drops then only moves the front on and
// leaves the message where it is, and the engine sorts it out when it is done with its own:
//   - sent (Finish): its message went; what producers dropped meanwhile is released;
//   - given back (GiveBack): when producers dropped k messages meanwhile, its own message and the
//     k - 1 after it count as those k (they were the oldest), and the newest they dropped stays in
//     front. So a drop always takes the oldest message not yet on the socket, and what arrives
//     has one gap at most, at its oldest end.
//
//     TZOutgoingQueue queue;
//     uint64_t at = queue.Push(std::move(message));    // a producer; then, over the bound:
//     while (!queue.Holds(at, bound) && queue.DropOldest(gone, at + 1 - bound)) ...
//     TZOutgoing* m = queue.Take();                    // the engine
//     m->TrySend(...) == Busy ? queue.GiveBack(done) : queue.Finish(done);
#pragma once

#include <memory>
#include <vector>

#include "transport/lock_free_ring.h"

class TZOutgoing;

class TZOutgoingQueue : private TLockFreeRing<TZOutgoing> {
  public:
    // The ring's size, and the largest bound the queue can keep: the rest leaves room for the
    // producers that push at once and for the engine's slower release of what was dropped while it
    // sent, so that a push never finds its slot still in use.
    static constexpr std::size_t Slots = std::size_t(1) << 17;
    static constexpr std::size_t MaxBound = Slots - (std::size_t(1) << 14);

    TZOutgoingQueue() : TLockFreeRing<TZOutgoing>(Slots) {}

    using TLockFreeRing<TZOutgoing>::Size;
    using TLockFreeRing<TZOutgoing>::PrefetchFront;

    // Any thread: queues the message and returns its position (never fails; the caller keeps the
    // queue under MaxBound).
    uint64_t Push(std::unique_ptr<TZOutgoing> message);
    // Any thread: whether the queue holds fewer than `bound` messages, counting the one the engine
    // has taken (Size() does not).
    bool Below(std::size_t bound) { return Holds(FTail.load(std::memory_order_acquire), bound); }
    // Any thread: whether the messages from the front up to the one at `position`, that one left
    // out, are fewer than `bound`; so Holds(Push(m), bound) says whether m is within the bound. The
    // front, which the engine moves with every message, is read again only once the pushes since a
    // producer last read it could have reached the bound; so a producer far below the bound reads no
    // line the engine writes, nor the back (the line every push writes).
    bool Holds(uint64_t position, std::size_t bound);
    // Any thread: drops the oldest message not taken by the engine, when it lies before position
    // `keepFrom` (the message the engine has taken counted as the oldest); false when there is none
    // such. The message comes back in `gone`, unless the engine is sending one (then it releases it
    // itself).
    bool DropOldest(std::unique_ptr<TZOutgoing>& gone, uint64_t keepFrom = ~uint64_t(0));

    // Engine thread: the oldest message, left in the queue while the engine sends it; nullptr when
    // there is none (or it is still being pushed). Finish or GiveBack must follow.
    TZOutgoing* Take();
    // Engine thread: the taken message is done with (sent, or refused); it and what producers dropped
    // while it was taken move to `done`.
    void Finish(std::vector<std::unique_ptr<TZOutgoing>>& done);
    // Engine thread: the taken message could not go now. It is the oldest again, or, when producers
    // dropped meanwhile, it is among those dropped and the newest they dropped is the oldest again;
    // the messages released move to `done`.
    void GiveBack(std::vector<std::unique_ptr<TZOutgoing>>& done);
    // Engine thread, with a message taken: the message `k` places behind it once its push is
    // complete, else nullptr. Only for a look ahead (to load its memory early): it stays queued, and
    // only the engine can release it while one is taken.
    const TZOutgoing* PeekBehindTaken(std::size_t k);

  private:
    static constexpr uint64_t kTaken = ~kPositionMask;
    // How far the front moves on before a producer that read it writes FFrontSeen again.
    static constexpr uint64_t kFrontSeenStep = 64;
    // Engine thread: releases the positions [from, to) into `done`.
    void ReleaseRange(uint64_t from, uint64_t to, std::vector<std::unique_ptr<TZOutgoing>>& done);

    uint64_t FTakenAt = 0;  // engine thread only: the position of the message taken
    // The front as a producer last read it, on a line of its own: the position of the message the
    // engine has taken, if any, else the head's. So read, the front only moves on (a message given
    // back is where it was), and the queue holds at most the positions from here to the back.
    alignas(64) std::atomic<uint64_t> FFrontSeen{0};
    char FFrontSeenPadding[64 - sizeof(std::atomic<uint64_t>)] = {};
};

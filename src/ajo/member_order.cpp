/*
 * Keeps the sequence as a binary tree whose in-order walk is the current order; a node's index is
 * its member number, and its position is not stored but counted from subtree sizes. Parents have
 * the higher priorities, which keeps the tree shallow on average whatever the moves. Split and
 * Merge do the rearranging, and the roots they return have the parent kNone, where Rank and PullUp
 * stop.
 */
#include "ajo/member_order.h"

#include <atomic>
#include <random>

namespace {

// Priorities no document can aim at: a seed drawn once per process, mixed per tree and node.
uint64_t Mix(uint64_t x) {
    // Each step can be undone (the multipliers are odd), so different inputs give different
    // results, and the nodes of one tree, mixed from seed + i, never tie.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

uint64_t NextTreeSeed() {
    static const uint64_t processSeed =
        (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    static std::atomic<uint64_t> trees{0};
    return Mix(processSeed ^ Mix(trees.fetch_add(1, std::memory_order_relaxed)));
}

}  // namespace

TMemberOrder::TMemberOrder(std::size_t count) : FNodes(count) {
    const uint64_t seed = NextTreeSeed();
    for (std::size_t i = 0; i < count; ++i) {
        FNodes[i].priority = Mix(seed + i);
        FRoot = Merge(FRoot, static_cast<uint32_t>(i));
    }
}

void TMemberOrder::PullUp(uint32_t n) {
    for (; n != kNone; n = FNodes[n].parent)
        FNodes[n].size = 1 + Size(FNodes[n].left) + Size(FNodes[n].right);
}

// Counts what stands to the left: the node's own left subtree, then, for each ancestor reached
// from its right side, that ancestor and its left subtree.
std::size_t TMemberOrder::Rank(uint32_t n) const {
    std::size_t rank = Size(FNodes[n].left);
    for (uint32_t p = FNodes[n].parent; p != kNone; n = p, p = FNodes[p].parent)
        if (FNodes[p].right == n) rank += Size(FNodes[p].left) + 1;
    return rank;
}

void TMemberOrder::Split(uint32_t t, std::size_t count, uint32_t& first, uint32_t& rest) {
    // Walks down once, hanging each node on the right spine of `first` or the left spine of `rest`.
    uint32_t* firstSlot = &first;
    uint32_t* restSlot = &rest;
    uint32_t firstLast = kNone, restLast = kNone;
    while (t != kNone) {
        TNode& node = FNodes[t];
        const std::size_t before = Size(node.left);
        if (count > before) {
            *firstSlot = t;
            node.parent = firstLast;
            firstLast = t;
            count -= before + 1;
            firstSlot = &node.right;
            t = node.right;
        } else {
            *restSlot = t;
            node.parent = restLast;
            restLast = t;
            restSlot = &node.left;
            t = node.left;
        }
    }
    *firstSlot = kNone;
    *restSlot = kNone;
    // Links changed along both spines, so sizes are recomputed upwards from the lowest node of
    // each; the subtrees hanging off them are untouched and keep theirs.
    PullUp(firstLast);
    PullUp(restLast);
}

uint32_t TMemberOrder::Merge(uint32_t a, uint32_t b) {
    uint32_t root = kNone;
    uint32_t* slot = &root;
    uint32_t last = kNone;
    while (a != kNone && b != kNone) {
        // If a's node goes on top it keeps its left subtree and b is merged into its right side;
        // otherwise b's node keeps its right subtree and a is merged into its left side. Either
        // way a's nodes stay ahead.
        if (FNodes[a].priority > FNodes[b].priority) {
            *slot = a;
            FNodes[a].parent = last;
            last = a;
            slot = &FNodes[a].right;
            a = FNodes[a].right;
        } else {
            *slot = b;
            FNodes[b].parent = last;
            last = b;
            slot = &FNodes[b].left;
            b = FNodes[b].left;
        }
    }
    const uint32_t tail = a != kNone ? a : b;
    *slot = tail;
    if (tail != kNone) FNodes[tail].parent = last;
    PullUp(last);
    return root;
}

// With members 0 1 2 3, Move(0, 2) takes out 0, splits 1 2 3 after two nodes and joins 1 2, 0 and
// 3. The position counts the sequence without the member, so a move to the right needs no
// correction.
void TMemberOrder::Move(std::size_t member, std::size_t position) {
    const auto node = static_cast<uint32_t>(member);
    uint32_t before = kNone, rest = kNone, single = kNone, after = kNone;
    Split(FRoot, Rank(node), before, rest);
    Split(rest, 1, single, after);
    FRoot = Merge(before, after);
    Split(FRoot, position, before, after);
    FRoot = Merge(Merge(before, node), after);
}

std::vector<std::size_t> TMemberOrder::Order() const {
    std::vector<std::size_t> order;
    order.reserve(FNodes.size());
    std::vector<uint32_t> pending;
    uint32_t n = FRoot;
    while (n != kNone || !pending.empty()) {
        for (; n != kNone; n = FNodes[n].left) pending.push_back(n);
        n = pending.back();
        pending.pop_back();
        order.push_back(n);
        n = FNodes[n].right;
    }
    return order;
}

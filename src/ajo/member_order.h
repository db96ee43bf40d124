// The positions of an object's members while "order" annotations move them one after another.
// Each move takes O(log n) expected time (an implicit treap with random priorities and parent
// links), so an object whose n fields are all moved is rearranged in O(n log n):
//
//     TMemberOrder order(3);   // members 0, 1, 2
//     order.Move(2, 0);        // 2, 0, 1
//     order.Order();           // {2, 0, 1}
//
// Nothing here recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TMemberOrder {
  public:
    // Members 0 to count - 1, in that order.
    explicit TMemberOrder(std::size_t count);

    std::size_t Count() const { return FNodes.size(); }
    // Moves the member (its number in the original order) to the zero-based position among the
    // other members; position must be at most Count() - 1.
    void Move(std::size_t member, std::size_t position);
    // The member numbers in their current order.
    std::vector<std::size_t> Order() const;

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct TNode {
        uint32_t left = kNone, right = kNone, parent = kNone;
        uint32_t size = 1;
        uint64_t priority = 0;
    };

    uint32_t Size(uint32_t n) const { return n == kNone ? 0 : FNodes[n].size; }
    // Recomputes the sizes from n up to its root.
    void PullUp(uint32_t n);
    // The zero-based position of the node in the sequence.
    std::size_t Rank(uint32_t n) const;
    // Splits the tree t into its first `count` nodes and the rest.
    void Split(uint32_t t, std::size_t count, uint32_t& first, uint32_t& rest);
    // The tree of a's nodes followed by b's.
    uint32_t Merge(uint32_t a, uint32_t b);

    std::vector<TNode> FNodes;
    uint32_t FRoot = kNone;
};

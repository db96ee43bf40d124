/*
 * Checks TMemberOrder against a plain vector that serves as the model: the same random moves go to
 * both, and the final orders must match for several sizes.
 */
#include "ajo/member_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace {

// The moves done on a plain list, as the processor once did them.
std::vector<std::size_t> MovedInAList(std::vector<std::size_t> list, std::size_t member,
                                      std::size_t position) {
    // The position counts in the list without the member: moving 0 to 2 in {0, 1, 2} leaves {1,
    // 2}, then gives {1, 2, 0}. So count - 1 is the end and still valid.
    list.erase(std::find(list.begin(), list.end(), member));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), member);
    return list;
}

TEST(AjoMemberOrder, MovesAsAListWould) {
    TMemberOrder one(1);
    one.Move(0, 0);
    EXPECT_EQ(one.Order(), std::vector<std::size_t>{0});
    EXPECT_TRUE(TMemberOrder(0).Order().empty());

    // A fixed seed makes each run repeat the same moves.
    std::mt19937 random(7);
    for (std::size_t count : {2u, 3u, 17u, 300u}) {
        TMemberOrder order(count);
        std::vector<std::size_t> list(count);
        for (std::size_t i = 0; i < count; ++i) list[i] = i;
        for (int step = 0; step < 2000; ++step) {
            const std::size_t member = random() % count;
            const std::size_t position = random() % count;  // at most count - 1
            order.Move(member, position);
            list = MovedInAList(list, member, position);
        }
        EXPECT_EQ(order.Order(), list) << count;
    }
}

}  // namespace

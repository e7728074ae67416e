/*
 * Checks Vec3i's ordering as a map key and the sign of its cross product.
 */
#include "objects/geometry/Vec3i.h"

#include <gtest/gtest.h>

#include <map>

TEST(Vec3i, OrdersByXThenYThenZ) {
    std::map<Vec3i, int> keys;
    keys[{1, 0, 0}] = 3;
    keys[{0, 5, 0}] = 2;
    keys[{0, 0, 9}] = 1;
    keys[{0, 5, -1}] = 0;
    std::vector<int> order;
    for (const auto& [key, value] : keys) {
        order.push_back(value);
    }
    // By key: (0,0,9), (0,5,-1), (0,5,0), (1,0,0); z decides between the middle two.
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 3}));
}

TEST(Vec3i, CrossOfUnitAxes) {
    EXPECT_EQ(cross({0, 0, 1}, {1, 0, 0}), Vec3i(0, 1, 0));
    EXPECT_EQ(cross({0, 0, 1}, {0, 1, 0}), Vec3i(-1, 0, 0));
}

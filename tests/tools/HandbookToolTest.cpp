#include "tools/HandbookTool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct OpenerGuard {
    ~OpenerGuard() { HandbookTool::setOpener({}); }
};

} // namespace

// The create action's press opens the book once, at the main thread's synchronize; every create
// value but idle is consumed, the attack action never is (the removal mode keeps it).
TEST(HandbookTool, ThePressOpensTheBookAtSynchronizeAndTheAttackPassesOn) {
    OpenerGuard guard;
    int opened = 0;
    HandbookTool::setOpener([&] { ++opened; });
    HandbookTool tool;
    struct Row {
        int32_t attack;
        int32_t create;
        bool consumed;
        int opens;
    };
    const Row rows[] = {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {0, 1, true, 1},
                        {0, 2, true, 0},  {0, 3, true, 0},  {1, 1, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "attack " << row.attack << ", create " << row.create);
        opened = 0;
        EXPECT_EQ(tool.use(&row.attack, &row.create, nullptr, 0.016f), row.consumed);
        EXPECT_EQ(opened, 0) << "never from the World task";
        tool.synchronize();
        EXPECT_EQ(opened, row.opens);
        tool.synchronize();
        EXPECT_EQ(opened, row.opens) << "one press, one opening";
    }
}

TEST(HandbookTool, WithoutAnInterfaceNothingOpens) {
    HandbookTool tool;
    const int32_t idle = 0;
    const int32_t press = 1;
    EXPECT_TRUE(tool.use(&idle, &press, nullptr, 0.016f));
    EXPECT_TRUE(tool.isOpenRequested());
    tool.synchronize();
    EXPECT_FALSE(tool.isOpenRequested());
}

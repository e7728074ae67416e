// A timer feeding a logic gate in the running game's frame: the World task steps both while the
// main thread reads their lamps, display states and poses for the part's graphics; the input
// changes and the states are read between frames. Under ThreadSanitizer (tsan preset) this
// shows that what the graphics read while the task runs is handed over safely.

#include "DriveTestSupport.h"
#include "WorldTaskStandIn.h"

#include "app/tasks/TaskManager.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/TimerController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace drivetest;

TEST(LogicTasks, TheWorldTaskStepsATimerAndAGateWhileTheMainThreadReadsTheirGraphics) {
    DriveWorld world;
    auto timer = makeController<TimerController>(30);
    auto gate = makeController<LogicController>(31);
    world.registry->addController(timer);
    world.registry->addController(gate);
    auto input = makeInput(5, ControllerTypeButton, 0.0f, false);
    ASSERT_TRUE(input->connectOutput(timer));
    ASSERT_TRUE(timer->connectOutput(gate));
    BitStream request;
    request.write(uint8_t(0));
    request.write(uint8_t(4));
    timer->deserializeRequestFrom(-1, request);
    ASSERT_EQ(timer->getDelay(), 4);

    parttest::WorldTaskStandIn task(*world.registry);
    TaskManager tasks;
    std::vector<int> timerOn;
    std::vector<int> gateOn;
    int32_t displaySum = 0;
    for (int frame = 1; frame <= 40; ++frame) {
        input->active = frame >= 10 && frame < 13;
        tasks.setDt(PhysicsBase::FixedStep);
        tasks.addTask(&task);
        tasks.dispatchTasks();
        // The render step.
        displaySum += timer->getDisplayState() + gate->getDisplayState();
        displaySum += static_cast<int32_t>(timer->getPoseValue(0) + gate->getPoseValue(0));
        tasks.waitForTasks();
        tasks.synchronizeTasks(PhysicsBase::FixedStep);
        if (timer->isActive()) {
            timerOn.push_back(frame);
        }
        if (gate->isActive()) {
            gateOn.push_back(frame);
        }
    }
    EXPECT_EQ(timerOn, (std::vector<int>{15, 16, 17}));
    EXPECT_EQ(gateOn, (std::vector<int>{16, 17, 18}));
    EXPECT_GT(displaySum, 0);
    unlink(input);
    unlink(timer);
    unlink(gate);
}

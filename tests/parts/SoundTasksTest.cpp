// Horns, tones and radios in the running game's frame: the World task steps them and places
// their sounds at a falling body while the physics task moves it, through the task manager's
// dispatch, wait and synchronise cycle; between frames the main thread changes their settings
// and inputs as requests and updates do. Run under ThreadSanitizer (tsan preset) it proves that
// what crosses the tasks is handed over while no task runs.

#include "SoundTestSupport.h"
#include "WorldTaskStandIn.h"

#include "app/tasks/TaskManager.h"
#include "objects/physics/Physics.h"
#include "parts/sound/HornController.h"
#include "parts/sound/RadioController.h"
#include "parts/sound/ToneController.h"

#include <gtest/gtest.h>

#include <memory>

using namespace drivetest;
using namespace soundtest;

TEST(SoundTasks, HornToneAndRadioRunBesideThePhysicsTask) {
    SoundHook audio;
    auto physics = makeAligned<Physics>();
    {
        DriveWorld world(physics, 2);
        auto hornPart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        auto tonePart = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 12);
        auto radioPart = objtest::makePart({8, 0, 0}, {1, 1, 1}, FacesAll, 13);
        world.addBody<DynamicBody>(1, phystest::at(0, 0, 50), {hornPart, tonePart, radioPart});

        auto horn = makeController<HornController>(11);
        world.attach(hornPart, horn);
        auto tone = makeController<ToneController>(12);
        tone->addSound("Tone - Low");
        tone->addSound("Tone - High");
        world.attach(tonePart, tone);
        auto radio = makeController<RadioController>(13);
        world.attach(radioPart, radio);
        auto button = makeInput(20, ControllerTypeButton, 0.0f, false);
        ASSERT_TRUE(button->connectOutput(horn));
        auto lever = makeInput(21, ControllerTypeLever, 0.0f, false);
        ASSERT_TRUE(lever->connectOutput(tone));

        Physics& task = *physics;
        parttest::WorldTaskStandIn stepping(*world.registry);
        task.setWorld(&stepping);
        TaskManager tasks;
        for (int frame = 0; frame < 60; ++frame) {
            // The main thread's phase before the tasks: inputs, requests, received updates.
            button->active = (frame / 10) % 2 == 1;
            lever->active = frame >= 20;
            if (frame == 30) {
                requestTo(*radio, {});
                requestTo(*horn, written([](BitStream& s) { s.write(0.9f); }));
                updateTo(*tone, unchangedLinksThen({0x01, 0x3F, 0x00, 0x00, 0x00, 0x40}));
            }
            tasks.setDt(PhysicsBase::FixedStep);
            tasks.addTask(&task);
            tasks.addTask(&stepping);
            tasks.dispatchTasks();
            tasks.waitForTasks();
            tasks.synchronizeTasks(PhysicsBase::FixedStep);
        }
        task.setWorld(nullptr);

        // The horn sounded three times (frames 10, 30, 50) and ended twice; it is on now.
        const std::shared_ptr<SoundEvent> hornSound = audio.event("Horn", 0);
        EXPECT_EQ(countCalls(*hornSound, "start"), 3);
        EXPECT_EQ(hornSound->cues.size(), 2u);
        EXPECT_FLOAT_EQ(hornSound->parameters.at("pitch"), 0.9f);
        EXPECT_EQ(horn->getPoseValue(0), 1.0f);
        // The sounds follow the falling body.
        EXPECT_LT(hornSound->velocity[2], -1.0f);
        EXPECT_LT(hornSound->position[2], 50.0f);

        // The tone started its low note, handed over to the high one at frame 30 at volume 64.
        EXPECT_EQ(countCalls(*audio.event("Tone - Low"), "start"), 1);
        EXPECT_EQ(audio.event("Tone - Low")->cues.size(), 1u);
        const std::shared_ptr<SoundEvent> high = audio.event("Tone - High");
        EXPECT_EQ(countCalls(*high, "start"), 1);
        EXPECT_FLOAT_EQ(high->volumes.back(), 0.64f);

        EXPECT_EQ(audio.event("Radio")->calls, (std::vector<std::string>{"start", "syncToClock"}));
        unlink(button);
        unlink(lever);
    }
}

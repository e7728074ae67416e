// The loading state and the application's state switching, with test states and no engine
// or GUI: the first load holds the start picture for 3 s, later changes hand over on the first
// "done", and a failing target falls back with its message shown in an "Error Message" box.
#include "game/window/LoadState.h"
#include "BrasswickPaths.h"
#include "app/settings/ConnectInfo.h"
#include "game/window/MenuState.h"
#include "game/window/Quorvel.h"
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A state that loads in a given number of steps (or fails at one) and records its calls.
class TestState : public GameState {
public:
    TestState(int index, ConnectInfo* info) : GameState(info, nullptr), index(index) {}

    void setCamera(Ogre::Camera*) override {}
    void shutdown() override {}
    void preRender(float) override {}
    int loadStep(float& progress) override {
        ++loadSteps;
        if (failAtStep != 0 && loadSteps - built == failAtStep) {
            errorText = failText;
            progress = 0.0f;
            return LoadStepResult::Failed;
        }
        if (loadSteps - built >= stepsToLoad) {
            progress = 1.0f;
            return LoadStepResult::Done;
        }
        progress = static_cast<float>(loadSteps - built) / static_cast<float>(stepsToLoad);
        return LoadStepResult::Continue;
    }
    void enter() override { ++entered; }
    void leave() override {
        ++left;
        built = loadSteps; // a later load starts from scratch
        next = 0;
        if (!leaveText.empty()) {
            errorText = leaveText;
        }
    }
    void update(float) override { ++updates; }
    int stateIndex() const override { return index; }
    int nextStateIndex() const override { return next; }

    int index;
    int next = 0;
    int stepsToLoad = 1;
    int failAtStep = 0;
    std::string failText;
    // What leaving the state goes wrong with (a game whose last changes could not be saved).
    std::string leaveText;
    int loadSteps = 0;
    int built = 0;
    int entered = 0;
    int left = 0;
    int updates = 0;
};

class LoadStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("BRASSWICK_NO_DIALOGS", "1", 1);
        setMessageBoxLogSink([this](const std::string& line) { boxes.push_back(line); });
        testing::internal::CaptureStderr();

        load = std::make_shared<LoadState>(&app.getConnectInfo(), nullptr);
        load->setHintFile(std::string(BRASSWICK_TEST_DATA_DIR) + "/LoadingScreenTexts.json");
        load->setCamera(nullptr);
        play = std::make_shared<TestState>(2, &app.getConnectInfo());
        menu = std::make_shared<TestState>(3, &app.getConnectInfo());
        app.replaceStates({nullptr, load, play, menu});
        app.setRunning(true);
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        setMessageBoxLogSink({});
    }

    // The first load of the program, as run starts it.
    void startWith(const std::shared_ptr<GameState>& first) {
        load->setTarget(first, nullptr);
        app.setState(1);
    }

    // Frames of dt each until the current state is the index (at most limit frames); returns
    // the frames taken, or -1.
    int framesUntil(int index, float dt, int limit = 100) {
        for (int frame = 1; frame <= limit; ++frame) {
            app.synchronizedUpdate(dt);
            if (app.getCurrentStateIndex() == index) {
                return frame;
            }
        }
        return -1;
    }

    Quorvel app;
    std::shared_ptr<LoadState> load;
    std::shared_ptr<TestState> play;
    std::shared_ptr<TestState> menu;
    std::vector<std::string> boxes;
};

TEST_F(LoadStateTest, FirstLoadShowsTheStartPictureForThreeSecondsAfterDone) {
    menu->stepsToLoad = 2;
    startWith(menu);
    EXPECT_TRUE(load->getScreen().isStartScreenVisible());
    EXPECT_FALSE(load->getScreen().isLoadingPanelVisible());

    // Two frames to load, then done from the second; 3.0 s of frames after that at 0.5 s each:
    // the frames that report done add 0.5 each, and the hand-over comes at 3.0.
    EXPECT_EQ(framesUntil(3, 0.5f), 8);
    EXPECT_EQ(menu->loadSteps, 7) << "loadStep goes on being called while the picture is held";
    EXPECT_EQ(menu->entered, 1);
    EXPECT_FALSE(load->getScreen().isStartScreenVisible());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LoadStateTest, StartPictureHoldCountsFrameTimeNotFrames) {
    startWith(menu);
    // One long frame after done covers the hold at once.
    app.synchronizedUpdate(3.5f);
    EXPECT_EQ(load->nextStateIndex(), 3);
    app.synchronizedUpdate(0.01f);
    EXPECT_EQ(app.getCurrentStateIndex(), 3);
}

TEST_F(LoadStateTest, ALaterChangeShowsTheLoadingPanelAndHandsOverOnTheFirstDone) {
    startWith(menu);
    ASSERT_EQ(framesUntil(3, 1.0f), 4);

    play->stepsToLoad = 3;
    menu->next = 2;
    app.synchronizedUpdate(0.01f); // the menu asks: through the loading state
    EXPECT_EQ(app.getCurrentStateIndex(), 1);
    EXPECT_EQ(menu->left, 1);
    EXPECT_EQ(load->getFallback(), menu);
    EXPECT_TRUE(load->getScreen().isLoadingPanelVisible());
    EXPECT_FALSE(load->getScreen().isStartScreenVisible());
    const std::string& hint = load->getScreen().getHint();
    EXPECT_TRUE(hint == "First hint." || hint == "Second hint.") << hint;
    EXPECT_NEAR(load->getScreen().getProgress(), 1.0f / 3.0f, 1e-6);

    EXPECT_EQ(framesUntil(2, 0.01f), 3);
    EXPECT_EQ(play->loadSteps, 3) << "handed over on the first done";
    EXPECT_EQ(play->entered, 1);
    EXPECT_FALSE(load->getScreen().isLoadingPanelVisible());
    EXPECT_EQ(load->getTarget(), nullptr);
}

TEST_F(LoadStateTest, AFailingTargetFallsBackAndTheFallbackShowsItsMessageOnce) {
    startWith(menu);
    ASSERT_EQ(framesUntil(3, 1.0f), 4);
    const int menuStepsBefore = menu->loadSteps;

    play->stepsToLoad = 5;
    play->failAtStep = 2;
    play->failText = "The world file is damaged.";
    menu->next = 2;
    EXPECT_EQ(framesUntil(3, 0.01f), 4);

    EXPECT_EQ(play->left, 1) << "the failing target is left";
    EXPECT_TRUE(play->getErrorText().empty());
    EXPECT_TRUE(menu->getErrorText().empty()) << "cleared once shown";
    EXPECT_EQ(menu->loadSteps, menuStepsBefore + 1) << "the fallback is loaded again from scratch";
    EXPECT_EQ(menu->entered, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error Message: The world file is damaged.\n");
}

TEST_F(LoadStateTest, TheLoadingStateAskingSwitchesDirectly) {
    startWith(menu);
    app.synchronizedUpdate(5.0f);
    ASSERT_EQ(load->nextStateIndex(), 3);
    const int menuSteps = menu->loadSteps;
    app.synchronizedUpdate(0.01f);
    EXPECT_EQ(app.getCurrentStateIndex(), 3);
    EXPECT_EQ(menu->loadSteps, menuSteps) << "no second pass through loading";
    EXPECT_EQ(menu->updates, 1);
}

TEST_F(LoadStateTest, AFailingFirstLoadEndsTheProgramWithItsMessage) {
    play->failAtStep = 1;
    play->failText = "Could not reach the host.";
    startWith(play);
    app.synchronizedUpdate(0.01f);
    EXPECT_TRUE(load->hasFailed());
    EXPECT_EQ(load->getFailureText(), "Could not reach the host.");
    EXPECT_TRUE(load->wantsQuit());
    EXPECT_FALSE(app.isRunning());
    EXPECT_TRUE(play->getErrorText().empty());
    EXPECT_EQ(play->left, 1);

    app.synchronizedUpdate(0.01f); // nothing is loaded any more
    EXPECT_EQ(play->loadSteps, 1);
    EXPECT_EQ(app.finishRun(), 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error Message: Could not reach the host.\n");
}

TEST_F(LoadStateTest, AFailingFirstLoadWithoutTextStillSaysSo) {
    play->failAtStep = 1;
    startWith(play);
    app.synchronizedUpdate(0.01f);
    EXPECT_TRUE(load->hasFailed());
    EXPECT_FALSE(load->getFailureText().empty());
}

TEST_F(LoadStateTest, AFallbackThatFailsItselfEndsTheProgram) {
    startWith(menu);
    ASSERT_EQ(framesUntil(3, 1.0f), 4);
    play->failAtStep = 1;
    play->failText = "first";
    menu->failAtStep = 1;
    menu->failText = "second";
    menu->next = 2;
    for (int i = 0; i < 5 && app.isRunning(); ++i) {
        app.synchronizedUpdate(0.01f);
    }
    EXPECT_FALSE(app.isRunning());
    EXPECT_EQ(load->getFailureText(), "second");
}

// A state that leaves with a message (a game whose last changes could not be written) has it
// shown once, whether the player goes back to the menu or the program ends.
TEST_F(LoadStateTest, WhatGoesWrongWhileLeavingIsShownOnce) {
    startWith(play);
    ASSERT_EQ(framesUntil(2, 1.0f), 4);
    play->leaveText = "The latest changes could not be written.";
    play->next = 3;
    ASSERT_EQ(framesUntil(3, 0.01f), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error Message: The latest changes could not be written.\n");
    EXPECT_TRUE(play->getErrorText().empty()) << "cleared once shown";

    menu->next = 2;
    ASSERT_EQ(framesUntil(2, 0.01f), 2);
    EXPECT_EQ(boxes.size(), 1u) << "entering the game again shows nothing old";
    EXPECT_EQ(app.finishRun(), 0);
    ASSERT_EQ(boxes.size(), 2u) << "the program's end leaves the game as well";
    EXPECT_EQ(boxes[1], boxes[0]);
}

// The program ends while a change of state loads (Alt+F4 on the loading panel): the target, part
// built, is left with the loading state, so that what it built is taken down in order, and what
// leaving it went wrong with is shown once.
TEST_F(LoadStateTest, TheProgramsEndWhileLoadingLeavesTheTarget) {
    startWith(menu);
    ASSERT_EQ(framesUntil(3, 1.0f), 4);
    play->stepsToLoad = 5;
    menu->next = 2;
    app.synchronizedUpdate(0.01f);
    app.synchronizedUpdate(0.01f);
    ASSERT_EQ(app.getCurrentStateIndex(), 1);
    ASSERT_EQ(play->loadSteps, 2) << "halfway";
    play->leaveText = "The latest changes could not be written.";

    EXPECT_EQ(app.finishRun(), 0);
    EXPECT_EQ(play->left, 1);
    EXPECT_EQ(play->entered, 0);
    EXPECT_EQ(load->getTarget(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error Message: The latest changes could not be written.\n");
    EXPECT_TRUE(play->getErrorText().empty());
    EXPECT_TRUE(load->getErrorText().empty()) << "cleared once shown";
}

TEST(LoadingScreen, WithoutHintsNoHintIsShown) {
    LoadingScreen screen;
    screen.readHints("/nonexistent/LoadingScreenTexts.json");
    EXPECT_TRUE(screen.getHints().empty());
    screen.show(true, false);
    EXPECT_TRUE(screen.isLoadingPanelVisible());
    EXPECT_EQ(screen.getHint(), "");
}

TEST(LoadingScreen, ReadsTheTextsInOrderAndSkipsEntriesWithoutText) {
    LoadingScreen screen;
    screen.readHints(std::string(BRASSWICK_TEST_DATA_DIR) + "/LoadingScreenTexts.json");
    EXPECT_EQ(screen.getHints(), (std::vector<std::string>{"First hint.", "Second hint."}));
}

TEST(MenuState, JoiningAFriendAsksForThePlayState) {
    ConnectInfo info;
    info.isHost = true;
    info.worldSettings.flags = 1;
    MenuState menu(&info, nullptr);
    menu.joinGame(76561198000000077ull);
    EXPECT_FALSE(info.isHost);
    EXPECT_EQ(info.connectSteamId, 76561198000000077ull);
    EXPECT_EQ(info.worldSettings.flags, -1);
    EXPECT_EQ(menu.nextStateIndex(), 2);
    menu.leave();
    EXPECT_EQ(menu.nextStateIndex(), 0);
}

} // namespace

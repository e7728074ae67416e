// The button: press and release requests, the host's new-state rule and when it clicks, and
// its layouts. What it shares with the switch is in LeverControllerTest.cpp.

#include "DriveTestSupport.h"
#include "SwitchTestSupport.h"

#include "parts/logic/ButtonController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using switchtest::PartHooks;
using switchtest::replicate;
using switchtest::sendRequest;

// Pressed and let go: on, then off, on the host and on the copy, each change clicking on both.
TEST(ButtonUse, PressAndReleaseGiveOnThenOff) {
    PartHooks hooks;
    auto host = makeController<ButtonController>(4, true);
    auto copy = makeController<ButtonController>(4, false);

    EXPECT_TRUE(copy->interact(nullptr));
    EXPECT_FALSE(copy->isReleaseRequested());
    EXPECT_EQ(sendRequest(*copy, *host), (std::vector<uint8_t>{0x00}));
    EXPECT_TRUE(host->getState());
    EXPECT_TRUE(host->isChanged());
    replicate(*host, *copy);
    EXPECT_TRUE(copy->getState());
    EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{"Button on", "Button on"}));

    hooks.clear();
    EXPECT_TRUE(copy->release(nullptr));
    EXPECT_TRUE(copy->hasPendingRequest());
    EXPECT_TRUE(copy->isReleaseRequested());
    EXPECT_EQ(sendRequest(*copy, *host), (std::vector<uint8_t>{0x80}));
    EXPECT_FALSE(copy->hasPendingRequest());
    EXPECT_FALSE(copy->isReleaseRequested());
    EXPECT_FALSE(host->getState());
    replicate(*host, *copy);
    EXPECT_FALSE(copy->getState());
    EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{"Button off", "Button off"}));

    // The next press is a press again.
    copy->interact(nullptr);
    EXPECT_EQ(sendRequest(*copy, *host), (std::vector<uint8_t>{0x00}));
    EXPECT_TRUE(host->getState());
}

// new state := not (state or release): a press flips (a press reaching a pressed button turns
// it off), a release always leaves it off. Only a change marks and clicks.
TEST(ButtonRequests, NewStateRule) {
    struct Case {
        bool on;
        bool release;
        bool onAfter;
    };
    const std::vector<Case> cases = {
        {false, false, true}, {true, false, false}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on ? "on, " : "off, ") + (c.release ? "release" : "press"));
        PartHooks hooks;
        auto host = makeController<ButtonController>(4, true);
        host->setState(c.on);
        auto copy = makeController<ButtonController>(4, false);
        if (c.release) {
            copy->release(nullptr);
        } else {
            copy->interact(nullptr);
        }
        sendRequest(*copy, *host);
        EXPECT_EQ(host->getState(), c.onAfter);
        const bool changed = c.on != c.onAfter;
        EXPECT_EQ(host->isChanged(), changed);
        if (changed) {
            EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{c.onAfter ? "Button on" : "Button off"}));
        } else {
            EXPECT_TRUE(hooks.sounds.empty());
        }
    }
}

// A request without its bit (an empty message body from a client) changes nothing.
TEST(ButtonRequests, ARequestWithoutItsBitIsRefused) {
    PartHooks hooks;
    auto host = makeController<ButtonController>(4, true);
    BitStream empty;
    host->deserializeRequestFrom(-1, empty);
    EXPECT_FALSE(host->getState());
    EXPECT_FALSE(host->isChanged());
    EXPECT_TRUE(hooks.sounds.empty());
}

TEST(ButtonLayout, CreateAndUpdateBytes) {
    PartHooks hooks;
    auto button = makeController<ButtonController>(0x01020304, true);
    EXPECT_EQ(button->getTypeId(), 10);
    EXPECT_EQ(button->getType(), 6);
    BitStream created;
    button->serializeCreate(0, created);
    EXPECT_EQ(jointtest::bytesOf(created), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));

    button->setState(true);
    auto copy = makeController<ButtonController>(0x01020304, false);
    EXPECT_EQ(replicate(*button, *copy, true),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(copy->getState());
    EXPECT_EQ(hooks.soundNames(), (std::vector<std::string>{"Button on"}));
}

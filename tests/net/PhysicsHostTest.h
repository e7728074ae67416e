#pragma once

// A harness host with physics whose own client has joined, for tests that drive the host's own
// player's tools against the real server dispatch: aims cast into the host's physics world, the
// requests through the host's own client.

#include "HostSession.h"
#include "net/NetworkClient.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/PhysicsBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class PhysicsHostTest : public ::testing::Test {
protected:
    // The action values a player's mouse button makes.
    static constexpr int32_t Idle = 0;
    static constexpr int32_t Pressed = 1;
    static constexpr int32_t Held = 2;
    static constexpr int32_t Released = 3;

    void SetUp() override {
        HostOptions options;
        options.physics = true;
        host = std::make_unique<HostSession>(options);
        ASSERT_TRUE(host->start());
        ASSERT_TRUE(host->runUntil([&] { return host->client().getState() == NetworkClient::Joined; }));
    }
    void TearDown() override { host.reset(); }

    // The aim straight down onto (x, y) from above, as the player's ray test makes it.
    AimHit aimDown(float x, float y) const {
        AimHit aim;
        host->physics()->rayTestAim(btVector3(x, y, 4.0f), btVector3(0.0f, 0.0f, -7.5f), nullptr, aim);
        return aim;
    }

    std::unique_ptr<HostSession> host;
};

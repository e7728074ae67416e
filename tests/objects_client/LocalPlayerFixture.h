#pragma once

// The local player against the client's own object manager, as the game sets it up: the key
// bindings' defaults, a physics world, the object manager of the player's id with a connected
// client, the player, and its character with the graphics through which the player takes it.
#include "RecordingClient.h"

#include "app/Aligned16Base.h"
#include "app/settings/KeyBindings.h"
#include "app/tasks/MutexManager.h"
#include "audio/AudioManager.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/Player2.h"
#include "objects/client/GameObjectManager.h"
#include "objects/physics/Physics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class LocalPlayerFixture : public testing::Test {
protected:
    static constexpr uint64_t OwnId = 77;

    LocalPlayerFixture() : physics(makeAligned<Physics>()) {}
    ~LocalPlayerFixture() override {
        if (player) {
            player->releaseCharacter();
            player.reset();
        }
        client.setGame(nullptr);
        if (manager) {
            manager->shutdown();
            manager.reset();
        }
        physics->shutdown();
    }

    // The key bindings, the physics world, the object manager and the player, not yet with a
    // character.
    void startPlayer() {
        keys.setDefaults();
        physics->initWithWorkers(1);
        manager = std::make_unique<GameObjectManager>(physics);
        manager->initialize();
        manager->setOwnId(OwnId);
        client.setGame(manager.get());
        player = makeAligned<Player2>();
        player->init(player);
    }
    // The player's character at `position`, in the object manager, given to the player through
    // its graphics.
    void addCharacter(const Vec3f& position) {
        character = makeAligned<Character>(6, OwnId);
        character->init(character);
        character->setAuthoritative(false);
        manager->addCharacter(character);
        character->setPosition(position);
        graphics = std::make_shared<CharacterGraphics>();
        graphics->init(graphics);
        graphics->setCharacter(character);
        player->setCharacterGraphics(graphics);
    }
    // One frame of the player as the game runs it.
    void playerFrame(float dt) {
        player->update(dt);
        player->updateTools(dt);
        player->updateAnimation(dt);
        player->processEvents(dt);
    }

    MutexManager locks;
    AudioManager audio;
    KeyBindings keys;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> manager;
    clienttest::RecordingClient client;
    std::shared_ptr<Player2> player;
    std::shared_ptr<Character> character;
    std::shared_ptr<CharacterGraphics> graphics;
};

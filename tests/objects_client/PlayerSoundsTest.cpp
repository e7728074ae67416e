// Where the sounds of the player's tools and hands are heard: the game's own audio data on the
// audio library's silent output, the player's frame run as the game runs it, and each sound's
// position read back from the audio manager as the listener hears it.
#include "../character/FakeAnimation.h"
#include "LocalPlayerFixture.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "audio/AudioEventManager.h"
#include "audio/AudioManager.h"
#include "character/Hands2.h"
#include "character/HandsScene.h"
#include "character/Inventory.h"
#include "objects/database/ToolItemUuids.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float Dt = 0.05f;
// Away from the world's origin, where a sound that nobody placed is heard.
const Vec3f Standing(3.0f, 4.0f, 10.0f);
// Looking along +y: the action point is a quarter unit right (+x) and ahead (+y) of the body; the
// listener (first person) is the eye, 0.575 up and 0.25 behind.
const Vec3f ActionPointFromEye(0.25f, 0.5f, -0.575f);

// Hands whose every animation is one second long, the connect tool's idle eight seconds (the
// idle sound starts 6.14 s into it).
class SilentHandsScene : public HandsScene {
public:
    std::shared_ptr<AnimatedEntityInterface> createEntity(const std::string&, const std::string&,
                                                          const std::string&) override {
        auto entity =
            std::make_shared<FakeAnimatedEntity>(std::initializer_list<std::pair<const char*, float>>{});
        for (const char* name : {"fp_connecttool_pickup", "fp_connecttool_idle", "fp_connecttool_putaway"}) {
            const float length = std::string(name) == "fp_connecttool_idle" ? 8.0f : 1.0f;
            entity->states.emplace(name, std::make_unique<FakeAnimationState>(name, length));
        }
        return entity;
    }
    void setEntityVisible(const std::string&, bool) override {}
    void showHands(bool) override {}
    void setSwayOffset(const Vec3f&) override {}
    void destroy() override {}
};

class PlayerSounds : public LocalPlayerFixture {
protected:
    PlayerSounds() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        audio.initialise(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Audio");
        startPlayer();
        // The arms go into a scene as the world puts them into its own.
        player->getHands()->teardown();
        player->getHands()->setScene(std::make_shared<SilentHandsScene>());
        player->getHands()->setup();
        addCharacter(Standing);
    }

    void hold(const ItemUuid& item) {
        player->getInventory()->setSlot(0, item);
        player->getInventory()->selectSlot(0);
    }
    // One frame of the player as the game runs it, then the audio's hand-over and its thread's
    // work.
    void frame() {
        playerFrame(Dt);
        audio.synchronize(Dt);
        audio.run(Dt);
    }
    // The position of the audio manager's newest event of that name relative to the listener, as
    // handed to the audio thread; whether there is such an event.
    bool heardAt(const std::string& name, Vec3f& relative) {
        const Audio3DAttributes& listener = audio.getAppliedListenerAttributes();
        bool found = false;
        for (const std::shared_ptr<AudioEvent>& event : audio.getEventManager()->getEvents()) {
            if (event->getName() == name) {
                const AudioEventInterface::Vector at = event->getPosition();
                relative = Vec3f(at[0] - listener.position[0], at[1] - listener.position[1],
                                 at[2] - listener.position[2]);
                found = true;
            }
        }
        return found;
    }
    void expectAtTheHands(const std::string& name) {
        Vec3f relative;
        ASSERT_TRUE(heardAt(name, relative)) << name;
        EXPECT_NEAR(relative.x, ActionPointFromEye.x, 1e-4f) << name;
        EXPECT_NEAR(relative.y, ActionPointFromEye.y, 1e-4f) << name;
        EXPECT_NEAR(relative.z, ActionPointFromEye.z, 1e-4f) << name;
    }

    TempFolder folder;
    GameSettings settings{folder.path / "settings.json"};
};

} // namespace

// The connect tool's drag sound and the hands' idle sound (which starts once the idle animation
// passes 6.14 s) follow the player's hands.
TEST_F(PlayerSounds, TheConnectToolsSoundsComeFromTheHands) {
    ASSERT_TRUE(audio.isRunning());
    hold(connectToolUuid);
    // The pick-up (1 s), then the idle animation past 6.14 s.
    for (int i = 0; i < 160; ++i) {
        frame();
    }
    expectAtTheHands("ConnectTool");
    expectAtTheHands("ConnectTool - Idle");
}

// The weld tool's four sounds are placed at the hands every frame it is used.
TEST_F(PlayerSounds, TheWeldToolsSoundsComeFromTheHands) {
    ASSERT_TRUE(audio.isRunning());
    hold(weldToolUuid);
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    for (const char* name :
         {"WeldTool - Case 1", "WeldTool - Case 2", "WeldTool - Weld", "GUI Shape rotate"}) {
        expectAtTheHands(name);
    }
}

// The sledgehammer's swing is a one-shot without a place: heard by the player alone, as from the
// listener itself.
TEST_F(PlayerSounds, TheSwingIsATwoDimensionalOneShot) {
    ASSERT_TRUE(audio.isRunning());
    hold(sledgehammerUuid);
    frame();
    frame();
    player->actionPressed(InputAction::Create);
    playerFrame(Dt);
    audio.synchronize(Dt);
    std::vector<AudioCommandKind> swings;
    const auto& commands = audio.getCommands();
    for (size_t i = 0; i < commands.size(); ++i) {
        const AudioCommand& command = commands[static_cast<std::ptrdiff_t>(i)];
        if (command.eventName == "Sledgehammer - Swing") {
            swings.push_back(command.kind);
        }
    }
    audio.run(Dt);
    EXPECT_EQ(swings, std::vector<AudioCommandKind>{PlayOneShot});
    Vec3f unused;
    EXPECT_FALSE(heardAt("Sledgehammer - Swing", unused)) << "no long-lived event";
}

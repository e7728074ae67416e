#include "app/Aligned16Base.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterInput.h"
#include "character/CharacterModel.h"
#include "character/ViewAngles.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/physics/CharacterController.h"
#include "platform/peer/BitStream.h"
#include "support/TempFolder.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes down what the visual asks of the model, in order.
class RecordingModel : public CharacterModel {
public:
    void showJump() override { shown.push_back("jump"); }
    void showLanding() override { shown.push_back("land"); }
    void showEvent(ECharacterEvent event) override { shown.push_back(std::to_string(event)); }
    void processJumpLand() override { ++frames; }
    void setMovementState(float airTimeValue, bool crouchingValue) override {
        airTime = airTimeValue;
        crouching = crouchingValue;
    }
    void setGround(float surfaceValue, bool audibleValue) override {
        surface = surfaceValue;
        audible = audibleValue;
    }

    std::vector<std::string> take() { return std::exchange(shown, {}); }

    std::vector<std::string> shown;
    int frames = 0;
    float airTime = -1.0f;
    bool crouching = true;
    float surface = -1.0f;
    bool audible = false;
};

// A remote character and its visual: events arrive as they do from the network, in the
// owner's input record of a character update.
class CharacterGraphicsEvents : public ::testing::Test {
protected:
    CharacterGraphicsEvents() {
        graphics->init(graphics);
        graphics->setCharacter(character);
        graphics->setModel(model);
    }

    void receive(const std::vector<int32_t>& ids) {
        CharacterInput input;
        for (int32_t id : ids) {
            input.events.push_back(static_cast<ECharacterEvent>(id));
        }
        BitStream stream;
        input.serialize(stream);
        ViewAngles().serialize(stream);
        character->deserializeUpdate(stream);
    }

    std::shared_ptr<Character> character = makeAligned<Character>(3, 0x42u);
    std::shared_ptr<CharacterGraphics> graphics = std::make_shared<CharacterGraphics>();
    std::shared_ptr<RecordingModel> model = std::make_shared<RecordingModel>();
};

TEST_F(CharacterGraphicsEvents, WeldResultsComeLateAndOthersAtOnce) {
    receive({22, 7, 30});
    graphics->processEvents(0.25f);
    EXPECT_EQ(model->take(), (std::vector<std::string>{"7", "jump"}));
    graphics->processEvents(0.125f);
    EXPECT_TRUE(model->take().empty());
    // 22 has waited 0.4375 s; 24 arrives.
    receive({24});
    graphics->processEvents(0.0625f);
    EXPECT_EQ(model->take(), (std::vector<std::string>{"22"}));
    graphics->processEvents(0.25f);
    EXPECT_TRUE(model->take().empty());
    graphics->processEvents(0.125f);
    EXPECT_EQ(model->take(), (std::vector<std::string>{"24"}));
    EXPECT_EQ(model->frames, 5);
    EXPECT_FLOAT_EQ(model->airTime, 0.0f);
    EXPECT_FALSE(model->crouching);
}

TEST_F(CharacterGraphicsEvents, AnEventZeroLeavesTheRestForTheNextFrame) {
    receive({9, 0, 12, 0, 0, 10});
    const std::vector<std::vector<std::string>> frames = {{"9"}, {"12"}, {}, {"10"}, {}};
    for (const std::vector<std::string>& expected : frames) {
        graphics->processEvents(0.02f);
        EXPECT_EQ(model->take(), expected);
    }
}

TEST_F(CharacterGraphicsEvents, EveryIdAPeerMaySendReachesTheModelAndTheDelayedListStaysBounded) {
    // Ids 1 to 255 as a peer may send them (the landing is local and comes as an event too).
    std::vector<int32_t> all;
    for (int32_t id = 1; id <= 255; ++id) {
        all.push_back(id);
    }
    receive(all);
    graphics->processEvents(0.02f);
    const std::vector<std::string> shown = model->take();
    EXPECT_EQ(shown.size(), 253u); // all but the two weld results
    graphics->processEvents(1.0f);
    EXPECT_EQ(model->take(), (std::vector<std::string>{"22", "24"}));

    // A flood of weld results: at most MaxPendingEvents wait, the oldest are shown at once.
    receive(std::vector<int32_t>(200, 22));
    graphics->processEvents(0.0f);
    EXPECT_EQ(model->take().size(), 200u - CharacterGraphics::MaxPendingEvents);
    graphics->processEvents(1.0f);
    EXPECT_EQ(model->take().size(), CharacterGraphics::MaxPendingEvents);
}

TEST_F(CharacterGraphicsEvents, WithoutAModelEventsAreStillDrainedAndWithoutACharacterNothingMoves) {
    graphics->setModel(nullptr);
    receive({9, 22});
    graphics->processEvents(0.02f);
    EXPECT_TRUE(character->getEvents().empty());

    graphics->setModel(model);
    graphics->setCharacter(nullptr);
    graphics->processEvents(1.0f);
    EXPECT_TRUE(model->take().empty());
    EXPECT_EQ(model->frames, 0);
}

} // namespace

namespace {

// The surface under a character: "Grass" for the terrain (a static object without a body of
// the game), the stored value while it stands on nothing.
TEST(CharacterGraphicsSurface, TheTerrainIsGrassAndNothingKeepsTheLastValue) {
    TempFolder folder;
    const std::filesystem::path file = folder.write(
        "physicsmaterials.json",
        R"({"materials": [{"name": "Grass", "density": 1, "audio id": 5.9}, {"name": "Metal", "audio id": 7}]})");
    auto character = makeAligned<Character>(3, 0x42u);
    character->init(character);
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(character);
    auto model = std::make_shared<RecordingModel>();
    graphics->setModel(model);
    btCollisionObject terrain;
    {
        // No material table: the value stays.
        character->getController()->setGroundObject(&terrain);
        graphics->processEvents(0.02f);
        EXPECT_EQ(graphics->getSurface(), 0);
    }
    PhysicsMaterialManager materials(file);
    materials.load();
    graphics->processEvents(0.02f);
    EXPECT_EQ(graphics->getSurface(), 5); // the audio id truncated
    // The footsteps of the model sound on it; a character just off the ground is still heard.
    EXPECT_EQ(model->surface, 5.0f);
    EXPECT_TRUE(model->audible);
    character->getController()->setGroundObject(nullptr);
    graphics->processEvents(0.02f);
    EXPECT_EQ(graphics->getSurface(), 5);
}

} // namespace

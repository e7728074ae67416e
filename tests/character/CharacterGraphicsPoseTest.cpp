#include "app/Aligned16Base.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterInput.h"
#include "character/CharacterModel.h"
#include "character/ViewAngles.h"
#include "objects/database/ToolItemUuids.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the last pose the visual gave the model.
class PoseModel : public CharacterModel {
public:
    void showJump() override {}
    void showLanding() override {}
    void showEvent(ECharacterEvent) override {}
    void processJumpLand() override {}
    void setMovementState(float, bool) override {}
    void setPose(const Pose& value) override {
        pose = value;
        ++poses;
    }

    Pose pose;
    int poses = 0;
};

} // namespace

// A standing character's model stands at its feet (0.7 below the centre), looks
// along the character's view angles and holds the item of the input record that its side
// uses: the local player's own record for the local character, the received one otherwise.
TEST(CharacterGraphicsPose, TheModelStandsAtTheFeetAndLooksWhereItsOwnerLooks) {
    struct Case {
        bool local;
    };
    const Case cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local ? "local" : "remote");
        auto character = makeAligned<Character>(3, 0x42u);
        auto graphics = std::make_shared<CharacterGraphics>();
        auto model = std::make_shared<PoseModel>();
        graphics->init(graphics);
        graphics->setCharacter(character);
        graphics->setModel(model);
        graphics->setLocal(c.local);

        // What arrives from the owner: input (held item, move direction) and view angles.
        CharacterInput input;
        input.item = sledgehammerUuid;
        input.moveDirection = Vec3f(0.0f, 1.0f, 0.0f);
        ViewAngles angles;
        angles.yaw = 1.0f;
        angles.pitch = 0.25f;
        BitStream stream;
        input.serialize(stream);
        angles.serialize(stream);
        character->deserializeUpdate(stream);
        character->setOwnViewAngles(2.0f, -0.5f);
        character->getLocalInput().item = weldToolUuid;
        character->setPosition(Vec3f(4.0f, 5.0f, 6.0f));

        graphics->updatePose();
        ASSERT_EQ(model->poses, 1);
        const Vec3f at = character->getInterpolatedPosition(0.0f);
        EXPECT_FLOAT_EQ(model->pose.position.x, at.x);
        EXPECT_FLOAT_EQ(model->pose.position.z, at.z - 0.7f);
        // Not owned by this process: the received angles, not the ones set here.
        EXPECT_FLOAT_EQ(model->pose.yaw, 1.0f);
        EXPECT_FLOAT_EQ(model->pose.pitch, 0.25f);
        EXPECT_EQ(model->pose.heldItem, c.local ? weldToolUuid : sledgehammerUuid);
        EXPECT_FLOAT_EQ(model->pose.fallBlend, 0.0f);

        graphics->release();
        graphics->updatePose();
        EXPECT_EQ(model->poses, 1) << "a released visual poses nothing";
    }
}

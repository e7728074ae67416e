#include "ReplicationTestSupport.h"
#include "character/Character.h"
#include "net/ClientInstance.h"
#include "objects/model/CharacterSeam.h"

#include <gtest/gtest.h>

using namespace repltest;

// Nothing under the spawn (here a world without physics; in the game a ground whose collision
// is still being built): the player's character starts at the spawn height, above where the
// ground comes, not at the bottom of the spawn sweep beneath the world and its rescue.
TEST(ClientSpawnTest, ACharacterWithNothingBeneathTheSpawnStartsAtTheSpawnHeight) {
    Host host;
    ClientInstance player(0x1100000000000042ull, "#ffffff", "Owner");
    player.spawnCharacter();
    ASSERT_TRUE(player.getCharacter());
    Character* body = CharacterSeam::get().asCharacter(*player.getCharacter());
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->getPosition().z, ClientInstance::SpawnHeight);
    EXPECT_FLOAT_EQ(body->getPosition().x, ClientInstance::SpawnX);
    EXPECT_FLOAT_EQ(body->getPosition().y, ClientInstance::SpawnY);
    player.despawnCharacter();
}

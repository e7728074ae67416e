/*
 * Checks the shipped particle data against a fixed list of effects: it parses the definitions,
 * then looks up each effect, its movement flag and its template's script entry. Nothing is
 * rendered; both files are read as text.
 */
#include "render/ParticleSystemManager.h"

#include "BrasswickPaths.h"
#include "app/settings/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The game's particles.json defines every effect the game asks for, the moving ones pooled, and
// every template it names is written in the effect scripts.
TEST(ShippedParticles, EveryRequestedEffectIsDefined) {
    // Starts at the source directory, so the files checked are those in the source tree.
    const std::filesystem::path folder = std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Particles";
    std::map<std::string, ParticleSystemManager::Definition> definitions;
    std::string problem;
    ASSERT_TRUE(ParticleSystemManager::parseDefinitions(readTextFile(folder / "particles.json"), definitions,
                                                        problem))
        << problem;
    const std::string scripts = readTextFile(folder / "Effects.particle");
    const struct {
        const char* name;
        bool pooled;
    } effects[] = {
        {"construct_hit_ground_big", false},
        {"construct_hit_ground_small", false},
        {"construct_welding", false},
        {"paint_smoke", false},
        {"block_removal", false},
        {"hammer_stone", false},
        {"hammer_wood", false},
        {"hammer_metal", false},
        {"hammer_no_progress", false},
        {"construct_wheelspin_grass", true},
        {"construct_wheelspin_dirt", true},
        {"construct_afterburner", true},
    };
    for (const auto& effect : effects) {
        // Stops the test on a missing name, since at() below would throw.
        ASSERT_EQ(definitions.count(effect.name), 1u) << effect.name;
        const ParticleSystemManager::Definition& definition = definitions.at(effect.name);
        EXPECT_EQ(definition.linearmovement, effect.pooled) << effect.name;
        // The newline ends the match at the full name, so a template whose name merely begins with
        // psysname does not count.
        EXPECT_NE(scripts.find("particle_system " + definition.psysname + "\n"), std::string::npos)
            << effect.name;
    }
}

} // namespace

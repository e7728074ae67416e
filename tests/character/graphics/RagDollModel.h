#pragma once

#include "BrasswickPaths.h"
#include "app/settings/ColourParser.h"
#include "character/graphics/AnimatedCharacter.h"
#include "support/HeadlessOgreScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

// The game's character model, all white, loaded into the scene with the game's ragdoll file: what
// the ragdoll tests pose.
inline std::unique_ptr<AnimatedCharacter> loadRagDollModel(HeadlessOgreScene& scene) {
    const std::filesystem::path data = std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Character";
    scene.addLocation(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Character",
                      AnimatedCharacter::ResourceGroup);
    auto model = std::make_unique<AnimatedCharacter>(scene.sceneManager, data / "character_features.json");
    model->init();
    CharacterCustomization look;
    for (uint16_t i = 0; i < 6; ++i) {
        look.features.push_back({i, 0, hexToColour("#ffffff")});
    }
    EXPECT_TRUE(model->load(look, false));
    model->setRagDollPath(data / "ragdoll.json");
    return model;
}

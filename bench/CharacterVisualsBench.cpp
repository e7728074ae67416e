// The animated characters' cost on the main thread, on an engine scene without a window: one
// frame's pose and layer blend (the skinning itself is the render's) for 1, 16 and 64 characters,
// beside as many plain entities of one feature mesh playing one animation; and the load of one
// character's model (mesh assembly, entity, tools, backpack, masks); and the name tags of 1, 16
// and 64 characters placed from a camera, each with its sight ray through a physics world.
#include "BrasswickPaths.h"
#include "app/Aligned16Base.h"
#include "app/settings/ColourParser.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/NameTagView.h"
#include "character/graphics/AnimatedCharacter.h"
#include "objects/physics/PhysicsBase.h"
#include "support/HeadlessOgreScene.h"

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path databasePath() {
    return fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Character" / "character_features.json";
}

CharacterCustomization look(uint16_t index) {
    CharacterCustomization value;
    value.characterIndex = index;
    for (uint16_t i = 0; i < 6; ++i) {
        value.features.push_back({i, 0, hexToColour("#c8642a")});
    }
    return value;
}

// One engine scene for the whole program (it lives until the process ends).
HeadlessOgreScene& scene() {
    static HeadlessOgreScene* shared = [] {
        auto* made = new HeadlessOgreScene();
        made->addLocation(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Character",
                          AnimatedCharacter::ResourceGroup);
        return made;
    }();
    return *shared;
}

} // namespace

static void BM_PoseCharacters(benchmark::State& state) {
    HeadlessOgreScene& engine = scene();
    std::vector<std::unique_ptr<AnimatedCharacter>> characters;
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto character = std::make_unique<AnimatedCharacter>(engine.sceneManager, databasePath());
        character->init();
        character->load(look(uint16_t(i % 2)), false);
        characters.push_back(std::move(character));
    }
    CharacterModel::Pose pose;
    pose.targetVelocity = Vec3f(0.0f, 1.0f, 0.0f);
    pose.velocity = Vec3f(0.0f, 5.0f, 0.0f);
    for (auto _ : state) {
        for (const auto& character : characters) {
            character->setPose(pose);
            character->update(1.0f / 60.0f);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PoseCharacters)->Arg(1)->Arg(16)->Arg(64);

static void BM_PlainEntitiesOneAnimation(benchmark::State& state) {
    HeadlessOgreScene& engine = scene();
    std::vector<Ogre::Entity*> entities;
    for (int64_t i = 0; i < state.range(0); ++i) {
        Ogre::Entity* entity = engine.sceneManager->createEntity("char_builder_legs01.mesh");
        engine.sceneManager->getRootSceneNode()->attachObject(entity);
        Ogre::AnimationState* run = entity->getAnimationState("char_ani_run01");
        run->setEnabled(true);
        run->setLoop(true);
        entities.push_back(entity);
    }
    for (auto _ : state) {
        for (Ogre::Entity* entity : entities) {
            entity->getAnimationState("char_ani_run01")->addTime(1.0f / 60.0f);
        }
    }
    for (Ogre::Entity* entity : entities) {
        entity->detachFromParent();
        engine.sceneManager->destroyEntity(entity);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainEntitiesOneAnimation)->Arg(1)->Arg(16)->Arg(64);

static void BM_LoadCharacter(benchmark::State& state) {
    HeadlessOgreScene& engine = scene();
    for (auto _ : state) {
        AnimatedCharacter character(engine.sceneManager, databasePath());
        character.init();
        benchmark::DoNotOptimize(character.load(look(0), false));
        character.unload();
    }
}
BENCHMARK(BM_LoadCharacter)->Unit(benchmark::kMillisecond);

namespace {

// A box that takes its place and shows nothing, seen from a camera at the origin looking along
// +Y in an 800 x 600 window.
class BenchNameTag : public NameTagView {
public:
    bool getView(NameTagPlacement::View& view) const override {
        view.direction = {0.0f, 1.0f, 0.0f};
        view.viewProjection = {1, 0, 0, 0, 0, 0, 1, -1.2f, 0, 1, 0, 0, 0, 1, 0, 0};
        view.position = {0.0f, 0.0f, 1.2f};
        view.windowWidth = 800;
        view.windowHeight = 600;
        return true;
    }
    void setText(const std::string&, int32_t fontHeight, int32_t& width, int32_t& height) override {
        width = 100;
        height = fontHeight;
    }
    void show(int32_t left, int32_t top, float) override { benchmark::DoNotOptimize(left + top); }
    void hide() override {}
};

} // namespace

static void BM_NameTags(benchmark::State& state) {
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(1);
    std::vector<std::shared_ptr<CharacterGraphics>> visuals;
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto character = makeAligned<Character>(int32_t(i + 1), uint64_t(i + 1));
        character->init(character);
        character->setPosition(Vec3f(float(i % 8) - 4.0f, 10.0f + float(i / 8), 0.7f));
        auto visual = std::make_shared<CharacterGraphics>();
        visual->init(visual);
        visual->setCharacter(character);
        visual->setCaption(" Player ");
        visual->setNameTag(std::make_unique<BenchNameTag>());
        visuals.push_back(std::move(visual));
    }
    size_t shown = 0;
    for (auto _ : state) {
        for (const auto& visual : visuals) {
            visual->updateNameTag();
            shown += visual->isNameTagShown() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (const auto& visual : visuals) {
        visual->release();
    }
}
BENCHMARK(BM_NameTags)->Arg(1)->Arg(16)->Arg(64);

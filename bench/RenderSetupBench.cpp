// The renderer's set-up under Xvfb (run it as `xvfb-run -a bench/bench_render_setup` from the
// build folder): one shown frame of a 640 x 360 window of a slab with blocks above it, lit by the
// sun. The frame with the compositor chain off (forward lit), beside the chain with one
// compositor's scheme at a time (every other setting off) and with the default settings; then the
// sun's four shadow textures drawn for 1,000 bodies, "ShadowResolution" 0 against 1 to 3.
#include "BenchEngine.h"

#include "app/settings/GameSettings.h"
#include "render/RenderSetupScene.h"
#include "render/Rendering.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned Width = 640;
constexpr unsigned Height = 360;
constexpr int BodyCount = 1000;
// The frames of the chain show the first hundred bodies; the shadow pass all of them.
constexpr int ChainBodies = 100;

Engine engine;
std::unique_ptr<GameSettings> settings;
std::unique_ptr<Rendering> rendering;
std::vector<Ogre::SceneNode*> bodies;

// A unit box of the solid material the batches draw with.
Ogre::MeshPtr makeBox() {
    Ogre::ManualObject* box = rendertest::makeBox(engine.sceneManager, "BenchBox", Ogre::Vector3(-0.5f),
                                                  Ogre::Vector3(0.5f), Ogre::ColourValue(0.8f, 0.6f, 0.4f));
    Ogre::MeshPtr mesh = box->convertToMesh("BenchBox.mesh");
    engine.sceneManager->destroyManualObject(box);
    return mesh;
}

void buildScene() {
    Ogre::SceneManager* scene = engine.sceneManager;
    rendertest::addSun(scene, Ogre::Vector3(0.3f, -1.0f, -0.6f), 200.0f);
    engine.camera->setNearClipDistance(0.1f);
    engine.camera->setFarClipDistance(500.0f);

    const Ogre::MeshPtr box = makeBox();
    Ogre::Entity* slab = scene->createEntity("Slab", box);
    Ogre::SceneNode* slabNode = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(50, 50, -0.5f));
    slabNode->setScale(120, 120, 1);
    slabNode->attachObject(slab);
    // Bodies hovering over the slab on a grid, the first hundred in the middle of the picture.
    for (int i = 0; i < BodyCount; ++i) {
        const int ring = i < ChainBodies ? 10 : 40;
        const int local = i < ChainBodies ? i : i - ChainBodies;
        const float spacing = i < ChainBodies ? 3.0f : 2.5f;
        const Ogre::Vector3 at(50.0f + (float(local % ring) - float(ring) * 0.5f) * spacing,
                               50.0f + (float(local / ring) - float(ring) * 0.5f) * spacing,
                               1.5f + float(i % 3));
        Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(at);
        node->attachObject(scene->createEntity(box));
        bodies.push_back(node);
    }
    rendering = std::make_unique<Rendering>(scene);
    rendering->init(engine.window->getViewport(0), engine.camera);
}

// Every graphics setting off.
std::map<std::string, int> allOff() {
    return {{"FXAA", 0},          {"DOF", 0},     {"SSAO", 0},
            {"Bloom", 0},         {"Godrays", 0}, {"ShadowResolution", 0},
            {"ShadowQuality", 2}, {"FOV", 1}};
}

// The shadow textures of a resolution, as the world sets them when the setting changes.
void setShadowResolution(int resolution) {
    rendertest::setShadowTextures(engine.sceneManager, resolution < 1 ? 0u : 256u << resolution);
}

void apply(const std::map<std::string, int>& values, bool chain, int shown) {
    for (const auto& [key, value] : values) {
        settings->intSetting(key) = value;
    }
    setShadowResolution(values.at("ShadowResolution"));
    for (int i = 0; i < BodyCount; ++i) {
        bodies[size_t(i)]->setVisible(i < shown);
    }
    rendering->setCompositorsEnabled(chain);
    rendering->applySettings();
    rendering->updateSchemes();
    // The chain's and the shadows' textures are made by the first frames.
    for (int i = 0; i < 3; ++i) {
        engine.frame();
    }
}

void measure(benchmark::State& state, const std::map<std::string, int>& values, bool chain, int shown) {
    apply(values, chain, shown);
    for (auto _ : state) {
        engine.frame();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void registerAll() {
    benchmark::RegisterBenchmark(
        "Frame/ChainOff", [](benchmark::State& state) { measure(state, allOff(), false, ChainBodies); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Frame/ChainAllOff",
                                 [](benchmark::State& state) { measure(state, allOff(), true, ChainBodies); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    struct Scheme {
        const char* name;
        std::map<std::string, int> values;
    };
    const std::vector<Scheme> schemes = {
        {"Output/Fxaa", {{"FXAA", 1}}},
        {"Output/Blur", {{"DOF", 1}}},
        {"Output/FxaaBlur", {{"FXAA", 1}, {"DOF", 1}}},
        {"Ssao/Low", {{"SSAO", 1}}},
        {"Ssao/Medium", {{"SSAO", 2}}},
        {"Ssao/High", {{"SSAO", 3}}},
        {"Ssao/LowNoBlur", {{"SSAO", 4}}},
        {"Ssao/MediumNoBlur", {{"SSAO", 5}}},
        {"Ssao/HighNoBlur", {{"SSAO", 6}}},
        {"Bloom/Bloom", {{"Bloom", 1}}},
        {"Bloom/Rays", {{"Godrays", 1}}},
        {"Bloom/BloomRays", {{"Bloom", 1}, {"Godrays", 1}}},
        {"Shadow/Low", {{"ShadowResolution", 2}, {"ShadowQuality", 1}}},
        {"Shadow/Medium", {{"ShadowResolution", 2}, {"ShadowQuality", 2}}},
        {"Shadow/High", {{"ShadowResolution", 2}, {"ShadowQuality", 3}}},
    };
    for (const Scheme& scheme : schemes) {
        std::map<std::string, int> values = allOff();
        for (const auto& [key, value] : scheme.values) {
            values[key] = value;
        }
        benchmark::RegisterBenchmark(
            (std::string("Frame/Chain/") + scheme.name).c_str(),
            [values](benchmark::State& state) { measure(state, values, true, ChainBodies); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Frame/ChainDefaults",
                                 [](benchmark::State& state) {
                                     std::map<std::string, int> values = allOff();
                                     values.insert_or_assign("FXAA", 1);
                                     values.insert_or_assign("DOF", 1);
                                     values.insert_or_assign("SSAO", 2);
                                     values.insert_or_assign("Bloom", 1);
                                     values.insert_or_assign("Godrays", 1);
                                     values.insert_or_assign("ShadowResolution", 2);
                                     measure(state, values, true, ChainBodies);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (int resolution = 0; resolution <= 3; ++resolution) {
        benchmark::RegisterBenchmark(
            ("ShadowPass/1000Bodies/ShadowResolution" + std::to_string(resolution)).c_str(),
            [resolution](benchmark::State& state) {
                std::map<std::string, int> values = allOff();
                values["ShadowResolution"] = resolution;
                measure(state, values, true, BodyCount);
                state.counters["shadow_side"] = resolution > 0 ? 256 << resolution : 0;
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!engine.start("/tmp/brasswick-bench-render-setup-ogre.log", Width, Height)) {
        std::fprintf(stderr, "bench_render_setup: no engine (run it under xvfb-run)\n");
        engine.stop();
        return 1;
    }
    settings = std::make_unique<GameSettings>();
    settings->setDefaults(0);
    buildScene();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    rendering->shutdown();
    rendering.reset();
    bodies.clear();
    engine.stop();
    settings.reset();
    benchmark::Shutdown();
    return 0;
}

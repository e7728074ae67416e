/*
 * Plays named particle effects described by a JSON list, on top of ParticleUniverse. load reads
 * the definitions, adapts their templates and queues the effects that exist from the beginning. A
 * request goes from playEffect into pending, through commitRequests into startList, and becomes a
 * RunningEffect in update; without the commit it does not start. Effects with linear movement are
 * created in advance, PoolSize per definition, and updateEffect only refreshes a slot that one of
 * them follows. update moves the running effects, starts new ones, clears away finished ones and
 * ages the slots, in that order.
 */
#include "render/ParticleSystemManager.h"

#include "app/settings/JsonFile.h"
#include "app/settings/TextFile.h"
#include "platform/particles/ParticleSystemManager.h"
#include "render/Rendering.h"

#include <OgreGpuProgramManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <json/value.h>

#include <cmath>

namespace {

ParticleSystemManager* instance = nullptr;

// The effects' systems are drawn in the world's Z-up frame: their Y-up templates turn a quarter
// about +X.
const Ogre::Quaternion ZUp(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_X);

// Shared by all managers and not reset. Its value ends the name of each system started: with
// nothing else started, two plays of a template called fire give fire1 and fire2.
unsigned instanceCounter = 0;

// A number of the file; one that is not finite as a float (1e39, say) is refused like any other
// wrong value.
float number(const Json::Value& object, const char* key, float fallback) {
    // A missing key reads as a null value, which is not numeric, so the fallback covers it.
    const Json::Value& value = object[key];
    if (!value.isNumeric()) {
        return fallback;
    }
    const float read = value.asFloat();
    return std::isfinite(read) ? read : fallback;
}

bool flag(const Json::Value& object, const char* key, bool fallback) {
    const Json::Value& value = object[key];
    return value.isBool() ? value.asBool() : fallback;
}

std::string text(const Json::Value& object, const char* key, const char* fallback) {
    const Json::Value& value = object[key];
    return value.isString() ? value.asString() : fallback;
}

void log(const std::string& line) {
    if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
        logs->logMessage(line, Ogre::LML_NORMAL);
    }
}

Ogre::Vector3 toOgre(const Vec3f& v) {
    return Ogre::Vector3(v.x, v.y, v.z);
}

void setEmitters(ParticleUniverse::ParticleSystem* system, bool enabled) {
    for (size_t t = 0; t < system->getNumTechniques(); ++t) {
        ParticleUniverse::ParticleTechnique* technique = system->getTechnique(t);
        for (size_t e = 0; e < technique->getNumEmitters(); ++e) {
            technique->getEmitter(e)->setEnabled(enabled);
        }
    }
}

// Set on an engine template once it is adapted.
const char* const AdaptedMark = "Brasswick/AdaptedTemplate";

// The unit names a texture of a compositor in place of an image. With filtering off, neighbouring
// texels are not blended.
void addCompositorTexture(Ogre::Pass* pass, const char* compositor, const char* texture) {
    Ogre::TextureUnitState* unit = pass->createTextureUnitState();
    unit->setContentType(Ogre::TextureUnitState::CONTENT_COMPOSITOR);
    unit->setCompositorReference(compositor, texture, 0);
    unit->setTextureFiltering(Ogre::TFO_NONE);
}

} // namespace

// Returns false only when the parser reports a problem; a Missing result, a root that is no object
// or an absent list counts as success and leaves out as it was. Nothing is written to out before
// the parse has succeeded.
bool ParticleSystemManager::parseDefinitions(const std::string& source,
                                             std::map<std::string, Definition>& out, std::string& problem) {
    const JsonFileResult parsed = parseJsonText(source);
    if (parsed.status == JsonFileStatus::Missing) {
        return true;
    }
    if (!parsed.ok()) {
        problem = parsed.problem;
        return false;
    }
    if (!parsed.root.isObject()) {
        return true;
    }
    const Json::Value& list = parsed.root["particlesystemlist"];
    if (!list.isArray()) {
        return true;
    }
    for (const Json::Value& entry : list) {
        if (!entry.isObject()) {
            continue;
        }
        // A nameless entry could not be requested, so it is skipped, as is one literally called
        // unnamed.
        const std::string name = text(entry, "name", "unnamed");
        if (name == "unnamed") {
            continue;
        }
        Definition definition;
        definition.psysname = text(entry, "psysname", "error");
        definition.playtime = number(entry, "playtime", 1.0f);
        definition.debugloop = flag(entry, "debugloop", false);
        definition.debugmovement = number(entry, "debugmovement", 0.0f);
        definition.soft = flag(entry, "soft", false);
        definition.playercentered = flag(entry, "playercentered", false);
        definition.linearmovement = flag(entry, "linearmovement", false);
        if (definition.linearmovement) {
            definition.linearmovementfadeout = number(entry, "linearmovementfadeout", 0.0f);
        }
        // Of two entries with one name the later wins.
        out[name] = definition;
    }
    return true;
}

ParticleSystemManager::ParticleSystemManager(Ogre::SceneManager* manager) : sceneManager(manager) {
    instance = this;
}

// A newer manager may have taken the place already; its registration must survive the end of the
// older one.
ParticleSystemManager::~ParticleSystemManager() {
    if (instance == this) {
        instance = nullptr;
    }
}

ParticleSystemManager* ParticleSystemManager::getInstance() {
    return instance;
}

void ParticleSystemManager::logOnce(const std::string& key, const std::string& line) {
    // The insert succeeds only for a new key. adaptTemplate and start use the same key for a
    // missing template, so the two together report it once.
    if (logged.insert(key).second) {
        log(line);
    }
}

void ParticleSystemManager::load(const std::filesystem::path& path) {
    std::string source;
    try {
        source = readTextFile(path);
    } catch (const std::exception&) {
        source.clear();
    }
    std::string problem;
    std::map<std::string, Definition> read;
    if (!parseDefinitions(source, read, problem)) {
        log("Failed to parse " + path.generic_string() + ":\n" + problem);
        // Earlier definitions go as well: a file that does not parse leaves the manager with none.
        read.clear();
    }
    definitions = std::move(read);

    // Definitions may share a template: each template is adapted once.
    std::set<std::string> adapted;
    for (const auto& [name, definition] : definitions) {
        if (adapted.insert(definition.psysname).second) {
            adaptTemplate(definition);
        }
    }
    for (const auto& [name, definition] : definitions) {
        // Requested once here, these effects then follow the player. playEffect only queues, so
        // they start with the first update after a commit.
        if (definition.playercentered) {
            playEffect(Vec3f(), Vec3f(0, 0, 1), 0, false, name);
        }
    }
    for (auto& [name, definition] : definitions) {
        if (!definition.linearmovement) {
            continue;
        }
        const auto index = int32_t(pools.size());
        pools.emplace_back();
        // One effect per slot. The requests carry only the name and start looks the definition up
        // later, so poolIndex may be set after they are queued.
        for (int i = 0; i < PoolSize; ++i) {
            playEffect(Vec3f(), Vec3f(0, 0, 1), 0, false, name);
        }
        Pool& pool = pools.back();
        for (int32_t slot = 0; slot < PoolSize; ++slot) {
            // acquireSlot takes from the back, so the highest slot is handed out first.
            pool.freeSlots.push_back(slot);
        }
        pool.fadeOut = definition.linearmovementfadeout;
        definition.poolIndex = index;
        poolIndex[name] = index;
    }
}

void ParticleSystemManager::adaptTemplate(const Definition& definition) {
    ParticleUniverse::ParticleSystem* system =
        ParticleUniverse::ParticleSystemManager::getSingleton().getParticleSystemTemplate(
            definition.psysname);
    if (system == nullptr) {
        logOnce("template " + definition.psysname, "Particles: the effect template " + definition.psysname +
                                                       " is missing; its effects are left out");
        return;
    }
    // The engine keeps its templates for the whole program: a later game's load finds them
    // adapted already.
    Ogre::UserObjectBindings& marks = system->getEngineSystem()->getUserObjectBindings();
    if (marks.getUserAny(AdaptedMark).has_value()) {
        return;
    }
    marks.setUserAny(AdaptedMark, Ogre::Any(true));
    for (size_t t = 0; t < system->getNumTechniques(); ++t) {
        ParticleUniverse::ParticleTechnique* technique = system->getTechnique(t);
        for (size_t a = 0; a < technique->getNumAffectors(); ++a) {
            ParticleUniverse::ParticleAffector* affector = technique->getAffector(a);
            if (affector->getAffectorType() == "LinearForce" && affector->isForceAffector()) {
                // Turns the force from Y-up to Z-up: (0, -9, 0) becomes (0, 0, -9). A second turn
                // would give (0, 9, 0), which is why an adapted template is marked.
                affector->setForceVector(ZUp * affector->getForceVector());
            }
        }
        const std::string& materialName = technique->getMaterialName();
        Ogre::MaterialPtr material =
            Ogre::MaterialManager::getSingleton().getByName(materialName, Ogre::RGN_AUTODETECT);
        if (!material || material->getNumTechniques() == 0 ||
            material->getTechnique(0)->getNumPasses() == 0) {
            logOnce("material " + materialName, "Particles: the material " + materialName + " of " +
                                                    definition.psysname + " is missing; it draws unadapted");
            continue;
        }
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        // Templates may share a material: the first one adapts it.
        if (pass->hasFragmentProgram() &&
            pass->getFragmentProgramName().rfind("FragmentPrograms/Particles/", 0) == 0) {
            continue;
        }
        // A destination factor of one adds the particle to the picture behind it; a soft pass of
        // this kind gets the additive program.
        const bool additive = pass->getDestBlendFactor() == Ogre::SBF_ONE;
        // Texture units need the render system's textures (none in a scene without one), and the
        // compositors' textures exist only on a viewport with the whole chain.
        const Rendering* rendering = Rendering::getInstance();
        const bool chain = rendering != nullptr && rendering->isChainComplete();
        if (Ogre::TextureManager::getSingletonPtr() != nullptr && chain) {
            // Units are numbered in order of creation: a soft pass has the GBuffer unit just ahead
            // of the transparentDepthColor one, a plain pass has the latter alone.
            if (definition.soft) {
                addCompositorTexture(pass, "Compositors/Deferred/GBuffer", "mrt");
            }
            addCompositorTexture(pass, "Compositors/Deferred/Composition", "transparentDepthColor");
        }
        // Without the whole compositor chain a soft definition falls back to the plain programs.
        const bool soft = definition.soft && chain;
        const char* vertex =
            soft ? "VertexPrograms/Particles/SoftParticle" : "VertexPrograms/Particles/Particle";
        const char* fragment = !soft      ? "FragmentPrograms/Particles/Particle"
                               : additive ? "FragmentPrograms/Particles/SoftParticleAdditive"
                                          : "FragmentPrograms/Particles/SoftParticle";
        Ogre::GpuProgramManager* programs = Ogre::GpuProgramManager::getSingletonPtr();
        // Both programs have to be found before either is set, so that the pass is not left with
        // half the pair.
        if (programs == nullptr || !programs->getByName(vertex, Ogre::RGN_AUTODETECT) ||
            !programs->getByName(fragment, Ogre::RGN_AUTODETECT)) {
            logOnce(std::string("programs ") + vertex + fragment,
                    std::string("Particles: the programs ") + vertex + " and " + fragment + " are missing; " +
                        materialName + " draws without them");
            continue;
        }
        pass->setVertexProgram(vertex);
        pass->setFragmentProgram(fragment);
    }
}

// Only queues; an unknown name is dropped later, in start. A colour of 0 means no tint.
void ParticleSystemManager::playEffect(const Vec3f& position, const Vec3f& direction, uint32_t colour,
                                       bool allowLoop, const std::string& name) {
    pending.push_back(Request{name, position, direction, colour, allowLoop});
}

// Appends, so requests of several commits before one update all start, in order of arrival.
void ParticleSystemManager::commitRequests() {
    startList.insert(startList.end(), pending.begin(), pending.end());
    pending.clear();
}

// An owner keeps the slot it holds. With every slot taken the result is -1 and updateEffect drops
// the update.
int32_t ParticleSystemManager::acquireSlot(Pool& pool, int32_t owner) {
    const auto found = pool.owners.find(owner);
    if (found != pool.owners.end()) {
        return found->second;
    }
    if (pool.freeSlots.empty()) {
        return -1;
    }
    const int32_t slot = pool.freeSlots.back();
    pool.freeSlots.pop_back();
    pool.owners[owner] = slot;
    return slot;
}

void ParticleSystemManager::updateEffect(int32_t owner, const Vec3f& position, const Vec3f& velocity,
                                         const Ogre::Quaternion& orientation, const std::string& name) {
    const auto found = poolIndex.find(name);
    if (found == poolIndex.end()) {
        return;
    }
    Pool& pool = pools[size_t(found->second)];
    const int32_t index = acquireSlot(pool, owner);
    if (index < 0) {
        return;
    }
    Slot& slot = pool.slots[size_t(index)];
    slot.owner = owner;
    // Zero marks a fresh update: runBehaviour then places the effect anew, and update ages the
    // slot from here.
    slot.time = 0.0f;
    slot.position = position;
    slot.velocity = velocity;
    slot.orientation = orientation;
}

void ParticleSystemManager::start(const Request& request) {
    const auto found = definitions.find(request.name);
    if (found == definitions.end()) {
        return;
    }
    const Definition& definition = found->second;
    const std::string instanceName = definition.psysname + std::to_string(++instanceCounter);
    ParticleUniverse::ParticleSystem* system =
        ParticleUniverse::ParticleSystemManager::getSingleton().createParticleSystem(
            instanceName, definition.psysname, sceneManager);
    if (system == nullptr) {
        logOnce("template " + definition.psysname, "Particles: the effect template " + definition.psysname +
                                                       " is missing; its effects are left out");
        return;
    }
    system->getEngineSystem()->setCastShadows(false);
    system->getEngineSystem()->setRenderQueueGroup(RenderQueue);
    Ogre::SceneNode* node =
        sceneManager->getRootSceneNode()->createChildSceneNode(toOgre(request.position), ZUp);
    node->attachObject(system->getEngineSystem());

    RunningEffect effect;
    effect.system = system;
    effect.node = node;
    effect.name = request.name;
    effect.playtime = definition.playtime;
    effect.loop = definition.debugloop && request.allowLoop;
    effect.debugmovement = definition.debugmovement;
    effect.poolIndex = definition.poolIndex;
    // The first match decides: following the player goes before pooling, and pooling before drift.
    if (definition.playercentered) {
        effect.behaviour = Behaviour::FollowPlayer;
    } else if (definition.linearmovement) {
        effect.behaviour = Behaviour::Pooled;
        setEmitters(system, false);
    } else if (definition.debugmovement != 0.0f) {
        effect.behaviour = Behaviour::Drift;
    }
    if (definition.playtime > 0.0f) {
        system->startAndStopFade(definition.playtime);
    } else {
        system->start();
    }
    // Switched off again after the start: the pooled system runs but waits for its slot to be
    // refreshed before it emits.
    if (effect.behaviour == Behaviour::Pooled) {
        setEmitters(system, false);
    }
    if (request.colour != 0) {
        Ogre::ColourValue tint(1, 1, 1, 1);
        // The lowest byte is red: 0xFF0000FF tints pure red. The top byte, alpha, is not used, as
        // each colour key keeps its own.
        tint.setAsABGR(request.colour);
        for (size_t t = 0; t < system->getNumTechniques(); ++t) {
            ParticleUniverse::ParticleAffector* affector =
                system->getTechnique(t)->getAffector("ColourAffector");
            if (affector == nullptr || !affector->isColourAffector()) {
                continue;
            }
            // A copy, since clearing the map would empty the keys being read.
            const auto keys = affector->getTimeAndColour();
            affector->clearColourMap();
            for (const auto& [time, colour] : keys) {
                affector->addColour(time, Ogre::ColourValue(tint.r, tint.g, tint.b, colour.a));
            }
        }
    }
    running.push_back(effect);
}

void ParticleSystemManager::runBehaviour(RunningEffect& effect, float dt) {
    switch (effect.behaviour) {
    case Behaviour::None:
        break;
    case Behaviour::FollowPlayer:
        effect.node->setPosition(toOgre(playerPosition));
        break;
    case Behaviour::Drift: {
        Ogre::Vector3 position = effect.node->getPosition();
        // With debugmovement 10 and dt 0.1 the node moves 1 unit towards -x. Once past -40 it
        // jumps forward by 40, so -40.5 becomes -0.5.
        position.x -= effect.debugmovement * dt;
        if (position.x < -40.0f) {
            position.x += 40.0f;
        }
        effect.node->setPosition(position);
        break;
    }
    case Behaviour::Pooled: {
        Pool& pool = pools[size_t(effect.poolIndex)];
        // The cursor pairs the pool's effects with its slots in running order: the first one met
        // takes slot 0, the next slot 1. update resets it after each pass.
        const int cursor = pool.cursor++;
        if (cursor >= PoolSize) {
            break;
        }
        const Slot& slot = pool.slots[size_t(cursor)];
        if (slot.time == 0.0f) {
            effect.node->setPosition(toOgre(slot.position));
            // ZUp is applied first, turning the Y-up template upright, and the slot's orientation
            // then turns the result.
            effect.node->setOrientation(slot.orientation * ZUp);
            setEmitters(effect.system, true);
        } else if (slot.time > 0.0f && slot.time < pool.fadeOut) {
            // Without a fresh update the position is carried on along the velocity: at slot time
            // 0.2 and speed 10 the effect is 2 units ahead, its emitters left as they were.
            effect.node->setPosition(toOgre(slot.position) + toOgre(slot.velocity) * slot.time);
        } else {
            setEmitters(effect.system, false);
        }
        break;
    }
    }
}

// The system is detached first, so that neither it nor the node is destroyed while still attached
// to the other.
void ParticleSystemManager::destroy(RunningEffect& effect) {
    effect.node->detachObject(effect.system->getEngineSystem());
    ParticleUniverse::ParticleSystemManager::getSingleton().destroyParticleSystem(effect.system,
                                                                                  sceneManager);
    sceneManager->getRootSceneNode()->removeAndDestroyChild(effect.node);
    effect.system = nullptr;
    effect.node = nullptr;
}

void ParticleSystemManager::update(float dt) {
    // Behaviours run before the starts, so a new effect is first moved in the next update.
    for (RunningEffect& effect : running) {
        runBehaviour(effect, dt);
    }
    for (const Request& request : startList) {
        start(request);
    }
    startList.clear();

    for (auto it = running.begin(); it != running.end();) {
        // Pooled effects stay even when stopped, because removing one would shift the later ones
        // to other slots.
        if (!it->system->isStopped() || it->behaviour == Behaviour::Pooled) {
            ++it;
            continue;
        }
        if (it->loop) {
            it->system->startAndStopFade(it->playtime);
            ++it;
            continue;
        }
        destroy(*it);
        it = running.erase(it);
    }

    for (Pool& pool : pools) {
        for (int32_t index = 0; index < PoolSize; ++index) {
            Slot& slot = pool.slots[size_t(index)];
            // Ageing follows the behaviours, so a slot refreshed between two updates is still seen
            // by runBehaviour with a time of exactly 0.
            slot.time += dt;
            if (slot.time <= pool.fadeOut || slot.owner < 0) {
                continue;
            }
            // The slot is freed only while its owner still maps to it: an owner that has moved
            // to another slot keeps that one.
            const auto found = pool.owners.find(slot.owner);
            if (found != pool.owners.end() && found->second == index) {
                pool.freeSlots.push_back(index);
                pool.owners.erase(found);
            }
            slot.owner = -1;
        }
        pool.cursor = 0;
    }
}

// The running effects go first, one by one, because their nodes were made here; the engine call
// then removes the other systems of this scene manager. Both queues are emptied, while
// definitions, pools and slots stay.
void ParticleSystemManager::destroyAllSystems() {
    for (RunningEffect& effect : running) {
        destroy(effect);
    }
    running.clear();
    ParticleUniverse::ParticleSystemManager::getSingleton().destroyAllParticleSystems(sceneManager);
    startList.clear();
    pending.clear();
}

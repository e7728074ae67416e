#pragma once

#include "app/Vec3f.h"

#include <OgreQuaternion.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace ParticleUniverse {
class ParticleSystem;
}

// The particle effects of a running game, read from particles.json: one-shot (or endless)
// effects started by name at a place (playEffect), and pooled moving effects that a caller
// re-positions every frame under an owner id (updateEffect) and that drift on along their last
// velocity for a fade-out time once the caller stops. Effect templates are the particle scripts
// of the game's data, adapted once at load to the renderer (world Z up, deferred shading).
//
// Main thread only. The hand tools collect the effects of their World-task calls (ToolEffects)
// and hand them to playEffect in the synchronise phase, after the frame's tasks have ended.
class ParticleSystemManager {
public:
    static constexpr int PoolSize = 96;
    // The render queue group of the effects: drawn by the chain's Composition, after the lighting,
    // over the solid scene's depth.
    static constexpr Ogre::uint8 RenderQueue = 86;
    static constexpr const char* DefaultPath = "../Data/Particles/particles.json";

    struct Definition {
        std::string psysname = "error";
        float playtime = 1.0f;
        bool debugloop = false;
        float debugmovement = 0.0f;
        bool soft = false;
        bool playercentered = false;
        bool linearmovement = false;
        float linearmovementfadeout = 0.0f;
        int32_t poolIndex = 0;
    };

    struct Slot {
        int32_t owner = -1;
        float time = 1.0f;
        Vec3f position;
        Vec3f velocity;
        Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
    };

    struct Pool {
        float fadeOut = 0.0f;
        std::array<Slot, PoolSize> slots;
        std::map<int32_t, int32_t> owners;
        std::vector<int32_t> freeSlots;
        int cursor = 0;
    };

    struct Request {
        std::string name;
        Vec3f position;
        Vec3f direction;
        uint32_t colour = 0;
        bool allowLoop = false;
    };

    enum class Behaviour { None, FollowPlayer, Drift, Pooled };

    struct RunningEffect {
        ParticleUniverse::ParticleSystem* system = nullptr;
        Ogre::SceneNode* node = nullptr;
        std::string name;
        float playtime = 0.0f;
        bool loop = false;
        float debugmovement = 0.0f;
        int32_t poolIndex = 0;
        Behaviour behaviour = Behaviour::None;
    };

    // Definitions read from a particles.json text; false (with the parser's messages in problem)
    // when it does not parse. A blank text gives none.
    static bool parseDefinitions(const std::string& text, std::map<std::string, Definition>& definitions,
                                 std::string& problem);

    explicit ParticleSystemManager(Ogre::SceneManager* sceneManager);
    ~ParticleSystemManager();
    ParticleSystemManager(const ParticleSystemManager&) = delete;
    ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

    static ParticleSystemManager* getInstance();

    // Reads the definitions, adapts their templates, starts the player-centred effects and
    // makes the pools.
    void load(const std::filesystem::path& path = DefaultPath);
    void update(float dt);

    // Starts the named effect at the next update after the next synchronise phase. colour
    // (ABGR, red in the low byte) tints it; 0 keeps its own colours.
    void playEffect(const Vec3f& position, const Vec3f& direction, uint32_t colour, bool allowLoop,
                    const std::string& name);
    // Sets the owner's slot of the named pooled effect; nothing when the name has no pool or
    // every slot is owned.
    void updateEffect(int32_t owner, const Vec3f& position, const Vec3f& velocity,
                      const Ogre::Quaternion& orientation, const std::string& name);
    // Synchronise phase: the requests made since the last one start at the next update.
    void commitRequests();
    void setPlayerPosition(const Vec3f& position) { playerPosition = position; }

    // Destroys every particle system and scene node this manager made (the game is left).
    void destroyAllSystems();

    const std::map<std::string, Definition>& getDefinitions() const { return definitions; }
    const std::vector<Pool>& getPools() const { return pools; }
    const std::vector<RunningEffect>& getRunningEffects() const { return running; }
    size_t pendingCount() const { return pending.size(); }

private:
    void adaptTemplate(const Definition& definition);
    void start(const Request& request);
    void runBehaviour(RunningEffect& effect, float dt);
    void destroy(RunningEffect& effect);
    int32_t acquireSlot(Pool& pool, int32_t owner);
    void logOnce(const std::string& key, const std::string& line);

    Ogre::SceneManager* sceneManager = nullptr;
    std::map<std::string, Definition> definitions;
    std::vector<RunningEffect> running;
    std::vector<Request> startList;
    Vec3f playerPosition;
    std::vector<Request> pending;
    std::map<std::string, int32_t> poolIndex;
    std::vector<Pool> pools;
    std::set<std::string> logged;
};

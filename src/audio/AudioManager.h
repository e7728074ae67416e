#pragma once

#include "app/Lockable.h"
#include "app/Task.h"

#include "app/Vec3f.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CollisionAudio;

// The program-wide audio service: a frame task that the application runs every frame (in the
// menus and in a running game), guarded by the named lock "AudioManager". So far it follows
// the game state; the sound system, its databases and the sound requests join it with the
// audio work.
//
// The newest object is the program-wide one; the destructor clears that. Needs the
// program-wide MutexManager for its whole life.
class AudioManager : public Lockable, public Task {
public:
    AudioManager();
    ~AudioManager() override;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    static AudioManager* getInstance();

    // Brings the sound system up; called once by the application's start-up.
    void initialise();

    // The frame's audio work, on a scheduler worker while the main thread renders.
    void run(float dt) override;
    // The hand-over of the frame's requests, on the main thread after every task finished.
    void synchronize(float dt) override;

    // The index of the current game state (1 while the loading state runs, when one-shot
    // sounds are dropped); the application writes it at every change of state.
    void setCurrentState(int32_t state) { currentState.store(state, std::memory_order_relaxed); }
    int32_t getCurrentState() const { return currentState.load(std::memory_order_relaxed); }

    bool isInitialised() const { return initialised; }

    // The collision sounds of a running game (main thread, while the physics task does not run).
    void createCollisionAudio();
    void destroyCollisionAudio();
    CollisionAudio* getCollisionAudio() const { return collisionAudio.get(); }

    // Queues a one-shot 3D sound of that event at the position. While the loading state is
    // current, one-shot sounds are dropped.
    void playSoundAt(const std::string& eventName, const Vec3f& position, const Vec3f& velocity, bool flag);
    // Queues a one-shot 3D sound of that event with its parameters (name to value). With
    // `network` set the sound goes to the network sound queue, which the server sends to every
    // player; otherwise it plays in this process only.
    void playSoundWithParameters(const std::string& eventName, const std::map<std::string, float>& parameters,
                                 const Vec3f& position, const Vec3f& velocity, bool network);

private:
    std::unique_ptr<CollisionAudio> collisionAudio;
    std::atomic<int32_t> currentState{0};
    bool initialised = false;
};

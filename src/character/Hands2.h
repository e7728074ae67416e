#pragma once

#include "app/Vec3f.h"
#include "character/ECharacterEvent.h"
#include "character/ToolAnimation.h"
#include "objects/database/ItemUuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class AudioEventInterface;
class HandsScene;

// The local player's first-person arms and the tool they hold: eight tool sets (arms, hands and
// tool), each animated by its own ToolAnimation. The set of the held tool shows from its "equip"
// until its "unequip" has played; a small building tool (hammer, crowbar, impact driver) shows
// while it is used, in place of the held one. The tools' character events become the sets'
// animation states, the arms sway with the player's movement, and the connect tool's idle
// animation plays its sound once a pass. The player sets them up, gives them the held item and
// the character's events every frame, and shows them only in first person.
//
// Main thread only.
class Hands2 {
public:
    // Tool set keys: 1 to 3 the small building tools, 4 to 8 the held tools.
    static constexpr int32_t SmallHammerKey = 1;
    static constexpr int32_t CrowbarKey = 2;
    static constexpr int32_t ImpactDriverKey = 3;
    static constexpr int32_t ConnectToolKey = 4;
    static constexpr int32_t SledgehammerKey = 5;
    static constexpr int32_t PaintToolKey = 6;
    static constexpr int32_t WeldToolKey = 7;
    static constexpr int32_t HandbookKey = 8;
    // The connect tool's idle sound starts when its idle animation passes this time.
    static constexpr float IdleSoundTime = 6.14f;

    Hands2() = default;
    Hands2(const Hands2&) = delete;
    Hands2& operator=(const Hands2&) = delete;

    // Where the entities go; set before setup (empty: none).
    void setScene(std::shared_ptr<HandsScene> value) { scene = std::move(value); }

    // Builds the eight sets; they hold nothing until the next setItem.
    void setup();
    // Takes the arms down; they hold nothing.
    void teardown();
    // The held item: its set plays "equip", the one held before "unequip".
    void setItem(const ItemUuid& item);
    // Advances every set's animation and the idle sound.
    void update(float dt);
    // Which set shows, the weights, following the camera and the sway.
    void updatePose(float dt, const Vec3f& velocity);
    void onCharacterEvent(ECharacterEvent event);
    // The show flag: first person.
    void setVisible(bool value) { visible = value; }
    // Where the idle sound plays (the player's action point).
    void setSoundPosition(const Vec3f& value) { soundPosition = value; }

    bool isSetUp() const { return setUp; }
    bool isVisible() const { return visible; }
    const ItemUuid& getItem() const { return item; }

    // The set key of an item: 4 to 8 for the tools that have a set, 0 for anything else.
    static int32_t keyOf(const ItemUuid& item);
    // The set of a key, or null.
    ToolAnimation* getToolSet(int32_t key) const;
    // Whether the last updatePose showed the set.
    bool isSetShown(int32_t key) const;
    int32_t getEquippedKey() const { return equippedKey; }
    int32_t getSmallToolKey() const { return smallToolKey; }
    float getSwayPhase() const { return swayPhase; }
    float getSmoothedSpeed() const { return smoothedSpeed; }
    const Vec3f& getSwayOffset() const { return swayOffset; }

private:
    void play(int32_t key, const std::string& state, bool blend);
    void finish(int32_t key, const std::string& state);
    void updateIdleSound(float time, float dt, const std::string& animation);

    std::shared_ptr<HandsScene> scene;
    bool setUp = false;
    bool visible = false;
    ItemUuid item{};
    float swayPhase = 0.0f;
    float smoothedSpeed = 0.0f;
    Vec3f swayOffset;
    std::string crowbarState = "use";
    std::shared_ptr<AudioEventInterface> idleSound;
    Vec3f soundPosition;
    std::map<int32_t, std::shared_ptr<ToolAnimation>> sets;
    std::map<int32_t, bool> shown;
    int32_t equippedKey = 0;
    int32_t smallToolKey = 0;
};

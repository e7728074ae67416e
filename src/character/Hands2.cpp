/*
 * Runs the first-person arms and tools: which set is on screen, which animation state it is in and
 * how the arms sway. setup builds one ToolAnimation per table row. Item changes and character
 * events then start or finish states, update advances them, and updatePose turns the result into
 * entity visibility, weights and a sway offset. Tools held as items are picked by equippedKey; the
 * small hammer, crowbar and impact driver are picked by smallToolKey, set from events, and hide
 * the held tool while one is in use. The scene is optional: states run without it.
 */
#include "character/Hands2.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "character/HandsScene.h"
#include "objects/database/ToolItemUuids.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct Animation {
    const char* name;
    bool loop;
};

struct SetData {
    const char* tool;     // entity names "fp_arms_<tool>", "fp_hands_<tool>", "fp_<tool>"
    const char* material; // the tool's; empty: the mesh's own
    std::vector<Animation> animations;
    std::vector<ToolAnimation::State> states;
};

// Keys 1 to 8 in order.
const std::vector<SetData>& setData() {
    // Built once, on the first call. A row's position gives its key (index + 1), so rows must stay
    // in the order of the key constants. In each state the second string is an animation listed in
    // the same row, and the third is empty or another state of that row.
    static const std::vector<SetData> data = {
        {"smallhammer",
         "tool_smallhammer",
         {{"fp_smallhammer_use", false}},
         {{"use", "fp_smallhammer_use", "", false}}},
        {"crowbar",
         "tool_crowbar",
         {{"fp_crowbar_use", false}, {"fp_crowbar_use02", false}},
         {{"use", "fp_crowbar_use", "", false}, {"use2", "fp_crowbar_use02", "", false}}},
        {"impactdriver",
         "tool_impactdriver",
         {{"fp_impactdriver_use", false}},
         {{"use", "fp_impactdriver_use", "", false}}},
        {"connecttool",
         "tool_connecttool",
         {{"fp_connecttool_putaway", false},
          {"fp_connecttool_idle", true},
          {"fp_connecttool_useidle", true},
          {"fp_connecttool_pickup", false},
          {"fp_connecttool_rotate", false}},
         {{"equip", "fp_connecttool_pickup", "idle", false},
          {"idle", "fp_connecttool_idle", "unequip", true},
          {"useidle", "fp_connecttool_useidle", "idle", true},
          {"unequip", "fp_connecttool_putaway", "", false},
          {"rotate", "fp_connecttool_rotate", "idle", false}}},
        {"sledgehammer",
         "tool_sledgehammer",
         {{"fp_sledgehammer_pickup", false},
          {"fp_sledgehammer_idle", true},
          {"fp_sledgehammer_use", false},
          {"fp_sledgehammer_blockidle", true},
          {"fp_sledgehammer_blockhit", false},
          {"fp_sledgehammer_blockend", false},
          {"fp_sledgehammer_putaway", false}},
         {{"equip", "fp_sledgehammer_pickup", "idle", false},
          {"idle", "fp_sledgehammer_idle", "unequip", true},
          {"use", "fp_sledgehammer_use", "idle", true},
          {"blockidle", "fp_sledgehammer_blockidle", "blockend", true},
          {"blockhit", "fp_sledgehammer_blockhit", "blockidle", false},
          {"blockend", "fp_sledgehammer_blockend", "idle", true},
          {"unequip", "fp_sledgehammer_putaway", "", false}}},
        {"painttool",
         "",
         {{"fp_painttool_pickup", false},
          {"fp_painttool_idle", true},
          {"fp_painttool_colorpaint", false},
          {"fp_painttool_colorerase", false},
          {"fp_painttool_reload", false},
          {"fp_painttool_useidle", true},
          {"fp_painttool_colorpick", false},
          {"fp_painttool_putaway", false}},
         {{"equip", "fp_painttool_pickup", "idle", false},
          {"idle", "fp_painttool_idle", "unequip", true},
          {"paint", "fp_painttool_colorpaint", "idle", false},
          {"erase", "fp_painttool_colorerase", "idle", false},
          {"reload", "fp_painttool_reload", "idle", false},
          {"open", "fp_painttool_useidle", "idle", true},
          {"pick", "fp_painttool_colorpick", "idle", false},
          {"unequip", "fp_painttool_putaway", "", false}}},
        {"weldtool",
         "tool_weldtool",
         {{"fp_weldtool_pickup", false},
          {"fp_weldtool_idle", true},
          {"fp_weldtool_putaway", false},
          {"fp_weldtool_useselect02", false},
          {"fp_weldtool_useidle02", true},
          {"fp_weldtool_use02", false},
          {"fp_weldtool_useselect01", false},
          {"fp_weldtool_useidle01", true},
          {"fp_weldtool_use01", false},
          {"fp_weldtool_error01", false}},
         {{"equip", "fp_weldtool_pickup", "idle", false},
          {"idle", "fp_weldtool_idle", "unequip", true},
          {"unequip", "fp_weldtool_putaway", "", false},
          {"begin2", "fp_weldtool_useselect01", "idle2", false},
          {"idle2", "fp_weldtool_useidle01", "idle", true},
          {"end2", "fp_weldtool_use01", "idle", false},
          {"begin1", "fp_weldtool_useselect02", "idle1", false},
          {"idle1", "fp_weldtool_useidle02", "idle", true},
          {"end1", "fp_weldtool_use02", "idle", false},
          {"error", "fp_weldtool_error01", "idle", false}}},
        {"handbook",
         "tool_handbook",
         {{"fp_handbook_pickup", false},
          {"fp_handbook_idle", true},
          {"fp_handbook_useidle", true},
          {"fp_handbook_close", false},
          {"fp_handbook_putaway", false}},
         {{"equip", "fp_handbook_pickup", "idle", false},
          {"idle", "fp_handbook_idle", "unequip", true},
          {"use", "fp_handbook_useidle", "close", true},
          {"close", "fp_handbook_close", "idle", false},
          {"unequip", "fp_handbook_putaway", "", false}}},
    };
    return data;
}

// setup creates the entities under these names and updatePose shows or hides them by the same
// names, so both must get them from here. The order counts too: setup gives the arms mesh to the
// first, the hands mesh to the second and the tool mesh to the third.
std::vector<std::string> entityNames(const SetData& set) {
    return {std::string("fp_arms_") + set.tool, std::string("fp_hands_") + set.tool,
            std::string("fp_") + set.tool};
}

} // namespace

// Only tools that are held as items have a key here. Any other item, nil included, gives 0, which
// no set uses because keys start at 1.
int32_t Hands2::keyOf(const ItemUuid& uuid) {
    if (uuid == connectToolUuid) {
        return ConnectToolKey;
    }
    if (uuid == sledgehammerUuid) {
        return SledgehammerKey;
    }
    if (uuid == paintToolUuid) {
        return PaintToolKey;
    }
    if (uuid == weldToolUuid) {
        return WeldToolKey;
    }
    if (uuid == handbookUuid) {
        return HandbookKey;
    }
    return 0;
}

void Hands2::setup() {
    setUp = true;
    visible = false;
    // With nil as the current item, the first real tool passed to setItem counts as a change and
    // plays its equip state.
    item = nilItemUuid;
    swayPhase = 0.0f;
    smoothedSpeed = 0.0f;
    swayOffset = Vec3f();
    equippedKey = 0;
    smallToolKey = 0;
    crowbarState = "use";
    idleSound = createAudioEvent("ConnectTool - Idle");
    const std::vector<SetData>& data = setData();
    for (size_t i = 0; i < data.size(); ++i) {
        const SetData& set = data[i];
        auto animation = std::make_shared<ToolAnimation>();
        animation->reset();
        if (scene) {
            const std::vector<std::string> names = entityNames(set);
            animation->setEntities(
                {scene->createEntity(names[0], "char_hp_arms01.mesh", "char_male_chest01"),
                 scene->createEntity(names[1], "char_hp_hands01.mesh", "char_male_hands01"),
                 scene->createEntity(names[2], std::string("tool_hp_") + set.tool + ".mesh", set.material)});
        }
        for (const Animation& entry : set.animations) {
            animation->addAnimation(entry.name, entry.loop);
        }
        for (const ToolAnimation::State& state : set.states) {
            animation->addState(state);
        }
        // Index 3, the connect tool's row, becomes key 4. Running setup again replaces the set
        // stored under each key.
        sets[static_cast<int32_t>(i + 1)] = animation;
    }
    shown.clear();
}

// Afterwards play and finish find no set and setItem returns early, until setup runs again. The
// scene pointer itself is kept, so a later setup can fill the same scene.
void Hands2::teardown() {
    if (scene) {
        scene->destroy();
    }
    if (idleSound) {
        idleSound->stop(true);
        idleSound->release();
        idleSound.reset();
    }
    sets.clear();
    shown.clear();
    setUp = false;
    visible = false;
    item = nilItemUuid;
}

// The pointer is borrowed from the map: it is good until teardown clears the sets or another setup
// replaces them. Null for a key without a set.
ToolAnimation* Hands2::getToolSet(int32_t key) const {
    const auto found = sets.find(key);
    return found == sets.end() ? nullptr : found->second.get();
}

// Reports what the last updatePose decided; false for every key before the first one.
bool Hands2::isSetShown(int32_t key) const {
    const auto found = shown.find(key);
    return found != shown.end() && found->second;
}

void Hands2::play(int32_t key, const std::string& state, bool blend) {
    if (ToolAnimation* set = getToolSet(key)) {
        set->play(state, blend);
    }
}

void Hands2::finish(int32_t key, const std::string& state) {
    if (ToolAnimation* set = getToolSet(key)) {
        set->finishState(state);
    }
}

void Hands2::setItem(const ItemUuid& value) {
    // Repeating the held item changes nothing, so a caller may pass it again and again without
    // restarting the equip animation.
    if (!setUp || value == item) {
        return;
    }
    if (const int32_t held = keyOf(item); held != 0) {
        play(held, "unequip", false);
    }
    // An item without a tool leaves equippedKey on the old one, so that set can still be shown
    // while its unequip state runs. Going from one tool to another moves equippedKey at once, and
    // the old set is hidden at the next updatePose although its state plays on.
    if (const int32_t next = keyOf(value); next != 0) {
        play(next, "equip", false);
        equippedKey = next;
    }
    item = value;
}

void Hands2::update(float dt) {
    for (const auto& [key, set] : sets) {
        set->update(dt);
        if (key == ConnectToolKey) {
            // Read after the set has advanced, so that the time minus dt is the time before this
            // step. A set without a state counts as time 0.
            updateIdleSound(set->hasState() ? set->getTime() : 0.0f, dt, set->getAnimationName());
        }
    }
}

void Hands2::updateIdleSound(float time, float dt, const std::string& animation) {
    if (!idleSound) {
        return;
    }
    if (animation != "fp_connecttool_idle") {
        if (idleSound->isPlaying()) {
            idleSound->stop(false);
        }
        return;
    }
    // True only in the step that crosses the mark, so the sound starts once per pass. With dt 0.1
    // and a time 0.05 past the mark, the step began 0.05 before it and the sound starts; one step
    // later the beginning is already past the mark.
    if (time - dt < IdleSoundTime && IdleSoundTime <= time) {
        idleSound->start();
    }
    // Asked again after the start, so a sound begun in this step can be placed straight away; a
    // running one follows soundPosition from frame to frame.
    if (idleSound->isPlaying()) {
        idleSound->set3DAttributes({soundPosition.x, soundPosition.y, soundPosition.z}, {0.0f, 0.0f, 0.0f},
                                   {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
}

void Hands2::updatePose(float dt, const Vec3f& velocity) {
    bool smallInUse = false;
    // The small tools are settled in a pass of their own, because the second pass needs the
    // finished smallInUse before it can show a held tool. With the paint tool equipped and the
    // crowbar swinging, the crowbar is shown and the paint tool hidden until the crowbar has no
    // state left.
    for (const auto& [key, set] : sets) {
        bool show = false;
        if (key <= ImpactDriverKey) {
            show = set->hasState() && key == smallToolKey;
            smallInUse = smallInUse || show;
        }
        shown[key] = show;
    }
    for (const auto& [key, set] : sets) {
        if (key > ImpactDriverKey) {
            shown[key] = set->hasState() && !smallInUse && key == equippedKey;
        }
        if (scene) {
            // Turns the key back into its table row, the reverse of the index + 1 in setup.
            for (const std::string& name : entityNames(setData()[static_cast<size_t>(key - 1)])) {
                scene->setEntityVisible(name, shown[key]);
            }
        }
        // Hidden sets are included: a tool being put away out of sight still has its weights kept
        // up to date.
        if (set->hasState()) {
            set->updateWeights();
        }
    }
    if (scene) {
        scene->showHands(visible);
    }

    const float speed =
        std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    // A frame longer than 0.2 s takes the speed as it is. Leaving the smoothed speed as it was
    // instead would keep the arms swaying for good after a walk on a machine that draws fewer
    // than five frames a second.
    const float k = std::min(5.0f * dt, 1.0f);
    // A NaN taken in here would stay in smoothedSpeed for good, so such a frame is skipped.
    // Normally the value moves by the share k: at dt 0.02, k is 0.1, and a speed of 4 reached from
    // rest gives 0.4 in the first frame.
    if (std::isfinite(speed) && std::isfinite(k)) {
        smoothedSpeed = (1.0f - k) * smoothedSpeed + k * speed;
    }
    constexpr float fullTurn = std::numbers::pi_v<float> * 2.0f;
    // The phase grows by distance, one radian per unit moved, so faster walking sways faster: at
    // speed 4 a full turn takes about 1.57 s. One turn at most is taken off per frame; a remainder
    // above it does no harm to the cosine.
    swayPhase += smoothedSpeed * dt;
    if (!std::isfinite(swayPhase)) {
        swayPhase = 0.0f;
    } else if (swayPhase > fullTurn) {
        swayPhase -= fullTurn;
    } else if (swayPhase < 0.0f) {
        swayPhase += fullTurn;
    }
    // The sway's strength grows with speed and is full from 5 on: 2.5 gives half, standing still
    // gives none.
    const float a = std::min(0.2f * smoothedSpeed, 1.0f);
    const float c = std::cos(swayPhase);
    // The squared cosine makes y dip twice per turn while x and z swing once. At full strength c =
    // 1 gives (0.04, -0.025, 0.02), c = 0 gives zero and c = -1 gives (-0.04, -0.025, -0.02).
    swayOffset = Vec3f(0.04f * c * a, -0.025f * c * c * a, 0.02f * c * a);
    if (scene) {
        scene->setSwayOffset(swayOffset);
    }
}

// Starts or finishes a state on the set the event belongs to, whether or not that set is shown.
// Events without a case, such as jump and landing, change nothing here.
void Hands2::onCharacterEvent(ECharacterEvent event) {
    switch (event) {
    case CE_PART_PLACED:
        play(SmallHammerKey, "use", false);
        // The last small tool used wins: updatePose shows only this one, even if another still has
        // a state running.
        smallToolKey = SmallHammerKey;
        break;
    case CE_PART_PLACED_ON_BEARING:
        play(ImpactDriverKey, "use", false);
        smallToolKey = ImpactDriverKey;
        break;
    case CE_REMOVAL_STARTED:
        play(CrowbarKey, crowbarState, true);
        smallToolKey = CrowbarKey;
        break;
    case CE_REMOVAL_CANCELLED:
        // The name still matches the swing that was started, since crowbarState changes only when
        // a part is removed. A cancelled removal therefore repeats the same swing next time.
        finish(CrowbarKey, crowbarState);
        break;
    case CE_PART_REMOVED:
        // Alternates the two crowbar swings: after a removal with "use" the next one plays "use2",
        // then "use" again.
        crowbarState = crowbarState == "use" ? "use2" : "use";
        break;
    case CE_CONNECT_DRAG_STARTED:
        play(ConnectToolKey, "useidle", true);
        break;
    case CE_CONNECT_DRAG_ENDED:
        finish(ConnectToolKey, "useidle");
        break;
    case CE_CONNECT_ROTATE:
        play(ConnectToolKey, "rotate", true);
        break;
    case CE_HAMMER_SWING:
        play(SledgehammerKey, "use", true);
        break;
    case CE_HAMMER_RAISED:
        play(SledgehammerKey, "blockidle", true);
        break;
    case CE_HAMMER_BLOCK_HIT:
        play(SledgehammerKey, "blockhit", true);
        break;
    case CE_HAMMER_LOWERED:
        finish(SledgehammerKey, "blockidle");
        break;
    case CE_PAINT_WINDOW_OPENED:
        play(PaintToolKey, "open", true);
        break;
    case CE_PAINT_WINDOW_CLOSED_UNCHANGED:
        finish(PaintToolKey, "open");
        break;
    case CE_PAINT_COLOUR_PICKED:
        play(PaintToolKey, "pick", true);
        break;
    case CE_PAINT_APPLIED:
        play(PaintToolKey, "paint", true);
        break;
    case CE_PAINT_ERASED:
        play(PaintToolKey, "erase", true);
        break;
    case CE_PAINT_RELOAD:
        play(PaintToolKey, "reload", true);
        break;
    case CE_HANDBOOK_OPENED:
        play(HandbookKey, "use", true);
        break;
    case CE_HANDBOOK_CLOSED:
        finish(HandbookKey, "use");
        break;
    case CE_WELD_MERGE_STARTED:
        // State and clip numbers are crossed in the table: begin1, idle1 and end1 use the clips
        // ending in 02, while begin2, idle2 and end2 use those ending in 01.
        play(WeldToolKey, "begin1", true);
        break;
    case CE_WELD_MERGED:
        play(WeldToolKey, "end1", true);
        break;
    case CE_WELD_CARRY_STARTED:
        play(WeldToolKey, "begin2", true);
        break;
    case CE_WELD_CARRIED_WELDED:
        play(WeldToolKey, "end2", true);
        break;
    case CE_WELD_HOLD_DROPPED:
        // The event does not say which of the two holds was dropped, so the set goes straight to
        // idle, which suits both, instead of finishing a named state.
        play(WeldToolKey, "idle", true);
        break;
    case CE_WELD_REFUSED:
        play(WeldToolKey, "error", true);
        break;
    default:
        break;
    }
}

#pragma once

#include "PartMeshModel.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The characters' models, written into the Character folder. Everything is authored four
// times larger than the world (the scene scales it by a quarter).
//
// Third person: one rig, z up and facing +y, shared by the skeletons "char_builder.skeleton"
// and "char_rigger.skeleton". Its upper body is "Spine" and everything below it (head, arms,
// hands, "RightWeapon" under "Hand_R", "Backpack02"); "Pelvis" and the legs are the lower body.
// Each character has two feature meshes per part ("char_<character>_<part>0<n>.mesh") whose
// vertices each follow one bone; the backpack and the tools held in the hand ("tool_lp_*")
// are plain meshes.
//
// First person: "char_hp.skeleton" carries the arms, hands and the eight hand tools
// ("char_hp_arms01.mesh", "char_hp_hands01.mesh", "tool_hp_<tool>.mesh"), authored in the hands
// node's frame: x forward, y up, z to the right.
//
// Every animation is a real motion sampled at fixed key times: a pure function of its name, so
// two runs write the same bytes.
class CharacterMeshes {
public:
    struct Bone {
        std::string name;
        int parent = -1;
        // Bind position relative to the parent, model units.
        PartMeshModel::Vec3 position{};
    };

    // A bone's change from its bind pose at one time: a rotation (axis times angle in radians,
    // about the bone's own origin) and a move.
    struct BoneKey {
        PartMeshModel::Vec3 rotation{};
        PartMeshModel::Vec3 translation{};
    };

    struct AnimationSpec {
        std::string name;
        float length = 1.0f;
    };

    static const std::vector<Bone>& bodyBones();
    static const std::vector<Bone>& handsBones();
    // The body animations: the 23 every character skeleton is given and the three the tool
    // layer also plays.
    static const std::vector<AnimationSpec>& bodyAnimations();
    // The first-person animations, the tools' states.
    static const std::vector<AnimationSpec>& handsAnimations();
    // Bone of the rig (index into the bone list) at a phase in [0, 1] of an animation.
    static BoneKey bodyKey(const std::string& animation, const std::string& bone, float phase);
    static BoneKey handsKey(const std::string& animation, const std::string& bone, float phase);

    static const std::vector<std::string>& characterNames(); // "builder", "rigger"
    static const std::vector<std::string>& partNames();      // the six body parts
    static const std::vector<std::string>& toolNames();      // the eight hand tools

    // A feature mesh: vertices in the rig's bind pose, bone indices into bodyBones().
    static PartMeshModel makeFeature(const std::string& character, const std::string& part, int variant);
    static PartMeshModel makeBackpack();
    // A tool as held in the third-person hand: its grip at the origin, head along +z.
    static PartMeshModel makeHeldTool(const std::string& tool);
    static PartMeshModel makeArms();
    static PartMeshModel makeHands();
    // A first-person tool, its vertices on the tool bone.
    static PartMeshModel makeHandsTool(const std::string& tool);

    // The file names written, relative to the Character folder.
    static std::vector<std::string> fileNames();
    static bool generate(const std::filesystem::path& dataDir);
};

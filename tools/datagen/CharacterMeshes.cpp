/*
 * Builds blocky character, first-person arm, tool and backpack meshes from code, together with two
 * animated skeletons, and writes them into a Character folder. Bone tables give names, parents and
 * offsets; the mesh makers read them to place boxes in model space and to bind vertices by table
 * index, while createSkeleton uses the same index as the bone handle, so table order ties skins to
 * rigs. Animations are lists of names with lengths, and the key functions turn a name, a bone and
 * a phase from 0 to 1 into a pose. generate drives all of it: a skeleton is written first, then
 * the meshes that name it, and only then is it removed from the manager.
 */
#include "CharacterMeshes.h"

#include "MeshEngine.h"
#include "PartMeshBuilder.h"
#include "PartMeshes.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreKeyFrame.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSkeletonSerializer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using Vec3 = PartMeshModel::Vec3;
constexpr float Pi = 3.14159265358979f;
// Keys per animation, both ends included.
constexpr int KeyCount = 13;

// Component-wise sum, used to pile up bone offsets along a parent chain.
Vec3 add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Returns the first match, or -1 for an unknown name. Callers that bind vertices cast the result
// to uint16_t, where -1 would turn into 65535, so the names they pass must exist in the table they
// search.
int indexOf(const std::vector<CharacterMeshes::Bone>& bones, const std::string& name) {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == name) {
            return int(i);
        }
    }
    return -1;
}

// Bind position of a bone in model space (the rig has no bind rotations).
Vec3 modelPosition(const std::vector<CharacterMeshes::Bone>& bones, const std::string& name) {
    Vec3 at{};
    // Sums the bone's own offset and those of its ancestors until the root's parent of -1 ends the
    // walk. Hand_L on the body gives (0, 0, -2.3) + (-0.95, 0, 1.8) + (0, 0, 0.5) + (0, 0, 3.6) =
    // (-0.95, 0, 3.6). An unknown name skips the loop and yields the origin.
    for (int i = indexOf(bones, name); i >= 0; i = bones[size_t(i)].parent) {
        at = add(at, bones[size_t(i)].position);
    }
    return at;
}

// A text shorter than the prefix is fine: compare clamps the length to what is there and reports a
// difference.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Matches anywhere in the text, so the order of tests matters to callers: "fp_painttool_useidle"
// contains both "useidle" and "idle".
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The length check must come first: without it the unsigned subtraction would wrap for a short
// text and compare would throw out_of_range.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A box between two corners whose vertices all follow one bone.
void boneBox(PartMeshModel& model, const std::string& bone, const Vec3& low, const Vec3& high) {
    // Adds to the first submesh, so the model has to come from singleMaterial. Bones are looked up
    // in the body table only; the first-person makers bind their vertices themselves with
    // handsBones.
    PartMeshBuilder builder(model.subMeshes[0]);
    builder.setBone(builder.addBox(low, high), uint16_t(indexOf(CharacterMeshes::bodyBones(), bone)));
}

// A box around a centre with half sizes.
void boneBoxAt(PartMeshModel& model, const std::string& bone, const Vec3& centre, const Vec3& half) {
    boneBox(model, bone, {centre[0] - half[0], centre[1] - half[1], centre[2] - half[2]},
            {centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]});
}

// Gives the model exactly one empty submesh, which the makers below rely on when they take
// subMeshes[0].
PartMeshModel singleMaterial(const std::string& material) {
    PartMeshModel model;
    model.subMeshes.push_back({material, {}, {}});
    return model;
}

// Runs as the last step of each maker, because tangents are computed from the geometry present at
// that moment.
void finish(PartMeshModel& model) {
    for (PartMeshModel::SubMesh& sub : model.subMeshes) {
        PartMeshBuilder::computeTangents(sub);
    }
}

// A tool's solids: a handle along `up` from the grip at `grip`, a head at its far end; `scale`
// sizes the whole tool about its grip.
void addToolShape(PartMeshBuilder& builder, const std::string& tool, const Vec3& grip, int up,
                  float scale = 1.0f) {
    // Adds one box that spans from..to along the `up` axis, measured from the grip, with half
    // widths across the other two axes. The parameters are copies, so scaling them in place leaves
    // the caller's numbers alone. At scale 0.4 the handle's -0.4..1.2 becomes -0.16..0.48.
    const auto along = [&](float from, float to, float halfA, float halfB) {
        from *= scale;
        to *= scale;
        halfA *= scale;
        halfB *= scale;
        Vec3 low = grip;
        Vec3 high = grip;
        // The two remaining axes in cyclic order. With up = 1 (y), a is 2 (z) and b is 0 (x), so
        // halfA widens the tool along z and halfB along x.
        const int a = (up + 1) % 3;
        const int b = (up + 2) % 3;
        low[up] += from;
        high[up] += to;
        low[a] -= halfA;
        high[a] += halfA;
        low[b] -= halfB;
        high[b] += halfB;
        return builder.addBox(low, high);
    };
    // The handle is shared by all tools and starts below the grip, so the hand closes around it
    // rather than at its end. The heads below use the same scale of distances, where 1.2 is the
    // handle's far end.
    along(-0.4f, 1.2f, 0.09f, 0.09f);
    if (tool == "sledgehammer") {
        along(1.2f, 1.6f, 0.5f, 0.22f);
    } else if (tool == "smallhammer") {
        along(1.0f, 1.25f, 0.3f, 0.12f);
    } else if (tool == "crowbar") {
        along(1.2f, 1.35f, 0.25f, 0.06f);
    } else if (tool == "impactdriver") {
        // Starts at 0.6, well down the handle, and is long along the second cross axis, giving a
        // body that sits across the grip.
        along(0.6f, 1.0f, 0.15f, 0.45f);
    } else if (tool == "handbook") {
        along(0.2f, 1.3f, 0.5f, 0.15f);
    } else if (tool == "painttool") {
        along(1.1f, 1.5f, 0.25f, 0.25f);
    } else if (tool == "weldtool") {
        along(0.9f, 1.5f, 0.18f, 0.18f);
    } else {
        // Of the names in toolNames only connecttool gets here, as would a new tool without a
        // branch of its own: a wide crosspiece and a narrow tip that meet at 1.3.
        along(1.1f, 1.3f, 0.35f, 0.1f);
        along(1.3f, 1.6f, 0.08f, 0.1f);
    }
}

// The held and the first-person mesh of a tool both take their material from here, so they share
// one.
std::string toolMaterial(const std::string& tool) {
    return "tool_" + tool;
}

// One sampled pose of every bone of a rig, written as an animation.
using KeyFunction = CharacterMeshes::BoneKey (*)(const std::string&, const std::string&, float);

// Builds a skeleton under the given name and samples `key` for its animations. Bone handles are
// the positions in `bones`, the same numbers the meshes store in their vertices. The caller has to
// remove the skeleton from the manager when done.
Ogre::SkeletonPtr createSkeleton(const std::string& name, const std::vector<CharacterMeshes::Bone>& bones,
                                 const std::vector<CharacterMeshes::AnimationSpec>& animations,
                                 KeyFunction key) {
    // The final true marks the resource as manual: its content is filled in by the code below
    // instead of being loaded from a file.
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(name, Ogre::RGN_DEFAULT, true);
    std::vector<Ogre::Bone*> made;
    for (size_t i = 0; i < bones.size(); ++i) {
        Ogre::Bone* bone = skeleton->createBone(bones[i].name, Ogre::ushort(i));
        if (bones[i].parent >= 0) {
            // Reads an entry made earlier in this loop, so a parent has to stand before its
            // children in the table.
            made[size_t(bones[i].parent)]->addChild(bone);
        }
        bone->setPosition(bones[i].position[0], bones[i].position[1], bones[i].position[2]);
        made.push_back(bone);
    }
    // Has to follow the positioning of all bones, since it records their current placement as the
    // rest pose that the animation keys are relative to.
    skeleton->setBindingPose();
    for (const CharacterMeshes::AnimationSpec& spec : animations) {
        Ogre::Animation* animation = skeleton->createAnimation(spec.name, spec.length);
        animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
        for (size_t i = 0; i < bones.size(); ++i) {
            std::vector<CharacterMeshes::BoneKey> keys;
            bool moves = false;
            // Samples both ends, so 13 keys make 12 steps: k = 3 gives phase 0.25 and k = 12 gives
            // exactly 1. All keys are collected before a track is created, because whether the
            // bone needs one is known only afterwards.
            for (int k = 0; k < KeyCount; ++k) {
                keys.push_back(key(spec.name, bones[i].name, float(k) / float(KeyCount - 1)));
                for (int c = 0; c < 3; ++c) {
                    moves = moves || keys.back().rotation[size_t(c)] != 0.0f ||
                            keys.back().translation[size_t(c)] != 0.0f;
                }
            }
            // A bone whose keys are all exactly zero gets no track and simply stays in its binding
            // pose, which keeps the file small. One nonzero component in one key is enough to keep
            // the full track.
            if (!moves) {
                continue;
            }
            Ogre::NodeAnimationTrack* track = animation->createNodeTrack(Ogre::ushort(i), made[i]);
            for (int k = 0; k < KeyCount; ++k) {
                const CharacterMeshes::BoneKey& value = keys[size_t(k)];
                // Turns the sample number into seconds. For a 1.2 second animation the keys lie
                // 0.1 seconds apart, and the last one falls on the animation's end.
                Ogre::TransformKeyFrame* frame =
                    track->createNodeKeyFrame(spec.length * float(k) / float(KeyCount - 1));
                // The rotation is stored as an axis scaled by its angle in radians: {0.3, 0, 0} is
                // a turn of 0.3 about x. Several nonzero components mean one turn about a slanted
                // axis, not turns applied one after another.
                const Ogre::Vector3 axis(value.rotation[0], value.rotation[1], value.rotation[2]);
                const float angle = axis.length();
                // Without the test a zero rotation would divide by its own length of 0 and put NaN
                // into the quaternion.
                frame->setRotation(angle > 0.0f ? Ogre::Quaternion(Ogre::Radian(angle), axis / angle)
                                                : Ogre::Quaternion::IDENTITY);
                frame->setTranslate(
                    Ogre::Vector3(value.translation[0], value.translation[1], value.translation[2]));
            }
        }
    }
    return skeleton;
}

// Turns an Ogre exception into a message on stderr and a false result, so that generate can go on
// with the remaining files.
bool writeSkeleton(const Ogre::SkeletonPtr& skeleton, const std::filesystem::path& path) {
    try {
        Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), path.string());
        return true;
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "datagen: cannot write %s: %s\n", path.string().c_str(),
                     e.getDescription().c_str());
        return false;
    }
}

// A smooth step over a phase window, 0 before and 1 after.
float ramp(float phase, float from, float to) {
    // Clamping holds the result at 0 or 1 outside the window, and the cubic has zero slope at both
    // ends, so ramps can be chained without a jerk. A quarter of the way in gives 0.0625 * 2.5 =
    // 0.156. `from` and `to` must differ.
    const float t = std::clamp((phase - from) / (to - from), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

// Body rig with z up and +y forward. The second value is the parent's index in this same list and
// the third the offset from that parent, so inserting or moving an entry means renumbering the
// parents after it. Names ending in _L and _R matter too: bodyKey and makeFeature find the sides
// by them. The foot ends up at 3.6 - 0.2 - 1.6 - 1.6 = 0.2 above the ground.
const std::vector<CharacterMeshes::Bone>& CharacterMeshes::bodyBones() {
    static const std::vector<Bone> bones = {
        {"Pelvis", -1, {0.0f, 0.0f, 3.6f}},      {"Spine", 0, {0.0f, 0.0f, 0.5f}},
        {"Head", 1, {0.0f, 0.0f, 2.1f}},         {"UpperArm_L", 1, {-0.95f, 0.0f, 1.8f}},
        {"Hand_L", 3, {0.0f, 0.0f, -2.3f}},      {"UpperArm_R", 1, {0.95f, 0.0f, 1.8f}},
        {"Hand_R", 5, {0.0f, 0.0f, -2.3f}},      {"RightWeapon", 6, {0.0f, 0.1f, -0.25f}},
        {"Backpack02", 1, {0.0f, -0.55f, 1.1f}}, {"Thigh_L", 0, {-0.45f, 0.0f, -0.2f}},
        {"Calf_L", 9, {0.0f, 0.0f, -1.6f}},      {"Foot_L", 10, {0.0f, 0.0f, -1.6f}},
        {"Thigh_R", 0, {0.45f, 0.0f, -0.2f}},    {"Calf_R", 12, {0.0f, 0.0f, -1.6f}},
        {"Foot_R", 13, {0.0f, 0.0f, -1.6f}},
    };
    return bones;
}

// First-person rig, laid out differently from the body: the arms reach along +x, y is up, and left
// and right lie at negative and positive z. Tool hangs from Hand_R and so follows the right arm.
// The rule that parents come first holds here as well.
const std::vector<CharacterMeshes::Bone>& CharacterMeshes::handsBones() {
    static const std::vector<Bone> bones = {
        {"Root", -1, {0.0f, 0.0f, 0.0f}},    {"Arm_L", 0, {0.0f, -1.4f, -1.0f}},
        {"Hand_L", 1, {2.4f, 0.5f, 0.35f}},  {"Arm_R", 0, {0.0f, -1.4f, 1.0f}},
        {"Hand_R", 3, {2.4f, 0.5f, -0.35f}}, {"Tool", 4, {0.1f, 0.0f, 0.0f}},
    };
    return bones;
}

// Names and lengths in seconds. bodyKey picks the motion by what follows "char_ani_", so a new
// entry also needs a matching branch there. Lengths only stretch the motion, because poses depend
// on phase alone.
const std::vector<CharacterMeshes::AnimationSpec>& CharacterMeshes::bodyAnimations() {
    static const std::vector<AnimationSpec> animations = {
        {"char_ani_hammerattack01", 1.2f},
        {"char_ani_hammerattack02", 1.2f},
        {"char_ani_hammerblock01", 1.0f},
        {"char_ani_smallhammeruse01", 0.6f},
        {"char_ani_smallhammeruse02", 0.6f},
        {"char_ani_connecttoolidle01", 2.0f},
        {"char_ani_crowbaruse01", 0.8f},
        {"char_ani_impactdriveruse01", 0.8f},
        {"char_ani_idle01", 4.0f},
        {"char_ani_jump01", 0.6f},
        {"char_ani_jumpland01", 0.5f},
        {"char_ani_jumploop01", 1.0f},
        {"char_ani_run01", 0.8f},
        {"char_ani_runleft01", 0.8f},
        {"char_ani_runright01", 0.8f},
        {"char_ani_runbwd01", 0.8f},
        {"char_ani_runbwdleft01", 0.8f},
        {"char_ani_runbwdright01", 0.8f},
        {"char_ani_shuffleleft01", 0.8f},
        {"char_ani_shuffleright01", 0.8f},
        {"char_ani_crouch01", 1.0f},
        {"char_ani_driving01", 1.0f},
        {"char_ani_driving02", 1.0f},
        {"char_ani_weldtooluseidle02", 2.0f},
        {"char_ani_tinker01", 2.0f},
        {"char_ani_buttonpush01", 0.6f},
    };
    return animations;
}

const std::vector<CharacterMeshes::AnimationSpec>& CharacterMeshes::handsAnimations() {
    // The lengths are derived from the names once, on first use, by a lambda that is called on the
    // spot.
    static const std::vector<AnimationSpec> animations = [] {
        const std::vector<std::string> names = {
            "fp_smallhammer_use",        "fp_crowbar_use",           "fp_crowbar_use02",
            "fp_impactdriver_use",       "fp_connecttool_putaway",   "fp_connecttool_idle",
            "fp_connecttool_useidle",    "fp_connecttool_pickup",    "fp_connecttool_rotate",
            "fp_sledgehammer_pickup",    "fp_sledgehammer_idle",     "fp_sledgehammer_use",
            "fp_sledgehammer_blockidle", "fp_sledgehammer_blockhit", "fp_sledgehammer_blockend",
            "fp_sledgehammer_putaway",   "fp_painttool_pickup",      "fp_painttool_idle",
            "fp_painttool_colorpaint",   "fp_painttool_colorerase",  "fp_painttool_reload",
            "fp_painttool_useidle",      "fp_painttool_colorpick",   "fp_painttool_putaway",
            "fp_weldtool_pickup",        "fp_weldtool_idle",         "fp_weldtool_putaway",
            "fp_weldtool_useselect02",   "fp_weldtool_useidle02",    "fp_weldtool_use02",
            "fp_weldtool_useselect01",   "fp_weldtool_useidle01",    "fp_weldtool_use01",
            "fp_weldtool_error01",       "fp_handbook_pickup",       "fp_handbook_idle",
            "fp_handbook_useidle",       "fp_handbook_close",        "fp_handbook_putaway"};
        std::vector<AnimationSpec> specs;
        for (const std::string& name : names) {
            float length = 0.6f;
            // Tested first, so "useidle" and "blockidle" animations count as idles too. Only names
            // that begin with "fp_connecttool_idle" get 8 seconds; "fp_connecttool_useidle" gets
            // 2.
            if (contains(name, "idle")) {
                // The connect tool's idle is long enough to reach its sound's moment.
                length = startsWith(name, "fp_connecttool_idle") ? 8.0f : 2.0f;
            } else if (contains(name, "pickup") || contains(name, "putaway")) {
                length = 0.5f;
            } else if (name == "fp_sledgehammer_use" || contains(name, "reload")) {
                length = 1.0f;
            }
            specs.push_back({name, length});
        }
        return specs;
    }();
    return animations;
}

// Works out one bone's pose at one moment as an offset from the binding pose, with no state
// between calls. Limbs hang along -z, so a positive turn about x swings them forward and a
// negative one bends a knee back. Bones that no branch mentions keep the freshly constructed key.
CharacterMeshes::BoneKey CharacterMeshes::bodyKey(const std::string& animation, const std::string& bone,
                                                  float phase) {
    BoneKey key;
    // These two have the same value at phase 0 and 1, so motions built on them loop without a
    // jump. Motions built on arc start and end at rest instead.
    const float s = std::sin(2.0f * Pi * phase);
    const float c = std::cos(2.0f * Pi * phase);
    const float arc = std::sin(Pi * phase); // 0 at both ends, 1 in the middle
    const bool left = endsWith(bone, "_L");
    const bool thigh = startsWith(bone, "Thigh");
    const bool calf = startsWith(bone, "Calf");
    const bool upperArm = startsWith(bone, "UpperArm");
    const float side = left ? 1.0f : -1.0f; // legs and arms move in opposite phase
    auto& r = key.rotation;
    auto& t = key.translation;
    // substr throws when the start lies beyond the end; the min turns a name shorter than the
    // prefix into an empty one, which matches no branch.
    const std::string name = animation.substr(std::min(animation.size(), size_t(9))); // after "char_ani_"

    if (name == "idle01") {
        // Breathing and a slight sway of the upper body only.
        if (bone == "Spine")
            r = {0.04f * s, 0.0f, 0.02f * c};
        if (bone == "Head")
            r = {0.0f, 0.0f, 0.08f * s};
        if (upperArm)
            r = {0.05f * c, 0.04f * s * side, 0.0f};
    } else if (startsWith(name, "run") || startsWith(name, "shuffle")) {
        const bool backward = contains(name, "bwd");
        const bool shuffle = startsWith(name, "shuffle");
        // Ranges from -1 to 1, with opposite signs for the two sides; running backward reverses
        // it. At phase 0.25 of a forward run the left leg has 1 and the right leg -1, so the
        // thighs stand at 0.6 and -0.6.
        const float stride = (backward ? -s : s) * side;
        // The axis legs swing about: forward runs about x, diagonal ones lean it, shuffles swing
        // sideways about y.
        Vec3 axis = {1.0f, 0.0f, 0.0f};
        // Has to come before the left and right tests, because the shuffle names contain those
        // words as well and would get the leaning run axis.
        if (shuffle) {
            axis = {0.0f, 1.0f, 0.0f};
        } else if (contains(name, "left")) {
            // The leaned axis has a length of about 0.99, so a diagonal run swings the legs
            // practically as far as a straight one.
            axis = {0.85f, 0.0f, 0.5f};
        } else if (contains(name, "right")) {
            axis = {0.85f, 0.0f, -0.5f};
        }
        const float swing = shuffle ? 0.35f : 0.6f;
        if (thigh)
            r = {axis[0] * swing * stride, axis[1] * swing * stride, axis[2] * swing * stride};
        // The knee is straight when the leg is fully forward (stride 1) and bent by 0.8 when it is
        // fully back (stride -1). The factor never goes positive, so the knee cannot bend the
        // wrong way.
        if (calf)
            r = {-0.4f * (1.0f - stride), 0.0f, 0.0f};
        // The sign is opposite to the thigh's, so an arm goes back while the leg on its own side
        // goes forward.
        if (upperArm)
            r = {-0.45f * stride, 0.0f, 0.0f};
        if (bone == "Spine")
            r = {backward ? -0.06f : 0.12f, 0.0f, 0.05f * s};
        // The absolute value lifts the body twice per cycle, once for each leg's step.
        if (bone == "Pelvis")
            t = {0.0f, 0.0f, 0.15f * std::fabs(s)};
    } else if (name == "jump01") {
        if (thigh)
            r = {0.5f * arc, 0.0f, 0.0f};
        if (calf)
            r = {-0.8f * arc, 0.0f, 0.0f};
        if (upperArm)
            r = {1.2f * arc, 0.0f, 0.0f};
    } else if (name == "jumploop01") {
        // A held pose with a small tremor; the constant parts keep the legs tucked for the whole
        // loop.
        if (thigh)
            r = {0.7f + 0.1f * s, 0.0f, 0.0f};
        if (calf)
            r = {-1.0f, 0.0f, 0.0f};
        if (upperArm)
            r = {0.9f + 0.1f * s, -0.3f * side, 0.0f};
    } else if (name == "jumpland01") {
        // The hips dip by 0.8 halfway through and come back up while the legs fold along the same
        // arc.
        if (bone == "Pelvis")
            t = {0.0f, 0.0f, -0.8f * arc};
        if (thigh)
            r = {0.9f * arc, 0.0f, 0.0f};
        if (calf)
            r = {-1.6f * arc, 0.0f, 0.0f};
        if (bone == "Spine")
            r = {0.3f * arc, 0.0f, 0.0f};
    } else if (name == "crouch01") {
        // The same pose at all phases. Thigh, calf and foot angles add up to 1.0 - 1.7 + 0.7 = 0,
        // so the sole stays level, and the bent leg is about 1.1 shorter, close to the 1.2 by
        // which the pelvis sinks. Change these numbers together.
        if (bone == "Pelvis")
            t = {0.0f, 0.0f, -1.2f};
        if (thigh)
            r = {1.0f, 0.0f, 0.0f};
        if (calf)
            r = {-1.7f, 0.0f, 0.0f};
        if (startsWith(bone, "Foot"))
            r = {0.7f, 0.0f, 0.0f};
        if (bone == "Spine")
            r = {0.35f, 0.0f, 0.0f};
    } else if (name == "driving01" || name == "driving02") {
        const bool second = name == "driving02";
        // 1.5 radians brings the thighs almost level, as when seated, and the calf's -1.4 leaves
        // the lower leg only 0.1 off vertical.
        if (thigh)
            r = {1.5f, 0.0f, 0.0f};
        if (calf)
            r = {-1.4f, 0.0f, 0.0f};
        if (upperArm)
            r = {second ? 0.7f : 1.0f, 0.0f, 0.0f};
        if (bone == "Spine")
            r = {second ? 0.05f + 0.05f * s : -0.1f, 0.0f, 0.0f};
    } else if (name == "hammerattack01" || name == "hammerattack02") {
        // Wind-up over the head, strike down, back to rest; both hands on the handle.
        const float lift =
            2.6f * ramp(phase, 0.0f, 0.4f) - 2.0f * ramp(phase, 0.4f, 0.7f) - 0.6f * ramp(phase, 0.7f, 1.0f);
        // lift climbs to 2.6 at phase 0.4, falls to 0.6 at 0.7 and returns to 0 at the end; the
        // three amounts have to cancel (2.6 - 2.0 - 0.6) for the arms to come back to rest.
        if (upperArm)
            r = {lift, 0.0f, 0.25f * side * arc};
        if (bone == "Spine") {
            // The product of a rising and a falling ramp: the spine bends forward during the
            // strike, peaks at 0.3 at phase 0.7 and straightens again. The second attack adds a
            // twist about z.
            r = {0.3f * ramp(phase, 0.4f, 0.7f) * (1.0f - ramp(phase, 0.7f, 1.0f)), 0.0f,
                 name == "hammerattack02" ? 0.3f * arc : 0.0f};
        }
    } else if (name == "hammerblock01") {
        if (upperArm)
            r = {1.6f + 0.05f * s, -0.3f * side, 0.0f};
    } else if (name == "smallhammeruse01" || name == "smallhammeruse02") {
        if (bone == "UpperArm_R")
            r = {1.0f + 0.5f * s, 0.0f, 0.0f};
        if (bone == "Spine" && name == "smallhammeruse02")
            r = {0.0f, 0.0f, 0.15f * s};
    } else if (name == "connecttoolidle01" || name == "weldtooluseidle02") {
        if (bone == "UpperArm_R")
            r = {1.25f + 0.05f * s, 0.0f, 0.0f};
        // The left arm comes up further for the weld tool, near the right one, than for the
        // connect tool.
        if (bone == "UpperArm_L")
            r = {name == "weldtooluseidle02" ? 1.1f : 0.6f, 0.0f, 0.0f};
    } else if (name == "crowbaruse01") {
        if (upperArm)
            r = {1.0f + 0.4f * s, 0.0f, 0.0f};
        if (bone == "Spine")
            r = {0.2f * arc, 0.0f, 0.0f};
    } else if (name == "impactdriveruse01") {
        if (bone == "UpperArm_R")
            r = {1.4f, 0.0f, 0.0f};
        // Twice the usual frequency, so the hand twists to and fro two times per cycle.
        if (bone == "Hand_R")
            r = {0.0f, 0.0f, 0.3f * std::sin(4.0f * Pi * phase)};
    } else if (name == "tinker01") {
        // Multiplying by side makes the arms work in turn: one is at 1.15 while the other is at
        // 0.65.
        if (upperArm)
            r = {0.9f + 0.25f * s * side, 0.0f, 0.0f};
        if (bone == "Spine" || bone == "Head")
            r = {0.3f, 0.0f, 0.0f};
    } else if (name == "buttonpush01") {
        if (bone == "UpperArm_R")
            r = {1.4f * arc, 0.0f, 0.0f};
    }
    return key;
}

// First-person counterpart of bodyKey, which selects by words within the name rather than by the
// whole name. The rig reaches along +x with y up, so a positive turn about z raises an arm.
CharacterMeshes::BoneKey CharacterMeshes::handsKey(const std::string& animation, const std::string& bone,
                                                   float phase) {
    BoneKey key;
    const float s = std::sin(2.0f * Pi * phase);
    const float arc = std::sin(Pi * phase);
    // Each tool's motions differ a little, so that one tool's animation is not another's.
    float variety = 0.0f;
    for (char ch : animation) {
        // A small hash of the name. It stays below 97, and the intermediate values are whole
        // numbers small enough for a float to hold exactly, so a name yields the same result on
        // each run.
        variety = std::fmod(variety * 31.0f + float(static_cast<unsigned char>(ch)), 97.0f);
    }
    // Maps the hash to a factor from 0.8 to just under 1.2, which puts the right arm's swing below
    // between 0.48 and about 0.72 radians.
    variety = 0.8f + 0.4f * variety / 97.0f;
    if (contains(animation, "pickup")) {
        // Falls from 1 to 0 and slows towards the end: halfway through it is 0.25, leaving the
        // arms 0.625 below their place. The putaway branch runs the same curve backwards, so it
        // starts where a pickup ends.
        const float hidden = (1.0f - phase) * (1.0f - phase);
        if (bone == "Root")
            key.translation = {0.0f, -2.5f * hidden, 0.0f};
        if (bone == "Arm_R")
            key.rotation = {0.0f, 0.0f, -0.6f * hidden};
    } else if (contains(animation, "putaway")) {
        const float hidden = phase * phase;
        if (bone == "Root")
            key.translation = {0.0f, -2.5f * hidden, 0.0f};
        if (bone == "Arm_R")
            key.rotation = {0.0f, 0.0f, -0.6f * hidden};
    } else if (contains(animation, "idle")) {
        // Idles in which the tool is in use or blocking hold the right arm higher and raise the
        // left one too; the others only bob gently.
        const bool using_ = contains(animation, "useidle") || contains(animation, "blockidle");
        if (bone == "Root")
            key.translation = {0.0f, 0.05f * s, 0.0f};
        if (bone == "Arm_R")
            key.rotation = {0.0f, 0.0f, (using_ ? 0.25f : 0.0f) + 0.03f * s};
        if (bone == "Arm_L" && using_)
            key.rotation = {0.0f, 0.0f, 0.15f};
    } else {
        // A one-shot use: the right arm swings and comes back; twisting tools turn the hand.
        if (bone == "Arm_R")
            key.rotation = {0.0f, 0.0f, 0.6f * variety * arc};
        if (bone == "Hand_R" && (contains(animation, "rotate") || contains(animation, "impactdriver")))
            key.rotation = {1.2f * arc, 0.0f, 0.0f};
        // Brings the left arm into the swing for the two tools handled with both hands, by a
        // smaller angle than the right.
        if (bone == "Arm_L" && (contains(animation, "crowbar") || contains(animation, "sledgehammer")))
            key.rotation = {0.0f, 0.0f, 0.4f * variety * arc};
        if (bone == "Tool" && contains(animation, "close"))
            key.rotation = {0.0f, 0.8f * arc, 0.0f};
    }
    return key;
}

const std::vector<std::string>& CharacterMeshes::characterNames() {
    static const std::vector<std::string> names = {"builder", "rigger"};
    return names;
}

// These names go into file and material names and are compared in makeFeature; a part without a
// branch there would come out with no geometry.
const std::vector<std::string>& CharacterMeshes::partNames() {
    static const std::vector<std::string> names = {"feet", "hair", "hands", "head", "legs", "torso"};
    return names;
}

// Names a pair of mesh files and a material per tool, and selects the head in addToolShape.
const std::vector<std::string>& CharacterMeshes::toolNames() {
    static const std::vector<std::string> names = {"smallhammer",  "crowbar",   "impactdriver", "connecttool",
                                                   "sledgehammer", "painttool", "weldtool",     "handbook"};
    return names;
}

// Builds one exchangeable body part in model space, in the body rig's binding pose, each box bound
// rigidly to one bone. Paired pieces come from the loop over the sides, single ones from the code
// after it. Both variants share a material, as its name leaves the variant out.
PartMeshModel CharacterMeshes::makeFeature(const std::string& character, const std::string& part,
                                           int variant) {
    PartMeshModel model = singleMaterial("char_" + character + "_" + part);
    const std::vector<Bone>& bones = bodyBones();
    // The rigger is slimmer; the second feature of a part is bulkier than the first.
    const float w = (character == "rigger" ? 0.9f : 1.0f) * (variant == 2 ? 1.15f : 1.0f);
    for (const char* sideName : {"_L", "_R"}) {
        const std::string sideSuffix = sideName;
        const Vec3 hand = modelPosition(bones, "Hand" + sideSuffix);
        const Vec3 arm = modelPosition(bones, "UpperArm" + sideSuffix);
        const Vec3 thigh = modelPosition(bones, "Thigh" + sideSuffix);
        const Vec3 calf = modelPosition(bones, "Calf" + sideSuffix);
        const Vec3 foot = modelPosition(bones, "Foot" + sideSuffix);
        if (part == "hands") {
            boneBoxAt(model, "Hand" + sideSuffix, {hand[0], hand[1], hand[2] - 0.25f},
                      {0.2f * w, 0.2f * w, variant == 2 ? 0.38f : 0.3f});
        } else if (part == "torso") {
            // A sleeve from just above the hand bone to just above the shoulder, z 3.8 to 6.05,
            // that follows the upper arm alone.
            boneBox(model, "UpperArm" + sideSuffix, {arm[0] - 0.22f * w, -0.22f * w, hand[2] + 0.2f},
                    {arm[0] + 0.22f * w, 0.22f * w, arm[2] + 0.15f});
        } else if (part == "legs") {
            // Thigh and calf boxes meet at the calf bone, the knee at z 1.8, so the bend happens
            // where they touch.
            boneBox(model, "Thigh" + sideSuffix, {thigh[0] - 0.3f * w, -0.3f * w, calf[2]},
                    {thigh[0] + 0.3f * w, 0.3f * w, thigh[2]});
            boneBox(model, "Calf" + sideSuffix, {calf[0] - 0.25f * w, -0.25f * w, foot[2] + 0.2f},
                    {calf[0] + 0.25f * w, 0.25f * w, calf[2]});
        } else if (part == "feet") {
            // The sole lies at exactly z = 0, the ground of the binding pose, and the box reaches
            // further forward than back.
            boneBox(model, "Foot" + sideSuffix, {foot[0] - 0.28f * w, -0.3f, 0.0f},
                    {foot[0] + 0.28f * w, variant == 2 ? 0.75f : 0.6f, foot[2] + 0.3f});
        }
    }
    const Vec3 head = modelPosition(bones, "Head");
    const Vec3 spine = modelPosition(bones, "Spine");
    const Vec3 pelvis = modelPosition(bones, "Pelvis");
    if (part == "torso") {
        boneBox(model, "Spine", {-0.8f * w, -0.45f * w, spine[2] - 0.1f},
                {0.8f * w, 0.45f * w, head[2] - 0.2f});
    } else if (part == "legs") {
        // Reaches up to the spine bone at z 4.1, a little past the torso's lower edge at 4.0, so
        // the two overlap at the waist.
        boneBox(model, "Pelvis", {-0.75f * w, -0.4f * w, pelvis[2] - 0.3f}, {0.75f * w, 0.4f * w, spine[2]});
    } else if (part == "head") {
        if (variant == 2) {
            PartMeshBuilder builder(model.subMeshes[0]);
            builder.setBone(
                builder.addFrustum({0.0f, 0.0f, head[2]}, {0.0f, 0.0f, 1.0f}, 0.5f * w, 0.42f * w, 0.9f, 12),
                uint16_t(indexOf(bones, "Head")));
        } else {
            boneBox(model, "Head", {-0.45f * w, -0.45f * w, head[2]}, {0.45f * w, 0.5f * w, head[2] + 0.9f});
        }
        // The nose shows which way the head faces.
        boneBox(model, "Head", {-0.08f, 0.45f * w, head[2] + 0.3f},
                {0.08f, 0.45f * w + 0.2f, head[2] + 0.5f});
    } else if (part == "hair") {
        // The head is 0.9 high, so the hair starts 0.05 below its top and sits sunk into it.
        const float top = head[2] + 0.85f;
        boneBox(model, "Head", {-0.5f * w, -0.52f * w, top},
                {0.5f * w, 0.45f * w, top + (variant == 2 ? 0.5f : 0.3f)});
        if (variant == 2) {
            // Hair hanging down the back of the head, joined to the underside of the cap at `top`.
            boneBox(model, "Head", {-0.5f * w, -0.55f * w, head[2] + 0.2f}, {0.5f * w, -0.45f * w, top});
        }
    }
    finish(model);
    return model;
}

// Modelled about its own origin and bound to no bone, which matches generate writing it without a
// skeleton name. The second box is a pocket on the +z face.
PartMeshModel CharacterMeshes::makeBackpack() {
    PartMeshModel model = singleMaterial("gear_backpack01");
    PartMeshBuilder builder(model.subMeshes[0]);
    builder.addBox({-0.6f, -0.8f, -0.3f}, {0.6f, 0.8f, 0.3f});
    builder.addBox({-0.45f, -0.5f, 0.3f}, {0.45f, 0.5f, 0.5f});
    finish(model);
    return model;
}

// The third-person tool at full size, with its grip at the origin and its handle along +y. It has
// no bone binding, unlike makeHandsTool.
PartMeshModel CharacterMeshes::makeHeldTool(const std::string& tool) {
    PartMeshModel model = singleMaterial(toolMaterial(tool));
    PartMeshBuilder builder(model.subMeshes[0]);
    addToolShape(builder, tool, {0.0f, 0.0f, 0.0f}, 1);
    finish(model);
    return model;
}

PartMeshModel CharacterMeshes::makeArms() {
    PartMeshModel model = singleMaterial("char_male_chest01");
    const std::vector<Bone>& bones = handsBones();
    PartMeshBuilder builder(model.subMeshes[0]);
    for (const char* side : {"_L", "_R"}) {
        const Vec3 shoulder = modelPosition(bones, std::string("Arm") + side);
        const Vec3 wrist = modelPosition(bones, std::string("Hand") + side);
        // Direction from shoulder to wrist, normalised for addFrustum, with the distance of about
        // 2.48 used as the length. The two bones must not coincide, or the division would be by
        // zero.
        Vec3 axis = {wrist[0] - shoulder[0], wrist[1] - shoulder[1], wrist[2] - shoulder[2]};
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        axis = {axis[0] / length, axis[1] / length, axis[2] / length};
        builder.setBone(builder.addFrustum(shoulder, axis, 0.32f, 0.22f, length, 12),
                        uint16_t(indexOf(bones, std::string("Arm") + side)));
    }
    finish(model);
    return model;
}

PartMeshModel CharacterMeshes::makeHands() {
    PartMeshModel model = singleMaterial("char_male_hands01");
    const std::vector<Bone>& bones = handsBones();
    PartMeshBuilder builder(model.subMeshes[0]);
    for (const char* side : {"_L", "_R"}) {
        const Vec3 wrist = modelPosition(bones, std::string("Hand") + side);
        // Begins at the wrist, where the arm's narrow end stops, and extends 0.45 further along
        // +x.
        builder.setBone(builder.addBox({wrist[0], wrist[1] - 0.2f, wrist[2] - 0.15f},
                                       {wrist[0] + 0.45f, wrist[1] + 0.2f, wrist[2] + 0.15f}),
                        uint16_t(indexOf(bones, std::string("Hand") + side)));
    }
    finish(model);
    return model;
}

PartMeshModel CharacterMeshes::makeHandsTool(const std::string& tool) {
    PartMeshModel model = singleMaterial(toolMaterial(tool));
    const std::vector<Bone>& bones = handsBones();
    PartMeshBuilder builder(model.subMeshes[0]);
    // addToolShape returns no vertex range, so the count before and the count after it mark the
    // vertices that are to follow the Tool bone.
    const size_t first = model.subMeshes[0].vertices.size();
    // Held just below the view: at the hands' reach a tool of the body's size would hide a third
    // of the screen.
    addToolShape(builder, tool, modelPosition(bones, "Tool"), 1, 0.4f);
    builder.setBone({uint16_t(first), uint16_t(model.subMeshes[0].vertices.size())},
                    uint16_t(indexOf(bones, "Tool")));
    finish(model);
    return model;
}

// Has to list exactly what generate writes, so a change to names or loops in one needs the same
// change in the other. With the present lists that makes 46 files: 4 fixed, 13 per character and 2
// per tool.
std::vector<std::string> CharacterMeshes::fileNames() {
    std::vector<std::string> names = {"char_hp.skeleton", "char_hp_arms01.mesh", "char_hp_hands01.mesh",
                                      "gear_backpack01.mesh"};
    for (const std::string& character : characterNames()) {
        names.push_back("char_" + character + ".skeleton");
        for (const std::string& part : partNames()) {
            for (int variant = 1; variant <= 2; ++variant) {
                names.push_back("char_" + character + "_" + part + "0" + std::to_string(variant) + ".mesh");
            }
        }
    }
    for (const std::string& tool : toolNames()) {
        names.push_back("tool_lp_" + tool + ".mesh");
        names.push_back("tool_hp_" + tool + ".mesh");
    }
    return names;
}

// Returns false at once if the folder cannot be made. Later failures are only remembered, so one
// run attempts all files and the result is true only if each was written.
bool CharacterMeshes::generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "Character";
    if (!MeshEngine::createOutputFolder(folder)) {
        return false;
    }
    // Not used by name, but it is constructed before the first SkeletonManager call and lives
    // until the function returns; keep it ahead of the code that builds skeletons.
    MeshEngine engine;
    bool ok = true;
    for (const std::string& character : characterNames()) {
        const std::string skeletonName = "char_" + character + ".skeleton";
        Ogre::SkeletonPtr skeleton = createSkeleton(skeletonName, bodyBones(), bodyAnimations(), &bodyKey);
        // The write stands to the left of && on purpose: with ok first, an earlier failure would
        // skip the call. The same order is kept in the statements below.
        ok = writeSkeleton(skeleton, folder / skeletonName) && ok;
        for (const std::string& part : partNames()) {
            for (int variant = 1; variant <= 2; ++variant) {
                ok = PartMeshes::writeMesh(makeFeature(character, part, variant),
                                           "char_" + character + "_" + part + "0" + std::to_string(variant) +
                                               ".mesh",
                                           folder, skeletonName) &&
                     ok;
            }
        }
        // Done after the character's twelve part meshes, which refer to the skeleton by name, have
        // been written.
        Ogre::SkeletonManager::getSingleton().remove(skeleton);
    }
    Ogre::SkeletonPtr hands = createSkeleton("char_hp.skeleton", handsBones(), handsAnimations(), &handsKey);
    ok = writeSkeleton(hands, folder / "char_hp.skeleton") && ok;
    ok = PartMeshes::writeMesh(makeArms(), "char_hp_arms01.mesh", folder, "char_hp.skeleton") && ok;
    ok = PartMeshes::writeMesh(makeHands(), "char_hp_hands01.mesh", folder, "char_hp.skeleton") && ok;
    for (const std::string& tool : toolNames()) {
        ok = PartMeshes::writeMesh(makeHandsTool(tool), "tool_hp_" + tool + ".mesh", folder,
                                   "char_hp.skeleton") &&
             ok;
        // No skeleton name is passed here, since the held tool has no bone bindings; the
        // first-person version above names char_hp.skeleton.
        ok = PartMeshes::writeMesh(makeHeldTool(tool), "tool_lp_" + tool + ".mesh", folder) && ok;
    }
    Ogre::SkeletonManager::getSingleton().remove(hands);
    ok = PartMeshes::writeMesh(makeBackpack(), "gear_backpack01.mesh", folder) && ok;
    return ok;
}

#pragma once

#include "app/Vec3f.h"
#include "character/CameraPose.h"
#include "character/ECharacterEvent.h"
#include "character/NameTagView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Character;
class CharacterModel;

// The visual of one character: for every remote player's character the game's object manager
// keeps one, and the local player holds the one of its own character.
//
// It is the headless part that the object manager and the play state drive each frame: it is
// attached to its character, drains the character's events to be shown, keeps the surface value
// under the character for the movement sounds, poses the model it is given and places the name
// tag box it is given (both made by the engine and GUI sides; without them those steps have
// nothing to draw).
//
// For the local player it also places the camera (first person at the eyes, or third person
// over the shoulder, kept out of static objects by a sphere sweep) and gives the view vectors the
// player aims along. The camera pose is handed out as numbers; the world puts the engine camera
// there.
//
// Main thread only: updatePose in the synchronise pass, processEvents in the finish pass,
// updateNameTag from the play state, updateCamera from the local player's update.
class CharacterGraphics {
public:
    CharacterGraphics() = default;
    virtual ~CharacterGraphics() = default;
    CharacterGraphics(const CharacterGraphics&) = delete;
    CharacterGraphics& operator=(const CharacterGraphics&) = delete;

    // Keeps a weak reference to its own shared pointer.
    void init(const std::shared_ptr<CharacterGraphics>& self);
    // Attaches the visual to the character, or detaches it (empty).
    void setCharacter(const std::shared_ptr<Character>& character);
    // Lets go of the model and hides and lets go of the name tag. The visual stays attached until
    // setCharacter with empty; once released, the per-frame steps do nothing.
    void release();

    // Once per frame in the synchronise pass: the model's pose (standing, or seated in the
    // character's seat).
    void updatePose();
    // Once per frame in the finish pass: drains the character's events to be shown up to the
    // first event 0 (those behind it wait for the next frame) and hands them to the model: the
    // weld results (22, 24) after EventDelay seconds, the others at once; then the model's jump
    // and landing, its air time and crouch, and the surface value under the character. Without
    // a character nothing happens and the surface value stays as it was. The model is told the
    // surface and whether its footsteps are heard.
    void processEvents(float dt);
    // The model the events and movement go to (empty: none).
    void setModel(const std::shared_ptr<CharacterModel>& value) { model = value; }
    const std::shared_ptr<CharacterModel>& getModel() const { return model; }
    // Whether the character is the local player's: its own view angles and input are used.
    void setLocal(bool value) { local = value; }
    // The surface value of the ground under the character: the audio id of the physics material
    // of the part it stands on ("Grass" for the terrain and for anything without a material);
    // the stored value when it stands on nothing.
    int32_t getGroundSurface() const;

    // Seconds by which the weld results are shown late, so that the weld's own motion ends first.
    static constexpr float EventDelay = 0.4f;
    // Delayed events held at most; beyond it the oldest is shown at once.
    static constexpr size_t MaxPendingEvents = 64;
    // Footsteps are heard on the ground and for this long after leaving it.
    static constexpr float AudibleAirTime = 0.5f;
    // Once per frame from the play state: the name tag over the character's head. Hidden for
    // the local character, once released, without a camera, and when the placement hides it (at
    // or behind the camera, nothing finite to show) or a ray from the camera to the anchor meets
    // anything but the character's own ghost; otherwise shown with the caption at the
    // placement's font height, corner and alpha.
    void updateNameTag();
    // The box of the name tag (empty: none); release hides and lets go of it.
    void setNameTag(std::unique_ptr<NameTagView> value) { nameTag = std::move(value); }
    NameTagView* getNameTag() const { return nameTag.get(); }
    // Whether the last updateNameTag showed the tag.
    bool isNameTagShown() const { return nameTagShown; }
    // The text of the name tag: the owner's name between two spaces.
    void setCaption(const std::string& value) { caption = value; }
    const std::string& getCaption() const { return caption; }

    // Radius of the sphere that keeps the third-person camera out of static objects.
    static constexpr float CameraSphereRadius = 0.2f;

    // The local player's camera for this frame: the zoom smoothed toward level (0 or below is
    // first person), the view vectors from the character's own yaw and pitch, the eye at the
    // interpolated position, and in third person the camera behind the shoulder at a distance
    // growing with the zoom and scaled by distanceScale, pulled in where a static object is in
    // the way. Without a character only the zoom moves.
    virtual void updateCamera(int32_t level, float distanceScale, CameraPose& camera, float dt);
    // Where the aim ray starts.
    virtual Vec3f getViewOrigin() const { return viewOrigin; }
    virtual Vec3f getCameraPosition() const { return cameraPosition; }
    virtual Vec3f getViewDirection() const { return viewDirection; }
    virtual Vec3f getViewUp() const { return viewUp; }
    // viewDirection x viewUp.
    virtual Vec3f getViewRight() const;
    float getZoom() const { return zoom; }

    const std::shared_ptr<Character>& getCharacter() const { return character; }
    std::shared_ptr<CharacterGraphics> getSelf() const { return self.lock(); }
    bool isReleased() const { return released; }
    // The surface value stored by the last processEvents (the audio id of the ground's physics
    // material); 0 while the character reports none.
    int32_t getSurface() const { return surface; }

private:
    std::weak_ptr<CharacterGraphics> self;
    struct PendingEvent {
        float delay = 0.0f;
        ECharacterEvent event = CE_NONE;
    };
    void showEvent(ECharacterEvent event);

    std::shared_ptr<Character> character;
    std::shared_ptr<CharacterModel> model;
    std::vector<PendingEvent> pendingEvents;
    std::unique_ptr<NameTagView> nameTag;
    std::string caption;
    bool nameTagShown = false;
    int32_t surface = 0;
    bool released = false;
    bool local = false;
    Vec3f viewOrigin;
    Vec3f cameraPosition;
    Vec3f viewDirection{0.0f, 1.0f, 0.0f};
    Vec3f viewUp{0.0f, 0.0f, 1.0f};
    Vec3f worldUp{0.0f, 0.0f, 1.0f};
    float zoom = 0.0f;
};

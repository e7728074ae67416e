#pragma once

#include "app/InputTarget.h"
#include "app/Vec3f.h"
#include "character/CameraPose.h"
#include "character/Viewer.h"
#include "objects/database/ItemUuid.h"
#include "objects/physics/AimHit.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class AudioEventInterface;
class Character;
class CharacterGraphics;
class Construction;
class Destruction;
class Hands2;
class Inventory;
class Lift;
class ToolBox;
struct ClientRequestQueues;

// The person at this machine: turns keys, mouse and wheel into actions, moves the view, and
// writes the player's intent into the local character's local input for the network client to
// send. It owns the inventory, the tool box, the build and removal modes and the first-person
// hands, and holds the graphics of its own character. Every frame it places the camera, casts
// the aim ray the tools and build modes read, feeds the audio listener and lets the player use
// interactive parts and the lift.
//
// One per running game: the World makes it; while it lives it is the current player
// (getInstance).
//
// Action values ("Attack", "Create", "Use"): 0 idle, 1 pressed (one frame), 2 held, 3 released
// (one frame); a press sets 1, a release while held sets 3, processEvents moves 1 to 2 and 3 to
// 0.
//
// Threads: update, the input events, updateAnimation and processEvents on the main thread;
// updateTools on the World task; notifyCurrentTool, updateRagDoll and notifyConstruction on the
// physics task. The action values and the aim are written on the main thread before the tasks
// start and only read while they run.
class Player2 : public InputTarget, public Viewer {
public:
    // Zoom levels run from 0 (first person) to this.
    static constexpr int32_t MaxZoom = 10;
    static constexpr int32_t InitialSeatZoom = 5;
    static constexpr float WalkCameraDistance = 4.0f;
    static constexpr float SeatCameraDistance = 12.0f;
    static constexpr float AimLength = 7.5f;
    // The R key: with Ctrl the hands are rebuilt, without it the current tool reloads.
    static constexpr int32_t ReloadKey = 82;
    static constexpr const char* WindSound = "Character wind";
    static constexpr const char* InventoryOpenedSound = "GUI Inventory opened";
    static constexpr const char* InventoryClosedSound = "GUI Inventory closed";

    // Becomes the current player.
    Player2();
    // Clears the current player when it is this one.
    ~Player2() override;
    Player2(const Player2&) = delete;
    Player2& operator=(const Player2&) = delete;

    // The current player, or null.
    static Player2* getInstance();

    // ---- input ----
    bool keyPressed(const KeyEvent& event) override;
    bool keyReleased(const KeyEvent& event) override;
    bool mousePressed(const MouseButtonEvent& event) override;
    bool mouseReleased(const MouseButtonEvent& event) override;
    bool mouseWheel(const MouseWheelEvent& event) override;
    bool mouseMoved(const MouseMoveEvent& event) override;
    bool actionPressed(int32_t action) override;
    bool actionReleased(int32_t action) override;
    void clearActions() override;

    // ---- frame ----
    // Keeps a weak pointer to itself; makes the inventory, the tool box and its tools, the
    // build and removal modes, the hands, and starts the wind sound.
    void init(const std::shared_ptr<Player2>& self);
    // Main thread, after the registry's synchronised update: the local input, the camera, the
    // aim, the use of interactive parts, the audio listener, the tools' and modes' visuals.
    // Returns whether the GUI is shown.
    bool update(float dt);
    // World task: the current tool, else the build and removal modes; the wind sound.
    void updateTools(float dt);
    // Physics task, before the step: the current tool's notification.
    void notifyCurrentTool(float dt);
    // Physics task, after the step: the build mode's placement test.
    void notifyConstruction(float dt);
    // Physics task, once per fixed step.
    void updateRagDoll(float stepTime);
    // Main thread, render step: the hands' pose and the tool box's update.
    void updateAnimation(float dt);
    // Main thread, synchronise phase: the modes' and tools' hand-over, the character's events
    // to the hands and the graphics, the action values move on.
    void processEvents(float dt);
    // Main thread, leaving the game: lets go of the own character (out of the registry, its
    // physics and graphics released), then of the tools, modes, hands, inventory and wind.
    void releaseCharacter();

    // The own character's graphics, given by the play state when the character appears; empty
    // when it goes. Binds (or unbinds) the tools', modes' and handbook's event callable to the
    // character, fills the inventory from the character's quickbar and looks the way the
    // character looks (a saved player's yaw and pitch, which the next update would otherwise
    // overwrite with the view's own).
    void setCharacterGraphics(std::shared_ptr<CharacterGraphics> graphics);
    const std::shared_ptr<CharacterGraphics>& getCharacterGraphics() const { return characterGraphics; }
    // The local character, or empty.
    std::shared_ptr<Character> getCharacter() const;

    // ---- queries ----
    // The character's position, zero without one.
    btVector3 getPosition() const;
    // A point ahead and to the right of the body where tool effects start.
    btVector3 getActionPoint() const;
    const std::shared_ptr<Inventory>& getInventory() const { return inventory; }
    const std::shared_ptr<ToolBox>& getToolBox() const { return toolBox; }
    const std::shared_ptr<Construction>& getConstruction() const { return construction; }
    const std::shared_ptr<Destruction>& getDestruction() const { return destruction; }
    const std::shared_ptr<Hands2>& getHands() const { return hands; }
    // The lift the local character's owner owns, or empty.
    std::shared_ptr<Lift> getLift() const;
    bool isSeated() const;
    // Opens or closes the inventory window with its sound.
    void toggleInventory();

    // Where the build and removal modes send their requests (the running game's queues).
    void setRequestQueues(ClientRequestQueues* queues);
    void setForceLiftTool(bool value) { forceLiftTool = value; }
    bool isForceLiftTool() const { return forceLiftTool; }
    const AimHit& getAimHit() const { return aimHit; }
    int32_t getAttackAction() const { return attackAction; }
    int32_t getCreateAction() const { return createAction; }
    int32_t getUseAction() const { return useAction; }
    // A window or part panel that opened on a use press has taken its release: the use counts
    // as released (state 3), so that the part is let go and the next press uses again.
    void releaseUseAction() { useAction = 3; }
    // A GUI window is open this frame (written by the GUI manager every frame).
    void setGuiOpen(bool value) { guiOpen = value; }
    bool isGuiOpen() const { return guiOpen; }
    int32_t getUsedControllerId() const { return usedControllerId; }
    int32_t getWalkZoom() const { return walkZoom; }
    int32_t getSeatZoom() const { return seatZoom; }
    bool isGuiHidden() const { return hideGui; }
    // The item the player holds this frame (the nil uuid while seated).
    ItemUuid getHeldItem() const;
    // The camera as the last update with a character placed it; the World moves the engine
    // camera there.
    const CameraPose& getCameraPose() const { return cameraPose; }
    bool hasCameraPose() const { return cameraPlaced; }
    // The held tool's ghost transform (transform slot 4): two units ahead of the eyes.
    const btTransform& getToolSlotTransform() const { return toolSlotTransform; }
    const std::shared_ptr<AudioEventInterface>& getWindEvent() const { return windEvent; }

private:
    void updateInteraction(const std::shared_ptr<Character>& character);
    int32_t& zoomInUse();
    // The seat the character sits in as seen by the controllers, or null.
    bool offerToSeat(int32_t control, bool pressed);

    // What a key's or a button's press matched in the bindings, kept until its release: the
    // release ends the seat control and the action that the press started, whatever modifiers
    // are down by then (Shift let go before C must still end the hold of Shift+C, and Shift
    // pressed while C is held must not turn C's release into Shift+C's).
    struct PressedBinding {
        bool held = false;
        int32_t control = 0;
        int32_t action = 0;
    };
    bool bindingPressed(PressedBinding* pressed, int32_t control, int32_t action);
    bool bindingReleased(PressedBinding* pressed, int32_t control, int32_t action);
    static PressedBinding* slotOf(std::span<PressedBinding> slots, int32_t code);

    std::weak_ptr<Player2> self;
    std::shared_ptr<CharacterGraphics> characterGraphics;
    std::shared_ptr<Hands2> hands;
    bool forceLiftTool = false;
    std::shared_ptr<Inventory> inventory;
    std::shared_ptr<ToolBox> toolBox;
    std::shared_ptr<Construction> construction;
    std::shared_ptr<Destruction> destruction;
    AimHit aimHit;
    int32_t createAction = 0;
    int32_t attackAction = 0;
    int32_t useAction = 0;
    // Attack, create and use let go in the frame of their press: the next synchronise ends
    // the hold (3) in place of holding it (2), so the tools see the press for one frame.
    bool attackReleasedEarly = false;
    bool createReleasedEarly = false;
    bool useReleasedEarly = false;
    std::array<PressedBinding, 256> pressedKeys{};
    std::array<PressedBinding, 8> pressedButtons{};
    int32_t usedControllerId = -1;
    int32_t walkZoom = 0;
    int32_t seatZoom = InitialSeatZoom;
    bool hideGui = false;
    // Whether the game log last had the player seated.
    bool loggedSeated = false;
    bool guiOpen = false;
    std::shared_ptr<AudioEventInterface> windEvent;
    CameraPose cameraPose;
    bool cameraPlaced = false;
    btTransform toolSlotTransform = btTransform::getIdentity();
};

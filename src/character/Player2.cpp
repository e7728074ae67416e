/*
 * Runs the local player: turns keys and mouse buttons into actions, aims along the camera's view,
 * and drives the tools, building, hands, sounds and use of parts from the result. Attack, create
 * and use are small state numbers that the input handlers set: 0 idle, 1 just pressed, 2 held, 3
 * just released. update aims and interacts, updateTools offers attack and create to the held tool
 * and then to building, and processEvents moves the numbers on. The character is reached through
 * its graphics object, so without graphics the character's share of the work is skipped. init has
 * to come first, since it makes the inventory, tools and hands that the rest uses.
 */
#include "character/Player2.h"

#include "app/console/GlobalHooks.h"
#include "app/console/InfoPanelValues.h"
#include "app/settings/KeyBindings.h"
#include "audio/AudioEventInterface.h"
#include "audio/AudioManager.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterModel.h"
#include "character/Hands2.h"
#include "character/Inventory.h"
#include "character/PlayerWindows.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/Construction.h"
#include "tools/Destruction.h"
#include "tools/LiftTool.h"
#include "tools/Tool.h"
#include "tools/ToolBox.h"
#include "tools/Visualization.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace {

Player2* currentPlayer = nullptr;

// Shape flag bits of items the build mode can place.
constexpr uint32_t BuildableShapeFlags = 0xE7;

btVector3 toBullet(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

std::array<float, 3> toArray(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

Vec3f scaled(const Vec3f& v, float k) {
    return Vec3f(v.x * k, v.y * k, v.z * k);
}

Vec3f plus(const Vec3f& a, const Vec3f& b) {
    return Vec3f(a.x + b.x, a.y + b.y, a.z + b.z);
}

// Prefers the physics world of the object registry and falls back to the global instance. The
// result can be null, so callers test it.
PhysicsBase* currentPhysics() {
    GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr && registry->getPhysics()) {
        return registry->getPhysics().get();
    }
    return PhysicsBase::getInstance();
}

// The interactive part on the aimed part of a body, or null.
std::shared_ptr<ControllerBase> aimedController(const AimHit& aim) {
    const GOMBase* registry = GOMBase::getInstance();
    // The subId test has to come before the cast to unsigned below, which would turn -1 into a
    // huge index.
    if (registry == nullptr || !aim.hit || aim.subId < 0) {
        return nullptr;
    }
    const std::shared_ptr<RigidBody> body = registry->getBody(aim.kind);
    if (!body) {
        return nullptr;
    }
    const std::shared_ptr<ChildShape> part = body->getChildShape(static_cast<uint32_t>(aim.subId));
    return part ? part->getController() : nullptr;
}

} // namespace

Player2::Player2() {
    currentPlayer = this;
}

Player2::~Player2() {
    // A player made later has already taken this place; clearing it then would lose the newer one.
    if (currentPlayer == this) {
        currentPlayer = nullptr;
    }
    if (windEvent) {
        windEvent->release();
    }
}

Player2* Player2::getInstance() {
    return currentPlayer;
}

// ---- set-up ------------------------------------------------------------------------------------

void Player2::init(const std::shared_ptr<Player2>& selfPointer) {
    self = selfPointer;
    inventory = std::make_shared<Inventory>();
    toolBox = std::make_shared<ToolBox>();
    toolBox->createTools();
    // The lift tool lets go of the forced hold once its creation is placed or cancelled.
    toolBox->forEachTool([this](Tool& tool) {
        if (auto* lift = dynamic_cast<LiftTool*>(&tool)) {
            // The callback writes to this player through a plain pointer, so it must not be called
            // once the player is gone.
            lift->setForcedToolRelease([this] { forceLiftTool = false; });
        }
    });
    construction = makeAligned<Construction>();
    destruction = makeAligned<Destruction>();
    hands = std::make_shared<Hands2>();
    hands->setup();
    if (AudioManager* audio = AudioManager::getInstance()) {
        windEvent = audio->createEvent(WindSound);
    }
    // The wind event is started once, at velocity 0. From then on updateTools only moves it and
    // feeds it the character's speed, until releaseCharacter or the destructor releases it.
    if (windEvent) {
        windEvent->start();
        windEvent->addParameter("velocity", 10);
        windEvent->setParameter("velocity", 0.0f);
    }
}

// Reaches only the parts that exist at the time of the call, so it has no effect before init has
// made them or after releaseCharacter has dropped them.
void Player2::setRequestQueues(ClientRequestQueues* queues) {
    if (construction) {
        construction->setRequestQueues(queues);
    }
    if (destruction) {
        destruction->setRequestQueues(queues);
    }
    if (toolBox) {
        toolBox->setRequestQueues(queues);
    }
}

std::shared_ptr<Character> Player2::getCharacter() const {
    return characterGraphics ? characterGraphics->getCharacter() : nullptr;
}

void Player2::setCharacterGraphics(std::shared_ptr<CharacterGraphics> graphics) {
    characterGraphics = std::move(graphics);
    const std::shared_ptr<Character> character = getCharacter();
    // Stays empty without a character. The assignments below then clear the callbacks that led to
    // the previous one.
    std::function<void(ECharacterEvent)> raise;
    if (character) {
        // Weak: the tools must not keep a character alive that the registry let go.
        raise = [weak = std::weak_ptr<Character>(character)](ECharacterEvent event) {
            if (const std::shared_ptr<Character> target = weak.lock()) {
                target->pushEvent(event);
            }
        };
    }
    if (toolBox) {
        toolBox->forEachTool([&raise](Tool& tool) { tool.onAction = raise; });
    }
    if (construction) {
        construction->onAction = raise;
    }
    if (destruction) {
        destruction->onAction = raise;
    }
    PlayerWindows::get().setHandbookEventCallback(raise);
    if (character) {
        // The view starts from the character's own angles. update writes the view's angles back
        // into the character, so without this the character would be turned to wherever the view
        // happened to point.
        setYaw(character->getYaw());
        setPitch(character->getPitch());
    }
    if (character && inventory) {
        // Fills the inventory from the character's quickbar before the first update copies it the
        // other way; without this the character's stored items would be overwritten by the
        // inventory's. Each slot gets the standard quantity.
        const CharacterInput& input = character->getInput();
        for (int32_t i = 0; i < Inventory::SlotCount; ++i) {
            inventory->setSlot(i, input.quickbar[static_cast<size_t>(i)]);
        }
    }
}

void Player2::releaseCharacter() {
    if (characterGraphics) {
        const std::shared_ptr<Character> character = characterGraphics->getCharacter();
        // A second reference, because setCharacterGraphics(nullptr) drops the member while release
        // is still to be called on the object at the end of the block.
        const std::shared_ptr<CharacterGraphics> graphics = characterGraphics;
        graphics->setCharacter(nullptr);
        // Done while the tools, construction and destruction still exist, so that their event
        // callbacks are emptied before they are taken down.
        setCharacterGraphics(nullptr);
        if (character) {
            if (GOMBase* registry = GOMBase::getInstance()) {
                registry->removeCharacter(character);
            }
            character->destroyPhysics();
        }
        graphics->release();
    }
    if (toolBox) {
        toolBox->destroyTools();
        toolBox.reset();
    }
    if (construction) {
        construction->endResizeSound();
        construction.reset();
    }
    if (destruction) {
        destruction->endResizeSound();
        destruction.reset();
    }
    if (hands) {
        hands->teardown();
        hands.reset();
    }
    inventory.reset();
    if (windEvent) {
        windEvent->release();
        // Forgetting the pointer keeps the destructor from releasing the event a second time.
        windEvent.reset();
    }
}

// ---- frame -------------------------------------------------------------------------------------

ItemUuid Player2::getHeldItem() const {
    // The order of the tests is the order of precedence: a seat empties the hands even while the
    // lift tool is forced, and the forced lift tool overrides the selected slot.
    if (isSeated()) {
        return nilItemUuid;
    }
    if (forceLiftTool) {
        return liftToolUuid;
    }
    if (inventory) {
        return inventory->getSelectedItem()->item;
    }
    return nilItemUuid;
}

// Works in a fixed order: the camera is moved, the aim ray is cast from its view, interaction uses
// what the ray met, and then the tools and hands get the held item and the place of their sounds.
// Without a character the first part is skipped, but tools and hands are still updated. Returns
// false while the GUI is hidden.
bool Player2::update(float dt) {
    // The held item and the seated state are read once, up front, so the tools, hands and
    // visibility below agree with each other even if updateInteraction changes the seat; the
    // change is picked up by the next update.
    const ItemUuid held = getHeldItem();
    const Vec3f move = getMoveDirection();
    const std::shared_ptr<Character> character = getCharacter();
    const bool seated = isSeated();
    // The game log tells when the player sits down and stands up: while it sits, the seat takes
    // the keys it is steered with.
    if (seated != loggedSeated) {
        loggedSeated = seated;
        consolePrint(seated ? "Seat: the player sits on it" : "Seat: the player stands");
    }

    if (character) {
        CharacterInput& local = character->getLocalInput();
        local.item = held;
        if (inventory) {
            for (int32_t i = 0; i < Inventory::SlotCount; ++i) {
                local.quickbar[static_cast<size_t>(i)] = inventory->getSlot(i)->item;
            }
        }
        local.moveDirection = move;
        character->setOwnViewAngles(getYaw(), getPitch());

        // Needs no null test: getCharacter gives a character only when characterGraphics is set.
        CharacterGraphics& graphics = *characterGraphics;
        // Sitting and walking each have their own zoom step and camera distance, so standing up
        // brings back the zoom that was in use before sitting down.
        if (seated) {
            graphics.updateCamera(seatZoom, SeatCameraDistance, cameraPose, dt);
        } else {
            graphics.updateCamera(walkZoom, WalkCameraDistance, cameraPose, dt);
        }
        cameraPlaced = true;

        const Vec3f origin = graphics.getViewOrigin();
        const Vec3f direction = graphics.getViewDirection();
        // updateInteraction below and updateTools later both work from this aimHit. Without a
        // physics world it keeps its previous value.
        if (PhysicsBase* physics = currentPhysics()) {
            physics->rayTestAim(toBullet(origin), toBullet(scaled(direction, AimLength)),
                                character->getGhostObject(), aimHit);
        }

        // The tool slot lies two units along the view from its origin and is never rotated,
        // whichever way the player looks.
        toolSlotTransform.setIdentity();
        toolSlotTransform.setOrigin(toBullet(plus(origin, scaled(direction, 2.0f))));

        if (InfoPanelValues* info = InfoPanelValues::getInstance()) {
            const Vec3f& position = character->getPosition();
            info->setText("Character Position",
                          (std::to_string(position.x) + " " + std::to_string(position.y) + " " +
                           std::to_string(position.z))
                              .c_str());
            info->setText("Character Aim Direction",
                          (std::to_string(direction.x) + " " + std::to_string(direction.y) + " " +
                           std::to_string(direction.z))
                              .c_str());
        }

        // Has to follow the ray test, since it decides by what aimHit holds now.
        updateInteraction(character);
        graphics.updatePose();
        // The own body shows only in third person.
        if (const std::shared_ptr<CharacterModel>& model = graphics.getModel()) {
            model->setVisible((seated ? seatZoom : walkZoom) > 0);
        }

        if (AudioManager* audio = AudioManager::getInstance()) {
            const Vec3f up = graphics.getViewUp();
            Audio3DAttributes listener;
            listener.position = toArray(graphics.getCameraPosition());
            listener.velocity = toArray(character->getVelocity());
            listener.forward = toArray(direction);
            listener.up = toArray(up);
            audio->setListenerAttributes(listener);
            // Shares the listener's velocity and axes. Only the position differs: it is taken from
            // the character and not from the camera, so zooming out does not carry it away from
            // the body.
            Audio3DAttributes head = listener;
            head.position =
                toArray(plus(character->getPosition(), scaled(up, character->isCrouching() ? 0.4f : 0.7f)));
            audio->setPlayerAttributes(head);
        }
    }

    // Where the tools' and the hands' sounds come from this frame.
    const btVector3 actionPoint = getActionPoint();
    const Vec3f soundPoint(actionPoint.x(), actionPoint.y(), actionPoint.z());
    // The held item is handed on in every update and not only when it changes, so a new slot, a
    // seat or the forced lift tool needs no notification of its own.
    if (toolBox) {
        toolBox->setActionPoint(soundPoint);
        toolBox->setActiveTool(held);
        toolBox->updateAll(dt);
    }
    if (construction) {
        construction->setSelectedItem(held);
        construction->updateVisual(dt);
    }
    if (destruction) {
        destruction->setSelectedItem(held);
        destruction->updateVisual(dt);
    }
    if (hands) {
        hands->setSoundPosition(soundPoint);
        hands->setItem(held);
        hands->update(dt);
    }

    bool buildable = false;
    if (!hideGui) {
        const ShapeManager* database = ShapeManager::getInstance();
        // One bit in common with the mask is enough: flags of 0x04 pass, while 0x18 & 0xE7 is 0
        // and does not. An absent database counts as not buildable.
        buildable = database != nullptr && (database->getItemFlags(held) & BuildableShapeFlags) != 0;
    }
    if (characterGraphics) {
        if (seated) {
            buildable = false;
        }
        if (hands) {
            // The counterpart of the body's test above: zoom step 0 shows the hands, a higher step
            // shows the body instead.
            hands->setVisible((seated ? seatZoom : walkZoom) == 0);
        }
    } else if (hands) {
        hands->setVisible(false);
    }
    if (Visualization* visuals = Visualization::getInstance()) {
        visuals->setPlacementPreviewAllowed(buildable);
        visuals->setVisualsShown(!hideGui);
    }

    // Attack and create cancel each other. Pressing create (1) while attack is held (2) sets both
    // to 0, and the releases that come later find 0 and change nothing.
    if (attackAction > 0 && createAction > 0) {
        attackAction = 0;
        createAction = 0;
    }
    return !hideGui;
}

// Starts using the aimed part while the use press is fresh, and ends the use when the aim leaves
// that part or the press is released. usedControllerId carries the use from one call to the next;
// a value above 0 means a part is in use.
void Player2::updateInteraction(const std::shared_ptr<Character>& character) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return;
    }
    ControllerSeam& seam = ControllerSeam::get();
    if (useAction == 1 && aimHit.hit && aimHit.subId != -1) {
        if (registry->getBody(aimHit.kind)) {
            if (const std::shared_ptr<ControllerBase> controller = aimedController(aimHit)) {
                seam.interact(*controller, character);
                usedControllerId = seam.getId(*controller);
                // The part takes the whole click: with both numbers at 0, updateTools has no
                // attack or create to pass on while the player operates it.
                attackAction = 0;
                createAction = 0;
            }
        } else if (aimHit.kind == AimHit::KindLiftPlatform || aimHit.kind == AimHit::KindLiftBase) {
            const std::shared_ptr<Lift> lift = getLift();
            // getLift finds the lift of this player's owner, so comparing the ids leaves other
            // players' lifts without a reaction.
            if (lift && lift->getId() == aimHit.subId) {
                // A lift that carries bodies offers to export them; an empty one offers the
                // library.
                if (!lift->getBodies().empty()) {
                    PlayerWindows::get().showBlueprintExport();
                } else {
                    PlayerWindows::get().showBlueprintLibrary();
                }
                // The press is used up here. Left at 1, it would open the window again if update
                // ran once more before processEvents, and the release that follows now finds 0 and
                // does nothing.
                useAction = 0;
            }
        }
    }

    if (usedControllerId > 0) {
        // The part is looked up by its id each time, because it may have been removed since the
        // last call. In that case the id is dropped and there is nothing to release. The local
        // shared pointer keeps the part alive while it is used below.
        const std::shared_ptr<NetObj> object = registry->getController(usedControllerId);
        ControllerBase* used = object ? seam.asController(*object) : nullptr;
        if (used == nullptr) {
            usedControllerId = -1;
            return;
        }
        const std::shared_ptr<ControllerBase> aimed = aimedController(aimHit);
        // The use goes on as long as the same part is aimed at and the press is not released. A
        // quick tap still gets both halves: interact at 1, then release in the next update after
        // processEvents has turned 1 into 3.
        if (aimed.get() == used && useAction != 3) {
            return;
        }
        seam.release(*used, character);
        usedControllerId = -1;
    }
}

// Offers the click in order: first to the held tool, then to construction, and to destruction only
// when neither took it. The wind sound is brought up to the character's position and speed
// afterwards, whoever took the click.
void Player2::updateTools(float dt) {
    Tool* tool = toolBox ? toolBox->getCurrentTool() : nullptr;
    bool used = false;
    if (tool != nullptr) {
        tool->preUse(dt);
        // The numbers go in by address, so whatever a tool writes to them is what the construction
        // and destruction steps below see.
        used = tool->use(&attackAction, &createAction, &aimHit, dt);
    }
    if (!used && (attackAction == 0 || createAction == 0)) {
        // An absent construction counts as nothing built, so destruction still gets its turn.
        const bool built = construction && construction->update(createAction, aimHit);
        if (!built && destruction) {
            destruction->update(attackAction, aimHit, dt);
        }
    }

    const std::shared_ptr<Character> character = getCharacter();
    if (character && windEvent) {
        const Vec3f& position = character->getPosition();
        const Vec3f& velocity = character->getVelocity();
        // The two axes are constants, so turning the view does not turn the sound; only position
        // and velocity follow the character.
        windEvent->set3DAttributes(toArray(position), toArray(velocity), {0.0f, 1.0f, 0.0f},
                                   {0.0f, 0.0f, 1.0f});
        // The length of the velocity, whatever its direction: (3, 4, 0) gives 5.
        windEvent->setParameter("velocity", std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y +
                                                      velocity.z * velocity.z));
    }
}

void Player2::notifyCurrentTool(float dt) {
    if (Tool* tool = toolBox ? toolBox->getCurrentTool() : nullptr) {
        tool->prePhysics(dt);
    }
}

void Player2::notifyConstruction(float dt) {
    if (construction) {
        construction->checkPlacement(dt);
    }
}

void Player2::updateRagDoll(float) {
    if (characterGraphics && characterGraphics->getModel()) {
        characterGraphics->getModel()->applySeatPose();
    }
}

void Player2::updateAnimation(float dt) {
    if (const std::shared_ptr<Character> character = getCharacter(); character && hands) {
        // The hands get the velocity the player asks for, move direction times the speed of the
        // gait, and not the one the character reaches, so pushing against a wall counts like
        // walking freely. Crouching takes precedence over sprinting.
        const float speed = character->isCrouching()       ? Character::CrouchSpeed
                            : character->getInput().sprint ? Character::SprintSpeed
                                                           : Character::WalkSpeed;
        hands->updatePose(dt, scaled(character->getLocalInput().moveDirection, speed));
    }
    if (toolBox) {
        const std::shared_ptr<Character> character = getCharacter();
        // Set before toolBox->update, so that the update already works with this frame's choice.
        // Without a character only the hidden GUI hides the previews.
        toolBox->setPreviewsHidden(hideGui || (character && character->isSeated()));
        toolBox->update(dt);
    }
    if (characterGraphics && characterGraphics->getModel()) {
        characterGraphics->getModel()->update(dt);
    }
}

void Player2::processEvents(float dt) {
    if (construction) {
        // Construction, destruction and the tools are synchronised before the action numbers move
        // on at the end, so the numbers they were used with still stand at this point.
        construction->synchronize();
    }
    if (destruction) {
        destruction->synchronize();
    }
    if (toolBox) {
        toolBox->synchronize();
    }
    if (const std::shared_ptr<Character> character = getCharacter()) {
        if (hands) {
            for (const ECharacterEvent event : character->getEvents()) {
                hands->onCharacterEvent(event);
            }
        }
        characterGraphics->processEvents(dt);
    }
    const std::pair<int32_t*, bool*> actions[] = {{&attackAction, &attackReleasedEarly},
                                                  {&createAction, &createReleasedEarly},
                                                  {&useAction, &useReleasedEarly}};
    // Moves each number on by one step: a fresh press (1) becomes held (2), a release (3) becomes
    // idle (0), and 2 stays until actionReleased makes it 3. A press already let go skips the held
    // step and runs 1, 3, 0, so that both its press and its release last for one step. The flag is
    // cleared each time, so it can't shorten the next press.
    for (const auto& [value, releasedEarly] : actions) {
        if (*value == 1) {
            *value = *releasedEarly ? 3 : 2;
        } else if (*value == 3) {
            *value = 0;
        }
        *releasedEarly = false;
    }
}

// ---- queries -----------------------------------------------------------------------------------

btVector3 Player2::getPosition() const {
    const std::shared_ptr<Character> character = getCharacter();
    return character ? toBullet(character->getPosition()) : btVector3(0.0f, 0.0f, 0.0f);
}

btVector3 Player2::getActionPoint() const {
    if (!characterGraphics) {
        return getPosition();
    }
    // A quarter unit to the right plus a quarter unit along the view: with right (1, 0, 0) and
    // direction (0, 1, 0) the point lies (0.25, 0.25, 0) from the character's position.
    return getPosition() + 0.25f * (toBullet(characterGraphics->getViewRight()) +
                                    toBullet(characterGraphics->getViewDirection()));
}

std::shared_ptr<Lift> Player2::getLift() const {
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<Character> character = getCharacter();
    if (registry == nullptr || !character) {
        return nullptr;
    }
    return registry->getLiftOfOwner(character->getOwner());
}

bool Player2::isSeated() const {
    const std::shared_ptr<Character> character = getCharacter();
    return character && character->isSeated();
}

void Player2::toggleInventory() {
    if (!inventory) {
        return;
    }
    const bool open = !inventory->isOpen();
    inventory->setOpen(open);
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSound(open ? InventoryOpenedSound : InventoryClosedSound);
    }
}

// Gives a reference so that the zoom actions write straight into the step of the current mode and
// leave the other mode's step as it was.
int32_t& Player2::zoomInUse() {
    return isSeated() ? seatZoom : walkZoom;
}

// ---- input -------------------------------------------------------------------------------------

bool Player2::offerToSeat(int32_t control, bool pressed) {
    // False tells the caller to go on with the player's own action. That is the answer without a
    // character, without a seat, or when the seat is not a controller; otherwise the seat itself
    // decides whether it takes the control.
    const std::shared_ptr<Character> character = getCharacter();
    const std::shared_ptr<NetObj> seat = character ? character->getSeat() : nullptr;
    if (!seat) {
        return false;
    }
    ControllerSeam& seam = ControllerSeam::get();
    ControllerBase* controller = seam.asController(*seat);
    if (controller == nullptr) {
        return false;
    }
    return pressed ? seam.controlPressed(*controller, control) : seam.controlReleased(*controller, control);
}

// A code outside the array gives null; the press and release then work without a note, from the
// bindings alone. The test for negative codes has to come before the cast.
Player2::PressedBinding* Player2::slotOf(std::span<PressedBinding> slots, int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < slots.size() ? &slots[static_cast<size_t>(code)]
                                                                 : nullptr;
}

// A press goes to the seat when it takes the control, else to the action; either way it is
// noted for the release. A press of an input whose release never came ends that hold first.
bool Player2::bindingPressed(PressedBinding* pressed, int32_t control, int32_t action) {
    if (pressed != nullptr) {
        if (pressed->held) {
            bindingReleased(pressed, control, action);
        }
        *pressed = PressedBinding{true, control, action};
    }
    if (offerToSeat(control, true)) {
        return true;
    }
    return actionPressed(action);
}

// A release ends what its press matched; a release without a noted press (its press went to a
// window) ends what the input stands for now.
bool Player2::bindingReleased(PressedBinding* pressed, int32_t control, int32_t action) {
    if (pressed != nullptr && pressed->held) {
        // The noted pair replaces what the caller looked up. If a modifier was let go between
        // press and release, the lookup may name a different action, and the one that was started
        // would stay on.
        control = pressed->control;
        action = pressed->action;
        pressed->held = false;
    }
    if (offerToSeat(control, false)) {
        return true;
    }
    return actionReleased(action);
}

bool Player2::keyPressed(const KeyEvent& event) {
    // The reload key does its work here and then still goes through the bindings like any other
    // key, so an action bound to it runs as well.
    if (event.keyCode == ReloadKey) {
        if ((event.modifiers & InputModifier::Ctrl) != 0) {
            if (hands) {
                // Rebuilt hands hold nothing; the next update gives them the held item again.
                hands->teardown();
                hands->setup();
            }
        } else if (Tool* tool = toolBox ? toolBox->getCurrentTool() : nullptr) {
            tool->reload();
        }
    }
    const KeyBindings* bindings = KeyBindings::getInstance();
    if (bindings == nullptr) {
        return false;
    }
    return bindingPressed(slotOf(pressedKeys, event.keyCode),
                          bindings->getControlKeyAction(event.keyCode, event.modifiers),
                          bindings->getKeyAction(event.keyCode, event.modifiers));
}

bool Player2::keyReleased(const KeyEvent& event) {
    const KeyBindings* bindings = KeyBindings::getInstance();
    if (bindings == nullptr) {
        return false;
    }
    return bindingReleased(slotOf(pressedKeys, event.keyCode),
                           bindings->getControlKeyAction(event.keyCode, event.modifiers),
                           bindings->getKeyAction(event.keyCode, event.modifiers));
}

bool Player2::mousePressed(const MouseButtonEvent& event) {
    const KeyBindings* bindings = KeyBindings::getInstance();
    // An open inventory keeps the buttons for itself. The press is not noted either, so its
    // release does not end something that never began.
    if (bindings == nullptr || (inventory && inventory->isOpen())) {
        return false;
    }
    return bindingPressed(slotOf(pressedButtons, event.button),
                          bindings->getControlMouseButtonAction(event.button, event.modifiers),
                          bindings->getMouseButtonAction(event.button, event.modifiers));
}

bool Player2::mouseReleased(const MouseButtonEvent& event) {
    const KeyBindings* bindings = KeyBindings::getInstance();
    if (bindings == nullptr) {
        return false;
    }
    // With the inventory open the button is the inventory's; a hold that began before it opened
    // still ends here (attack, create and use go from held to released, nothing else changes).
    PressedBinding* pressed = slotOf(pressedButtons, event.button);
    if (inventory && inventory->isOpen()) {
        // Copied before the note is cleared, because the noted action is still needed for the
        // release below.
        const PressedBinding matched = pressed != nullptr && pressed->held ? *pressed : PressedBinding{};
        if (pressed != nullptr) {
            pressed->held = false;
        }
        actionReleased(matched.held ? matched.action
                                    : bindings->getMouseButtonAction(event.button, event.modifiers));
        return false;
    }
    return bindingReleased(pressed, bindings->getControlMouseButtonAction(event.button, event.modifiers),
                           bindings->getMouseButtonAction(event.button, event.modifiers));
}

bool Player2::mouseWheel(const MouseWheelEvent& event) {
    // The wheel's own actions (zoom above all) keep working while seated: it is not offered to
    // the seat.
    const KeyBindings* bindings = KeyBindings::getInstance();
    // A delta of 0 has no direction to look up a binding for.
    if (bindings == nullptr || (inventory && inventory->isOpen()) || event.delta == 0) {
        return false;
    }
    return actionPressed(bindings->getMouseScrollAction(event.delta, event.modifiers));
}

bool Player2::mouseMoved(const MouseMoveEvent& event) {
    if (inventory && inventory->isOpen()) {
        return false;
    }
    return Viewer::mouseMoved(event);
}

// Returns whether the action was taken. Actions without a case here go to Viewer, whose answer is
// passed on.
bool Player2::actionPressed(int32_t action) {
    const std::shared_ptr<Character> character = getCharacter();
    switch (action) {
    case InputAction::Attack:
        attackAction = 1;
        attackReleasedEarly = false;
        return true;
    case InputAction::Create:
        createAction = 1;
        createReleasedEarly = false;
        return true;
    case InputAction::Use:
        // Use starts only from 0, unlike attack and create, which restart at 1 from any state. A
        // second press before the first has run its course is accepted but does not begin another
        // interaction.
        if (useAction == 0) {
            useAction = 1;
            useReleasedEarly = false;
        }
        return true;
    case InputAction::Cancel:
        // Cancel is taken only when there is an attack or create to drop; otherwise false leaves
        // it for someone else to handle.
        if (attackAction != 0 || createAction != 0) {
            attackAction = 0;
            createAction = 0;
            return true;
        }
        return false;
    case InputAction::Jump:
        if (character) {
            // A request and not a held state: unlike crouch and sprint, it is not reset in
            // actionReleased or clearActions.
            character->getLocalInput().jump = true;
        }
        return true;
    case InputAction::Crawl:
        if (character) {
            character->getLocalInput().crouch = true;
        }
        return true;
    case InputAction::Sprint:
        if (character) {
            character->getLocalInput().sprint = true;
        }
        return true;
    case InputAction::NextCreateRotation:
    case InputAction::PreviousCreateRotation: {
        const bool next = action == InputAction::NextCreateRotation;
        Tool* tool = toolBox ? toolBox->getCurrentTool() : nullptr;
        // The held tool gets the rotation first, 0 for next and 1 for previous. Construction turns
        // its item only when there is no tool or the tool declines.
        if ((tool == nullptr || !tool->rotate(next ? 0 : 1)) && construction) {
            if (next) {
                construction->rotateNext();
            } else {
                construction->rotatePrevious();
            }
        }
        return true;
    }
    case InputAction::NextMenuItem:
    case InputAction::PreviousMenuItem:
        if (character && !character->getSeat() && inventory) {
            const int32_t step = action == InputAction::NextMenuItem ? 1 : -1;
            // The selection stops at the ends instead of wrapping: a step on from slot 9 gives 10
            // and a step back from slot 0 becomes a huge unsigned number, and selectSlot turns
            // both down.
            inventory->selectSlot(static_cast<uint32_t>(inventory->getSelectedSlot() + step));
        }
        return true;
    case InputAction::ZoomIn: {
        int32_t& zoom = zoomInUse();
        // Stops at 0, the first-person step; ZoomOut stops at MaxZoom in the same way.
        zoom = std::max(zoom - 1, 0);
        return true;
    }
    case InputAction::ZoomOut: {
        int32_t& zoom = zoomInUse();
        zoom = std::min(zoom + 1, MaxZoom);
        return true;
    }
    case InputAction::Inventory:
        toggleInventory();
        return true;
    case InputAction::LiftUp:
    case InputAction::LiftDown:
        if (const std::shared_ptr<Lift> lift = getLift()) {
            // The request stands until the key is let go, when actionReleased sets it back to 0.
            lift->setRequestedMove(action == InputAction::LiftUp ? 1 : -1);
        }
        return true;
    case InputAction::HideGui:
        hideGui = !hideGui;
        return true;
    case InputAction::Stuck:
        return true;
    default:
        // Relies on the ten slot actions being consecutive: MenuItem0 + 3 selects index 3, which
        // the log shows as slot 4.
        if (action >= InputAction::MenuItem0 && action <= InputAction::MenuItem9) {
            if (inventory) {
                inventory->selectSlot(static_cast<uint32_t>(action - InputAction::MenuItem0));
                // The game log tells which slot the key put in hand (numbered as the keys, 1 to 10).
                consolePrint(
                    ("Quickbar slot in hand: " + std::to_string(inventory->getSelectedSlot() + 1)).c_str());
            }
            return true;
        }
        return Viewer::actionPressed(action);
    }
}

bool Player2::actionReleased(int32_t action) {
    const std::shared_ptr<Character> character = getCharacter();
    switch (action) {
    case InputAction::Attack:
    case InputAction::Create:
    case InputAction::Use: {
        // Binding the number and its flag by reference lets one piece of code serve all three
        // actions; the two choices must name the same action.
        int32_t& value = action == InputAction::Attack   ? attackAction
                         : action == InputAction::Create ? createAction
                                                         : useAction;
        bool& releasedEarly = action == InputAction::Attack   ? attackReleasedEarly
                              : action == InputAction::Create ? createReleasedEarly
                                                              : useReleasedEarly;
        // Only a held or freshly pressed action reacts. At 0, after a cancel for example, or at 3
        // the release changes nothing, yet it still counts as taken.
        if (value == 2) {
            value = 3;
        } else if (value == 1) {
            // Let go before any frame's synchronise saw the press: the tools still get it once.
            releasedEarly = true;
        }
        return true;
    }
    case InputAction::Crawl:
        if (character) {
            character->getLocalInput().crouch = false;
        }
        return true;
    case InputAction::Sprint:
        if (character) {
            character->getLocalInput().sprint = false;
        }
        return true;
    case InputAction::LiftUp:
    case InputAction::LiftDown:
        if (const std::shared_ptr<Lift> lift = getLift()) {
            lift->setRequestedMove(0);
        }
        return true;
    default:
        return Viewer::actionReleased(action);
    }
}

void Player2::clearActions() {
    Viewer::clearActions();
    // Sprint and crouch live in the character's input and last until a release resets them.
    // Clearing them here keeps the character from running or crouching on when that release never
    // arrives.
    if (const std::shared_ptr<Character> character = getCharacter()) {
        character->getLocalInput().sprint = false;
        character->getLocalInput().crouch = false;
    }
}

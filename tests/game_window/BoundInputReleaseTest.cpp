// Keys and buttons bound with a modifier, from the window system's events through the message
// pump and the input manager to the local player: a release ends the hold its press started,
// whichever modifiers are down when it comes.
#include "platform_window/WindowTestSupport.h"

#include "app/Aligned16Base.h"
#include "app/settings/KeyBindings.h"
#include "character/Player2.h"
#include "game/window/InputManager.h"
#include "platform/window/VirtualKeys.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Bindings and isKeyDown take this code. The events pushed below name the same key by SDL's scan
// code and key symbol, so each step also covers the translation between the two.
constexpr int32_t KeyC = 'C';
// The game counts the left button as 0, whereas SDL_BUTTON_LEFT in the pushed events is 1.
constexpr int32_t LeftButton = 0;

// Shift+C walks forward and plain C strafes left; Shift with the left button attacks (the left
// button alone builds, as by default).
class BoundInputReleaseTest : public WindowTest {
protected:
    // The defaults are set first, so that the three bindings made here are laid over them and not
    // the other way round.
    void SetUp() override {
        WindowTest::SetUp();
        bindings.setDefaults();
        bindings.bindKey(InputAction::Forward, InputModifier::Shift, KeyC);
        bindings.bindKey(InputAction::StrafeLeft, InputModifier::None, KeyC);
        bindings.bindMouseButton(InputAction::Attack, InputModifier::Shift, LeftButton);
        // Without a GUI there is nobody to consume an event before it reaches the player.
        manager.setGuiInput(nullptr);
        manager.setTarget(player.get());
        focus();
    }

    // The main loop's pump with the game's raw-input handling, then the player's synchronise
    // step; what the player holds afterwards: F forward, L left, A attack, C create.
    std::string frame() {
        pumpMessages(
            [this](GameWindow* from, const RawInput& input) { manager.handleRawInput(from, input); });
        player->processEvents(0.0f);
        // Only forward (y above 0) and left (x below 0) have a letter, so a move backward or to
        // the right would read as nothing held.
        const Vec3f move = player->getMoveDirection();
        std::string held;
        held += move.y > 0.0f ? "F" : "";
        held += move.x < 0.0f ? "L" : "";
        held += player->getAttackAction() != 0 ? "A" : "";
        held += player->getCreateAction() != 0 ? "C" : "";
        return held;
    }

    KeyBindings bindings;
    // Declared before the manager, which is given only a raw pointer to it: members go in reverse
    // order, so the manager is gone first.
    std::shared_ptr<Player2> player = makeAligned<Player2>();
    InputManager manager;
};

// CRepeat is a key-down of C marked as auto-repeat, which must not count as a new press.
enum class Input { Shift, C, CRepeat, Button };

struct Step {
    Input input;
    bool down;
    const char* held; // what the player holds after the step's frame
};

// One order of presses and releases. Its last step must leave everything up, since the test ends
// by checking that neither C nor Shift is down.
struct HoldCase {
    const char* name;
    std::vector<Step> steps;
};

class BoundInputReleases : public BoundInputReleaseTest, public testing::WithParamInterface<HoldCase> {};

// Plays one step a frame and compares the holds after each, so that a hold which ends too early or
// too late is found at the step where it happens.
TEST_P(BoundInputReleases, EndExactlyTheHoldsTheirPressesStarted) {
    for (const Step& step : GetParam().steps) {
        // A Shift event carries the state it brings about, which the manager has not heard of yet;
        // for other inputs the manager's state from the earlier frames is right. Letting go of
        // Shift thus sends KMOD_NONE although isKeyDown(VK_SHIFT) is still true here.
        const bool shiftDown = step.input == Input::Shift ? step.down : manager.isKeyDown(VK_SHIFT);
        const uint16_t mod = shiftDown ? KMOD_LSHIFT : KMOD_NONE;
        switch (step.input) {
        case Input::Shift:
            pushKey(step.down, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, mod);
            break;
        case Input::C:
        case Input::CRepeat:
            pushKey(step.down, SDL_SCANCODE_C, SDLK_c, mod, step.input == Input::CRepeat);
            break;
        case Input::Button:
            pushButton(step.down, SDL_BUTTON_LEFT);
            break;
        }
        const std::string held = frame();
        // The step's number comes from its address within the vector, so the loop has to take
        // steps by reference; a copy would give a meaningless difference.
        EXPECT_EQ(held, step.held) << "after " << static_cast<int>(&step - GetParam().steps.data()) + 1
                                   << " step(s)";
    }
    EXPECT_FALSE(manager.isKeyDown(KeyC));
    EXPECT_FALSE(manager.isKeyDown(VK_SHIFT));
}

// In the first case C goes down with Shift and starts Forward, then comes up without it. Looking
// the release up by its own modifiers would find StrafeLeft and leave "F" held for good. The
// second case is the reverse: the repeat arrives with Shift down and must not start Forward beside
// "L".
INSTANTIATE_TEST_SUITE_P(Orders, BoundInputReleases,
                         testing::Values(HoldCase{"ShiftLetGoBeforeTheKey",
                                                  {{Input::Shift, true, ""},
                                                   {Input::C, true, "F"},
                                                   {Input::Shift, false, "F"},
                                                   {Input::C, false, ""}}},
                                         HoldCase{"ShiftPressedWhileTheKeyIsHeld",
                                                  {{Input::C, true, "L"},
                                                   {Input::Shift, true, "L"},
                                                   {Input::CRepeat, true, "L"},
                                                   {Input::C, false, ""},
                                                   {Input::Shift, false, ""}}},
                                         HoldCase{"ShiftAndKeyLetGoInTheOrderPressed",
                                                  {{Input::Shift, true, ""},
                                                   {Input::C, true, "F"},
                                                   {Input::C, false, ""},
                                                   {Input::Shift, false, ""}}},
                                         HoldCase{"ShiftLetGoBeforeTheButton",
                                                  {{Input::Shift, true, ""},
                                                   {Input::Button, true, "A"},
                                                   {Input::Shift, false, "A"},
                                                   {Input::Button, false, ""}}},
                                         HoldCase{"ShiftPressedWhileTheButtonIsHeld",
                                                  {{Input::Button, true, "C"},
                                                   {Input::Shift, true, "C"},
                                                   {Input::Button, false, ""},
                                                   {Input::Shift, false, ""}}}),
                         [](const testing::TestParamInfo<HoldCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

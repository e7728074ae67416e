/*
 * Exercises KeyBindings from lookup to disk: which action or seat control an input answers, how
 * binding an action carries over to its linked control, and how the whole set is saved, loaded and
 * replaced by defaults. Most tests fill an instance with setDefaults or load, change a few
 * bindings and then ask the lookups or read the saved file back. A fixture gives each test its own
 * folder and captured log, so messages can be checked exactly. Helpers collect all lookup answers
 * or all bindings of one action, which lets two instances be compared as a whole.
 */
#include "app/settings/KeyBindings.h"

#include "BrasswickPaths.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/json.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Stored key binding files that the tests load or compare with. Saves go to the fixture's
// temporary folder instead, so these stay as they are.
const fs::path dataDir = BRASSWICK_TEST_DATA_DIR;

// Short names for the modifier bits. They are combined with |, and a lookup that finds no entry
// for its exact mask tries the mask none.
constexpr int none = InputModifier::None;
constexpr int shift = InputModifier::Shift;
constexpr int ctrl = InputModifier::Ctrl;
constexpr int alt = InputModifier::Alt;

// Binary mode keeps line ends untouched, which the byte-for-byte comparisons need. A file that
// cannot be opened reads as an empty string.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Json::Value parseJson(const std::string& text) {
    Json::Value root;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    // A parse failure is recorded with the text, but the test goes on with whatever root holds.
    EXPECT_TRUE(reader.parse(text, root)) << text;
#pragma GCC diagnostic pop
    return root;
}

std::string styled(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The log shows a rejected binding in this writer's layout, so expected messages are built
    // with the same writer.
    return Json::StyledWriter().write(value);
#pragma GCC diagnostic pop
}

// Every lookup answer over all inputs the input manager can deliver.
std::vector<int> allLookups(const KeyBindings& bindings) {
    // The answers come in a fixed order, so two results can be compared element by element. Each
    // mask adds 256 * 2 key, 5 * 2 button and 3 wheel answers, 525 in all, which makes 4200 for
    // the 8 masks.
    std::vector<int> answers;
    for (int mask = 0; mask < 8; ++mask) {
        for (int key = 0; key < 256; ++key) {
            answers.push_back(bindings.getKeyAction(key, mask));
            answers.push_back(bindings.getControlKeyAction(key, mask));
        }
        for (int button = 0; button < 5; ++button) {
            answers.push_back(bindings.getMouseButtonAction(button, mask));
            answers.push_back(bindings.getControlMouseButtonAction(button, mask));
        }
        for (int direction : {-1, 0, 1}) {
            answers.push_back(bindings.getMouseScrollAction(direction, mask));
        }
    }
    return answers;
}

// Common ground for the tests: a temporary folder and a log capture made anew for each test.
// folder and messages are only references into these two objects, so clearing messages clears the
// captured log itself.
class KeyBindingsTest : public ::testing::Test {
protected:
    // The name is fixed, so a loop over several texts keeps reusing one path.
    fs::path writeFile(const std::string& text) { return temp.write("keybinds.json", text); }

    TempFolder temp;
    LogCapture log;
    // Both references are declared after the objects they point into, because members are
    // initialised in the order of their declaration.
    const fs::path& folder = temp.path;
    std::vector<std::string>& messages = log.lines;
};

TEST_F(KeyBindingsTest, DefaultKeyLookupsFallBackToNoModifier) {
    KeyBindings bindings;
    bindings.setDefaults();
    struct Case {
        int key;
        int modifiers;
        int expected;
    };
    // Key 90 is bound under Alt alone, so it answers 0 for none and Shift: the fallback goes
    // towards mask 0 and never from there to another modifier. A key outside the range, such as
    // -1, also answers 0.
    const Case cases[] = {
        {81, shift, InputAction::PreviousCreateRotation},
        {81, ctrl, InputAction::NextCreateRotation}, // no Ctrl entry: falls back to mask 0
        {81, none, InputAction::NextCreateRotation},
        {87, shift, InputAction::Forward},
        {87, shift | ctrl | alt, InputAction::Forward},
        {90, alt, InputAction::HideGui},
        {90, none, 0},
        {90, shift, 0},
        {27, none, InputAction::Cancel},
        {16, shift, InputAction::Sprint},
        {17, ctrl, InputAction::Crawl},
        {49, none, InputAction::MenuItem0},
        {57, none, InputAction::MenuItem8},
        {48, none, InputAction::MenuItem9},
        {73, none, InputAction::Inventory},
        {66, none, InputAction::Inventory},
        {75, none, InputAction::Stuck},
        {13, none, InputAction::Chat},
        {38, none, InputAction::LiftUp},
        {40, none, InputAction::LiftDown},
        {67, none, InputAction::ZoomOut},
        {88, none, InputAction::ZoomIn},
        {86, none, InputAction::Camera},
        {72, none, InputAction::Handbook},
        {32, none, InputAction::Jump},
        {82, none, 0},
        {-1, none, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bindings.getKeyAction(c.key, c.modifiers), c.expected) << c.key << " mask " << c.modifiers;
    }
}

TEST_F(KeyBindingsTest, DefaultMouseAndWheelLookups) {
    KeyBindings bindings;
    bindings.setDefaults();
    EXPECT_EQ(bindings.getMouseButtonAction(0, none), InputAction::Create);
    EXPECT_EQ(bindings.getMouseButtonAction(1, shift), InputAction::Attack);
    EXPECT_EQ(bindings.getMouseButtonAction(2, none), InputAction::Camera);
    // Button 3 is a valid button without a default, so it answers 0 rather than some other
    // button's action.
    EXPECT_EQ(bindings.getMouseButtonAction(3, none), 0);

    struct Case {
        int direction;
        int modifiers;
        int expected;
    };
    // Only the sign of the direction counts: 120 answers like 1 and -240 like -1. A direction of 0
    // is no movement and answers 0 under any modifier, even Alt, which has both directions bound.
    const Case wheel[] = {
        {1, alt, InputAction::ZoomIn},
        {1, shift, InputAction::PreviousCreateRotation},
        {1, ctrl, InputAction::PreviousMenuItem}, // falls back to mask 0
        {1, none, InputAction::PreviousMenuItem},
        {120, none, InputAction::PreviousMenuItem},
        {-1, alt, InputAction::ZoomOut},
        {-1, shift, InputAction::NextCreateRotation},
        {-240, ctrl, InputAction::NextMenuItem},
        {0, none, 0},
        {0, alt, 0},
    };
    for (const Case& c : wheel) {
        EXPECT_EQ(bindings.getMouseScrollAction(c.direction, c.modifiers), c.expected)
            << c.direction << " mask " << c.modifiers;
    }
}

TEST_F(KeyBindingsTest, DefaultSeatControls) {
    KeyBindings bindings;
    bindings.setDefaults();
    // Seat controls have a lookup of their own. Keys 81, 16 and 73 have default actions but answer
    // 0 here, because no control is linked to those actions.
    const std::tuple<int, int> keys[] = {
        {87, SeatControl::C_Forward},
        {83, SeatControl::C_Backward},
        {65, SeatControl::C_Left},
        {68, SeatControl::C_Right},
        {69, SeatControl::C_Use},
        {32, SeatControl::C_Jump},
        {27, SeatControl::C_Exit},
        {49, SeatControl::C_Item0},
        {57, SeatControl::C_Item8},
        {48, SeatControl::C_Item9},
        {81, 0},
        {16, 0},
        {73, 0},
    };
    for (const auto& [key, expected] : keys) {
        EXPECT_EQ(bindings.getControlKeyAction(key, none), expected) << key;
        // No default control uses Alt, so the same answer shows that control lookups fall back to
        // mask 0 too.
        EXPECT_EQ(bindings.getControlKeyAction(key, alt), expected) << key;
    }
    EXPECT_EQ(bindings.getControlMouseButtonAction(0, none), SeatControl::C_Create);
    EXPECT_EQ(bindings.getControlMouseButtonAction(1, none), SeatControl::C_Attack);
    EXPECT_EQ(bindings.getControlMouseButtonAction(2, none), 0);
}

TEST_F(KeyBindingsTest, ReleasedBindingAnswersZeroWithoutFallback) {
    KeyBindings bindings;
    bindings.setDefaults();
    // Binding id 0 stores a released entry instead of erasing the old one. The lookup finds that
    // entry for Shift and stops with 0, whereas Ctrl has no entry for key 32 and still falls back
    // to Jump.
    bindings.bindKey(0, shift, 32);
    EXPECT_EQ(bindings.getKeyAction(32, shift), 0);
    EXPECT_EQ(bindings.getKeyAction(32, none), InputAction::Jump);
    EXPECT_EQ(bindings.getKeyAction(32, ctrl), InputAction::Jump);
    // Id 0 is linked to control 0, so the control input is released as well.
    EXPECT_EQ(bindings.getControlKeyAction(32, shift), 0);
    EXPECT_EQ(bindings.getControlKeyAction(32, none), SeatControl::C_Jump);

    // The wheel follows the same rule: the released Ctrl entry hides the action that mask 0 would
    // otherwise supply.
    bindings.bindMouseScroll(0, ctrl, 1);
    EXPECT_EQ(bindings.getMouseScrollAction(1, ctrl), 0);
    EXPECT_EQ(bindings.getMouseScrollAction(1, none), InputAction::PreviousMenuItem);
}

TEST_F(KeyBindingsTest, BindingALinkedActionAlsoBindsItsControl) {
    KeyBindings bindings;
    bindings.setDefaults();

    // Binding adds an input and does not move the action: key 74 now jumps, and key 32 keeps its
    // old binding.
    bindings.bindKey(InputAction::Jump, none, 74);
    EXPECT_EQ(bindings.getKeyAction(74, none), InputAction::Jump);
    EXPECT_EQ(bindings.getControlKeyAction(74, none), SeatControl::C_Jump);
    EXPECT_EQ(bindings.getControlKeyAction(32, none), SeatControl::C_Jump); // the old input stays

    bindings.bindKey(InputAction::Sprint, none, 87); // no link: the control map keeps C_Forward
    EXPECT_EQ(bindings.getKeyAction(87, none), InputAction::Sprint);
    EXPECT_EQ(bindings.getControlKeyAction(87, none), SeatControl::C_Forward);

    bindings.bindMouseButton(InputAction::Use, alt, 3);
    EXPECT_EQ(bindings.getMouseButtonAction(3, alt), InputAction::Use);
    EXPECT_EQ(bindings.getControlMouseButtonAction(3, alt), SeatControl::C_Use);
    // Camera has no linked control, so button 4 gets an action but its control lookup stays 0.
    bindings.bindMouseButton(InputAction::Camera, none, 4);
    EXPECT_EQ(bindings.getControlMouseButtonAction(4, none), 0);

    // Wheel: positive binds up, zero and negative bind down; the control wheel follows the link.
    bindings.bindMouseScroll(InputAction::Forward, ctrl, 5);
    // A direction of 0 is treated differently by binding and lookup: bindMouseScroll takes it as
    // down, while getMouseScrollAction answers 0 for it.
    bindings.bindMouseScroll(InputAction::Backward, ctrl, 0);
    EXPECT_EQ(bindings.getMouseScrollAction(1, ctrl), InputAction::Forward);
    EXPECT_EQ(bindings.getMouseScrollAction(-1, ctrl), InputAction::Backward);
    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    // The control side of the wheel is checked through the saved file. The wheel entry is the last
    // in each list, and it holds the sign only: the 5 bound above is written as 1 and the 0 as -1.
    const Json::Value binds = parseJson(readBytes(folder / "keybinds.json"))["KeyBinds"];
    EXPECT_EQ(binds["C_Forward"][binds["C_Forward"].size() - 1]["MS"].asInt(), 1);
    EXPECT_EQ(binds["C_Backward"][binds["C_Backward"].size() - 1]["MS"].asInt(), -1);
}

TEST_F(KeyBindingsTest, UnbindControlReleasesEveryInputOfTheControl) {
    KeyBindings bindings;
    bindings.setDefaults();
    // Together with the default key 69 this gives C_Use inputs of all three kinds, one of them
    // under a modifier, because each bind of Use also reaches its linked control.
    bindings.bindKey(InputAction::Use, shift, 70);
    bindings.bindMouseButton(InputAction::Use, none, 4);
    bindings.bindMouseScroll(InputAction::Use, none, -1);

    // The link works from action to control only. Releasing the control clears its own inputs and
    // leaves those of Use in place.
    bindings.unbindControl(SeatControl::C_Use);
    EXPECT_EQ(bindings.getControlKeyAction(69, none), 0);
    EXPECT_EQ(bindings.getControlKeyAction(70, shift), 0);
    EXPECT_EQ(bindings.getControlMouseButtonAction(4, none), 0);
    EXPECT_EQ(bindings.getControlKeyAction(87, none), SeatControl::C_Forward);
    // The actions themselves stay bound.
    EXPECT_EQ(bindings.getKeyAction(69, none), InputAction::Use);
    EXPECT_EQ(bindings.getMouseScrollAction(-1, none), InputAction::Use);

    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    const Json::Value binds = parseJson(readBytes(folder / "keybinds.json"))["KeyBinds"];
    // A control without any input left has no member in the file, while its action is still
    // written.
    EXPECT_FALSE(binds.isMember("C_Use"));
    EXPECT_TRUE(binds.isMember("Use"));
}

// All bindings of one kind for an action, by repeated calls with a fresh counter.
using Binding = std::pair<int, int>; // modifier mask, code
template <typename Getter>
std::vector<Binding> listAll(Getter getter, int action) {
    // Asks for binding 0, 1, 2 and so on until the getter finds no more, with the counter back at
    // 0 for each question. For an action with three keys, n = 0 to 2 succeed and n = 3 ends the
    // list.
    std::vector<Binding> found;
    for (int n = 0;; ++n) {
        int modifiers = -1;
        int code = -1;
        int counter = 0;
        if (!getter(action, modifiers, code, counter, n)) {
            // The getter counts the bindings it passes over. On failure it has passed all n of
            // them, and on success it stops at the n-th without counting it, so the counter equals
            // n either way.
            EXPECT_EQ(counter, n);
            return found;
        }
        EXPECT_EQ(counter, n);
        found.emplace_back(modifiers, code);
    }
}

TEST_F(KeyBindingsTest, ListingWalksMasksThenCodes) {
    KeyBindings bindings;
    bindings.setDefaults();
    // Code 9 is lower than 66 and 73 but must be listed after them, which shows that the mask is
    // the first sorting key and the code the second.
    bindings.bindKey(InputAction::Inventory, ctrl, 9);
    bindings.bindMouseScroll(InputAction::NextCreateRotation, ctrl, 1);
    // Wraps the member function so that listAll can call it like a plain function. The references
    // must be passed on, since the getter writes the modifiers, the code and the counter through
    // them.
    auto keys = [&](int a, int& m, int& c, int& k, int n) { return bindings.getKeyBinding(a, m, c, k, n); };
    auto buttons = [&](int a, int& m, int& c, int& k, int n) {
        return bindings.getMouseButtonBinding(a, m, c, k, n);
    };
    auto wheels = [&](int a, int& m, int& c, int& k, int n) {
        return bindings.getMouseScrollBinding(a, m, c, k, n);
    };

    EXPECT_THAT(listAll(keys, InputAction::Inventory),
                ElementsAre(Binding{0, 66}, Binding{0, 73}, Binding{ctrl, 9}));
    EXPECT_THAT(listAll(keys, InputAction::PreviousCreateRotation), ElementsAre(Binding{shift, 81}));
    EXPECT_THAT(listAll(keys, InputAction::HideGui), ElementsAre(Binding{alt, 90}));
    EXPECT_THAT(listAll(keys, InputAction::Attack), ElementsAre());
    EXPECT_THAT(listAll(buttons, InputAction::Attack), ElementsAre(Binding{0, 1}));
    // The mask decides before the direction here as well: Ctrl with direction 1 comes ahead of
    // Shift with -1, so the mask of Ctrl is the lower one.
    EXPECT_THAT(listAll(wheels, InputAction::NextCreateRotation),
                ElementsAre(Binding{ctrl, 1}, Binding{shift, -1}));
    EXPECT_THAT(listAll(wheels, InputAction::ZoomOut), ElementsAre(Binding{alt, -1}));
    EXPECT_THAT(listAll(wheels, 0), ElementsAre());
}

TEST_F(KeyBindingsTest, ListingCounterCarriesOverFromKeysToButtonsAndWheel) {
    // The controls page asks for the n-th binding of an action across all three kinds.
    KeyBindings bindings;
    bindings.setDefaults();
    bindings.bindMouseScroll(InputAction::Camera, alt, -1);
    int modifiers = -1;
    int code = -1;
    // One counter runs through all three calls and must not be reset between them. Asked for n =
    // 2, the key getter passes one binding and the button getter another, so the counter is 2 when
    // the wheel getter reaches its first match.
    int counter = 0;
    EXPECT_FALSE(bindings.getKeyBinding(InputAction::Camera, modifiers, code, counter, 2));
    EXPECT_EQ(counter, 1); // key V passed over
    EXPECT_FALSE(bindings.getMouseButtonBinding(InputAction::Camera, modifiers, code, counter, 2));
    EXPECT_EQ(counter, 2); // middle button passed over
    ASSERT_TRUE(bindings.getMouseScrollBinding(InputAction::Camera, modifiers, code, counter, 2));
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(modifiers, alt);
    EXPECT_EQ(code, -1);

    // A new search needs the counter back at 0. With n = 0 the first key matches at once, and the
    // counter stays 0 because a match is not counted.
    counter = 0;
    ASSERT_TRUE(bindings.getKeyBinding(InputAction::Camera, modifiers, code, counter, 0));
    EXPECT_EQ(code, 86);
    EXPECT_EQ(modifiers, 0);
    EXPECT_EQ(counter, 0);
}

TEST_F(KeyBindingsTest, DefaultFileHasTheKeyBindingsFormat) {
    KeyBindings bindings;
    bindings.setDefaults();
    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    // The defaults and the layout of the file are both fixed here to the byte, so a change to
    // either one needs the stored file changed with it.
    EXPECT_EQ(readBytes(folder / "keybinds.json"), readBytes(dataDir / "keybinds_default.json"));
}

TEST_F(KeyBindingsTest, SaveAndLoadRoundTrip) {
    const fs::path path = folder / "keybinds.json";
    KeyBindings original;
    original.setDefaults();
    // Mixes inputs of all three kinds with two or three modifiers at once, because a mask that
    // loses one of its bits on the way to the file would otherwise go unnoticed.
    original.bindKey(InputAction::Stuck, shift | ctrl, 75);
    original.bindKey(InputAction::Chat, shift | ctrl | alt, 84);
    original.bindMouseButton(InputAction::Use, ctrl | alt, 3);
    original.bindMouseScroll(InputAction::Jump, shift | alt, -1);
    original.bindKey(0, none, 72); // released: Handbook loses its only key
    ASSERT_TRUE(original.save(path));
    const std::string first = readBytes(path);

    KeyBindings loaded;
    // No defaults are set on this instance, so each answer below can only come from the file.
    ASSERT_TRUE(loaded.load(path));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(loaded.getKeyAction(75, shift | ctrl), InputAction::Stuck);
    EXPECT_EQ(loaded.getKeyAction(84, shift | ctrl | alt), InputAction::Chat);
    EXPECT_EQ(loaded.getMouseButtonAction(3, ctrl | alt), InputAction::Use);
    EXPECT_EQ(loaded.getControlMouseButtonAction(3, ctrl | alt), SeatControl::C_Use);
    EXPECT_EQ(loaded.getMouseScrollAction(-1, shift | alt), InputAction::Jump);
    EXPECT_EQ(loaded.getKeyAction(75, shift), InputAction::Stuck); // via mask 0, not a Shift binding
    EXPECT_EQ(loaded.getKeyAction(72, none), 0);

    // Apart from the released binding, which is not in the file, every answer is the same.
    original.bindKey(InputAction::Handbook, none, 72);
    loaded.bindKey(InputAction::Handbook, none, 72);
    // Compares the full set of answers, control lookups included, so a binding lost or moved to
    // another mask would show.
    EXPECT_EQ(allLookups(loaded), allLookups(original));

    // Releasing key 72 again brings this instance back to the saved state. Its file must match the
    // first one byte for byte, and a further save must change nothing.
    loaded.bindKey(0, none, 72);
    ASSERT_TRUE(loaded.save(path));
    EXPECT_EQ(readBytes(path), first);
    ASSERT_TRUE(loaded.save(path));
    EXPECT_EQ(readBytes(path), first);
}

TEST_F(KeyBindingsTest, SeveralModifiersAreAllWritten) {
    KeyBindings bindings;
    // Without defaults this is the only binding of Stuck, so element 0 of its list is the one to
    // look at.
    bindings.bindKey(InputAction::Stuck, shift | ctrl, 75);
    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    const Json::Value binding = parseJson(readBytes(folder / "keybinds.json"))["KeyBinds"]["Stuck"][0];
    // JsonCpp returns member names in sorted order. Alt is absent because only the modifiers in
    // the mask are written, not those that are off.
    EXPECT_EQ(binding.getMemberNames(), (std::vector<std::string>{"Ctrl", "K", "Shift"}));
    EXPECT_TRUE(binding["Ctrl"].asBool());
    EXPECT_TRUE(binding["Shift"].asBool());

    KeyBindings loaded;
    ASSERT_TRUE(loaded.load(folder / "keybinds.json"));
    EXPECT_EQ(loaded.getKeyAction(75, shift | ctrl), InputAction::Stuck);
    // Shift alone finds no exact entry and none under mask 0. In the round trip above the same
    // question gives Stuck, since the defaults bind key 75 without a modifier.
    EXPECT_EQ(loaded.getKeyAction(75, shift), 0);
}

TEST_F(KeyBindingsTest, ReleasedBindingDisappearsFromTheFile) {
    KeyBindings bindings;
    bindings.setDefaults();
    bindings.bindKey(0, none, 32); // Jump's only key; the link of id 0 releases C_Jump there too
    bindings.bindKey(0, none, 73); // one of Inventory's two keys
    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    const Json::Value binds = parseJson(readBytes(folder / "keybinds.json"))["KeyBinds"];
    EXPECT_FALSE(binds.isMember("Jump"));
    EXPECT_FALSE(binds.isMember("C_Jump"));
    ASSERT_TRUE(binds.isMember("Inventory"));
    // A released entry drops only its own input: 73 is gone, 66 remains, and so the member itself
    // stays.
    EXPECT_EQ(binds["Inventory"].size(), 1u);
    EXPECT_EQ(binds["Inventory"][0]["K"].asInt(), 66);
}

TEST_F(KeyBindingsTest, SaveReportsWhetherTheFileWasWritten) {
    KeyBindings bindings;
    bindings.setDefaults();
    // An ordinary file used as a folder makes the path impossible to write, whatever rights the
    // user has.
    const fs::path blocker = folder / "not-a-folder";
    // The stream is a temporary that closes at the end of the statement, so the byte is on disk
    // before save runs.
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(bindings.save(blocker / "keybinds.json"));
    EXPECT_FALSE(bindings.save(""));
    EXPECT_EQ(readBytes(blocker), "x");
    EXPECT_TRUE(bindings.save(folder / "keybinds.json"));
    EXPECT_TRUE(fs::is_regular_file(folder / "keybinds.json"));
}

TEST_F(KeyBindingsTest, FileBindingOnlyJump) {
    KeyBindings bindings;
    bindings.setDefaults();
    // Loading replaces the bindings instead of merging them: Forward, the mouse buttons and the
    // wheel all lose the defaults set just before.
    ASSERT_TRUE(bindings.load(dataDir / "keybinds_only_jump.json"));
    EXPECT_EQ(bindings.getKeyAction(32, none), InputAction::Jump);
    EXPECT_EQ(bindings.getControlKeyAction(32, none), SeatControl::C_Jump);
    EXPECT_EQ(bindings.getKeyAction(87, none), 0);
    EXPECT_EQ(bindings.getMouseButtonAction(0, none), 0);
    EXPECT_EQ(bindings.getMouseScrollAction(1, none), 0);
    EXPECT_EQ(bindings.getControlKeyAction(27, none), 0); // C_Exit has no binding
    auto isJump = [](int id) { return id == InputAction::Jump || id == SeatControl::C_Jump; };
    int bound = 0;
    for (int answer : allLookups(bindings)) {
        bound += answer != 0 ? 1 : 0;
        EXPECT_TRUE(answer == 0 || isJump(answer));
    }
    // Only mask 0 is bound, and the other seven masks reach it by falling back. That gives 8
    // action answers and 8 control answers, 16 in total.
    EXPECT_EQ(bound, 16); // key 32 under each of the 8 masks, action and control
    EXPECT_TRUE(messages.empty());
}

TEST_F(KeyBindingsTest, ControlMemberReplacesBindingsCopiedFromItsAction) {
    KeyBindings bindings;
    ASSERT_TRUE(bindings.load(dataDir / "keybinds_cancel_exit.json"));
    EXPECT_EQ(bindings.getKeyAction(27, none), InputAction::Cancel);
    // Loading Cancel also gives key 27 to its linked control, C_Exit. The file has a C_Exit member
    // of its own, which then takes over: key 27 is released for the control and key 8 is the only
    // one left.
    EXPECT_EQ(bindings.getControlKeyAction(27, none), 0);
    EXPECT_EQ(bindings.getControlKeyAction(8, none), SeatControl::C_Exit);
    EXPECT_EQ(bindings.getKeyAction(8, none), 0);

    // The copied entry stays as a released binding, so it never reaches the file.
    ASSERT_TRUE(bindings.save(folder / "keybinds.json"));
    EXPECT_EQ(readBytes(folder / "keybinds.json"), readBytes(dataDir / "keybinds_cancel_exit.json"));
}

TEST_F(KeyBindingsTest, MissingOrEmptyFileLeavesBindingsAlone) {
    KeyBindings bindings;
    bindings.setDefaults();
    // These failures are silent and keep the present bindings. That differs from a file with
    // broken content, which is logged and leaves the instance empty.
    EXPECT_FALSE(bindings.load(""));
    EXPECT_FALSE(bindings.load(folder / "absent.json"));
    EXPECT_FALSE(bindings.load(writeFile("")));
    EXPECT_FALSE(bindings.load(writeFile("\n \r\n")));
    EXPECT_EQ(bindings.getKeyAction(87, none), InputAction::Forward);
    EXPECT_EQ(bindings.getControlKeyAction(87, none), SeatControl::C_Forward);
    EXPECT_TRUE(messages.empty());
}

TEST_F(KeyBindingsTest, CorruptFileIsLoggedAndLeavesNoBindings) {
    const fs::path path = dataDir / "keybinds_corrupt.json";
    KeyBindings bindings;
    bindings.setDefaults();
    EXPECT_FALSE(bindings.load(path));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("Failed to parse \"" + path.string() + "\":\n* Line 4"));
    // The defaults set above are gone after the failed parse, so a caller that goes on after false
    // has to set them again.
    EXPECT_EQ(bindings.getKeyAction(87, none), 0);
    EXPECT_EQ(bindings.getControlKeyAction(87, none), 0);

    // What the start-up does after a failed load.
    bindings.setDefaults();
    EXPECT_EQ(bindings.getKeyAction(87, none), InputAction::Forward);
}

TEST_F(KeyBindingsTest, OddlyShapedFilesBindNothing) {
    // Each text is an object at its root, so load returns true. Members of the wrong shape and
    // unknown names are skipped without a message.
    const char* files[] = {
        "{}",
        "{ \"KeyBinds\" : [ { \"K\" : 32 } ] }",
        "{ \"KeyBinds\" : 3 }",
        "{ \"KeyBinds\" : { \"Jump\" : { \"K\" : 32 }, \"C_Exit\" : 8, \"Nonsense\" : [ { \"K\" : 1 } ] } }",
    };
    for (const char* text : files) {
        KeyBindings bindings;
        bindings.setDefaults();
        EXPECT_TRUE(bindings.load(writeFile(text))) << text;
        for (int answer : allLookups(bindings)) {
            ASSERT_EQ(answer, 0) << text;
        }
        // Since load returned true here, hasUsableBinding is what tells such a file from one that
        // really binds something.
        EXPECT_FALSE(bindings.hasUsableBinding()) << text;
        EXPECT_TRUE(messages.empty()) << text;
    }
}

TEST_F(KeyBindingsTest, ARootThatIsNotAnObjectIsAFailureNamingTheFile) {
    // Unlike the odd shapes inside an object, a wrong root type makes load return false and logs
    // one message, with the earlier bindings cleared.
    for (const char* text : {"[1, 2, 3]", "7", "null"}) {
        messages.clear();
        KeyBindings bindings;
        bindings.setDefaults();
        const fs::path path = writeFile(text);
        EXPECT_FALSE(bindings.load(path)) << text;
        ASSERT_EQ(messages.size(), 1u) << text;
        EXPECT_THAT(messages[0], StartsWith("Failed to parse \"" + path.string() + "\":\n* The file holds "));
        for (int answer : allLookups(bindings)) {
            ASSERT_EQ(answer, 0) << text;
        }
    }
}

TEST_F(KeyBindingsTest, NestingDeeperThanTheReaderAllowsIsAFailureNotAnException) {
    const fs::path path = writeFile(std::string(5000, '['));
    KeyBindings bindings;
    // Starts as true so that the false checked below must come from load.
    bool loaded = true;
    ASSERT_NO_THROW(loaded = bindings.load(path));
    EXPECT_FALSE(loaded);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], StartsWith("Failed to parse \"" + path.string() + "\":\n"));
    EXPECT_THAT(messages[0], HasSubstr("deeper than 1000 levels"));
}

// The start-up's loading: every file that yields no usable binding ends with the defaults;
// an unusable file is kept aside and rewritten.
TEST_F(KeyBindingsTest, AFileWithoutAUsableBindingFallsBackToTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        // Whether a copy of the old file is expected next to the new one. Only the case without a
        // file has nothing to keep.
        bool keptAside;
    };
    const Case cases[] = {
        {"array root", "[1,2,3]", true},
        {"deep nesting", std::string(5000, '['), true},
        {"syntax error", "{ \"KeyBinds\" : { \"Jump\" : [ { \"K\" : 32 } ] }", true},
        {"no KeyBinds", "{}", true},
        {"empty KeyBinds", "{ \"KeyBinds\" : {} }", true},
        {"all entries invalid",
         "{ \"KeyBinds\" : { \"Jump\" : [ { \"K\" : -4 }, { \"X\" : 1 } ], \"Use\" : 5 } }", true},
        {"only released bindings", "{ \"KeyBinds\" : { \"Nonsense\" : [ { \"K\" : 32 } ] } }", true},
        {"missing", "", false},
    };
    KeyBindings defaults;
    defaults.setDefaults();
    // The expected content comes from the defaults themselves, so this test needs no stored file.
    const std::string defaultText = defaults.toJsonText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder so that a copy kept by the previous case is not counted for this one.
        fs::remove_all(folder);
        fs::create_directories(folder);
        messages.clear();
        const fs::path path = folder / "keybinds.json";
        // An empty text stands for no file at all: nothing is written, and loadOrDefaults has to
        // create the file.
        if (!c.text.empty()) {
            writeFile(c.text);
        }
        KeyBindings bindings;
        ASSERT_NO_THROW(bindings.loadOrDefaults(path));
        EXPECT_EQ(bindings.getKeyAction(87, none), InputAction::Forward);
        EXPECT_EQ(bindings.getControlKeyAction(87, none), SeatControl::C_Forward);
        EXPECT_EQ(bindings.getMouseButtonAction(0, none), InputAction::Create);
        // The file now holds the defaults, so the next start reads them.
        EXPECT_EQ(readBytes(path), defaultText);

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // part of the name after it varies and is left open.
            if (entry.path().filename().string().rfind("keybinds.json.bad-", 0) == 0) {
                kept.push_back(entry.path());
            }
        }
        if (c.keptAside) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(readBytes(kept[0]), c.text);
            ASSERT_FALSE(messages.empty());
            // Other messages, such as the parse error, may come earlier, so only the last one is
            // compared.
            EXPECT_EQ(messages.back(), "The key bindings file \"" + path.string() + "\" was kept as \"" +
                                           kept[0].string() +
                                           "\"; the default key bindings are used and written to \"" +
                                           path.string() + "\".\n");
        } else {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(KeyBindingsTest, AUsableFileIsLoadedAndLeftAsItIs) {
    const fs::path path = writeFile(readBytes(dataDir / "keybinds_only_jump.json"));
    KeyBindings bindings;
    bindings.loadOrDefaults(path);
    EXPECT_EQ(bindings.getKeyAction(32, none), InputAction::Jump);
    // Forward stays unbound: one usable binding is enough for the file to be taken as it is, and
    // defaults are not mixed in.
    EXPECT_EQ(bindings.getKeyAction(87, none), 0);
    EXPECT_EQ(readBytes(path), readBytes(dataDir / "keybinds_only_jump.json"));
    EXPECT_TRUE(messages.empty());
    // A single entry in the folder means that no copy was put aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(KeyBindingsTest, AReadOnlyBadFileIsKeptAsideButNotReplaced) {
    const fs::path path = writeFile("[1,2,3]");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    KeyBindings bindings;
    bindings.loadOrDefaults(path);
    // The defaults take effect in memory even though they cannot be written, and the file keeps
    // its old bytes.
    EXPECT_EQ(bindings.getKeyAction(87, none), InputAction::Forward);
    EXPECT_EQ(readBytes(path), "[1,2,3]");
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(),
                StartsWith("The key bindings could not be saved to \"" + path.string() + "\": "));
}

TEST_F(KeyBindingsTest, BindingObjectsAreParsedMemberByMember) {
    const std::string unknown = "Unknown input type in key binding configuration:";
    // One element of a binding list with the messages and the binding it should give. The numbers
    // -1 and 0 mark inputs that must not be bound.
    struct Case {
        const char* element;
        std::vector<std::string> messagePrefixes;
        int key; // -1: no key binding expected
        int keyMask;
        int button; // -1: no button binding expected
        int wheel;  // 0: no wheel binding expected
        int wheelMask;
    };
    // A bad modifier is logged but does not spoil the binding: "Shift" : 1 still binds key 65
    // without Shift. A bad input value, such as "K" : 256, is logged and leaves nothing to bind.
    // Modifiers without any input bind nothing and log nothing.
    const Case cases[] = {
        {R"({ "K" : 65 })", {}, 65, none, -1, 0, 0},
        {R"({ "K" : 65, "Shift" : true, "Ctrl" : true, "Alt" : false })", {}, 65, shift | ctrl, -1, 0, 0},
        {R"({ "K" : 65, "Foo" : 1 })", {unknown}, 65, none, -1, 0, 0},
        {R"({ "K" : 65, "Shift" : 1 })", {unknown}, 65, none, -1, 0, 0},
        {R"({ "K" : 65.0 })", {}, 65, none, -1, 0, 0},
        {R"({ "K" : "A" })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "K" : -1 })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "K" : 256 })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "K" : 1e10 })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "K" : 65, "MB" : 2 })", {}, -1, 0, 2, 0, 0}, // the last input member in order wins
        {R"({ "MB" : 4 })", {}, -1, 0, 4, 0, 0},
        {R"({ "MB" : -1 })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "MB" : 5 })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "MS" : -3, "Alt" : true })", {}, -1, 0, -1, -1, alt},
        {R"({ "MS" : 1 })", {}, -1, 0, -1, 1, none},
        {R"({ "MS" : 0 })", {"Wierd mouse scroll bind:Jump"}, -1, 0, -1, 0, 0},
        {R"({ "MS" : true })", {unknown}, -1, 0, -1, 0, 0},
        {R"({ "Shift" : true })", {}, -1, 0, -1, 0, 0},
        {R"({})", {}, -1, 0, -1, 0, 0},
        {R"(5)", {unknown}, -1, 0, -1, 0, 0},
        {R"([ 32 ])", {unknown}, -1, 0, -1, 0, 0},
        {R"(null)", {unknown}, -1, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        messages.clear();
        // A second, sound element after the one under test must still bind.
        const std::string text =
            std::string(R"({ "KeyBinds" : { "Jump" : [ )") + c.element + R"(, { "K" : 74 } ] } })";
        KeyBindings bindings;
        // load still returns true when the element is rejected, since a bad entry is skipped and
        // does not make the file a failure.
        ASSERT_NO_THROW(EXPECT_TRUE(bindings.load(writeFile(text))) << c.element);

        // Stops here on a different count, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(messages.size(), c.messagePrefixes.size()) << c.element;
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_THAT(messages[i], StartsWith(c.messagePrefixes[i])) << c.element;
        }
        if (!messages.empty() && c.messagePrefixes[0] == unknown) {
            // The whole binding is shown, not just the offending member.
            EXPECT_EQ(messages[0], unknown + styled(parseJson(c.element)));
        }

        // Exactly the expected bindings exist: compare every answer with bindings made directly.
        KeyBindings reference;
        // Holds the second element's key, 74, plus whatever the row expects. For "K" : 65 with
        // "MB" : 2 that is button 2 alone, so a leftover binding of key 65 would show up in the
        // comparison.
        reference.bindKey(InputAction::Jump, none, 74);
        if (c.key >= 0) {
            reference.bindKey(InputAction::Jump, c.keyMask, c.key);
        }
        if (c.button >= 0) {
            // None of the rows combines a button with a modifier, so the mask is fixed to none.
            reference.bindMouseButton(InputAction::Jump, none, c.button);
        }
        if (c.wheel != 0) {
            reference.bindMouseScroll(InputAction::Jump, c.wheelMask, c.wheel);
        }
        EXPECT_EQ(allLookups(bindings), allLookups(reference)) << c.element;
        EXPECT_EQ(bindings.getControlKeyAction(74, none), SeatControl::C_Jump) << c.element;
    }
}

TEST_F(KeyBindingsTest, NameTablesAndCurrentInstance) {
    // The current instance is shared by the whole program, so it must be null before an object
    // exists here. Construction sets it and the end of the inner block clears it again.
    EXPECT_EQ(KeyBindings::getInstance(), nullptr);
    {
        KeyBindings bindings;
        EXPECT_EQ(KeyBindings::getInstance(), &bindings);
        const auto actions = bindings.getActions();
        const auto controls = bindings.getControls();
        // The highest action id checked is 35 and the highest control id 19, the same as the table
        // sizes. Id 0 stays free to mean a released input.
        EXPECT_EQ(actions.size(), 35u);
        EXPECT_EQ(controls.size(), 19u);
        EXPECT_EQ(actions.at("Attack"), 1);
        EXPECT_EQ(actions.at("MenuItem9"), 23);
        EXPECT_EQ(actions.at("Stuck"), 35);
        EXPECT_EQ(controls.at("C_Left"), 1);
        EXPECT_EQ(controls.at("C_Item9"), 14);
        EXPECT_EQ(controls.at("C_Create"), 19);
        // linkedActions is indexed by control id and gives an action id. The loop starts at 1
        // because entry 0 belongs to released bindings, and it checks that each linked action's
        // name leads back to the same id.
        for (int id = 1; id <= SeatControl::Count; ++id) {
            EXPECT_EQ(actions.at(std::string(InputAction::name(SeatControl::linkedActions[id]))),
                      SeatControl::linkedActions[id]);
        }
        // A new instance has no bindings until it is loaded or given the defaults.
        for (int answer : allLookups(bindings)) {
            ASSERT_EQ(answer, 0);
        }
    }
    EXPECT_EQ(KeyBindings::getInstance(), nullptr);
}

} // namespace

// A file that start-up could not read is never replaced, whatever the player rebinds: save
// refuses and says why.
TEST_F(KeyBindingsTest, AFileThatCouldNotBeReadIsNeverReplaced) {
    // A folder in the place of the file exists but cannot be read as one, so the start-up takes
    // the unreadable path without any change of permissions.
    const fs::path folderPath = folder / "keybinds.json";
    fs::create_directories(folderPath / "inside");
    KeyBindings bindings;
    bindings.loadOrDefaults(folderPath);
    bindings.bindKey(InputAction::Chat, none, 'Y');
    // Drops what the start-up logged, so that the single message left is the refusal from save.
    messages.clear();
    EXPECT_FALSE(bindings.save(folderPath));
    EXPECT_TRUE(fs::is_directory(folderPath / "inside"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The key bindings were not saved to \"" + folderPath.string() +
                               "\": it could not be read at start-up.\n");
    // Another file may still be written.
    EXPECT_TRUE(bindings.save(folder / "other.json"));
}

// A write-only file cannot be read by a user without privileges: it stays as it is.
TEST_F(KeyBindingsTest, AWriteOnlyFileStaysByteForByte) {
    const fs::path path = temp.write("write-only.json", R"({"KeyBinds": {"Chat": [{"K": 13}]}})");
    // Permission bits do not hold back a privileged user, so the body has to run without
    // privileges for the read to fail.
    runUnprivileged({folder}, [&] {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::replace);
        KeyBindings writeOnly;
        writeOnly.loadOrDefaults(path);
        writeOnly.bindKey(InputAction::Chat, none, 'Y');
        EXPECT_FALSE(writeOnly.save(path));
        // Reading is allowed again only after save has refused, so that the test itself can
        // compare the bytes.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        EXPECT_EQ(readBytes(path), R"({"KeyBinds": {"Chat": [{"K": 13}]}})");
    });
}

// Entries that load skipped would be lost by a save: the first save keeps the old file aside.
TEST_F(KeyBindingsTest, AFileWithUnusableEntriesIsKeptAsideByTheFirstSave) {
    // Key 32 makes the file usable, so it is not replaced at start-up. The element with "Key" and
    // the one with "MS" : 0 bind nothing, and a save would write neither of them.
    const std::string original = R"({"KeyBinds": {"Jump": [{"K": 32}, {"Key": 65}], "Chat": [{"MS": 0}]}})";
    const fs::path path = writeFile(original);
    KeyBindings bindings;
    bindings.loadOrDefaults(path);
    EXPECT_EQ(bindings.getKeyAction(32, none), InputAction::Jump);
    // Loading alone must not touch the file or its unusable entries; the copy is due when save is
    // about to overwrite them.
    EXPECT_EQ(readBytes(path), original);

    bindings.bindKey(InputAction::Chat, none, 'Y');
    ASSERT_TRUE(bindings.save(path));
    std::vector<fs::path> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Anything in the folder besides the file itself counts, so a copy under an unexpected
        // name would be noticed as well.
        if (entry.path() != path) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0].filename().string(), StartsWith("keybinds.json.bad-"));
    // The copy holds the old text to the byte, including the entries that load skipped.
    EXPECT_EQ(readBytes(kept[0]), original);
    KeyBindings reread;
    ASSERT_TRUE(reread.load(path));
    EXPECT_EQ(reread.getKeyAction('Y', none), InputAction::Chat);

    // Only the first save keeps a copy.
    ASSERT_TRUE(bindings.save(path));
    // Two entries, the file and its one copy, show that the second save added nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

#include "gui/HudGui.h"
#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const Icons = R"({
    "Ctrl": { "width": 64, "height": 32, "texture": "KeyCtrl.png" },
    "Shift": { "width": 64, "height": 32, "texture": "KeyShift.png" },
    "Space": { "width": 128, "height": 32, "texture": "KeySpace.png" },
    "E": { "width": 32, "height": 32, "texture": "KeyE.png" },
    "Wide": { "width": 900, "height": 1, "texture": "Wide.png" },
    "Zero": { "width": 0, "height": 0, "texture": "Zero.png" },
    "Sneaky": { "width": 32, "height": 32, "texture": "a'><b>" },
    "NoTexture": { "width": 32, "height": 32 }
})";

} // namespace

// The hint line names the key of an action: a letter by its character even when it has an image,
// a key that types no character by its name (never a NUL byte), modifiers as images before " + ".
TEST(HudGui, BindingNamesTheFirstKeyButtonOrWheel) {
    struct BindingCase {
        const char* name;
        void (*bind)(KeyBindings&);
        std::string expected;
    };
    const std::string ctrl = "<img width='40' height='20'>KeyCtrl.png</img>";
    const std::string shift = "<img width='40' height='20'>KeyShift.png</img>";
    const std::string space = "<img width='80' height='20'>KeySpace.png</img>";
    const std::vector<BindingCase> cases = {
        {"a letter", [](KeyBindings& b) { b.bindKey(InputAction::Use, 0, 'E'); }, "E"},
        {"F5", [](KeyBindings& b) { b.bindKey(InputAction::Use, 0, 0x74); }, "F5"},
        {"Insert", [](KeyBindings& b) { b.bindKey(InputAction::Use, 0, 0x2D); }, "Insert"},
        {"Enter", [](KeyBindings& b) { b.bindKey(InputAction::Use, 0, 0x0D); }, "Enter"},
        {"Ctrl Shift Space",
         [](KeyBindings& b) { b.bindKey(InputAction::Use, InputModifier::Ctrl | InputModifier::Shift, 32); },
         ctrl + shift + " + " + space},
        {"wheel up", [](KeyBindings& b) { b.bindMouseScroll(InputAction::Use, 0, 1); }, "Scroll Up"},
        {"third button", [](KeyBindings& b) { b.bindMouseButton(InputAction::Use, 0, 2); }, "MB 3"},
        {"left button", [](KeyBindings& b) { b.bindMouseButton(InputAction::Use, 0, 0); }, "LMB"},
        {"nothing", [](KeyBindings&) {}, "- Not Set -"},
    };
    for (const BindingCase& c : cases) {
        KeyBindings bindings;
        c.bind(bindings);
        HudGui hud;
        hud.loadKeyIcons(Icons, 20);
        const std::string name = hud.getBindingName(InputAction::Use);
        EXPECT_EQ(name, c.expected) << c.name;
        EXPECT_EQ(name.find('\0'), std::string::npos) << c.name;
    }
}

// An entry 64 wide and 32 high at an icon height of 20 (the hint's words 20 pixels high) is 40 x 20;
// entries that are not a pair of positive sizes and a plain texture name get no image.
TEST(HudGui, KeyIconsKeepTheirProportionsAndRefuseBrokenEntries) {
    HudGui hud;
    hud.loadKeyIcons(Icons, 20);
    EXPECT_EQ(hud.getKeyIcon("Ctrl"), "<img width='40' height='20'>KeyCtrl.png</img>");
    for (const char* plain : {"Wide", "Zero", "Sneaky", "NoTexture", "Alt"}) {
        EXPECT_EQ(hud.getKeyIcon(plain), plain);
    }
    for (const char* broken : {"", "[]", "{", "{\"Ctrl\": 5}", "null"}) {
        HudGui other;
        other.loadKeyIcons(broken, 20);
        EXPECT_EQ(other.getKeyIcon("Ctrl"), "Ctrl") << broken;
    }
}

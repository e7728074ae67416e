#pragma once

#include "gui/GuiArea.h"

#include <map>
#include <memory>
#include <string>

class KeyBindings;
class Player2;

namespace MyGUI {
class HyperTextBox;
class ImageBox;
class TextBox;
class Widget;
} // namespace MyGUI

// The heads-up display: the interaction hint in the middle of the screen (an icon for what the
// player aims at, the removal ring, a line naming the key to press) and the alert line at the
// top. Game code writes its values into HudState::shared() during the frame, from the world task
// too; the shown copies are taken at the end of the frame and drawn in the next pre-render step.
// The hint line and icon are made here on the main thread.
//
// Key names come with images for the keys listed in "../Data/Gui/KeyIcons.json", a line of the
// hint's words high. Main thread only; the widgets exist between initialise and destroyWidgets.
class HudGui {
public:
    static constexpr const char* KeyIconsFile = "../Data/Gui/KeyIcons.json";

    HudGui() = default;
    HudGui(const HudGui&) = delete;
    HudGui& operator=(const HudGui&) = delete;

    void initialise(const GuiArea& area, float scaleY);
    void recreate(const GuiArea& area, float scaleY);
    void destroyWidgets();
    void setPlayer(std::shared_ptr<Player2> newPlayer) { player = std::move(newPlayer); }
    // Some window is open: no hint is made.
    void setGuiOpen(bool open) { guiOpen = open; }

    // Main thread, before the frame's tasks: the hint for what the player aims at.
    void update();
    // End of frame: the hint becomes the shown one (with HudState's values).
    void endFrame();
    // Pre-render: draws the shown values; the hint only when `show`.
    void lateUpdate(bool show);

    // The display text of an action's first binding: modifier icons, " + ", then the key (its
    // character, or its name for a key that types none), the mouse button or the wheel;
    // "- Not Set -" when the action has no binding.
    std::string getBindingName(int action) const;
    // The image markup of a key name, or the name itself when it has no image.
    std::string getKeyIcon(const std::string& name) const;
    // Reads the key-icon file for images `iconHeight` pixels high; a missing or broken file, or
    // an entry that is not a pair of positive sizes and a texture name, leaves no image.
    void loadKeyIcons(const std::string& text, int iconHeight);

    const std::string& getIconName() const { return iconName; }
    const std::string& getBindingText() const { return bindingText; }
    MyGUI::Widget* getInteractionRoot() const { return interactionRoot; }
    MyGUI::Widget* getAlertRoot() const { return alertRoot; }
    MyGUI::ImageBox* getInteractionIcon() const { return interactionIcon; }
    MyGUI::ImageBox* getFeedback() const { return feedback; }
    MyGUI::TextBox* getAlert() const { return alert; }
    MyGUI::HyperTextBox* getBinding() const { return binding; }
    MyGUI::Widget* getBindingBacking() const { return bindingBacking; }
    const std::string& getShownIconName() const { return shownIconName; }
    // The ring image drawn (1 to HudState::RingFrames), 0 while the ring is hidden.
    int getShownFrame() const { return shownFrame; }

private:
    void build(const GuiArea& area, float scaleY);
    // Fits the dark backing to the hint's words, hidden while there are none.
    void fitBindingBacking();

    std::shared_ptr<Player2> player;
    bool guiOpen = false;
    int shownFrame = 0;
    std::string iconName = "None";
    std::string shownIconName = "None";
    std::string bindingText;
    std::string shownBindingText;
    std::map<std::string, std::string> keyIcons;
    MyGUI::Widget* interactionRoot = nullptr;
    MyGUI::ImageBox* interactionIcon = nullptr;
    MyGUI::ImageBox* feedback = nullptr;
    MyGUI::HyperTextBox* binding = nullptr;
    MyGUI::Widget* bindingBacking = nullptr;
    MyGUI::Widget* alertRoot = nullptr;
    MyGUI::TextBox* alert = nullptr;
};

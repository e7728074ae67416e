#pragma once

#include "character/NameTagView.h"

#include <functional>
#include <string>

namespace MyGUI {
class TextBox;
class Widget;
} // namespace MyGUI

namespace Ogre {
class SceneManager;
} // namespace Ogre

// A name tag box in the GUI: a text box in skin "BWTextBox_NoBackground" at (0, 0), 150 x 15,
// on layer "Wallpaper", white "Futura.40.manual" text with a shadow, seen from the camera
// "PlayerCam" of the scene in the GUI's view size. The box is destroyed with this object, after
// the release callback has been told (the GUI manager's set of world widgets forgets it there);
// without a GUI nothing is made and every step does nothing. Main thread only.
class MyGuiNameTag : public NameTagView {
public:
    static constexpr const char* SkinName = "BWTextBox_NoBackground";
    static constexpr const char* FontName = "Futura.40.manual";
    static constexpr const char* LayerName = "Wallpaper";
    static constexpr const char* CameraName = "PlayerCam";

    MyGuiNameTag(Ogre::SceneManager* sceneManager, std::function<void(MyGUI::Widget*)> onRelease);
    ~MyGuiNameTag() override;
    MyGuiNameTag(const MyGuiNameTag&) = delete;
    MyGuiNameTag& operator=(const MyGuiNameTag&) = delete;

    bool getView(NameTagPlacement::View& view) const override;
    void setText(const std::string& caption, int32_t fontHeight, int32_t& width, int32_t& height) override;
    void show(int32_t left, int32_t top, float alpha) override;
    void hide() override;

    // The text box (null without a GUI).
    MyGUI::TextBox* getWidget() const { return textBox; }

private:
    Ogre::SceneManager* sceneManager;
    std::function<void(MyGUI::Widget*)> onRelease;
    MyGUI::TextBox* textBox = nullptr;
};

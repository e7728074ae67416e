/*
 * Puts one character's name on screen through a GUI text box and supplies the camera data needed
 * to place it. The caller reads the view, sets the text to learn its pixel size, then shows the
 * box at a position worked out from both. The box pointer is the shared state: it is null when no
 * GUI existed at construction, and each method tests it first.
 */
#include "character/graphics/MyGuiNameTag.h"

#include <MyGUI.h>
#include <OgreCamera.h>
#include <OgreSceneManager.h>

MyGuiNameTag::MyGuiNameTag(Ogre::SceneManager* scene, std::function<void(MyGUI::Widget*)> released)
    : sceneManager(scene), onRelease(std::move(released)) {
    MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr();
    if (gui == nullptr) {
        return;
    }
    textBox = gui->createWidget<MyGUI::TextBox>(SkinName, MyGUI::IntCoord(0, 0, 150, 15),
                                                MyGUI::Align::Default, LayerName, "");
    textBox->setTextColour(MyGUI::Colour::White);
    textBox->setFontName(FontName);
    textBox->setTextShadow(true);
    textBox->setVisible(true);
}

MyGuiNameTag::~MyGuiNameTag() {
    if (textBox == nullptr) {
        return;
    }
    // The callback runs while the widget is still alive, so its receiver can drop its own pointer
    // before the widget is destroyed.
    if (onRelease) {
        onRelease(textBox);
    }
    // The GUI may already be gone at the program's end; its widgets went with it.
    if (MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr()) {
        textBox->setVisible(false);
        gui->destroyWidget(textBox);
    }
    textBox = nullptr;
}

bool MyGuiNameTag::getView(NameTagPlacement::View& view) const {
    // The camera is looked up by name only after hasCamera, because getCamera throws for an
    // unknown name.
    if (textBox == nullptr || sceneManager == nullptr || !sceneManager->hasCamera(CameraName) ||
        MyGUI::RenderManager::getInstancePtr() == nullptr) {
        return false;
    }
    const Ogre::Camera* camera = sceneManager->getCamera(CameraName);
    const Ogre::Vector3 position = camera->getDerivedPosition();
    const Ogre::Vector3 direction = camera->getDerivedDirection();
    view.position = Vec3f(position.x, position.y, position.z);
    view.direction = Vec3f(direction.x, direction.y, direction.z);
    // The engine multiplies column vectors, so the view matrix on the right applies first: world
    // to camera, then camera to clip space.
    const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Stored row by row: row 1, column 2 lands at index 6.
            view.viewProjection[static_cast<size_t>(row * 4 + column)] = viewProjection[row][column];
        }
    }
    const MyGUI::IntSize size = MyGUI::RenderManager::getInstance().getViewSize();
    view.windowWidth = size.width;
    view.windowHeight = size.height;
    return true;
}

void MyGuiNameTag::setText(const std::string& caption, int32_t fontHeight, int32_t& width, int32_t& height) {
    // Zeroed first, so a caller without a box gets an empty size, not stale values.
    width = 0;
    height = 0;
    if (textBox == nullptr) {
        return;
    }
    // Height and caption must both be set before measuring, since the text size depends on them.
    textBox->setFontHeight(fontHeight);
    textBox->setCaption(MyGUI::UString(caption));
    const MyGUI::IntSize size = textBox->getTextSize();
    textBox->setSize(size);
    width = size.width;
    height = size.height;
}

void MyGuiNameTag::show(int32_t left, int32_t top, float alpha) {
    if (textBox == nullptr) {
        return;
    }
    textBox->setPosition(left, top);
    textBox->setAlpha(alpha);
    textBox->setVisible(true);
}

void MyGuiNameTag::hide() {
    if (textBox != nullptr) {
        textBox->setVisible(false);
    }
}

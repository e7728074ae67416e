#include "GuiManagerGlFixture.h"

#include "app/Aligned16Base.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/graphics/MyGuiNameTag.h"

#include <MyGUI.h>
#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <memory>

namespace {

// Puts the player camera at `at` looking along +Y with Z up (or along -Y).
void placeCamera(Ogre::Camera* camera, const Ogre::Vector3& at, bool forward = true) {
    Ogre::SceneNode* node = camera->getParentSceneNode();
    if (node == nullptr) {
        node = camera->getSceneManager()->getRootSceneNode()->createChildSceneNode();
        node->attachObject(camera);
    }
    node->setPosition(at);
    const float s = forward ? 1.0f : -1.0f;
    node->setOrientation(
        Ogre::Quaternion(Ogre::Vector3(s, 0, 0), Ogre::Vector3(0, 0, 1), Ogre::Vector3(0, -s, 0)));
    camera->setNearClipDistance(0.1f);
    camera->setAutoAspectRatio(true);
}

} // namespace

// Another player's tag as the game builds it: a white shadowed "Futura.40.manual" text box on
// layer "Wallpaper", kept in the GUI manager's world widgets; placed by the character's visual
// from the real player camera it is shown centred over the head at the font height of its
// distance, hidden when the head is behind the camera, and destroyed with the released visual.
TEST_F(GuiManagerGlFixture, NameTagBoxFollowsTheHeadOnScreenAndLeavesWithTheVisual) {
    Ogre::Camera* camera = gui.engine.camera;
    ASSERT_NE(camera, nullptr);
    int released = 0;
    auto tag = std::make_unique<MyGuiNameTag>(gui.engine.sceneManager, [&](MyGUI::Widget* widget) {
        ++released;
        manager->removeWorldWidget(widget);
    });
    MyGUI::TextBox* box = tag->getWidget();
    ASSERT_NE(box, nullptr);
    manager->addWorldWidget(box);
    EXPECT_EQ(box->getFontName(), "Futura.40.manual");
    ASSERT_NE(box->getLayer(), nullptr);
    EXPECT_EQ(box->getLayer()->getName(), "Wallpaper");
    EXPECT_TRUE(box->getTextShadow());
    EXPECT_EQ(box->getTextColour(), MyGUI::Colour::White);

    auto character = makeAligned<Character>(3, 0x42u);
    character->setPosition(Vec3f(0.0f, 10.0f, 0.7f));
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(character);
    graphics->setCaption(" Alice ");
    graphics->setNameTag(std::move(tag));

    // The head's anchor (1.9 above the centre) 10 units straight ahead.
    placeCamera(camera, Ogre::Vector3(0.0f, 0.0f, 1.9f));
    graphics->updateNameTag();
    gui.renderFrames(1);
    ASSERT_TRUE(box->getVisible());
    EXPECT_EQ(box->getCaption(), " Alice ");
    EXPECT_EQ(box->getFontHeight(), 30);
    const MyGUI::IntCoord at = box->getAbsoluteCoord();
    EXPECT_GT(at.width, 0);
    EXPECT_EQ(at.size(), box->getTextSize());
    EXPECT_NEAR(at.left + at.width / 2, 320, 1);
    // Lowered by 0.7 / 10 of the half height below the centre.
    EXPECT_NEAR(at.top + at.height / 2, 240 + 0.035 * 480, 2);

    // Turned around: the head is behind the camera.
    placeCamera(camera, Ogre::Vector3(0.0f, 0.0f, 1.9f), false);
    graphics->updateNameTag();
    EXPECT_FALSE(box->getVisible());
    // Far off: smaller and faded.
    placeCamera(camera, Ogre::Vector3(0.0f, -45.0f, 1.9f));
    graphics->updateNameTag();
    EXPECT_TRUE(box->getVisible());
    EXPECT_EQ(box->getFontHeight(), 30 * 20 / 55);
    EXPECT_NEAR(box->getAlpha(), 0.5f, 1e-5f);

    EXPECT_EQ(manager->getWorldWidgets().count(box), 1u);
    graphics->release();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(manager->getWorldWidgets().count(box), 0u);
    EXPECT_EQ(graphics->getNameTag(), nullptr);
    gui.renderFrames(1);
}

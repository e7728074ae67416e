#pragma once

// A live 3D view inside a GUI canvas: the canvas owns a render-target texture, and whenever the
// canvas (re)creates it the box puts a viewport of its camera on it, so the widget always shows
// what the camera sees. Main thread only.

#include <MyGUI.h>
#include <OgreColourValue.h>

#include <string>

namespace Ogre {
class Camera;
class RenderTarget;
} // namespace Ogre

class RenderBox {
public:
    explicit RenderBox(std::string materialScheme);
    virtual ~RenderBox();
    RenderBox(const RenderBox&) = delete;
    RenderBox& operator=(const RenderBox&) = delete;

    // Shows the view in this canvas, detaching any previous one first.
    virtual void attachCanvas(MyGUI::Canvas* canvas);
    virtual void detachCanvas();
    // The canvas's update-request handler: the viewport goes on the canvas texture's target
    // when the texture changed or an update was asked for.
    virtual void onCanvasUpdate(MyGUI::Canvas* canvas, MyGUI::Canvas::Event event);

    // Before the canvas changes its texture: the viewport goes with the old target.
    void releaseTarget(MyGUI::Canvas* canvas);
    // The clear colour; the viewport is rebuilt on the next canvas update.
    void setBackgroundColour(const Ogre::ColourValue& colour);
    void setCamera(Ogre::Camera* newCamera);

    MyGUI::Canvas* getCanvas() const { return canvas; }
    Ogre::Camera* getCamera() const { return camera; }
    Ogre::RenderTarget* getRenderTarget() const { return renderTarget; }
    const Ogre::ColourValue& getBackgroundColour() const { return backgroundColour; }
    const std::string& getMaterialScheme() const { return materialScheme; }

protected:
    // What the destructor does as well: unsubscribe, drop the canvas texture, forget the canvas.
    void detachBase();

    MyGUI::Canvas* canvas = nullptr;
    Ogre::Camera* camera = nullptr;
    Ogre::RenderTarget* renderTarget = nullptr;
    Ogre::ColourValue backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    std::string materialScheme;
};

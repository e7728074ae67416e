/*
 * Resizes the window through Ogre with Xlib errors dropped for the length of the call, or plainly
 * when Ogre gives no X display.
 */
#include "render/RenderWindowSize.h"

#include <OgreRenderWindow.h>

// Xlib's macros (None, Status, Bool, ...) clash with other headers: included last, here only.
#include <X11/Xlib.h>

namespace {

int dropError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

void resizeRenderWindow(Ogre::RenderWindow* window, unsigned width, unsigned height) {
    if (window == nullptr || width == 0 || height == 0 ||
        (window->getWidth() == width && window->getHeight() == height)) {
        return;
    }
    Display* display = nullptr;
    try {
        window->getCustomAttribute("XDISPLAY", &display);
    } catch (...) {
        display = nullptr;
    }
    if (display == nullptr) {
        window->resize(width, height);
        return;
    }
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(&dropError);
    window->resize(width, height);
    // Xlib delivers errors late, so this second sync has to come before the previous handler is
    // put back; otherwise the refusal would reach that one.
    XSync(display, False);
    XSetErrorHandler(previous);
}

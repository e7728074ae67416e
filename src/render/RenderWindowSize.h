#pragma once

namespace Ogre {
class RenderWindow;
}

// Gives the engine's render window on the game window a new client size.
//
// The engine draws into the game window through its external window handle; it cannot ask the
// window system for the size of such a window (its moved-or-resized call does nothing for it),
// and its resize call, while it takes the new size for the render window and its viewports,
// also sends the window system a request for a window it does not own, which the window system
// refuses. The refusal is waited for and dropped here, so that it never reaches the window
// system library's default handling (which ends the process). Main thread only.
void resizeRenderWindow(Ogre::RenderWindow* window, unsigned width, unsigned height);

/*
 * Wraps an SDL window in a handle that outlives it and turns Win32-style calls into SDL ones.
 * create makes the hidden SDL window and enters the object in a list of live windows; release
 * destroys the SDL window and takes the object off that list, after which window_ is null and
 * calls that need the window return early. The list and the focused pointer are shared by all
 * windows, and the static lookups read them. SDL measures the client area, so outer rectangles are
 * converted with frameBorders. Messages go to the window's own procedure, or to defWindowProc when
 * it has none.
 */
#include "platform/window/GameWindow.h"

#include "platform/window/DisplayLoss.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowSystem.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

// Holds plain pointers that own nothing, in order of creation, which firstWindow relies on.
// release removes an entry before its object can go away.
std::vector<GameWindow*>& liveWindows() {
    static std::vector<GameWindow*> windows;
    return windows;
}

// Null or a window that is still live: markFocused refuses a destroyed window and release clears
// the pointer.
GameWindow* focused = nullptr;

SDL_Window* createSdlWindow(const std::string& title, uint32_t style, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!styleHasFrame(style))
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // A width or height of zero or less becomes one pixel.
    width = std::max(width, 1);
    height = std::max(height, 1);

    // A visual that the 3D engine's OpenGL context can use, where the window system has OpenGL.
    SDL_GL_ResetAttributes();
    // These must be set before SDL_CreateWindow, because the pixel format can be fixed when the
    // window is made.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags | SDL_WINDOW_OPENGL))
        return window;
    // Second try without the OpenGL flag, so a system without OpenGL still gets a window. Null
    // from here makes create fail.
    return SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
}

} // namespace

std::unique_ptr<GameWindow> GameWindow::create(const std::string& title, uint32_t style, int32_t x, int32_t y,
                                               int32_t width, int32_t height, WindowProc procedure) {
    if (!windowSystemRunning())
        return nullptr;
    // The frame of a window that does not exist yet is unknown: the outer size is the client
    // size until the window manager has framed the window.
    SDL_Window* sdlWindow = createSdlWindow(title, style, x, y, width, height);
    if (sdlWindow == nullptr)
        return nullptr;
    watchWindowDisplay(sdlWindow);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<GameWindow> window(new GameWindow());
    window->window_ = sdlWindow;
    window->windowId_ = SDL_GetWindowID(sdlWindow);
    window->style_ = style;
    window->title_ = title;
    window->procedure_ = std::move(procedure);
    liveWindows().push_back(window.get());
    // Picks up focus that the window already has; later changes arrive through markFocused.
    if (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_INPUT_FOCUS)
        focused = window.get();
    return window;
}

// Sends no WM_DESTROY; only destroyWindow does. After destroyWindow the release here returns at
// once, and the discard drops messages queued since.
GameWindow::~GameWindow() {
    release();
    discardMessagesFor(this);
}

void GameWindow::release() {
    if (window_ == nullptr)
        return;
    // Must come before window_ is cleared, because clipCursor does nothing without a window.
    // Relative mouse mode is not tied to one window and would otherwise stay on.
    if (clip_)
        clipCursor(nullptr);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    auto& windows = liveWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (focused == this)
        focused = nullptr;
}

bool GameWindow::isWindow() const {
    return window_ != nullptr;
}

bool GameWindow::showWindow(int command) {
    if (window_ == nullptr)
        return false;
    // Read before the switch, which changes it.
    bool wasVisible = isVisible();
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(window_);
        break;
    case SW_SHOW:
        SDL_ShowWindow(window_);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        // Windows start hidden, so the window is shown before it is minimised.
        SDL_ShowWindow(window_);
        SDL_MinimizeWindow(window_);
        break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(window_);
        SDL_MaximizeWindow(window_);
        break;
    default: // SW_SHOWNORMAL, SW_RESTORE and anything else
        SDL_ShowWindow(window_);
        if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
            SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
        break;
    }
    return wasVisible;
}

bool GameWindow::closeWindow() {
    if (window_ == nullptr)
        return false;
    SDL_MinimizeWindow(window_);
    return true;
}

bool GameWindow::destroyWindow() {
    // destroying_ stops recursion: a procedure that calls destroyWindow while handling WM_DESTROY
    // gets false.
    if (window_ == nullptr || destroying_)
        return false;
    destroying_ = true;
    // The window still exists here, so the procedure can query it. It must not delete the object,
    // whose members are used afterwards.
    sendMessage(WM_DESTROY, 0, 0);
    destroying_ = false;
    release();
    // After the procedure has run and the window is gone, so that messages queued during either
    // are dropped too.
    discardMessagesFor(this);
    return true;
}

uint32_t GameWindow::style() const {
    return style_;
}

// The style is stored even while the window is fullscreen or destroyed; in fullscreen the frame
// waits for a later reapplyStyle.
void GameWindow::setStyle(uint32_t style) {
    style_ = style;
    reapplyStyle();
}

void GameWindow::reapplyStyle() {
    if (window_ == nullptr || isFullscreen())
        return;
    SDL_SetWindowBordered(window_, styleHasFrame(style_) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window_, (style_ & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

WindowBorders GameWindow::frameBorders() const {
    WindowBorders borders;
    if (window_ == nullptr || !styleHasFrame(style_) || isFullscreen())
        return borders;
    // SDL reports top, left, bottom, right, while WindowBorders takes left, top, right, bottom.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0)
        borders = WindowBorders{left, top, right, bottom};
    return borders;
}

// With a frame of 8 left, 31 top, 8 right and 8 bottom, an outer size of 816 by 639 at (100, 50)
// becomes an SDL size of 800 by 600 at (108, 81).
bool GameWindow::setWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
    if (window_ == nullptr)
        return false;
    WindowBorders frame = frameBorders();
    if ((flags & SWP_NOSIZE) == 0)
        SDL_SetWindowSize(window_, std::max(1, width - frame.left - frame.right),
                          std::max(1, height - frame.top - frame.bottom));
    if ((flags & SWP_NOMOVE) == 0)
        SDL_SetWindowPosition(window_, x + frame.left, y + frame.top);
    if (flags & SWP_SHOWWINDOW)
        SDL_ShowWindow(window_);
    if ((flags & SWP_NOACTIVATE) == 0)
        SDL_RaiseWindow(window_);
    return true;
}

Rect GameWindow::clientRect() const {
    if (window_ == nullptr)
        return Rect{};
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return Rect{0, 0, width, height};
}

// The reverse of setWindowPos: the same frame around an 800 by 600 client area at (108, 81) gives
// the rectangle (100, 50, 916, 689).
Rect GameWindow::windowRect() const {
    if (window_ == nullptr)
        return Rect{};
    Point origin = clientToScreen(Point{0, 0});
    Rect client = clientRect();
    WindowBorders frame = frameBorders();
    return Rect{origin.x - frame.left, origin.y - frame.top, origin.x + client.right + frame.right,
                origin.y + client.bottom + frame.bottom};
}

// SDL's window position is the top left corner of the client area, so no frame is added. Without a
// window the point comes back unchanged.
Point GameWindow::clientToScreen(Point point) const {
    if (window_ == nullptr)
        return point;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return Point{point.x + x, point.y + y};
}

Point GameWindow::screenToClient(Point point) const {
    if (window_ == nullptr)
        return point;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return Point{point.x - x, point.y - y};
}

bool GameWindow::isVisible() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

bool GameWindow::isMinimised() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

bool GameWindow::isFullscreen() const {
    return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool GameWindow::hasFocus() const {
    return window_ != nullptr && focused == this;
}

intptr_t GameWindow::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window_ == nullptr)
        return 0;
    if (procedure_)
        return procedure_(this, message, wParam, lParam);
    return defWindowProc(this, message, wParam, lParam);
}

void GameWindow::clipCursor(const Rect* screenRect) {
    if (window_ == nullptr)
        return;
    if (screenRect == nullptr) {
        if (!clip_)
            return;
        clip_.reset();
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    if (clip_ && *clip_ == *screenRect)
        return;
    // Read before clip_ is overwritten; it keeps a change of rectangle from switching relative
    // mode on again.
    bool wasClipped = clip_.has_value();
    clip_ = *screenRect;
    // SDL wants the rectangle relative to the window, while clip_ keeps screen coordinates for
    // cursorClip and for the comparison above.
    Point topLeft = screenToClient(Point{screenRect->left, screenRect->top});
    SDL_Rect confine{topLeft.x, topLeft.y, std::max(screenRect->width(), 1),
                     std::max(screenRect->height(), 1)};
    SDL_SetWindowMouseRect(window_, &confine);
    // Device motion: a cursor that stops at the edge would stop the motion too.
    if (!wasClipped)
        SDL_SetRelativeMouseMode(SDL_TRUE);
}

std::optional<Rect> GameWindow::cursorClip() const {
    return clip_;
}

Point GameWindow::cursorPosition() const {
    if (window_ == nullptr)
        return Point{};
    int x = 0, y = 0;
    // SDL_GetMouseState is relative to the window under the mouse, so it serves only when that is
    // this window. Otherwise the desktop position is converted.
    if (SDL_GetMouseFocus() == window_) {
        SDL_GetMouseState(&x, &y);
        return Point{x, y};
    }
    SDL_GetGlobalMouseState(&x, &y);
    return screenToClient(Point{x, y});
}

void GameWindow::setCursorPosition(Point client) {
    if (window_ != nullptr)
        SDL_WarpMouseInWindow(window_, client.x, client.y);
}

const std::string& GameWindow::title() const {
    return title_;
}

SDL_Window* GameWindow::sdlWindow() const {
    return window_;
}

// Keeps its value after the window is destroyed, but fromWindowId no longer finds it.
uint32_t GameWindow::windowId() const {
    return windowId_;
}

// A loss clears the pointer only if this window still holds it, so a late loss for one window
// cannot wipe out the focus another has just gained.
void GameWindow::markFocused(bool isFocused) {
    if (isFocused && window_ != nullptr)
        focused = this;
    else if (!isFocused && focused == this)
        focused = nullptr;
}

GameWindow* GameWindow::fromWindowId(uint32_t windowId) {
    for (GameWindow* window : liveWindows())
        if (window->windowId_ == windowId)
            return window;
    return nullptr;
}

GameWindow* GameWindow::firstWindow() {
    auto& windows = liveWindows();
    return windows.empty() ? nullptr : windows.front();
}

GameWindow* GameWindow::focusedWindow() {
    return focused;
}

// Only the frame's thickness comes from the live window, and it is zero while that window is
// frameless or fullscreen. The overload that takes a frame does the sum.
Rect adjustWindowRect(const Rect& client, uint32_t style) {
    WindowBorders frame;
    GameWindow* window = GameWindow::firstWindow();
    if (window != nullptr)
        frame = window->frameBorders();
    return adjustWindowRect(client, style, frame);
}

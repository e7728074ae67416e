#pragma once

#include "platform/window/WindowMessages.h"
#include "platform/window/WindowPlacement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// setWindowPos flags
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;

// A top-level window of the program with its window procedure.
//
// A GameWindow* is the window's handle: messages carry it and the procedure receives it. The
// object outlives the window itself: after destroyWindow the handle stays valid, every call on it
// does nothing and returns false / empty values, so a second destroy at shutdown is harmless.
// Delete the object (the unique_ptr) last; deleting it drops any message still queued for it.
//
// Positions and sizes are in screen pixels. The outer rectangle includes the frame that the
// window manager draws around a window with a frame (WS_CAPTION); frameBorders() says how thick
// it is, as far as the window manager tells (0 without a window manager). The window is never
// resizable by the user unless its style has WS_THICKFRAME.
//
// The window is made able to carry an OpenGL surface (8-bit colour channels, 24-bit depth,
// 8-bit stencil, double-buffered) when the window system can, so that the 3D engine can render
// into it through nativeWindowHandle (NativeWindowHandle.h).
class GameWindow {
public:
    // Makes a hidden window (showWindow shows it) with the title, style and outer rectangle,
    // whose messages go to the procedure. Null when the window system is not running or the
    // window cannot be made.
    static std::unique_ptr<GameWindow> create(const std::string& title, uint32_t style, int32_t x, int32_t y,
                                              int32_t width, int32_t height, WindowProc procedure);

    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // True until the window is destroyed.
    bool isWindow() const;

    // SW_HIDE, SW_SHOWNORMAL / SW_RESTORE (shown, not minimised or maximised, raised),
    // SW_SHOW, SW_MINIMIZE / SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED. Returns whether the window was
    // visible before.
    bool showWindow(int command);

    // Minimises the window (it is not destroyed).
    bool closeWindow();

    // Sends WM_DESTROY to the procedure, then destroys the window. False when it was destroyed
    // already.
    bool destroyWindow();

    // The style; a new style takes effect at once (frame or no frame, resizable or not). While
    // the window fills the screen in a changed display mode it has no frame whatever its style;
    // the style's frame returns when the desktop's mode is restored.
    uint32_t style() const;
    void setStyle(uint32_t style);

    // Moves and sizes the outer rectangle. SWP_NOMOVE / SWP_NOSIZE keep position / size;
    // without SWP_NOACTIVATE the window is raised; SWP_SHOWWINDOW also shows it. Z order flags
    // are accepted and do nothing else.
    bool setWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);

    // Client area (0, 0, width, height).
    Rect clientRect() const;
    // Outer rectangle on the screen.
    Rect windowRect() const;
    WindowBorders frameBorders() const;
    Point clientToScreen(Point point) const;
    Point screenToClient(Point point) const;

    bool isVisible() const;
    bool isMinimised() const;
    bool isFullscreen() const;
    // Has the keyboard focus (see getFocus in WindowSystem.h).
    bool hasFocus() const;

    // Calls the procedure with the message now and returns its result (0 after the window was
    // destroyed).
    intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Confines the cursor to a rectangle in screen coordinates, or frees it (null). While it is
    // confined the mouse reports device motion (RawMouse), which does not stop at the
    // rectangle's edge, and the cursor is not shown. Calls that change nothing cost nothing, so
    // the main loop may call this every frame.
    void clipCursor(const Rect* screenRect);
    // The rectangle the cursor is confined to, in screen coordinates; empty when it is free.
    std::optional<Rect> cursorClip() const;

    // Cursor position relative to the client area (negative or beyond its size when the cursor
    // is outside).
    Point cursorPosition() const;
    void setCursorPosition(Point client);

    const std::string& title() const;
    SDL_Window* sdlWindow() const;
    uint32_t windowId() const;

    // Re-applies the style's frame (after the window leaves a changed display mode).
    void reapplyStyle();
    // The message pump records focus changes with this.
    void markFocused(bool focused);

    // The live window with the window system's id; null when none.
    static GameWindow* fromWindowId(uint32_t windowId);
    // The first live window (the game window); null when none.
    static GameWindow* firstWindow();
    // The window that has the keyboard focus; null when none.
    static GameWindow* focusedWindow();

private:
    GameWindow() = default;
    void release();

    SDL_Window* window_ = nullptr;
    uint32_t windowId_ = 0;
    uint32_t style_ = 0;
    std::string title_;
    WindowProc procedure_;
    bool destroying_ = false;
    std::optional<Rect> clip_;
};

// The outer rectangle of a window of the style around the client rectangle, with the frame that
// the window manager draws around the live game window (no frame before one exists).
Rect adjustWindowRect(const Rect& client, uint32_t style);

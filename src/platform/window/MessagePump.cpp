/*
 * Turns SDL events into window messages and raw-input packets in one first-in, first-out queue,
 * and hands them to the main loop. peekMessage reads SDL only when the queue is empty and no quit
 * is pending; the translate functions then append messages, each stamped with a pointer position
 * and, for input, with whether the window had the focus. pumpMessages takes the messages one by
 * one, dispatches them to their windows and passes foreground input to the handler. Because
 * translation runs ahead of delivery, anything that depends on the moment of the event must be
 * recorded when the message is queued.
 */
#include "platform/window/MessagePump.h"

#include "platform/window/Cursor.h"
#include "platform/window/GameWindow.h"
#include "platform/window/KeyCodes.h"
#include "platform/window/Keyboard.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowSystem.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

// The quit request is a flag beside the messages rather than an entry among them, which lets
// peekMessage hold it back until the messages have run out.
struct Queue {
    std::deque<WindowMessage> messages;
    bool quitPending = false;
    int quitCode = 0;
    // The pointer position of the message handed out last.
    Point messagePos{};
};

Queue& queue() {
    static Queue q;
    return q;
}

void push(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // The window is read here, so it must not be null.
    m.pt = window->cursorPosition();
    queue().messages.push_back(m);
}

// at: the pointer's position in the window's client area when the event happened.
void pushInput(GameWindow* window, const RawInput& input, Point at) {
    WindowMessage m;
    m.window = window;
    m.message = WM_INPUT;
    // The focus is recorded at this point, while events are translated in order; pumpMessages
    // later goes by this value and not by the focus at delivery.
    m.wParam = window->hasFocus() ? RIM_INPUT : RIM_INPUTSINK;
    m.input = input;
    m.pt = at;
    queue().messages.push_back(m);
}

void pushInput(GameWindow* window, const RawInput& input) {
    pushInput(window, input, window->cursorPosition());
}

// The code points of UTF-8 text; malformed bytes are skipped.
std::vector<uint32_t> decodeUtf8(const char* text) {
    std::vector<uint32_t> result;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned char lead = *p;
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an invalid lead, which is skipped alone.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0) {
            ++p;
            continue;
        }
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // For E2 82 AC the lead gives 0x2, the next byte makes it 0x82 and the last 0x20AC.
        uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int i = 1; i < length; ++i) {
            // The terminating zero is no continuation byte either, so a sequence cut short at the
            // end of the text stops here and is not read past.
            if ((p[i] & 0xC0) != 0x80) {
                valid = false;
                // Decoding resumes at the byte that broke the sequence, since that byte may start
                // a valid character.
                length = i;
                break;
            }
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        p += length;
        // Surrogates and values above 0x10FFFF are not characters and are dropped.
        if (valid && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF))
            result.push_back(codePoint);
    }
    return result;
}

RawInput textPacket(uint32_t character) {
    RawInput input;
    input.type = RIM_TYPEKEYBOARD;
    // Text without a key of its own carries VK_NONE and sets no make code, so noteRawInput leaves
    // the key state alone.
    input.keyboard.vKey = VK_NONE;
    input.keyboard.message = WM_KEYDOWN;
    input.keyboard.character = character;
    return input;
}

bool isModifierOrLock(SDL_Scancode scancode) {
    // The range relies on SDL numbering the left and right Ctrl, Shift, Alt and GUI keys
    // consecutively.
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

// The character of a key press that types no text: the control characters.
uint32_t controlCharacter(const SDL_Keysym& keysym) {
    switch (keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return 13;
    case SDL_SCANCODE_BACKSPACE:
        return 8;
    case SDL_SCANCODE_TAB:
        return 9;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    default:
        break;
    }
    // Ctrl with a letter gives 1 to 26, so Ctrl+C is 3. Alt is excluded because Ctrl and Alt
    // together are how AltGr can appear, and that combination types characters of its own.
    if ((keysym.mod & KMOD_CTRL) && !(keysym.mod & KMOD_ALT) && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
        return static_cast<uint32_t>(keysym.sym - SDLK_a + 1);
    return 0;
}

void translateKey(GameWindow* window, const SDL_KeyboardEvent& event) {
    const SDL_Keysym& keysym = event.keysym;
    bool press = event.type == SDL_KEYDOWN;
    KeyCodeInfo info = keyCodeInfo(keysym.scancode);

    RawInput input;
    input.type = RIM_TYPEKEYBOARD;
    RawKeyboard& keyboard = input.keyboard;
    // A key without a table entry is still queued, with make code 0: the handler can see its
    // character, but the key state does not track it.
    keyboard.makeCode = info.makeCode;
    keyboard.flags =
        static_cast<uint16_t>((info.extended ? RI_KEY_E0 : 0) | (press ? RI_KEY_MAKE : RI_KEY_BREAK));
    keyboard.vKey =
        static_cast<uint16_t>(virtualKeyFromKey(keysym.scancode, keysym.sym, (keysym.mod & KMOD_NUM) != 0));
    // When Alt itself is released the modifier mask may no longer include it, so the key is
    // checked as well; otherwise its release would not count as a system key.
    bool alt = (keysym.mod & KMOD_ALT) != 0 || keyboard.vKey == VK_MENU;
    bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    bool system = (alt && !ctrl) || keyboard.vKey == VK_F10;
    keyboard.message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);

    std::vector<uint32_t> text;
    if (press) {
        // The text a press types is queued right behind the press.
        SDL_Event next;
        // Only the very next event is considered, so text is never taken from behind another key.
        // Modifiers and locks type nothing, and text that follows one is left to be translated as
        // text without a key.
        if (!isModifierOrLock(keysym.scancode) &&
            SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
            next.type == SDL_TEXTINPUT && (next.text.windowID == event.windowID || next.text.windowID == 0)) {
            // Takes the event just peeked, the first text event in the queue. Left there, it would
            // be translated again by translateEvent and the character would arrive twice.
            SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
            text = decodeUtf8(next.text.text);
        }
        // The press carries the first character; further ones follow as packets of their own. A
        // key that yields two characters gives one key packet and one text packet.
        keyboard.character = text.empty() ? controlCharacter(keysym) : text.front();
    }
    pushInput(window, input);
    for (size_t i = 1; i < text.size(); ++i)
        pushInput(window, textPacket(text[i]));
}

void translateMouseButton(GameWindow* window, const SDL_MouseButtonEvent& event) {
    uint16_t down = 0;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        down = RI_MOUSE_LEFT_BUTTON_DOWN;
        break;
    case SDL_BUTTON_RIGHT:
        down = RI_MOUSE_RIGHT_BUTTON_DOWN;
        break;
    case SDL_BUTTON_MIDDLE:
        down = RI_MOUSE_MIDDLE_BUTTON_DOWN;
        break;
    case SDL_BUTTON_X1:
        down = RI_MOUSE_BUTTON_4_DOWN;
        break;
    case SDL_BUTTON_X2:
        down = RI_MOUSE_BUTTON_5_DOWN;
        break;
    default:
        return;
    }
    RawInput input;
    input.type = RIM_TYPEMOUSE;
    // The up flag is the down flag shifted by one bit, the same pairing that noteRawInput relies
    // on.
    input.mouse.buttonFlags = event.type == SDL_MOUSEBUTTONDOWN ? down : static_cast<uint16_t>(down << 1);
    // Uses the event's own position, because the pointer may have moved on by the time the event
    // is translated.
    pushInput(window, input, Point{event.x, event.y});
}

int16_t wheelData(float notches) {
    double delta = std::round(double(notches) * WHEEL_DELTA);
    // Limited before the cast, since converting an out-of-range value to int16_t is undefined.
    return static_cast<int16_t>(std::clamp(delta, -32768.0, 32767.0));
}

void translateWheel(GameWindow* window, const SDL_MouseWheelEvent& event) {
    // SDL reports a flipped direction when the system has reversed the wheel; the sign undoes that
    // for both axes.
    float sign = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    if (event.preciseY != 0.0f || event.y != 0) {
        RawInput input;
        input.type = RIM_TYPEMOUSE;
        input.mouse.buttonFlags = RI_MOUSE_WHEEL;
        // The precise value is preferred because it keeps fractions of a notch: 0.5 gives half of
        // WHEEL_DELTA. The whole-notch count serves when the precise value is zero.
        input.mouse.buttonData = wheelData(sign * (event.preciseY != 0.0f ? event.preciseY : float(event.y)));
        // A turn so small that it rounds to zero is dropped, as the packet would report no
        // movement.
        if (input.mouse.buttonData != 0)
            pushInput(window, input);
    }
    if (event.preciseX != 0.0f || event.x != 0) {
        RawInput input;
        input.type = RIM_TYPEMOUSE;
        input.mouse.buttonFlags = RI_MOUSE_HWHEEL;
        input.mouse.buttonData = wheelData(sign * (event.preciseX != 0.0f ? event.preciseX : float(event.x)));
        if (input.mouse.buttonData != 0)
            pushInput(window, input);
    }
}

intptr_t clientSizeParam(GameWindow* window) {
    Rect client = window->clientRect();
    return makeLParam(client.width(), client.height());
}

void translateWindowEvent(GameWindow* window, const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        push(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        push(window, WM_SIZE, window->isMinimised() ? SIZE_MINIMIZED : SIZE_RESTORED,
             makeLParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        push(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        push(window, WM_SIZE, SIZE_MAXIMIZED, clientSizeParam(window));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        push(window, WM_SIZE, SIZE_RESTORED, clientSizeParam(window));
        break;
    case SDL_WINDOWEVENT_MOVED:
        push(window, WM_MOVE, 0, makeLParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // The focus mark changes during translation, before the messages below are delivered.
        // Input translated earlier keeps its old foreground mark, and input translated after this
        // gets the new one.
        window->markFocused(true);
        push(window, WM_ACTIVATEAPP, 1, 0);
        push(window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        window->markFocused(false);
        push(window, WM_ACTIVATE, WA_INACTIVE, 0);
        push(window, WM_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_ENTER:
        push(window, WM_SETCURSOR, 0, makeLParam(HTCLIENT, WM_MOUSEMOVE));
        break;
    default: // RESIZED follows SIZE_CHANGED and would repeat it; the others have no message.
        break;
    }
}

void translateEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // With a window present the quit is only a request: its procedure receives WM_CLOSE and
        // decides. Without one nobody could answer, so the quit is posted directly.
        if (GameWindow* window = GameWindow::firstWindow())
            push(window, WM_CLOSE, 0, 0);
        else
            postQuitMessage(0);
        return;
    case SDL_WINDOWEVENT:
        if (GameWindow* window = GameWindow::fromWindowId(event.window.windowID))
            translateWindowEvent(window, event.window);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (GameWindow* window = GameWindow::fromWindowId(event.key.windowID))
            translateKey(window, event.key);
        return;
    case SDL_TEXTINPUT:
        // Reached for text that translateKey did not attach to a press, such as input-method text;
        // each character becomes its own packet.
        if (GameWindow* window = GameWindow::fromWindowId(event.text.windowID))
            for (uint32_t character : decodeUtf8(event.text.text))
                pushInput(window, textPacket(character));
        return;
    case SDL_MOUSEMOTION:
        if (GameWindow* window = GameWindow::fromWindowId(event.motion.windowID)) {
            push(window, WM_SETCURSOR, 0, makeLParam(HTCLIENT, WM_MOUSEMOVE));
            RawInput input;
            input.type = RIM_TYPEMOUSE;
            input.mouse.lastX = event.motion.xrel;
            input.mouse.lastY = event.motion.yrel;
            pushInput(window, input, Point{event.motion.x, event.motion.y});
        }
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (GameWindow* window = GameWindow::fromWindowId(event.button.windowID))
            translateMouseButton(window, event.button);
        return;
    case SDL_MOUSEWHEEL:
        if (GameWindow* window = GameWindow::fromWindowId(event.wheel.windowID))
            translateWheel(window, event.wheel);
        return;
    default:
        return;
    }
}

void translatePendingEvents() {
    if (!windowSystemRunning())
        return;
    // A hang-up takes the same path as SDL_QUIT and is queued ahead of the events still waiting in
    // SDL.
    if (takeHangUp()) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        translateEvent(quit);
    }
    SDL_Event event;
    // Reads until SDL has nothing left. One event can add several messages or none, so the queue
    // may still be empty afterwards.
    while (SDL_PollEvent(&event))
        translateEvent(event);
}

} // namespace

bool peekMessage(WindowMessage& message) {
    Queue& q = queue();
    // A pending quit also blocks reading, otherwise a steady stream of new events could keep
    // putting off WM_QUIT.
    if (q.messages.empty() && !q.quitPending)
        translatePendingEvents();
    if (!q.messages.empty()) {
        message = q.messages.front();
        q.messages.pop_front();
        q.messagePos = message.pt;
        // The state is updated at hand-out and not at translation, so queries made while handling
        // a packet see this packet but none of those still queued.
        if (message.message == WM_INPUT)
            noteRawInput(message.input);
        return true;
    }
    if (q.quitPending) {
        // Cleared before returning, so one request gives one WM_QUIT. The last pointer position
        // stays unchanged, because WM_QUIT has no window to relate it to.
        q.quitPending = false;
        message = WindowMessage{};
        message.message = WM_QUIT;
        message.wParam = static_cast<uintptr_t>(q.quitCode);
        return true;
    }
    return false;
}

Point getMessagePos() {
    return queue().messagePos;
}

intptr_t dispatchMessage(const WindowMessage& message) {
    if (message.window == nullptr)
        return 0;
    return message.window->sendMessage(message.message, message.wParam, message.lParam);
}

bool postMessage(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // push reads the window's pointer position, so null is refused before anything is queued.
    if (window == nullptr || !window->isWindow())
        return false;
    push(window, message, wParam, lParam);
    return true;
}

void postQuitMessage(int exitCode) {
    // Messages posted after this call are still delivered before WM_QUIT, and a second call before
    // delivery replaces the exit code.
    queue().quitPending = true;
    queue().quitCode = exitCode;
}

intptr_t defWindowProc(GameWindow* window, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
    switch (message) {
    case WM_CLOSE:
        if (window != nullptr)
            window->destroyWindow();
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam holds the hit-test code that the translate functions packed with
        // makeLParam; the high word is the mouse message that caused it.
        if (loWord(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
            setCursorVisible(true);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

PumpResult pumpMessages(const RawInputHandler& rawInputHandler) {
    PumpResult result;
    WindowMessage message;
    while (peekMessage(message)) {
        ++result.messages;
        // Dispatch comes before the input handler, so the window procedure sees the message first
        // and may destroy the window; the isWindow check below accounts for that.
        dispatchMessage(message);
        // The loop does not stop here; it goes on until peekMessage returns false, and a later
        // WM_QUIT would overwrite the exit code.
        if (message.message == WM_QUIT) {
            result.quit = true;
            result.exitCode = static_cast<int>(message.wParam);
        } else if (message.message == WM_INPUT && (message.wParam & 0xFF) == RIM_INPUT &&
                   message.window->isWindow() && rawInputHandler) {
            // Whether the packet counts is settled when its event arrived: a key let go (or
            // tapped) just before the focus left is queued ahead of the focus change, and the
            // game must take it although the window has lost the focus by the time it is handed
            // out.
            rawInputHandler(message.window, message.input);
        }
    }
    return result;
}

void discardMessagesFor(const GameWindow* window) {
    auto& messages = queue().messages;
    // The queue stores plain window pointers, so entries for a destroyed window must go before its
    // object does. remove_if keeps the remaining messages in order.
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [window](const WindowMessage& m) { return m.window == window; }),
                   messages.end());
}

void discardAllMessages() {
    // The pointer position of the last message is not reset, so getMessagePos keeps returning it.
    queue().messages.clear();
    queue().quitPending = false;
    queue().quitCode = 0;
}

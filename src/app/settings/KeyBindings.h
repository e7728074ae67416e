#pragma once

#include "app/settings/InputActions.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>

namespace Json {
class Value;
}

// Maps physical inputs (a keyboard key, a mouse button, a wheel direction, each with a modifier
// mask) to game actions (InputAction) and, while the character drives a seat, to seat controls
// (SeatControl). Loads and saves the user's keybinds.json.
//
// Input codes: keys are Windows virtual-key codes (0 to 255), mouse buttons 0 left, 1 right,
// 2 middle, 3 and 4 the extra buttons; wheel directions are positive for up, negative for down.
// Modifier mask: 1 Shift, 2 Ctrl, 4 Alt (InputModifier).
//
// An entry whose id is 0 is a released binding: it still answers lookups (with 0), which stops
// the fall-back to the binding without modifiers, but it is never written to the file.
//
// One instance per process: the constructor makes it the current instance, the destructor
// clears that reference. Main thread only.
class KeyBindings {
public:
    KeyBindings();
    ~KeyBindings();
    KeyBindings(const KeyBindings&) = delete;
    KeyBindings& operator=(const KeyBindings&) = delete;

    // The current instance, or nullptr when none exists.
    static KeyBindings* getInstance();

    // Reads the bindings from the file. False for an empty path, a missing or empty file (the
    // bindings stay as they are) and a file that does not parse (the bindings are then empty
    // and the failure is logged); true otherwise, even when the file binds nothing.
    // A file that cannot be read or used (a syntax error, nesting too deep, a root that is not
    // an object) is logged, also on standard error, and gives false with no binding left.
    bool load(const std::filesystem::path& path);

    // The start-up's loading: load, and unless that left at least one usable action binding,
    // the default bindings, said so. A missing or blank file is then written with the
    // defaults; a file that cannot be used, or binds nothing, is first kept beside itself
    // (keepFileAside, the message names both files) and then rewritten with the defaults, so
    // that the next start reads it; a file that cannot be read, or not be kept aside, is left
    // as it is.
    void loadOrDefaults(const std::filesystem::path& path);

    // Whether any key, button or wheel binding holds an action.
    bool hasUsableBinding() const;

    // Empties every binding, then binds the default actions and seat controls.
    void setDefaults();

    // Writes every binding that holds an id to the file. Returns whether the file was written;
    // a failure (a read-only file, for one) is logged. The file that the last load read is
    // never lost: when that load could not read it (or not keep an unusable one aside) save
    // refuses to replace it and says so, and when the load skipped entries it could not use,
    // the first save keeps the old file beside itself (keepFileAside) before replacing it.
    bool save(const std::filesystem::path& path) const;

    // The text save writes.
    std::string toJsonText() const;

    // The action or control bound to the input with that modifier mask; when the mask has no
    // entry for the input, the entry without modifiers; 0 when unbound.
    int getKeyAction(int key, int modifiers) const;
    int getMouseButtonAction(int button, int modifiers) const;
    int getMouseScrollAction(int direction, int modifiers) const;
    int getControlKeyAction(int key, int modifiers) const;
    int getControlMouseButtonAction(int button, int modifiers) const;

    // The n-th binding of an action, counting from counter: walks the bindings in ascending
    // modifier mask, then input code; each binding of the action either is returned (counter
    // equals n) or adds 1 to counter. Scroll bindings walk wheel up (direction +1), then wheel
    // down (direction -1). The caller starts counter at 0 and may go on with the next kind.
    bool getKeyBinding(int action, int& modifiers, int& key, int& counter, int n) const;
    bool getMouseButtonBinding(int action, int& modifiers, int& button, int& counter, int n) const;
    bool getMouseScrollBinding(int action, int& modifiers, int& direction, int& counter, int n) const;

    // Binds the input to the action (id 0 releases it). An action linked to a seat control also
    // binds (or, for 0, releases) the control at the same input. Scroll: a positive direction is
    // wheel up, zero or negative wheel down.
    void bindKey(int action, int modifiers, int key);
    void bindMouseButton(int action, int modifiers, int button);
    void bindMouseScroll(int action, int modifiers, int direction);

    // Releases every control key, button and wheel binding that holds the control.
    void unbindControl(int control);

    // Copies of the name tables (name to id).
    std::unordered_map<std::string, int> getActions() const;
    std::unordered_map<std::string, int> getControls() const;

private:
    using CodeMap = std::map<int, int>;            // input code -> id
    using MaskedCodeMaps = std::map<int, CodeMap>; // modifier mask -> codes
    using MaskedIds = std::map<int, int>;          // modifier mask -> id (one wheel direction)

    struct BindingMaps {
        MaskedCodeMaps keys;
        MaskedCodeMaps mouseButtons;
        MaskedIds wheelUp;
        MaskedIds wheelDown;

        void clear();
    };

    enum class InputType { None, Key, MouseButton, Wheel };
    enum class LoadOutcome { Read, Missing, Unreadable, Malformed };

    LoadOutcome loadFile(const std::filesystem::path& path);

    struct ParsedInput {
        InputType type = InputType::None;
        int modifiers = 0;
        int code = 0;
    };

    static int lookup(const MaskedCodeMaps& maps, int code, int modifiers);
    static int lookup(const MaskedIds& ids, int modifiers);
    static bool findBinding(const MaskedCodeMaps& maps, int id, int& modifiers, int& code, int& counter,
                            int n);
    static ParsedInput parseBinding(const Json::Value& binding);
    static void store(BindingMaps& maps, const ParsedInput& input, int id);
    void clearBindings();
    int linkedControl(int action) const;

    // The file the last load read; why save must leave it alone (empty when it may write);
    // whether the next save keeps it aside first.
    std::filesystem::path loadedPath;
    std::string saveRefused;
    mutable bool keepAsideOnSave = false;

    std::unordered_map<std::string, int> actions;
    std::unordered_map<std::string, int> controls;
    std::map<int, int> links; // action id -> control id

    BindingMaps actionBindings;
    BindingMaps controlBindings;
};

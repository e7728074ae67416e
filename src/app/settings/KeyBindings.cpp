/*
 * Keeps two parallel sets of bindings, one for game actions and one for seat controls, and
 * translates between them, the player's JSON file and input lookups. Loading parses binding
 * objects into a type, modifier mask and code, stores those under the action ids, mirrors them to
 * linked controls, and then lets a control's own entry in the file replace the mirrored ones.
 * Lookups try the exact modifier mask and then the plain input. Saving walks both sets back into
 * JSON. What the last load found out about its file is remembered, because a later save to the
 * same path depends on it to decide whether to write, keep the old file first, or refuse.
 */
#include "app/settings/KeyBindings.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/console/PlayerMessages.h"
#include "app/settings/TextFile.h"

#include <json/json.h>

#include <utility>

namespace {

// Not owned: the constructor sets it and the destructor resets it, so the pointer is valid only
// while that object lives.
KeyBindings* currentInstance = nullptr;

// Codes the input manager can deliver; anything else in the file is never triggered.
constexpr int maxKeyCode = 255;
constexpr int maxMouseButton = 4;

// Every message of the key bindings reaches the game log and standard error.
void log(const std::string& text) {
    reportToPlayer(text);
}

// Logs the whole binding object, not just the member at fault, so the player can find it in the
// file. The styled text brings its own final line break, which is why none is added.
void logUnknownInput(const Json::Value& binding) {
    log("Unknown input type in key binding configuration:" + styledJsonText(binding));
}

// The integer of an input member when it is one of the codes that input can have.
bool inputCode(const Json::Value& value, int minimum, int maximum, int& code) {
    // The type is tested before asInt because jsoncpp throws when a value cannot be converted; a
    // text such as "81" is refused here instead.
    if (!value.isInt()) {
        return false;
    }
    const int v = value.asInt();
    if (v < minimum || v > maximum) {
        return false;
    }
    // Written only on success, so a refused value leaves the caller's variable as it was.
    code = v;
    return true;
}

// Adds one binding to the array under the action's or control's name, in the form parseBinding
// reads. Mask 5 (Shift 1 + Alt 4) with input "K" and code 81 becomes an object with Shift and Alt
// true and K 81. Unset modifiers are left out, since a missing member reads as not held.
void appendBinding(Json::Value& binds, std::string_view name, int modifiers, const char* input, int code) {
    // toJsonText hands over released entries (id 0) as well and does not test for them, so an id
    // is kept out of the file by having an empty name.
    if (name.empty()) {
        return;
    }
    Json::Value binding(Json::objectValue);
    if (modifiers & InputModifier::Shift) {
        binding["Shift"] = true;
    }
    if (modifiers & InputModifier::Ctrl) {
        binding["Ctrl"] = true;
    }
    if (modifiers & InputModifier::Alt) {
        binding["Alt"] = true;
    }
    binding[input] = code;
    // The first access creates a null member, which append turns into an array; later bindings of
    // the same name join it.
    binds[std::string(name)].append(binding);
}

} // namespace

// Removes the entries altogether, unlike a release, which leaves an entry with id 0 that still
// answers lookups.
void KeyBindings::BindingMaps::clear() {
    keys.clear();
    mouseButtons.clear();
    wheelUp.clear();
    wheelDown.clear();
}

KeyBindings::KeyBindings() {
    // Ids start at 1 because 0 stands for a released binding and has no place in the name tables.
    for (int id = 1; id <= InputAction::Count; ++id) {
        actions.emplace(std::string(InputAction::name(id)), id);
    }
    for (int id = 1; id <= SeatControl::Count; ++id) {
        controls.emplace(std::string(SeatControl::name(id)), id);
    }
    // Inverts the control-to-action table so that binding code can go from an action to its
    // control. It starts at 0, unlike the name loops, so that the table's entry for control 0 is
    // linked too. If two controls name the same action, the higher control id stays.
    for (int control = 0; control <= SeatControl::Count; ++control) {
        links[SeatControl::linkedActions[static_cast<size_t>(control)]] = control;
    }
    currentInstance = this;
}

KeyBindings::~KeyBindings() {
    // Only the current instance clears the reference; destroying an older object must not drop a
    // newer one that has taken its place.
    if (currentInstance == this) {
        currentInstance = nullptr;
    }
}

KeyBindings* KeyBindings::getInstance() {
    return currentInstance;
}

std::unordered_map<std::string, int> KeyBindings::getActions() const {
    return actions;
}

std::unordered_map<std::string, int> KeyBindings::getControls() const {
    return controls;
}

void KeyBindings::clearBindings() {
    actionBindings.clear();
    controlBindings.clear();
}

// Gives -1 for an action without a control, because 0 is itself a valid result here: it means
// releasing the control. Callers therefore test for >= 0, not for non-zero.
int KeyBindings::linkedControl(int action) const {
    auto it = links.find(action);
    return it == links.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// Lookups

int KeyBindings::lookup(const MaskedCodeMaps& maps, int code, int modifiers) {
    // Reports whether an entry exists, not whether its id is non-zero. A released entry counts as
    // found, and that is what ends the search in the caller.
    auto inMask = [&](int mask, int& id) {
        auto outer = maps.find(mask);
        if (outer == maps.end()) {
            return false;
        }
        auto inner = outer->second.find(code);
        if (inner == outer->second.end()) {
            return false;
        }
        id = inner->second;
        return true;
    };
    int id = 0;
    if (inMask(modifiers, id)) {
        return id;
    }
    // Only the plain mask is tried next, never a subset of the held modifiers. With the defaults,
    // Ctrl+Q has no entry and falls back to plain Q (NextCreateRotation); Shift+Alt+Q (mask 5)
    // does the same and does not find the Shift+Q entry.
    if (modifiers != 0 && inMask(0, id)) {
        return id;
    }
    return 0;
}

// The same search for one wheel direction, where the mask leads straight to an id. With the
// defaults, Ctrl and wheel up has no entry, so it gives the plain PreviousMenuItem.
int KeyBindings::lookup(const MaskedIds& ids, int modifiers) {
    auto it = ids.find(modifiers);
    if (it == ids.end() && modifiers != 0) {
        it = ids.find(0);
    }
    return it == ids.end() ? 0 : it->second;
}

int KeyBindings::getKeyAction(int key, int modifiers) const {
    return lookup(actionBindings.keys, key, modifiers);
}

int KeyBindings::getMouseButtonAction(int button, int modifiers) const {
    return lookup(actionBindings.mouseButtons, button, modifiers);
}

int KeyBindings::getMouseScrollAction(int direction, int modifiers) const {
    // Just the sign counts, so a turn of 3 steps finds the same binding as a turn of 1; a
    // direction of 0 is no turn and is unbound.
    if (direction > 0) {
        return lookup(actionBindings.wheelUp, modifiers);
    }
    if (direction < 0) {
        return lookup(actionBindings.wheelDown, modifiers);
    }
    return 0;
}

int KeyBindings::getControlKeyAction(int key, int modifiers) const {
    return lookup(controlBindings.keys, key, modifiers);
}

int KeyBindings::getControlMouseButtonAction(int button, int modifiers) const {
    return lookup(controlBindings.mouseButtons, button, modifiers);
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace {

// One more binding of the wanted id: true when it is the n-th, else it is counted.
bool isWanted(int& counter, int n) {
    if (counter == n) {
        return true;
    }
    ++counter;
    return false;
}

} // namespace

bool KeyBindings::findBinding(const MaskedCodeMaps& maps, int id, int& modifiers, int& code, int& counter,
                              int n) {
    // The n-th binding is stable between calls because std::map iterates in ascending order; an
    // unordered container would break that. With the defaults, Inventory gives key 66 for n = 0
    // and key 73 for n = 1. The output arguments other than counter change only on a match.
    for (const auto& [mask, codes] : maps) {
        for (const auto& [input, bound] : codes) {
            if (bound == id && isWanted(counter, n)) {
                modifiers = mask;
                code = input;
                return true;
            }
        }
    }
    return false;
}

bool KeyBindings::getKeyBinding(int action, int& modifiers, int& key, int& counter, int n) const {
    return findBinding(actionBindings.keys, action, modifiers, key, counter, n);
}

bool KeyBindings::getMouseButtonBinding(int action, int& modifiers, int& button, int& counter, int n) const {
    return findBinding(actionBindings.mouseButtons, action, modifiers, button, counter, n);
}

bool KeyBindings::getMouseScrollBinding(int action, int& modifiers, int& direction, int& counter,
                                        int n) const {
    // Up is listed before down, and the direction reported is 1 or -1, the same values toJsonText
    // writes.
    const std::pair<const MaskedIds*, int> wheels[] = {{&actionBindings.wheelUp, 1},
                                                       {&actionBindings.wheelDown, -1}};
    for (const auto& [ids, wheelDirection] : wheels) {
        for (const auto& [mask, bound] : *ids) {
            if (bound == action && isWanted(counter, n)) {
                modifiers = mask;
                direction = wheelDirection;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Binding

void KeyBindings::bindKey(int action, int modifiers, int key) {
    // Overwrites whatever the input held, while other inputs of the same action stay bound. Id 0
    // is stored as an entry rather than erased: releasing Shift+Q this way makes Shift+Q answer 0
    // instead of falling back to plain Q.
    actionBindings.keys[modifiers][key] = action;
    const int control = linkedControl(action);
    // For an action without a linked control, the control already bound at this input stays
    // untouched.
    if (control >= 0) {
        controlBindings.keys[modifiers][key] = control;
    }
}

void KeyBindings::bindMouseButton(int action, int modifiers, int button) {
    actionBindings.mouseButtons[modifiers][button] = action;
    const int control = linkedControl(action);
    if (control >= 0) {
        controlBindings.mouseButtons[modifiers][button] = control;
    }
}

void KeyBindings::bindMouseScroll(int action, int modifiers, int direction) {
    // Both references are picked by the same test, so the action and its linked control cannot end
    // up on different wheel directions.
    MaskedIds& actionWheel = direction > 0 ? actionBindings.wheelUp : actionBindings.wheelDown;
    MaskedIds& controlWheel = direction > 0 ? controlBindings.wheelUp : controlBindings.wheelDown;
    actionWheel[modifiers] = action;
    const int control = linkedControl(action);
    if (control >= 0) {
        controlWheel[modifiers] = control;
    }
}

// Sets matching entries to 0 in place instead of erasing them, so the loops can go on over the
// maps and a released input with modifiers does not fall back to the plain one. Action bindings
// are not touched.
void KeyBindings::unbindControl(int control) {
    for (MaskedCodeMaps* maps : {&controlBindings.keys, &controlBindings.mouseButtons}) {
        for (auto& [mask, codes] : *maps) {
            for (auto& [code, bound] : codes) {
                if (bound == control) {
                    bound = 0;
                }
            }
        }
    }
    for (MaskedIds* ids : {&controlBindings.wheelUp, &controlBindings.wheelDown}) {
        for (auto& [mask, bound] : *ids) {
            if (bound == control) {
                bound = 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Defaults

void KeyBindings::setDefaults() {
    // The tables below fill in individual entries only, so without this anything loaded or bound
    // earlier would survive beside the defaults.
    clearBindings();

    MaskedCodeMaps& keys = actionBindings.keys;
    MaskedCodeMaps& buttons = actionBindings.mouseButtons;
    constexpr int none = InputModifier::None;

    buttons[none][0] = InputAction::Create;
    buttons[none][1] = InputAction::Attack;
    buttons[none][2] = InputAction::Camera;

    actionBindings.wheelUp[InputModifier::Alt] = InputAction::ZoomIn;
    actionBindings.wheelUp[InputModifier::Shift] = InputAction::PreviousCreateRotation;
    actionBindings.wheelUp[none] = InputAction::PreviousMenuItem;
    actionBindings.wheelDown[InputModifier::Alt] = InputAction::ZoomOut;
    actionBindings.wheelDown[InputModifier::Shift] = InputAction::NextCreateRotation;
    actionBindings.wheelDown[none] = InputAction::NextMenuItem;

    keys[none][69] = InputAction::Use;         // E
    keys[none][27] = InputAction::Cancel;      // Escape
    keys[none][87] = InputAction::Forward;     // W
    keys[none][83] = InputAction::Backward;    // S
    keys[none][65] = InputAction::StrafeLeft;  // A
    keys[none][68] = InputAction::StrafeRight; // D
    keys[none][16] = InputAction::Sprint;      // Shift
    keys[none][17] = InputAction::Crawl;       // Ctrl
    keys[none][73] = InputAction::Inventory;   // I
    keys[none][66] = InputAction::Inventory;   // B
    // Relies on the digit keys and the menu item ids both being consecutive. Key 1 (code 49) gives
    // MenuItem0 and key 9 (code 57) gives MenuItem0 + 8; key 0 has code 48, before 1, and so is
    // bound separately to MenuItem9.
    for (int i = 0; i < 9; ++i) {
        keys[none][49 + i] = InputAction::MenuItem0 + i; // 1 to 9
    }
    keys[none][48] = InputAction::MenuItem9;                              // 0
    keys[none][75] = InputAction::Stuck;                                  // K
    keys[InputModifier::Alt][90] = InputAction::HideGui;                  // Alt+Z
    keys[none][86] = InputAction::Camera;                                 // V
    keys[none][88] = InputAction::ZoomIn;                                 // X
    keys[none][67] = InputAction::ZoomOut;                                // C
    keys[none][13] = InputAction::Chat;                                   // Enter
    keys[none][72] = InputAction::Handbook;                               // H
    keys[none][40] = InputAction::LiftDown;                               // Down
    keys[none][38] = InputAction::LiftUp;                                 // Up
    keys[none][81] = InputAction::NextCreateRotation;                     // Q
    keys[InputModifier::Shift][81] = InputAction::PreviousCreateRotation; // Shift+Q
    keys[none][32] = InputAction::Jump;                                   // Space

    // The maps are written directly, not through bindKey, so no control follows from its linked
    // action here. A changed default action needs its control changed in this list as well.
    MaskedCodeMaps& controlKeys = controlBindings.keys;
    MaskedCodeMaps& controlButtons = controlBindings.mouseButtons;
    controlButtons[none][0] = SeatControl::C_Create;
    controlButtons[none][1] = SeatControl::C_Attack;
    controlKeys[none][87] = SeatControl::C_Forward;
    controlKeys[none][83] = SeatControl::C_Backward;
    controlKeys[none][65] = SeatControl::C_Left;
    controlKeys[none][68] = SeatControl::C_Right;
    controlKeys[none][69] = SeatControl::C_Use;
    controlKeys[none][32] = SeatControl::C_Jump;
    controlKeys[none][27] = SeatControl::C_Exit;
    for (int i = 0; i < 9; ++i) {
        controlKeys[none][49 + i] = SeatControl::C_Item0 + i;
    }
    controlKeys[none][48] = SeatControl::C_Item9;
}

// ---------------------------------------------------------------------------------------------
// File

void KeyBindings::store(BindingMaps& maps, const ParsedInput& input, int id) {
    // Puts a parsed input into the map of its kind, replacing an id already there, so of two names
    // that share an input the one stored last keeps it. A wheel code of 0 has no direction and
    // stores nothing.
    switch (input.type) {
    case InputType::Key:
        maps.keys[input.modifiers][input.code] = id;
        break;
    case InputType::MouseButton:
        maps.mouseButtons[input.modifiers][input.code] = id;
        break;
    case InputType::Wheel:
        if (input.code > 0) {
            maps.wheelUp[input.modifiers] = id;
        } else if (input.code < 0) {
            maps.wheelDown[input.modifiers] = id;
        }
        break;
    case InputType::None:
        break;
    }
}

// One binding object of the file. Members are taken in sorted order, so with several input
// members the last ("K", then "MB", then "MS") wins. A member that is not one of the known
// names with a usable value is logged and skipped; an element that is not an object binds
// nothing.
KeyBindings::ParsedInput KeyBindings::parseBinding(const Json::Value& binding) {
    // The type stays None until a usable input member is met, and that is how the caller
    // recognises a binding without one. An object with K 300 and Shift true, for instance, logs K
    // as out of range, sets the Shift bit and still returns None.
    ParsedInput input;
    if (!binding.isObject()) {
        logUnknownInput(binding);
        return input;
    }
    for (const std::string& name : binding.getMemberNames()) {
        const Json::Value& value = binding[name];
        int code = 0;
        if (name == "MB" && inputCode(value, 0, maxMouseButton, code)) {
            input.type = InputType::MouseButton;
            input.code = code;
        } else if (name == "K" && inputCode(value, 0, maxKeyCode, code)) {
            input.type = InputType::Key;
            input.code = code;
        } else if (name == "MS" && value.isInt()) {
            // No range test as for keys and buttons: the amount is kept as it is and only its sign
            // is used later. A value of 0 passes here and is turned down by loadFile, which knows
            // the name to report.
            input.type = InputType::Wheel;
            input.code = value.asInt();
        } else if ((name == "Alt" || name == "Ctrl" || name == "Shift") && value.isBool()) {
            // A modifier given as false is valid and simply adds no bit, so it is not logged as
            // unknown. True values are combined, so Alt and Shift together make 5.
            if (value.asBool()) {
                input.modifiers |= name == "Alt"    ? InputModifier::Alt
                                   : name == "Ctrl" ? InputModifier::Ctrl
                                                    : InputModifier::Shift;
            }
        } else {
            logUnknownInput(binding);
        }
    }
    return input;
}

bool KeyBindings::load(const std::filesystem::path& path) {
    return loadFile(path) == LoadOutcome::Read;
}

KeyBindings::LoadOutcome KeyBindings::loadFile(const std::filesystem::path& path) {
    // The findings of an earlier load are dropped before anything can fail, so that save judges by
    // this path alone.
    loadedPath = path;
    saveRefused.clear();
    keepAsideOnSave = false;
    if (path.empty()) {
        return LoadOutcome::Missing;
    }
    const std::string pathText = wideToUtf8(path);
    JsonFileResult file = readJsonFile(path, Json::objectValue);
    if (file.status == JsonFileStatus::Missing) {
        return LoadOutcome::Missing;
    }
    // Placed after the return for a missing file, which must leave the present bindings alone.
    // From here on the file exists, and its content, even if unusable, replaces them.
    clearBindings();
    if (file.status == JsonFileStatus::Unreadable) {
        log("Failed to read \"" + pathText + "\": " + file.problem + "\n");
        // Worded as the end of a sentence: save puts it after its own "were not saved" message.
        // Being non-empty is also what makes save refuse.
        saveRefused = "it could not be read at start-up";
        return LoadOutcome::Unreadable;
    }
    if (file.status == JsonFileStatus::Malformed) {
        log("Failed to parse \"" + pathText + "\":\n" + file.problem);
        return LoadOutcome::Malformed;
    }
    const Json::Value& root = file.root;

    // A root or "KeyBinds" that is not an object binds nothing, like a missing member.
    Json::Value keyBinds;
    if (root.isObject()) {
        keyBinds = root.get("KeyBinds", Json::Value());
    }
    if (!keyBinds.isObject()) {
        return LoadOutcome::Read;
    }

    // Returns a pointer into keyBinds, which must therefore outlive its use. The name is passed as
    // a begin and end pair, so the view needs no terminating zero. A member that is not an array
    // counts as absent.
    auto bindingsOf = [&](std::string_view name) -> const Json::Value* {
        const Json::Value* member = keyBinds.find(name.data(), name.data() + name.size());
        return member != nullptr && member->isArray() ? member : nullptr;
    };

    // Every usable input bound under the name, in file order; a wheel binding without a
    // direction is reported and skipped.
    auto forEachInput = [&](std::string_view name, const Json::Value& bindings, auto&& use) {
        for (const Json::Value& binding : bindings) {
            const ParsedInput input = parseBinding(binding);
            if (input.type == InputType::None) {
                // The next save would write the file without this entry, so the old file has to be
                // kept first; the same holds for the wheel binding below.
                keepAsideOnSave = true;
                continue;
            }
            if (input.type == InputType::Wheel && input.code == 0) {
                log("Wierd mouse scroll bind:" + std::string(name));
                keepAsideOnSave = true;
                continue;
            }
            use(input);
        }
    };

    // Actions must come before controls: this pass also fills in the linked controls, and the next
    // one replaces them where the file names a control itself. Of two actions on the same input,
    // the higher id stays, as it is stored later.
    for (int action = 1; action <= InputAction::Count; ++action) {
        const std::string_view name = InputAction::name(action);
        const Json::Value* bindings = bindingsOf(name);
        if (bindings == nullptr) {
            continue;
        }
        const int control = linkedControl(action);
        forEachInput(name, *bindings, [&](const ParsedInput& input) {
            store(actionBindings, input, action);
            if (control >= 0) {
                store(controlBindings, input, control);
            }
        });
    }

    for (int control = 1; control <= SeatControl::Count; ++control) {
        const std::string_view name = SeatControl::name(control);
        const Json::Value* bindings = bindingsOf(name);
        if (bindings == nullptr) {
            continue;
        }
        // Drops what the control got from its linked action. If that action is on key 87 and the
        // control's own list holds key 38, key 87 is set to 0 and 38 is bound. An empty list thus
        // releases the control, while a control without a list keeps the linked inputs.
        unbindControl(control);
        forEachInput(name, *bindings,
                     [&](const ParsedInput& input) { store(controlBindings, input, control); });
    }
    return LoadOutcome::Read;
}

// Seat controls do not count, so a file that binds nothing but controls is treated by
// loadOrDefaults as binding nothing. Entries with id 0 are passed over, as they are releases.
bool KeyBindings::hasUsableBinding() const {
    for (const auto& [mask, codes] : actionBindings.keys) {
        for (const auto& [code, id] : codes) {
            if (id != 0) {
                return true;
            }
        }
    }
    for (const auto& [mask, codes] : actionBindings.mouseButtons) {
        for (const auto& [code, id] : codes) {
            if (id != 0) {
                return true;
            }
        }
    }
    for (const MaskedIds* wheel : {&actionBindings.wheelUp, &actionBindings.wheelDown}) {
        for (const auto& [mask, id] : *wheel) {
            if (id != 0) {
                return true;
            }
        }
    }
    return false;
}

void KeyBindings::loadOrDefaults(const std::filesystem::path& path) {
    const std::string pathText = wideToUtf8(path);
    const LoadOutcome outcome = loadFile(path);
    if (outcome == LoadOutcome::Read && hasUsableBinding()) {
        return;
    }
    // Runs before the file is dealt with, so the game has working bindings on the early returns
    // below as well.
    setDefaults();
    if (path.empty()) {
        return;
    }
    switch (outcome) {
    case LoadOutcome::Missing:
        // A first start (no file, or one without text) writes the defaults, so the player has
        // a file to edit.
        break;
    case LoadOutcome::Unreadable:
        // What cannot be read cannot be kept aside: it stays as it is.
        log("The default key bindings are used; \"" + pathText + "\" is left as it is.\n");
        return;
    // Read gets this far only without a usable action binding. Malformed has already been logged
    // by loadFile, so just Read needs a message of its own here.
    case LoadOutcome::Read:
    case LoadOutcome::Malformed: {
        if (outcome == LoadOutcome::Read) {
            log("The key bindings file \"" + pathText + "\" binds no usable input.\n");
        }
        std::error_code error;
        const std::filesystem::path kept = keepFileAside(path, error);
        if (kept.empty()) {
            log("The key bindings file \"" + pathText + "\" could not be kept aside (" + error.message() +
                "); the default key bindings are used and the file is left as it is.\n");
            // Makes a later save to this path refuse too; otherwise it would replace the player's
            // file, which has no second copy.
            saveRefused = "it could not be read at start-up nor kept aside";
            return;
        }
        // The load may have set this for skipped entries. The old file has now been kept, and
        // without the reset the first save would keep the freshly written defaults aside as well.
        keepAsideOnSave = false;
        log("The key bindings file \"" + pathText + "\" was kept as \"" + wideToUtf8(kept) +
            "\"; the default key bindings are used and written to \"" + pathText + "\".\n");
        break;
    }
    }
    std::error_code error;
    // A failed write is only logged: the default bindings in memory stay in force.
    if (!writeTextFile(path, toJsonText(), error)) {
        log("The key bindings could not be saved to \"" + pathText + "\": " + error.message() + "\n");
    }
}

bool KeyBindings::save(const std::filesystem::path& path) const {
    if (path.empty()) {
        return false;
    }
    // The refusal and the keeping aside apply only to the file last loaded; a save to another path
    // writes directly. Paths are compared as written, so load and save should be given the same
    // spelling.
    const bool loadedFile = path == loadedPath;
    if (loadedFile && !saveRefused.empty()) {
        log("The key bindings were not saved to \"" + wideToUtf8(path) + "\": " + saveRefused + ".\n");
        return false;
    }
    std::error_code error;
    // A file that is gone since it was read leaves nothing to keep aside.
    if (loadedFile && keepAsideOnSave && !std::filesystem::exists(path, error)) {
        keepAsideOnSave = false;
    }
    if (loadedFile && keepAsideOnSave) {
        const std::filesystem::path kept = keepFileAside(path, error);
        if (kept.empty()) {
            log("The key bindings were not saved to \"" + wideToUtf8(path) +
                "\": the file holds entries that "
                "could not be used and it could not be kept aside (" +
                error.message() + ").\n");
            return false;
        }
        log("The key bindings file \"" + wideToUtf8(path) +
            "\" held entries that could not be used; it was kept as \"" + wideToUtf8(kept) + "\".\n");
        // Cleared before the write, so that neither a retry after a failed write nor a later save
        // keeps the file aside again. The member is mutable because save is const.
        keepAsideOnSave = false;
    }
    // Reached only once the old content is kept or needs no keeping; the order matters, since
    // writing replaces it.
    if (!writeTextFile(path, toJsonText(), error)) {
        log("The key bindings could not be saved to \"" + wideToUtf8(path) + "\": " + error.message() + "\n");
        return false;
    }
    return true;
}

std::string KeyBindings::toJsonText() const {
    Json::Value binds(Json::objectValue);

    // Takes the naming function as an argument so that actions and controls, whose ids overlap,
    // are written by the same code.
    auto appendAll = [&](const BindingMaps& maps, auto nameOf) {
        for (const auto& [mask, codes] : maps.keys) {
            for (const auto& [key, id] : codes) {
                appendBinding(binds, nameOf(id), mask, "K", key);
            }
        }
        for (const auto& [mask, codes] : maps.mouseButtons) {
            for (const auto& [button, id] : codes) {
                appendBinding(binds, nameOf(id), mask, "MB", button);
            }
        }
        for (const auto& [mask, id] : maps.wheelUp) {
            // Only the direction is stored in memory, so a file entry of MS 3 comes back as MS 1.
            appendBinding(binds, nameOf(id), mask, "MS", 1);
        }
        for (const auto& [mask, id] : maps.wheelDown) {
            appendBinding(binds, nameOf(id), mask, "MS", -1);
        }
    };
    appendAll(actionBindings, [](int id) { return InputAction::name(id); });
    // Controls are written under their own names, including those that came from a linked action.
    // On the next load these lists replace the linked inputs, so a control bound differently from
    // its action keeps its inputs.
    appendAll(controlBindings, [](int id) { return SeatControl::name(id); });

    Json::Value root(Json::objectValue);
    root["KeyBinds"] = binds;
    return styledJsonText(root);
}

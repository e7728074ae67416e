#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The vocabulary in which the player, the part panels and the GUI receive bound input:
// game actions, seat controls (used while the character drives a seat) and the modifier mask
// of an input event. Id 0 means "no action" in both vocabularies.

// Modifier mask bits of an input event.
struct InputModifier {
    enum : int32_t { None = 0, Shift = 1, Ctrl = 2, Alt = 4 };
};

struct InputAction {
    enum Id : int32_t {
        None = 0,
        Attack = 1,
        Create = 2,
        Use = 3,
        Cancel = 4,
        Forward = 5,
        Backward = 6,
        StrafeLeft = 7,
        StrafeRight = 8,
        Jump = 9,
        Crawl = 10,
        Sprint = 11,
        NextCreateRotation = 12,
        PreviousCreateRotation = 13,
        MenuItem0 = 14,
        MenuItem1 = 15,
        MenuItem2 = 16,
        MenuItem3 = 17,
        MenuItem4 = 18,
        MenuItem5 = 19,
        MenuItem6 = 20,
        MenuItem7 = 21,
        MenuItem8 = 22,
        MenuItem9 = 23,
        NextMenuItem = 24,
        PreviousMenuItem = 25,
        Camera = 26,
        ZoomIn = 27,
        ZoomOut = 28,
        Inventory = 29,
        Chat = 30,
        Handbook = 31,
        LiftUp = 32,
        LiftDown = 33,
        HideGui = 34,
        Stuck = 35,
    };
    static constexpr int32_t Count = 35;

    // Names as they appear in keybinds.json, indexed by id (index 0 is empty).
    static constexpr std::array<std::string_view, Count + 1> names = {
        "",
        "Attack",
        "Create",
        "Use",
        "Cancel",
        "Forward",
        "Backward",
        "StrafeLeft",
        "StrafeRight",
        "Jump",
        "Crawl",
        "Sprint",
        "NextCreateRotation",
        "PreviousCreateRotation",
        "MenuItem0",
        "MenuItem1",
        "MenuItem2",
        "MenuItem3",
        "MenuItem4",
        "MenuItem5",
        "MenuItem6",
        "MenuItem7",
        "MenuItem8",
        "MenuItem9",
        "NextMenuItem",
        "PreviousMenuItem",
        "Camera",
        "ZoomIn",
        "ZoomOut",
        "Inventory",
        "Chat",
        "Handbook",
        "LiftUp",
        "LiftDown",
        "HideGui",
        "Stuck",
    };

    // The name of an action id; empty for 0 and for ids outside the table.
    static constexpr std::string_view name(int32_t id) {
        return id > 0 && id <= Count ? names[static_cast<size_t>(id)] : std::string_view{};
    }
};

struct SeatControl {
    enum Id : int32_t {
        None = 0,
        C_Left = 1,
        C_Right = 2,
        C_Forward = 3,
        C_Backward = 4,
        C_Item0 = 5,
        C_Item1 = 6,
        C_Item2 = 7,
        C_Item3 = 8,
        C_Item4 = 9,
        C_Item5 = 10,
        C_Item6 = 11,
        C_Item7 = 12,
        C_Item8 = 13,
        C_Item9 = 14,
        C_Use = 15,
        C_Jump = 16,
        C_Exit = 17,
        C_Attack = 18,
        C_Create = 19,
    };
    static constexpr int32_t Count = 19;

    // Names as they appear in keybinds.json, indexed by id (index 0 is empty).
    static constexpr std::array<std::string_view, Count + 1> names = {
        "",        "C_Left",  "C_Right", "C_Forward", "C_Backward", "C_Item0",  "C_Item1",
        "C_Item2", "C_Item3", "C_Item4", "C_Item5",   "C_Item6",    "C_Item7",  "C_Item8",
        "C_Item9", "C_Use",   "C_Jump",  "C_Exit",    "C_Attack",   "C_Create",
    };

    // The action each seat control is linked to, indexed by control id (0 links to 0).
    // Binding one of these actions also binds its control to the same input.
    static constexpr std::array<int32_t, Count + 1> linkedActions = {
        InputAction::None,      InputAction::StrafeLeft, InputAction::StrafeRight, InputAction::Forward,
        InputAction::Backward,  InputAction::MenuItem0,  InputAction::MenuItem1,   InputAction::MenuItem2,
        InputAction::MenuItem3, InputAction::MenuItem4,  InputAction::MenuItem5,   InputAction::MenuItem6,
        InputAction::MenuItem7, InputAction::MenuItem8,  InputAction::MenuItem9,   InputAction::Use,
        InputAction::Jump,      InputAction::Cancel,     InputAction::Attack,      InputAction::Create,
    };

    // The name of a control id; empty for 0 and for ids outside the table.
    static constexpr std::string_view name(int32_t id) {
        return id > 0 && id <= Count ? names[static_cast<size_t>(id)] : std::string_view{};
    }
};

// The four option pages on the real toolkit: audio volumes, control bindings captured from the
// player's input, the graphics settings and the display page with its timed confirmation.

#include "MenuScreenGlFixture.h"

#include "app/settings/GameSettings.h"
#include "app/settings/InputActions.h"
#include "app/console/InputLogger.h"
#include "app/settings/KeyBindings.h"
#include "app/tasks/MutexManager.h"
#include "app/settings/TextFile.h"
#include "audio/AudioManager.h"
#include "game/window/MenuState.h"
#include "gui/DisplayOptions.h"
#include "gui/menu/AudioOptionsMenu.h"
#include "gui/menu/ControlsOptionsMenu.h"
#include "gui/menu/DisplayOptionsMenu.h"
#include "gui/menu/GraphicsOptionsMenu.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/OptionsMenu.h"
#include "support/TempFolder.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// Drives the option pages through their widgets and checks that the rows shown, the stored
// settings and the objects behind them agree. The fixture holds the settings, key bindings and
// input logger, and sends the bindings file to a temporary folder. Most tests build a page inside
// frame(), show it so that it reads the current values, then click, drag or double-click and
// compare both sides. The capture and logo tests go through the menu state instead, which must run
// a load step first. Values changed behind a page's back need another setVisible(true) before the
// page is checked.
class OptionsPagesGl : public MenuScreenGlFixture {
protected:
    void SetUp() override {
        MenuScreenGlFixture::SetUp();
        settings = std::make_unique<GameSettings>(folder.path / "settings.json");
        settings->setDefaults(0);
        bindings.setDefaults();
        // The path belongs to state shared beyond this fixture, so the old one is kept for
        // TearDown to put back. Until then, captures write to the temporary folder and not to the
        // player's own file.
        oldKeyBindingsFile = userPaths().keyBindingsFile;
        userPaths().keyBindingsFile = folder.path / "keybinds.json";
        InputLogger::setInstance(&logger);
    }

    void TearDown() override {
        // The logger is a member of the fixture, so the shared pointer has to be cleared before
        // the fixture is destroyed, or it would dangle into the next test.
        InputLogger::setInstance(nullptr);
        userPaths().keyBindingsFile = oldKeyBindingsFile;
        settings.reset();
        MenuScreenGlFixture::TearDown();
    }

    // A page frame like the options screen's.
    MyGUI::Widget* frame() {
        return parent->createWidget<MyGUI::Widget>("PanelEmpty", MyGUI::IntCoord(40, 40, 560, 280),
                                                   MyGUI::Align::Default);
    }

    // Raises the toolkit's event directly, so no pointer position or click timing is involved.
    static void doubleClick(MyGUI::Widget* widget) { widget->eventMouseButtonDoubleClick(widget); }

    // In MyGUI, setting the position from code does not raise the change event. It is raised by
    // hand here, as a drag would do, or the page would never hear of the move.
    static void moveBar(MyGUI::ScrollBar* bar, size_t position) {
        bar->setScrollPosition(position);
        bar->eventScrollChangePosition(bar, position);
    }

    // A missing row gives a text that names the action, so a comparison fails with a readable
    // message instead of dereferencing null.
    std::string boxText(ControlsOptionsMenu& page, const std::string& action, const char* box) {
        MyGUI::Widget* row = page.getRow(action);
        return row != nullptr ? caption(row->findWidget(box)) : "(no row " + action + ")";
    }

    // Declared before the settings, so the folder is destroyed after them.
    TempFolder folder;
    std::unique_ptr<GameSettings> settings;
    KeyBindings bindings;
    InputLogger logger;
    std::filesystem::path oldKeyBindingsFile;
};

// ---- audio -----------------------------------------------------------------------------------

TEST_F(OptionsPagesGl, AudioBarsFollowTheVolumesAndRestoreKeepsAGroupWithoutADefault) {
    MutexManager locks;
    // The game's four groups and one more that has no default volume in the settings.
    folder.write("Audio/Database/audio_database.json",
                 R"({"audiogroups": [{"name": "Ambient", "bus": "bus:/Ambient"},
                    {"name": "Effect", "bus": "bus:/Effect"}, {"name": "GUI", "bus": "bus:/GUI"},
                    {"name": "Music", "bus": "bus:/Music"}, {"name": "Voice", "bus": "bus:/Voice"}]})");
    AudioManager audio;
    // The groups come from the database file, so it has to be written before this call. The folder
    // passed is the one that contains Database.
    audio.initialise(folder.path / "Audio");
    ASSERT_EQ(audio.getGroups().size(), 5u);

    AudioOptionsMenu page;
    MyGUI::Widget* host = frame();
    page.build(host);
    ASSERT_EQ(page.getGroupRows().size(), 5u);
    // Row heights are laid out for a screen 1080 high and truncated to whole pixels: a view 720
    // high would give 40 * 720 / 1080 = 26.67, so 26.
    const float scale = static_cast<float>(viewHeight) / 1080.0f;
    auto* groups = find<MyGUI::ItemBox>(page.getMainPanel(), "AudioGroups");
    for (MyGUI::Widget* row : page.getGroupRows()) {
        EXPECT_EQ(row->getWidth(), groups->getWidth());
        EXPECT_EQ(row->getHeight(), static_cast<int>(scale * 40.0f));
    }

    // Rows follow the order of the groups in the database file, so 3 is Music and 4 is Voice.
    auto bar = [&](size_t row) { return find<MyGUI::ScrollBar>(page.getGroupRows()[row], "Volume"); };
    auto expectBars = [&](size_t master, std::vector<size_t> rows) {
        EXPECT_EQ(page.getMasterVolumeBar()->getScrollPosition(), master);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(bar(i)->getScrollPosition(), rows[i])
                << caption(page.getGroupRows()[i]->findWidget("Name"));
        }
    };

    page.setVisible(true);
    EXPECT_EQ(caption(page.getGroupRows()[4]->findWidget("Name")), "Voice");
    // The first four groups show their stored 0.8. Voice has no setting, so its 50 is the audio
    // manager's own volume of 0.5.
    expectBars(100, {80, 80, 80, 80, 50});

    // Position 80 is 0.8 after the float product, which shows at 79 the next time.
    moveBar(page.getMasterVolumeBar(), 80);
    moveBar(bar(3), 20);
    float stored = 0.0f;
    ASSERT_TRUE(settings->getFloat("MasterVolume", stored));
    // EXPECT_FLOAT_EQ allows a few units in the last place, so a value just under 0.8 passes here
    // although the bar later drops to 79 because of it.
    EXPECT_FLOAT_EQ(stored, 0.8f);
    ASSERT_TRUE(settings->getFloat("MusicVolume", stored));
    EXPECT_FLOAT_EQ(stored, 0.2f);
    // Hiding and showing makes the page place its bars from the volumes again; otherwise they
    // would merely keep the positions moveBar gave them.
    page.setVisible(false);
    page.setVisible(true);
    expectBars(79, {80, 80, 80, 19, 50});

    // Default only opens the question. The volumes are restored by its Yes button.
    click(find<MyGUI::Widget>(page.getMainPanel(), "Default"));
    ASSERT_TRUE(page.getRestoreBox()->getVisible());
    click(find<MyGUI::Widget>(page.getRestoreBox(), "Yes"));
    EXPECT_FALSE(page.getRestoreBox()->getVisible());
    // "Voice" has no setting of its own: it keeps its volume instead of taking the row before's.
    expectBars(100, {80, 80, 80, 80, 50});
    EXPECT_FLOAT_EQ(audio.getMasterVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio.getAudioGroups()[4].second, 0.5f);
    // Restoring must not create a setting for a group that had none.
    EXPECT_FALSE(settings->getFloat("VoiceVolume", stored));
}

// ---- controls --------------------------------------------------------------------------------

struct BindingTextCase {
    // The values are, in order, the modifiers, key code, mouse button, wheel direction and whether
    // the slot is bound.
    KeyBindingSlot slot;
    const char* text;
};

TEST_F(OptionsPagesGl, BindingBoxesNameEveryKindOfInput) {
    // A key code of 0 means the slot is no key: a wheel direction other than 0 then names the
    // scroll, and otherwise the button is named. Buttons count from 0 but show from 1, so 2 reads
    // "MB 3". An all-zero input is therefore the left button, and only the last flag tells it from
    // an empty slot. Modifiers are bits that add up, 7 being all three, and appear as Ctrl, Alt,
    // Shift whatever was pressed first.
    const BindingTextCase cases[] = {
        {{0, 'Q', 0, 0, true}, "Q"},
        {{InputModifier::Ctrl, 'Q', 0, 0, true}, "Ctrl + Q"},
        {{7, '7', 0, 0, true}, "Ctrl + Alt + Shift + 7"},
        {{0, 116, 0, 0, true}, "F5"},
        {{InputModifier::Shift, 45, 0, 0, true}, "Shift + Insert"},
        {{0, 36, 0, 0, true}, "Home"},
        {{0, 13, 0, 0, true}, "Enter"},
        {{0, 32, 0, 0, true}, "Space"},
        {{0, 0, 0, 0, true}, "LMB"},
        {{InputModifier::Alt, 0, 1, 0, true}, "Alt + RMB"},
        {{0, 0, 2, 0, true}, "MB 3"},
        {{0, 0, 0, 1, true}, "Scroll Up"},
        {{InputModifier::Ctrl, 0, 0, -1, true}, "Ctrl + Scroll Down"},
        {{InputModifier::Ctrl, 0, 0, 0, false}, "- Not Set -"},
    };
    for (const BindingTextCase& c : cases) {
        EXPECT_EQ(ControlsOptionsMenu::bindingText(c.slot), c.text);
    }
}

struct CaptureCase {
    const char* what;
    // Delivers the input, either through the menu state's handlers or through the logger that the
    // menu state reads.
    std::function<void(MenuState&, InputLogger&)> input;
    const char* text;
    // Looks the input up in the bindings. It runs twice for a case: after the capture, and again
    // after the written file has been loaded.
    std::function<int(const KeyBindings&)> boundAction;
};

// Captures go through the menu state's input handling, as the program delivers them.
TEST_F(OptionsPagesGl, ACapturedInputIsBoundShownAndWrittenOnTheNextFrame) {
    // The options screen is fetched after a load step, which has to have created it.
    float progress = 0.0f;
    state->loadStep(progress);
    OptionsMenu* options = state->getOptionsMenu();
    ASSERT_NE(options, nullptr);
    state->toggleOptionsMenu();
    ControlsOptionsMenu& page = options->getControls();
    ASSERT_TRUE(page.getMainPanel()->getVisible());
    const int chat = InputAction::Chat;

    // Returns whether the menu state took the event. The modifiers are those held at that moment,
    // so the press of Shift already carries Shift.
    auto key = [](MenuState& menu, int code, int modifiers, bool press) {
        KeyEvent event{press ? InputEventState::Pressed : InputEventState::Released, code, modifiers};
        return press ? menu.keyPressed(event) : menu.keyReleased(event);
    };
    const CaptureCase cases[] = {
        {"Shift and Ctrl held while Q goes down and up: Shift only",
         [&](MenuState& menu, InputLogger&) {
             // The presses of Shift and Ctrl must not be bound as keys themselves; the capture has
             // to wait for Q. With both held, the binding keeps Shift and drops Ctrl.
             key(menu, 16, InputModifier::Shift, true);
             key(menu, 17, InputModifier::Shift | InputModifier::Ctrl, true);
             key(menu, 'Q', InputModifier::Shift | InputModifier::Ctrl, true);
             key(menu, 'Q', InputModifier::Shift | InputModifier::Ctrl, false);
         },
         "Shift + Q", [](const KeyBindings& b) { return b.getKeyAction('Q', InputModifier::Shift); }},
        {"a function key, named",
         [&](MenuState& menu, InputLogger&) {
             key(menu, 116, 0, true);
             key(menu, 116, 0, false);
         },
         "F5", [](const KeyBindings& b) { return b.getKeyAction(116, 0); }},
        {"a key the toolkit took, down and up within one frame",
         [&](MenuState& menu, InputLogger& log) {
             // These events reach only the log, as happens when the toolkit has consumed the key.
             // The menu state finds them in its next update, even though the key is already up
             // again.
             log.recordKey(KeyEvent{InputEventState::Pressed, 'Y', 0});
             log.recordKey(KeyEvent{InputEventState::Released, 'Y', 0});
             // This update completes the capture but must not write the file yet: the check after
             // the input still expects it to be missing.
             menu.update(0.016f);
         },
         "Y", [](const KeyBindings& b) { return b.getKeyAction('Y', 0); }},
        {"the middle button",
         [&](MenuState& menu, InputLogger&) {
             // The press alone completes a button capture; no release follows.
             menu.mousePressed(MouseButtonEvent{InputEventState::Pressed, 2, 0});
         },
         "MB 3", [](const KeyBindings& b) { return b.getMouseButtonAction(2, 0); }},
        {"the wheel down over the rows",
         [&](MenuState&, InputLogger& log) {
             // The toolkit's wheel event carries only the amount, while the logged event also has
             // the modifiers, so both are supplied. A turn of -120 is bound as direction -1.
             log.mouseWheelEvent = MouseWheelEvent{-120, 0};
             MyGUI::Widget* row = page.getRow("Chat");
             row->eventMouseWheel(row, -120);
         },
         "Scroll Down", [](const KeyBindings& b) { return b.getMouseScrollAction(-1, 0); }},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the case before, so that the existence checks below speak of this
        // capture alone. On the first pass there is nothing to remove, which is no error.
        std::filesystem::remove(userPaths().keyBindingsFile);
        doubleClick(page.getRow("Chat")->findWidget("Key0"));
        EXPECT_EQ(page.getCaptureRow(), page.getRow("Chat"));
        // Orange marks the box that waits for input; it goes back to grey once the capture ends.
        EXPECT_EQ(page.getRow("Chat")->findWidget("Key0")->castType<MyGUI::TextBox>()->getTextColour(),
                  MyGUI::Colour(1.0f, 0.5f, 0.0f, 1.0f));
        c.input(*state, logger);
        EXPECT_EQ(page.getCaptureRow(), nullptr);
        EXPECT_EQ(boxText(page, "Chat", "Key0"), c.text);
        EXPECT_EQ(c.boundAction(bindings), chat);
        // A wheel turn that is captured must not scroll the list as well.
        EXPECT_EQ(page.getContainerScroll()->getScrollPosition(), 0u);
        EXPECT_EQ(page.getRow("Chat")->findWidget("Key0")->castType<MyGUI::TextBox>()->getTextColour(),
                  MyGUI::Colour(0.45f, 0.45f, 0.45f, 1.0f));
        // The file is written on the next frame, not before.
        EXPECT_FALSE(std::filesystem::exists(userPaths().keyBindingsFile));
        // Writing is left to the frame after the capture, so this update is what creates the file.
        state->update(0.016f);
        ASSERT_TRUE(std::filesystem::exists(userPaths().keyBindingsFile));
        // What the file holds is what the game now has.
        ASSERT_TRUE(bindings.load(userPaths().keyBindingsFile));
        EXPECT_EQ(c.boundAction(bindings), chat);
    }

    // The jump key taken for the chat leaves the jump row empty and the jump action without it.
    const std::string jumpKey = boxText(page, "Jump", "Key0");
    ASSERT_EQ(jumpKey, "Space");
    // The second box is used, so the chat keeps the binding already in its first. An input belongs
    // to one action at a time: giving 32, the space key, to the chat takes it from the jump
    // without a question.
    doubleClick(page.getRow("Chat")->findWidget("Key1"));
    key(*state, 32, 0, true);
    key(*state, 32, 0, false);
    EXPECT_EQ(boxText(page, "Chat", "Key1"), "Space");
    EXPECT_EQ(boxText(page, "Jump", "Key0"), "- Not Set -");
    EXPECT_EQ(bindings.getKeyAction(32, 0), chat);

    // Without a capture the menu state keeps nothing.
    EXPECT_FALSE(key(*state, 'W', 0, true));
}

TEST_F(OptionsPagesGl, SensitivityAndTheScrollRangeStayOnTheBarWhateverTheSettingsHold) {
    ControlsOptionsMenu page;
    page.build(frame());
    // The 190 positions, 0 to 189, stand for speeds from 0.10 to 1.99 in steps of a hundredth. The
    // position is the speed times 100, less 10, so 0.5 gives 40.
    EXPECT_EQ(page.getSensitivityBar()->getScrollRange(), 190u);
    EXPECT_GE(page.getContainerScroll()->getScrollRange(), 1u);

    // Speeds outside the range go to the nearer end, infinities included. NaN compares false with
    // both limits, so clamping by comparison alone would let it through; it has to land on 0.
    const std::pair<float, size_t> speeds[] = {{0.5f, 40},
                                               {1.99f, 189},
                                               {0.1f, 0},
                                               {-5.0f, 0},
                                               {50.0f, 189},
                                               {std::numeric_limits<float>::infinity(), 189},
                                               {-std::numeric_limits<float>::infinity(), 0},
                                               {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [speed, position] : speeds) {
        SCOPED_TRACE(speed);
        settings->floatSetting("MouseSpeed") = speed;
        // The page is already visible from the second pass on, yet showing it again must still
        // read the setting anew.
        page.setVisible(true);
        EXPECT_EQ(page.getSensitivityBar()->getScrollPosition(), position);
        // Placing the bar from a stored value is not a change by the player, so merely opening the
        // page must not lead to a save.
        EXPECT_FALSE(page.isSavePending());
    }
    moveBar(page.getSensitivityBar(), 189);
    EXPECT_NEAR(settings->floatSetting("MouseSpeed"), 1.99f, 1e-5f);
    EXPECT_TRUE(page.isSavePending());

    settings->intSetting("InvYAxisState") = 1;
    page.setVisible(true);
    MyGUI::Widget* invert = page.getContainer()->findWidget("InvertedYAxis");
    EXPECT_EQ(caption(invert->findWidget("Value")), "On");
    // The row stops at its ends instead of wrapping round: On is the last entry, so Increase
    // leaves it there.
    click(invert->findWidget("Increase"));
    EXPECT_EQ(caption(invert->findWidget("Value")), "On");
    click(invert->findWidget("Decrease"));
    EXPECT_EQ(caption(invert->findWidget("Value")), "Off");
    EXPECT_EQ(settings->intSetting("InvYAxisState"), 0);
}

TEST_F(OptionsPagesGl, EveryControlsRowIsAnActionAndEachShowsItsFirstTwoBindings) {
    ControlsOptionsMenu page;
    page.build(frame());
    const auto actions = bindings.getActions();
    MyGUI::Widget* rows = page.getContainer()->findWidget("MainPanel");
    size_t actionRows = 0;
    for (size_t i = 0; i < rows->getChildCount(); ++i) {
        MyGUI::Widget* row = rows->getChildAt(i);
        // Only rows with a Key0 box belong to actions. Others in the same panel, such as the
        // inverted axis, are passed over.
        if (row->findWidget("Key0") != nullptr) {
            // The widget's name is the key by which a row finds its action, so a name unknown to
            // the bindings would leave a row that binds nothing.
            EXPECT_EQ(actions.count(row->getName()), 1u) << row->getName();
            ++actionRows;
        }
    }
    EXPECT_EQ(page.getRows().size(), actionRows);

    // A button besides the key (H): the key first. B and I, then two more: only B and I show.
    bindings.bindMouseButton(InputAction::Handbook, 0, 3);
    bindings.bindKey(InputAction::Inventory, InputModifier::Ctrl, 'I');
    bindings.bindMouseScroll(InputAction::Inventory, 0, 1);
    // The bindings were changed after the page was built, so it is shown to refresh the boxes.
    page.setVisible(true);
    EXPECT_EQ(boxText(page, "Handbook", "Key0"), "H");
    EXPECT_EQ(boxText(page, "Handbook", "Key1"), "MB 4");
    EXPECT_EQ(boxText(page, "Inventory", "Key0"), "B");
    EXPECT_EQ(boxText(page, "Inventory", "Key1"), "I");

    // Restore defaults after the question.
    click(find<MyGUI::Widget>(page.getMainPanel(), "Default"));
    click(find<MyGUI::Widget>(page.getRestoreBox(), "Yes"));
    EXPECT_EQ(boxText(page, "Handbook", "Key1"), "- Not Set -");
    // Action 0 means that nothing is bound to the button.
    EXPECT_EQ(bindings.getMouseButtonAction(3, 0), 0);
    // Restoring counts as a change to be saved, just as a capture does. No update runs in this
    // test, so the save stays pending.
    EXPECT_TRUE(page.isSavePending());
}

// ---- graphics --------------------------------------------------------------------------------

TEST_F(OptionsPagesGl, GraphicsRowsStepTheirSettingsAndAnnounceOnlyChanges) {
    settings->intSetting("ShadowQuality") = 0;
    settings->intSetting("SSAO") = 2;
    settings->intSetting("Foliage") = 4;
    GraphicsOptionsMenu page;
    // The page is not shown in this test: build() alone fills the rows from the settings, so those
    // are set beforehand.
    page.build(frame());
    MyGUI::Widget* panel = page.getMainPanel();
    // The layout has more rows than there are graphics settings. Rows 0 to 9 are in use, with 1
    // for shadow quality, 2 for ambient occlusion and 7 for foliage; the rest must be hidden.
    for (int n = 10; n < GraphicsOptionsMenu::LayoutRows; ++n) {
        EXPECT_FALSE(panel->findWidget("ITEM_" + std::to_string(n))->getVisible()) << n;
    }
    auto value = [&](int n) {
        return caption(panel->findWidget("ITEM_" + std::to_string(n))->findWidget("Value"));
    };
    auto step = [&](int n, const char* button) {
        click(panel->findWidget("ITEM_" + std::to_string(n))->findWidget(button));
    };
    EXPECT_EQ(caption(panel->findWidget("ITEM_2")->findWidget("Label")), "Ambient occlusion");
    // A stored 0 matches no shadow quality: the row stays at its first entry, the setting at 0.
    EXPECT_EQ(value(1), "Low");
    EXPECT_EQ(settings->intSetting("ShadowQuality"), 0);

    step(7, "Increase"); // Foliage is at its end
    EXPECT_EQ(value(7), "Very high");
    // A click that cannot move the row changes nothing and so announces nothing.
    EXPECT_TRUE(page.getAnnounced().empty());

    step(2, "Increase");
    EXPECT_EQ(value(2), "High");
    EXPECT_EQ(settings->intSetting("SSAO"), 3);
    EXPECT_EQ(page.getAnnounced(), std::vector<std::string>{"SSAO"});

    click(find<MyGUI::Widget>(panel, "Default"));
    click(find<MyGUI::Widget>(page.getRestoreBox(), "Yes"));
    // The list keeps growing over the page's life. The first "SSAO" is the single step above; the
    // ten names after it come from the restore, one for each row in row order.
    const std::vector<std::string> all = {
        "SSAO",  "ShadowResolution", "ShadowQuality", "SSAO",      "FXAA",          "DOF",
        "Bloom", "Godrays",          "Foliage",       "Particles", "TextureQuality"};
    EXPECT_EQ(page.getAnnounced(), all);
    EXPECT_EQ(value(2), "Medium");
    EXPECT_EQ(value(1), "Medium");
    EXPECT_EQ(settings->intSetting("Foliage"), 3);
}

// ---- display ---------------------------------------------------------------------------------

TEST_F(OptionsPagesGl, FieldOfViewStepsWithinItsAnglesAndWritesEveryClick) {
    DisplayOptions model;
    // The setting holds a step and not an angle: the angle is 45 plus 5 times the step, so 0 is 45
    // degrees and 9 is 90.
    settings->intSetting("FOV") = 0;
    DisplayOptionsMenu page;
    page.build(frame());
    page.setVisible(true);
    MyGUI::Widget* row = page.getMainPanel()->findWidget("FOV");
    EXPECT_EQ(caption(row->findWidget("Value")), "45");
    // Changed behind the page, whose row still stands at step 0. The click goes by the row, so it
    // stays at 45 and writes 0 over the 7, even though the row did not move.
    settings->intSetting("FOV") = 7;
    click(row->findWidget("Decrease"));
    EXPECT_EQ(caption(row->findWidget("Value")), "45");
    EXPECT_EQ(settings->intSetting("FOV"), 0);
    // Nine clicks reach 90 degrees; the other three check that the row stops there.
    for (int i = 0; i < 12; ++i) {
        click(row->findWidget("Increase"));
    }
    EXPECT_EQ(caption(row->findWidget("Value")), "90");
    EXPECT_EQ(settings->intSetting("FOV"), 9);
}

TEST_F(OptionsPagesGl, ApplyCountsDownAndRevertsAtZeroAndRestoreAsksNothing) {
    // Declared before the page so that it outlives it: a page destroyed with its question open
    // still sets the mode back.
    DisplayOptions model;
    model.enumerateModes(nullptr);
    ASSERT_EQ(model.getDisplayMode(), DisplayOptions::BorderlessWindow);
    DisplayOptionsMenu page;
    page.build(frame());
    // A step without a sending widget must be ignored; the checks below still find the mode
    // unchanged.
    page.onStepButton(nullptr);
    page.setVisible(true);
    MyGUI::Widget* modeRow = page.getMainPanel()->findWidget("DisplayMode");
    EXPECT_EQ(caption(modeRow->findWidget("Value")), "Borderless window");
    // Borderless is the last entry of the row, so Increase has nowhere to go.
    click(modeRow->findWidget("Increase"));
    EXPECT_EQ(caption(modeRow->findWidget("Value")), "Borderless window");
    click(modeRow->findWidget("Decrease"));
    EXPECT_EQ(caption(modeRow->findWidget("Value")), "Windowed");

    // The change takes effect in both the model and the settings before the player answers, so
    // undoing it later has to reach both.
    click(page.getMainPanel()->findWidget("Apply"));
    EXPECT_TRUE(page.isAwaitingConfirmation());
    EXPECT_EQ(model.getDisplayMode(), DisplayOptions::Windowed);
    EXPECT_EQ(settings->intSetting("DisplayMode"), DisplayOptions::Windowed);
    std::vector<std::string> shown;
    auto* message = find<MyGUI::TextBox>(page.getConfirmBox(), "Message");
    // Half-second steps make sure that no second of the countdown is skipped. The limit of 40
    // steps, 20 seconds, ends the loop even if the countdown never does, and the checks below then
    // fail instead of hanging.
    for (int frameNumber = 0; frameNumber < 40 && page.isAwaitingConfirmation(); ++frameNumber) {
        page.update(0.5f);
        EXPECT_EQ(page.getConfirmBox()->getVisible(), page.isAwaitingConfirmation());
        // A text usually lasts for more than one step, so it is recorded only when it differs from
        // the last one.
        if (page.isAwaitingConfirmation() && (shown.empty() || shown.back() != caption(message))) {
            shown.push_back(caption(message));
        }
    }
    std::vector<std::string> expected;
    // Both ends are shown, so 15 down to 0 makes sixteen messages.
    for (int s = 15; s >= 0; --s) {
        expected.push_back("Accept these settings? " + std::to_string(s));
    }
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(page.isAwaitingConfirmation());
    EXPECT_EQ(model.getDisplayMode(), DisplayOptions::BorderlessWindow);
    EXPECT_EQ(settings->intSetting("DisplayMode"), DisplayOptions::BorderlessWindow);
    EXPECT_EQ(caption(modeRow->findWidget("Value")), "Borderless window");

    // Restore defaults: borderless at the screen's size, 50 degrees, vertical sync off, no question.
    settings->intSetting("FOV") = 8;
    // Vertical sync is stored by the click itself, without Apply.
    click(page.getMainPanel()->findWidget("VSync")->findWidget("Increase"));
    EXPECT_EQ(settings->intSetting("VerticalSync"), 1);
    click(page.getMainPanel()->findWidget("Default"));
    click(find<MyGUI::Widget>(page.getRestoreBox(), "Yes"));
    EXPECT_FALSE(page.isAwaitingConfirmation());
    EXPECT_FALSE(page.getConfirmBox()->getVisible());
    // The default is step 1, which is 45 + 5 = 50 degrees.
    EXPECT_EQ(settings->intSetting("FOV"), 1);
    EXPECT_EQ(caption(page.getMainPanel()->findWidget("FOV")->findWidget("Value")), "50");
    EXPECT_EQ(caption(page.getMainPanel()->findWidget("VSync")->findWidget("Value")), "Off");
    EXPECT_EQ(settings->intSetting("DisplayMode"), DisplayOptions::BorderlessWindow);
}

TEST_F(OptionsPagesGl, APageThatGoesAwayDuringTheQuestionUndoesTheChange) {
    DisplayOptions model;
    model.enumerateModes(nullptr);
    {
        // The inner scope destroys the page while its question is still open, and the model lives
        // on to be checked.
        DisplayOptionsMenu page;
        page.build(frame());
        page.setVisible(true);
        click(page.getMainPanel()->findWidget("DisplayMode")->findWidget("Decrease"));
        click(page.getMainPanel()->findWidget("Apply"));
        ASSERT_EQ(settings->intSetting("DisplayMode"), DisplayOptions::Windowed);
    }
    EXPECT_EQ(model.getDisplayMode(), DisplayOptions::BorderlessWindow);
    EXPECT_EQ(settings->intSetting("DisplayMode"), DisplayOptions::BorderlessWindow);
}

TEST_F(OptionsPagesGl, WithoutAListedModeTheResolutionRowShowsTheWindowsSizeAndApplyKeepsIt) {
    DisplayOptions model; // no mode listed: 1280 x 720 as made
    DisplayOptionsMenu page;
    page.build(frame());
    page.setVisible(true);
    MyGUI::Widget* row = page.getMainPanel()->findWidget("Resolution");
    EXPECT_EQ(caption(row->findWidget("Value")), "1280x720");
    // With no modes to choose from, stepping must leave the size as it is, so that Apply does not
    // set an empty resolution.
    click(row->findWidget("Increase"));
    click(page.getMainPanel()->findWidget("Apply"));
    EXPECT_EQ(model.getWidth(), 1280);
    EXPECT_EQ(model.getHeight(), 720);
    EXPECT_EQ(settings->intSetting("Width"), 1280);
    // Calls the accept handler directly; it has to cope without a sending widget.
    page.onAccept(nullptr);
}

// ---- the options screen in the main menu -----------------------------------------------------

TEST_F(OptionsPagesGl, TheLogoHidesWhileASubScreenIsOpen) {
    float progress = 0.0f;
    state->loadStep(progress);
    MainMenu* menu = state->getMainMenu();
    ASSERT_NE(menu, nullptr);
    menu->setVisible(true);
    ASSERT_TRUE(menu->getLogoPanel()->getVisible());
    state->toggleOptionsMenu();
    EXPECT_TRUE(state->getOptionsMenu()->getPanel()->getVisible());
    EXPECT_FALSE(menu->getLogoPanel()->getVisible());
    // Opens the exit question while the options screen is open; going from one to the other must
    // not bring the logo back.
    state->toggleExitGameMenu();
    EXPECT_FALSE(menu->getLogoPanel()->getVisible());
    state->toggleExitGameMenu();
    // The logo returns after one toggle, so the options screen no longer counts as open behind the
    // exit question.
    EXPECT_TRUE(menu->getLogoPanel()->getVisible());
}

} // namespace

#pragma once

#include "character/ECharacterEvent.h"
#include "gui/GuiArea.h"
#include "gui/state/HandbookData.h"
#include "gui/state/HandbookPager.h"

#include <MyGUI.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

// The handbook window: a book of chapters with a tab each (its tooltip above it) and pages
// turned with "Prev" and "Next". The contents come from the handbook's data file, read and
// checked once (HandbookData); each sub-page is its own layout, loaded into "Page" when shown.
// A sub-page layout that does not load leaves the page empty and logs one line. A "Video"
// widget on a page opens the address of its "Link" user string in the overlay's browser.
//
// Opening and closing raise the player's character events 19 and 20 through the callable the
// local player binds. The GUI manager owns the window and routes input to it. Main thread only;
// the tabs' hover and tooltip handlers do nothing while the widgets are being destroyed.
class HandbookGui {
public:
    HandbookGui() = default;
    HandbookGui(const HandbookGui&) = delete;
    HandbookGui& operator=(const HandbookGui&) = delete;

    void setEventCallback(std::function<void(ECharacterEvent)> callback) { onEvent = std::move(callback); }
    bool hasEventCallback() const { return static_cast<bool>(onEvent); }
    // Raises the event through the bound callable; nothing without one.
    void raise(ECharacterEvent event) const {
        if (onEvent) {
            onEvent(event);
        }
    }

    // Builds the window, reads the data file and shows the first chapter; the window starts
    // hidden. Nothing without the GUI toolkit.
    void initialise(const GuiArea& area, float scale, const std::filesystem::path& dataFile);
    void initialise(const GuiArea& area, float scale);
    // After a change of the screen size: rebuilds the widgets, keeps the page and whether the
    // window shows (the data file is not read again).
    void rebuild(const GuiArea& area, float scale);
    void destroyWidgets();
    // Puts the pointer at a place of the screen for the GUI, the wheel where the program's input
    // has it; the running program binds its input manager here (empty: the toolkit is told of
    // the move directly, with its wheel at rest).
    static void setPointerPlacer(std::function<void(int32_t x, int32_t y)> placer);
    // Opens with the pointer in the middle of the screen. False when already open (nothing
    // happens then).
    bool open();
    // False when not open.
    bool close();
    bool isVisible() const;
    // Every frame: while a later sub-page exists the "Next" button flips its highlight once a
    // second.
    void update(float dt);

    // Opens the chapter by its tab name; false for a chapter without pages.
    bool showChapter(const std::string& name);
    void nextPage();
    void previousPage();

    const HandbookData& getData() const { return data; }
    const HandbookPager& getPager() const { return pager; }
    MyGUI::Widget* getRoot() const { return backdrop; }
    // The open sub-page's root ("MainPanel" inside "Page"); null when its layout did not load.
    MyGUI::Widget* getSubPagePanel() const { return subPanel; }
    MyGUI::Widget* getToolTipPanel() const { return toolTipPanel; }
    bool isNextHighlighted() const { return nextHighlighted; }

    static constexpr const char* LayoutName = "HandbookGui.layout";

private:
    void build(const GuiArea& area, float scale);
    void showSubPage();
    void setTabImage(const std::string& name, bool highlighted);
    void playSound(const char* name) const;

    void onTabClick(MyGUI::Widget* sender);
    void onTabFocus(MyGUI::Widget* sender, MyGUI::Widget* old);
    void onTabLostFocus(MyGUI::Widget* sender, MyGUI::Widget* next);
    void onTabToolTip(MyGUI::Widget* sender, const MyGUI::ToolTipInfo& info);
    void onCloseClick(MyGUI::Widget* sender);
    void onPrevClick(MyGUI::Widget* sender);
    void onNextClick(MyGUI::Widget* sender);
    void onVideoPressed(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onVideoReleased(MyGUI::Widget* sender, int left, int top, MyGUI::MouseButton button);
    void onVideoClick(MyGUI::Widget* sender);

    HandbookData data;
    HandbookPager pager{data};
    float scale = 1.0f;
    float blinkTimer = 0.0f;
    bool nextHighlighted = false;
    MyGUI::Widget* backdrop = nullptr;
    MyGUI::Widget* mainPanel = nullptr;
    MyGUI::Widget* page = nullptr;
    MyGUI::Widget* subPanel = nullptr;
    MyGUI::Button* nextButton = nullptr;
    MyGUI::Widget* toolTipPanel = nullptr;
    MyGUI::TextBox* toolTipText = nullptr;
    // The chapters' tabs by chapter (null for a tab the layout lacks), found once when built.
    std::array<MyGUI::Widget*, HandbookData::ChapterCount> tabs{};
    std::function<void(ECharacterEvent)> onEvent;
};

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace MyGUI {
class EditBox;
class ProgressBar;
class Widget;
} // namespace MyGUI

// What the loading state shows: the start picture during the first load of the program and
// the loading panel (a hint text and a progress bar) during every later change of state. Both
// are panels in the centred 16:9 box of the GUI view, made from "StartScreen.layout" and
// "LoadingScreen.layout". Without a GUI (no toolkit instance) no panels are made; the screen
// still keeps which of them is shown, the hints and the progress. Main thread only.
class LoadingScreen {
public:
    static constexpr const char* hintFile = "../Data/Gui/LoadingScreenTexts.json";

    LoadingScreen();
    ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // Builds both panels, then reads the hint texts.
    void create(const std::filesystem::path& hints = hintFile);
    // Makes both panels, hidden, in the GUI view's 16:9 box; the loading panel's fonts are
    // scaled to the box height (height / 1080). Nothing without a GUI.
    void build();
    // After a change of the view size: remakes both panels, each keeping its visibility.
    // Nothing when no panel exists.
    void rebuild();
    // Reads the array "LoadingTexts" of the file: the string "text" of each element, in array
    // order. A missing or unreadable file gives no hints; its failure is logged (also on
    // standard error) by the one JSON reader, readJsonDataFile.
    void readHints(const std::filesystem::path& file);

    // visible and not startScreen: picks a hint at random (none when there are no hints) and
    // shows the loading panel; not visible and not startScreen: hides it; startScreen: shows
    // or hides the start picture. Every call restarts the elapsed time.
    void show(bool visible, bool startScreen);

    // The progress bar at range * progress (progress 0 to 1).
    void setProgress(float progress);
    // Puts the chosen hint into the hint text box.
    void showHint();

    bool isStartScreenVisible() const { return startShown; }
    bool isLoadingPanelVisible() const { return loadingShown; }
    const std::vector<std::string>& getHints() const { return hints; }
    const std::string& getHint() const { return hint; }
    // The last progress given, 0 to 1.
    float getProgress() const { return progress; }

    MyGUI::Widget* getLoadingPanel() const { return loadingPanel; }
    MyGUI::Widget* getStartPanel() const { return startPanel; }
    MyGUI::EditBox* getInfoText() const { return infoText; }
    MyGUI::ProgressBar* getLoadingBar() const { return loadingBar; }

    // Seconds counted by the loading state to hold the start picture.
    float elapsed = 0.0f;

private:
    void destroyPanels();
    void applyVisibility();

    MyGUI::Widget* loadingPanel = nullptr;
    MyGUI::EditBox* infoText = nullptr;
    MyGUI::ProgressBar* loadingBar = nullptr;
    MyGUI::Widget* startPanel = nullptr;
    std::vector<std::string> hints;
    std::string hint;
    bool loadingShown = false;
    bool startShown = false;
    float progress = 0.0f;
};

/*
 * Shows one of two MyGUI panels, a loading panel with a hint and a progress bar or a start
 * picture, while something loads. The visibility flags, the hint and the progress are kept apart
 * from the widgets, so rebuild can create the panels anew and put the same state back. Each use of
 * a widget checks for null, so the calls also work before build or without a GUI.
 */
#include "game/window/LoadingScreen.h"

#include "app/settings/JsonFile.h"
#include "gui/GuiArea.h"
#include "gui/ScaleWidgetFonts.h"

#include <MyGUI.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// A panel in the view's 16:9 box with the layout loaded into it, hidden.
MyGUI::Widget* makePanel(MyGUI::Gui& gui, const std::string& layout) {
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    const GuiArea box = fitGuiArea(view.width, view.height);
    MyGUI::Widget* panel =
        gui.createWidgetT("Widget", "PanelEmpty", MyGUI::IntCoord(box.left, box.top, box.width, box.height),
                          MyGUI::Align(static_cast<MyGUI::Align::Enum>(16)), "Back");
    MyGUI::LayoutManager::getInstance().loadLayout(layout, "", panel);
    // Stays hidden until applyVisibility, so a new panel does not show before its state is set.
    panel->setVisible(false);
    return panel;
}

} // namespace

LoadingScreen::LoadingScreen() = default;

// Also works after the GUI has gone: destroyPanels then only forgets its pointers.
LoadingScreen::~LoadingScreen() {
    destroyPanels();
}

void LoadingScreen::create(const std::filesystem::path& hintPath) {
    build();
    readHints(hintPath);
}

void LoadingScreen::build() {
    MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr();
    if (gui == nullptr) {
        return;
    }
    loadingPanel = makePanel(*gui, "LoadingScreen.layout");
    if (MyGUI::Widget* widget = loadingPanel->findWidget("InfoText")) {
        infoText = widget->castType<MyGUI::EditBox>();
    }
    if (MyGUI::Widget* widget = loadingPanel->findWidget("LoadingBar")) {
        loadingBar = widget->castType<MyGUI::ProgressBar>();
    }
    // The factor is about 1/1080: a panel 1080 high gives scale 1, and one 540 high gives 0.5.
    scaleWidgetFonts(loadingPanel, static_cast<float>(loadingPanel->getHeight()) * 0.0009259259f);
    startPanel = makePanel(*gui, "StartScreen.layout");
}

void LoadingScreen::rebuild() {
    if (loadingPanel == nullptr && startPanel == nullptr) {
        return;
    }
    // The old panels go first, as build overwrites the pointers needed to destroy them.
    destroyPanels();
    build();
    applyVisibility();
    setProgress(progress);
    showHint();
}

void LoadingScreen::readHints(const std::filesystem::path& file) {
    hints.clear();
    // A missing or broken hint file leaves the hints empty; the one JSON reader says which file
    // failed and why.
    Json::Value root;
    if (!readJsonDataFile(file, root) || !root.isObject()) {
        return;
    }
    const Json::Value& texts = root["LoadingTexts"];
    if (!texts.isArray()) {
        return;
    }
    for (const Json::Value& entry : texts) {
        if (entry.isObject() && entry["text"].isString()) {
            hints.push_back(entry["text"].asString());
        }
    }
}

void LoadingScreen::show(bool visible, bool startScreen) {
    if (visible && !startScreen) {
        // The hint is drawn once per showing and only stored here; showHint puts it on the widget,
        // so the text stays the same from frame to frame.
        hint = hints.empty() ? std::string() : hints[static_cast<size_t>(std::rand()) % hints.size()];
        loadingShown = true;
    }
    if (!visible && !startScreen) {
        loadingShown = false;
    }
    // Each panel has its own flag, and a call changes only the one that startScreen selects.
    if (startScreen) {
        startShown = visible;
    }
    applyVisibility();
    elapsed = 0.0f;
}

void LoadingScreen::setProgress(float value) {
    // The clamped value is kept even without a bar, so that rebuild can apply it later.
    progress = std::clamp(value, 0.0f, 1.0f);
    if (loadingBar != nullptr) {
        const auto range = static_cast<float>(loadingBar->getProgressRange());
        // The fraction is cut off: range 100 and progress 0.375 give position 37.
        loadingBar->setProgressPosition(static_cast<size_t>(range * progress));
    }
}

void LoadingScreen::showHint() {
    if (infoText != nullptr) {
        infoText->setCaption(hint);
    }
}

void LoadingScreen::destroyPanels() {
    MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr();
    if (gui != nullptr) {
        if (loadingPanel != nullptr) {
            gui->destroyWidget(loadingPanel);
        }
        if (startPanel != nullptr) {
            gui->destroyWidget(startPanel);
        }
    }
    // Cleared with or without a GUI. The text and the bar are children destroyed along with
    // loadingPanel, so their pointers must not outlive it.
    loadingPanel = nullptr;
    infoText = nullptr;
    loadingBar = nullptr;
    startPanel = nullptr;
}

void LoadingScreen::applyVisibility() {
    if (loadingPanel != nullptr) {
        loadingPanel->setVisible(loadingShown);
    }
    if (startPanel != nullptr) {
        startPanel->setVisible(startShown);
    }
}

#pragma once

#include "gui/menu/GraphicsOption.h"

#include <map>
#include <string>
#include <vector>

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The "Graphics" page of the options screen: ten quality settings, each a row ("ITEM_0" to
// "ITEM_9" of the page's layout; the layout's rows 10 to 17 stay hidden) stepped through a fixed
// list of values, and "Default", which restores the graphics defaults after a yes/no question.
// A change is written at once into the integer settings and announced by name to the world and
// the renderer, which rebuild what depends on it. Texts are language keys. Main thread only.
class GraphicsOptionsMenu {
public:
    static constexpr int LayoutRows = 18;

    GraphicsOptionsMenu();
    ~GraphicsOptionsMenu();
    GraphicsOptionsMenu(const GraphicsOptionsMenu&) = delete;
    GraphicsOptionsMenu& operator=(const GraphicsOptionsMenu&) = delete;

    // Appends an option under the key "ITEM_" + the number of options before it.
    void addOption(GraphicsOption option);

    void build(MyGUI::Widget* parent);
    // Every row shows the value its setting holds (a value that matches no entry leaves the row
    // where it was); rows without an option hide.
    void refresh();

    // Announces a changed setting to the world and the renderer, where they exist.
    void notifySettingChanged(const std::string& name);

    void onStepButton(MyGUI::Widget* sender);
    void toggleRestoreBox(MyGUI::Widget* sender);
    void onRestoreDefaults(MyGUI::Widget* sender);

    MyGUI::Widget* getMainPanel() const { return mainPanel; }
    MyGUI::Widget* getRestoreBox() const { return restoreBox; }
    const std::map<std::string, GraphicsOption>& getOptions() const { return options; }
    // Every setting name announced so far, in order.
    const std::vector<std::string>& getAnnounced() const { return announced; }

private:
    MyGUI::Widget* mainPanel = nullptr;
    MyGUI::Widget* restoreBox = nullptr;
    std::map<std::string, GraphicsOption> options;
    int optionCount = 0;
    std::vector<std::string> announced;
};

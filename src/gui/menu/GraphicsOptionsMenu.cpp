/*
 * Keeps one table of options, keyed by the same "ITEM_n" names that the layout gives its rows, so
 * a clicked button finds its option through the name of its parent row. The constructor fills the
 * table, build connects the buttons, and refresh copies stored settings into the rows. A step goes
 * the other way: it moves the index, writes the value into GameSettings and announces the name if
 * the value differs. Restoring defaults changes the settings first, then refreshes the rows and
 * announces every option.
 */
#include "gui/menu/GraphicsOptionsMenu.h"

#include "app/settings/GameSettings.h"
#include "game/world/World.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/OptionsMessageBox.h"
#include "render/Rendering.h"
#include "terrain/MenuScene.h"

#include <MyGUI.h>

namespace {

std::string rowName(int n) {
    return "ITEM_" + std::to_string(n);
}

// MyGUI replaces "#{key}" with the text of the current language, but only in captions set through
// setCaptionWithReplacing.
std::string tag(const std::string& key) {
    return "#{" + key + "}";
}

using Values = std::vector<std::pair<std::string, int>>;

const Values offLowMediumHigh = {
    {"MENU_OPTION_OFF", 0}, {"MENU_OPTION_LOW", 1}, {"MENU_OPTION_MEDIUM", 2}, {"MENU_OPTION_HIGH", 3}};
const Values offOn = {{"MENU_OPTION_OFF", 0}, {"MENU_OPTION_ON", 1}};

} // namespace

GraphicsOptionsMenu::GraphicsOptionsMenu() {
    // The order of these calls decides the rows: ShadowResolution becomes "ITEM_0" and
    // TextureQuality "ITEM_9". The final 0 is a list index, not a setting value.
    addOption({"ShadowResolution", "MENU_OPTIONS_GRAPHICS_SHADOW_RESOLUTION", offLowMediumHigh, 0});
    // Index and stored value differ here: the list starts at 1, so a stored 2 is shown by index 1,
    // "Medium".
    addOption({"ShadowQuality",
               "MENU_OPTIONS_GRAPHICS_SHADOW_QUALITY",
               {{"MENU_OPTION_LOW", 1}, {"MENU_OPTION_MEDIUM", 2}, {"MENU_OPTION_HIGH", 3}},
               0});
    addOption({"SSAO", "MENU_OPTIONS_GRAPHICS_SSAO", offLowMediumHigh, 0});
    addOption({"FXAA", "MENU_OPTIONS_GRAPHICS_FXAA", offOn, 0});
    addOption({"DOF", "MENU_OPTIONS_GRAPHICS_DOF", offOn, 0});
    addOption({"Bloom", "MENU_OPTIONS_GRAPHICS_BLOOM", offOn, 0});
    addOption({"Godrays", "MENU_OPTIONS_GRAPHICS_GODRAYS", offOn, 0});
    addOption({"Foliage",
               "MENU_OPTIONS_GRAPHICS_FOLIAGE",
               {{"MENU_OPTION_OFF", 0},
                {"MENU_OPTION_LOW", 1},
                {"MENU_OPTION_MEDIUM", 2},
                {"MENU_OPTION_HIGH", 3},
                {"MENU_OPTION_VERY_HIGH", 4}},
               0});
    addOption({"Particles", "MENU_OPTIONS_GRAPHICS_PARTICLES", offOn, 0});
    addOption({"TextureQuality",
               "MENU_OPTIONS_GRAPHICS_TEXTURE_QUALITY",
               {{"MENU_OPTION_LOW", 0}, {"MENU_OPTION_MEDIUM", 1}, {"MENU_OPTION_HIGH", 2}},
               0});
}

GraphicsOptionsMenu::~GraphicsOptionsMenu() {
    destroyOptionsMessageBox(restoreBox);
}

// The option needs at least one value, because refresh and onStepButton read values[currentIndex]
// unchecked. Only numbers below LayoutRows get a row, as build and refresh stop there.
void GraphicsOptionsMenu::addOption(GraphicsOption option) {
    options[rowName(optionCount)] = std::move(option);
    ++optionCount;
}

void GraphicsOptionsMenu::build(MyGUI::Widget* parent) {
    MyGUI::LayoutManager::getInstance().loadLayout("OptionsMenuPage.layout", "", parent);
    mainPanel = findLayoutWidget<MyGUI::Widget>(parent, "OptionsMenuPageMainPanel");
    findLayoutWidget<MyGUI::Widget>(mainPanel, "Default")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &GraphicsOptionsMenu::toggleRestoreBox);
    refresh();
    for (int n = 0; n < LayoutRows; ++n) {
        // Rows without an option are hidden by refresh and need no handlers.
        if (options.count(rowName(n)) == 0) {
            continue;
        }
        MyGUI::Widget* row = findLayoutWidget<MyGUI::Widget>(mainPanel, rowName(n));
        for (const char* button : {"Increase", "Decrease"}) {
            findLayoutWidget<MyGUI::Widget>(row, button)->eventMouseButtonClick +=
                MyGUI::newDelegate(this, &GraphicsOptionsMenu::onStepButton);
        }
    }

    // A rebuild at a new window size keeps the question open.
    const bool asking = restoreBox != nullptr && restoreBox->getVisible();
    destroyOptionsMessageBox(restoreBox);
    // The box is made under parent, beside the page and not inside it, so hiding mainPanel does
    // not hide it and the destructor destroys it separately.
    restoreBox = createOptionsMessageBox(parent, "Restore all graphic settings to default values?");
    findLayoutWidget<MyGUI::Widget>(restoreBox, "No")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &GraphicsOptionsMenu::toggleRestoreBox);
    findLayoutWidget<MyGUI::Widget>(restoreBox, "Yes")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &GraphicsOptionsMenu::onRestoreDefaults);

    // The page itself always starts hidden, also after a rebuild; whoever shows pages has to show
    // it again.
    mainPanel->setVisible(false);
    restoreBox->setVisible(asking);
}

void GraphicsOptionsMenu::refresh() {
    if (mainPanel == nullptr) {
        return;
    }
    GameSettings* settings = GameSettings::getInstance();
    for (int n = 0; n < LayoutRows; ++n) {
        MyGUI::Widget* row = findLayoutWidget<MyGUI::Widget>(mainPanel, rowName(n));
        auto found = options.find(rowName(n));
        if (found == options.end()) {
            row->setVisible(false);
            continue;
        }
        GraphicsOption& option = found->second;
        // Without settings, or when the setting cannot be read, the index stays as it is.
        // Otherwise the stored value is searched for: ShadowQuality holding 3 gives index 2,
        // "High". The index therefore stays within the list, which the caption lookup below relies
        // on.
        int stored = 0;
        if (settings != nullptr && settings->getInt(option.settingName, stored)) {
            for (size_t i = 0; i < option.values.size(); ++i) {
                if (option.values[i].second == stored) {
                    option.currentIndex = static_cast<int>(i);
                }
            }
        }
        findLayoutWidget<MyGUI::TextBox>(row, "Label")->setCaptionWithReplacing(tag(option.labelKey));
        findLayoutWidget<MyGUI::TextBox>(row, "Value")
            ->setCaptionWithReplacing(tag(option.values[static_cast<size_t>(option.currentIndex)].first));
    }
}

// The button's own name gives the direction and its parent's name the option. Steps stop at both
// ends instead of wrapping: with four values, "Increase" at index 3 leaves 3.
void GraphicsOptionsMenu::onStepButton(MyGUI::Widget* sender) {
    if (sender == nullptr || sender->getParent() == nullptr) {
        return;
    }
    MyGUI::Widget* row = sender->getParent();
    auto found = options.find(row->getName());
    if (found == options.end()) {
        return;
    }
    GraphicsOption& option = found->second;
    const int count = static_cast<int>(option.values.size());
    if (sender->getName() == "Increase") {
        if (option.currentIndex < count - 1) {
            ++option.currentIndex;
        }
    } else if (sender->getName() == "Decrease" && option.currentIndex > 0) {
        --option.currentIndex;
    }
    const auto& entry = option.values[static_cast<size_t>(option.currentIndex)];
    findLayoutWidget<MyGUI::TextBox>(row, "Value")->setCaptionWithReplacing(tag(entry.first));

    GameSettings* settings = GameSettings::getInstance();
    if (settings == nullptr) {
        return;
    }
    int old = 0;
    // The old value must be read before the write, or the comparison would find no change. A click
    // at the end of the list usually rewrites the same value and announces nothing. If the setting
    // held a value outside the list, say 9 with the row at index 0, "Decrease" writes the value of
    // index 0 and does announce it.
    const bool present = settings->getInt(option.settingName, old);
    settings->intSetting(option.settingName) = entry.second;
    if (!present || old != entry.second) {
        notifySettingChanged(option.settingName);
    }
}

// The name is recorded even when none of the three receivers exists. The world and the menu scene
// are told which setting changed; the renderer gets no name and applies its settings again on each
// call.
void GraphicsOptionsMenu::notifySettingChanged(const std::string& name) {
    announced.push_back(name);
    if (World* world = World::getInstance()) {
        world->onSettingChanged(name);
    }
    if (MenuScene* scene = MenuScene::getInstance()) {
        scene->onSettingChanged(name);
    }
    if (Rendering* rendering = Rendering::getInstance()) {
        rendering->applySettings();
    }
}

void GraphicsOptionsMenu::toggleRestoreBox(MyGUI::Widget* sender) {
    (void)sender;
    if (restoreBox != nullptr) {
        restoreBox->setVisible(!restoreBox->getVisible());
    }
}

void GraphicsOptionsMenu::onRestoreDefaults(MyGUI::Widget* sender) {
    (void)sender;
    restoreBox->setVisible(false);
    if (GameSettings* settings = GameSettings::getInstance()) {
        settings->setDefaults(3);
    }
    refresh();
    // Every option is announced, changed or not, since the old values are not compared. The map
    // sorts its keys as text, which matches the row order for "ITEM_0" to "ITEM_9"; an "ITEM_10"
    // would come right after "ITEM_1".
    for (const auto& [key, option] : options) {
        notifySettingChanged(option.settingName);
    }
}

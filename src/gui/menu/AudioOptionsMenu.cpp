/*
 * Connects the volume bars of an options page to the audio manager. build loads the layout and
 * lets the item box create rows through callbacks; setVisible then fills in names and bar
 * positions, so the rows have no group names until the page is first shown. A moved bar goes
 * straight to the audio manager, a group being found by the caption of its row. Restoring defaults
 * goes through the settings to the audio manager and then back to the bars.
 */
#include "gui/menu/AudioOptionsMenu.h"

#include "app/settings/GameSettings.h"
#include "audio/AudioManager.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/OptionsMessageBox.h"

namespace {

// Cuts off the fraction, so 0.756 shows at 75. The negated comparison also sends a value that is
// not a number to 0, before a conversion that would be undefined for it.
size_t barPosition(float volume) {
    const float position = volume * 100.0f;
    // Volumes are clamped to 0..1 by the audio manager; anything else still lands on the bar.
    if (!(position > 0.0f)) {
        return 0;
    }
    return position >= 100.0f ? 100 : static_cast<size_t>(position);
}

} // namespace

// Only the question box is taken down here; the page's panel is left to its parent.
AudioOptionsMenu::~AudioOptionsMenu() {
    destroyOptionsMessageBox(restoreBox);
}

void AudioOptionsMenu::build(MyGUI::Widget* parent) {
    // The stored pointers belong to the previous page. The list must be empty before addItem runs,
    // since onCreateGroupRow appends the new rows to it.
    rows.clear();
    MyGUI::LayoutManager::getInstance().loadLayout("AudioOptions.layout", "", parent);
    mainPanel = findLayoutWidget<MyGUI::Widget>(parent, "AudioMainPanel");
    scale = optionsPageScale(parent);

    masterVolume = findLayoutWidget<MyGUI::ScrollBar>(mainPanel, "MasterVolume");
    masterVolume->eventScrollChangePosition +=
        MyGUI::newDelegate(this, &AudioOptionsMenu::onMasterVolumeChanged);
    findLayoutWidget<MyGUI::Widget>(mainPanel, "Default")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &AudioOptionsMenu::toggleRestoreBox);

    groupBox = findLayoutWidget<MyGUI::ItemBox>(mainPanel, "AudioGroups");
    // Both callbacks have to be set before the first addItem, because the item box asks them for
    // the row's widget and its size.
    groupBox->requestCreateWidgetItem = MyGUI::newDelegate(this, &AudioOptionsMenu::onCreateGroupRow);
    groupBox->requestCoordItem = MyGUI::newDelegate(this, &AudioOptionsMenu::onGroupRowCoord);
    if (AudioManager* audio = AudioManager::getInstance()) {
        for (size_t i = 0; i < audio->getGroups().size(); ++i) {
            groupBox->addItem();
        }
    }

    // A rebuild at a new window size keeps the question open.
    const bool asking = restoreBox != nullptr && restoreBox->getVisible();
    destroyOptionsMessageBox(restoreBox);
    restoreBox = createOptionsMessageBox(parent, "Restore all audio settings to default values?");
    findLayoutWidget<MyGUI::Widget>(restoreBox, "No")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &AudioOptionsMenu::toggleRestoreBox);
    findLayoutWidget<MyGUI::Widget>(restoreBox, "Yes")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &AudioOptionsMenu::onRestoreDefaults);

    mainPanel->setVisible(false);
    restoreBox->setVisible(asking);
}

void AudioOptionsMenu::onCreateGroupRow(MyGUI::ItemBox* sender, MyGUI::Widget* item) {
    (void)sender;
    // Creation order matters: setVisible pairs rows[i] with the i-th audio group.
    rows.push_back(item);
    MyGUI::LayoutManager::getInstance().loadLayout("AudioGroup.layout", "", item);
    findLayoutWidget<MyGUI::ScrollBar>(item, "Volume")->eventScrollChangePosition +=
        MyGUI::newDelegate(this, &AudioOptionsMenu::onGroupVolumeChanged);
}

void AudioOptionsMenu::onGroupRowCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag) {
    (void)drag;
    // A row is as wide as the box and 40 units high, so a scale of 0.5 gives 20 pixels.
    coord = MyGUI::IntCoord(0, 0, sender->getWidth(), static_cast<int>(scale * 40.0f));
}

void AudioOptionsMenu::setVisible(bool visible) {
    if (mainPanel == nullptr) {
        return;
    }
    mainPanel->setVisible(visible);
    if (!visible) {
        return;
    }
    AudioManager* audio = AudioManager::getInstance();
    if (audio == nullptr) {
        return;
    }
    masterVolume->setScrollPosition(barPosition(audio->getMasterVolume()));
    const std::vector<std::pair<std::string, float>> groups = audio->getAudioGroups();
    for (size_t i = 0; i < groups.size(); ++i) {
        // addItem adds to rows only through onCreateGroupRow. If the item box made no widget for
        // the new item, the second test ends the loop before rows[i] would read past the end.
        if (i >= rows.size()) {
            groupBox->addItem();
        }
        if (i >= rows.size()) {
            break;
        }
        findLayoutWidget<MyGUI::TextBox>(rows[i], "Name")->setCaption(groups[i].first);
        findLayoutWidget<MyGUI::ScrollBar>(rows[i], "Volume")
            ->setScrollPosition(barPosition(groups[i].second));
    }
}

void AudioOptionsMenu::onMasterVolumeChanged(MyGUI::ScrollBar* sender, size_t position) {
    (void)sender;
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->setMasterVolume(static_cast<float>(position) * 0.01f);
    }
}

void AudioOptionsMenu::onGroupVolumeChanged(MyGUI::ScrollBar* sender, size_t position) {
    AudioManager* audio = AudioManager::getInstance();
    if (audio == nullptr) {
        return;
    }
    // The event names only the bar, so the row that holds it is searched for; its caption, written
    // by setVisible, is the group's name for the audio manager.
    for (MyGUI::Widget* row : rows) {
        if (row->findWidget("Volume") == sender) {
            const std::string name = findLayoutWidget<MyGUI::TextBox>(row, "Name")->getCaption().asUTF8();
            audio->setGroupVolume(name, static_cast<float>(position) * 0.01f);
            return;
        }
    }
}

void AudioOptionsMenu::toggleRestoreBox(MyGUI::Widget* sender) {
    (void)sender;
    if (restoreBox != nullptr) {
        restoreBox->setVisible(!restoreBox->getVisible());
    }
}

void AudioOptionsMenu::onRestoreDefaults(MyGUI::Widget* sender) {
    (void)sender;
    restoreBox->setVisible(false);
    GameSettings* settings = GameSettings::getInstance();
    AudioManager* audio = AudioManager::getInstance();
    if (settings == nullptr || audio == nullptr) {
        return;
    }
    // The defaults go into the settings first and are then read back from there and passed to the
    // audio manager one by one.
    settings->setDefaults(2);
    float volume = 1.0f;
    if (settings->getFloat("MasterVolume", volume)) {
        audio->setMasterVolume(volume);
    }
    for (MyGUI::Widget* row : rows) {
        // The settings key is the caption with "Volume" added: a row captioned "Music" would read
        // "MusicVolume".
        const std::string name = findLayoutWidget<MyGUI::TextBox>(row, "Name")->getCaption().asUTF8();
        // A group that has no default of its own keeps its volume.
        if (settings->getFloat(name + "Volume", volume)) {
            audio->setGroupVolume(name, volume);
        }
    }
    // Moves the bars to the volumes the audio manager now holds.
    setVisible(true);
}

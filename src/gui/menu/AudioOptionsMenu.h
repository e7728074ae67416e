#pragma once

#include <MyGUI.h>

#include <vector>

// The "Audio" page of the options screen: a bar for the master volume, one row per audio group
// (its name and a volume bar) and "Default", which restores the audio defaults after a yes/no
// question. The volumes live in the audio manager, which clamps and stores them; the page moves
// bars and hands their positions on. A position p stands for the volume p x 0.01; a volume v
// shows at the truncation of v x 100. Main thread only.
class AudioOptionsMenu {
public:
    AudioOptionsMenu() = default;
    ~AudioOptionsMenu();
    AudioOptionsMenu(const AudioOptionsMenu&) = delete;
    AudioOptionsMenu& operator=(const AudioOptionsMenu&) = delete;

    // Loads the page into the parent (hidden) with one row per audio group of the audio manager.
    void build(MyGUI::Widget* parent);
    // Shows or hides the page; when shown the bars follow the audio manager's volumes and rows
    // are added for groups that have none yet.
    void setVisible(bool visible);

    MyGUI::Widget* getMainPanel() const { return mainPanel; }
    MyGUI::Widget* getRestoreBox() const { return restoreBox; }
    MyGUI::ScrollBar* getMasterVolumeBar() const { return masterVolume; }
    const std::vector<MyGUI::Widget*>& getGroupRows() const { return rows; }

    void onMasterVolumeChanged(MyGUI::ScrollBar* sender, size_t position);
    void onGroupVolumeChanged(MyGUI::ScrollBar* sender, size_t position);
    void onCreateGroupRow(MyGUI::ItemBox* sender, MyGUI::Widget* item);
    void onGroupRowCoord(MyGUI::ItemBox* sender, MyGUI::IntCoord& coord, bool drag);
    void toggleRestoreBox(MyGUI::Widget* sender);
    void onRestoreDefaults(MyGUI::Widget* sender);

private:
    float scale = 0.0f;
    MyGUI::Widget* mainPanel = nullptr;
    MyGUI::Widget* restoreBox = nullptr;
    MyGUI::ScrollBar* masterVolume = nullptr;
    MyGUI::ItemBox* groupBox = nullptr;
    std::vector<MyGUI::Widget*> rows;
};

#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The in-game GUI's image sets and key caps, written below dataDir / "Gui":
//   Textures/ItemIcons0.png     an icon per placeable item of the part database (a shape in
//                               the item's colour), image set "ItemIconsSet0", group "ItemIcons";
//   Textures/ToolIcons.png      the six tools, image set "ToolIconsSet", group "ToolIcons";
//   Textures/InventorySlots.png the cell backgrounds "Slot0", "Normal", "Selected";
//   Textures/InteractionIcons.png the heads-up hint's icons "None", "Use", "Steer", "Sit", "Hit",
//                               "PlaceLift", "PlaceOnLift";
//   Textures/RemovalRing.png    the removal ring's frames "1" to "360" (frame n: n degrees);
//   Textures/Key<name>.png      one cap per key that Gui/KeyIcons.json names;
//   MyGUI/IconSets.xml          the image-set resources of all of the above but the caps.
// Image names of the item and tool sets are the uuids' canonical texts.
class GuiIcons {
public:
    struct KeyCap {
        // The key name as the heads-up display writes it ("Ctrl", "Scroll Up", "MB 3").
        std::string name;
        // Texture file name under Gui/Textures.
        std::string file;
        int width = 0;
        int height = 0;
    };

    static constexpr int ItemIconSize = 64;
    static constexpr int RingFrameSize = 48;
    static constexpr int RingFrames = 360;

    // Every cap written, in a fixed order.
    static std::vector<KeyCap> keyCaps();

    // databaseFolder is laid out like "Objects/Database". False when a file could not be
    // written or the database holds no items.
    static bool generate(const std::filesystem::path& dataDir, const std::filesystem::path& databaseFolder);
};

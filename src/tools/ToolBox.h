#pragma once

#include "objects/database/ItemUuid.h"

#include <functional>
#include <map>
#include <memory>

class Tool;

// The player's hand tools, keyed by the item uuid that stands for each, with the current one
// (the tool of the selected item, or none for a part, a block or nothing).
//
// Main thread only; the current tool's task-side calls come from the player.
class ToolBox {
public:
    ToolBox() = default;
    ~ToolBox();
    ToolBox(const ToolBox&) = delete;
    ToolBox& operator=(const ToolBox&) = delete;

    // Makes the hand tools and their graphics. The tools arrive with their own work; until
    // then there are none and every item is held bare-handed.
    void createTools();
    // Stores the tool under the item and builds its graphics; a tool already there for the
    // item is destroyed first.
    void addTool(const ItemUuid& item, const std::shared_ptr<Tool>& tool);
    // Destroys every tool's graphics and forgets the tools; none is current afterwards.
    void destroyTools();

    // The tool of the item becomes current (nothing changes when the item is the current one):
    // the previous tool is put away, the new one taken out.
    void setActiveTool(const ItemUuid& item);
    // Every frame on the main thread: every tool's updateAlways, the current one's
    // updateCurrent, and the equipped and unequipped calls of the last switch.
    void updateAll(float dt);
    // The render step's update of the tools (pre-render, main thread).
    void update(float dt);
    // After the frame's tasks: every tool's synchronize.
    void synchronize();
    void forEachTool(const std::function<void(Tool&)>& visit);

    Tool* getCurrentTool() const { return current.get(); }
    const ItemUuid& getCurrentItem() const { return currentItem; }
    size_t getToolCount() const { return tools.size(); }

private:
    std::map<ItemUuid, std::shared_ptr<Tool>> tools;
    ItemUuid currentItem{};
    std::shared_ptr<Tool> current;
    std::shared_ptr<Tool> justEquipped;
    std::shared_ptr<Tool> justUnequipped;
};

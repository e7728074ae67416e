#pragma once

#include "objects/database/ItemUuid.h"
#include "tools/ToolEffect.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class Tool;
struct ClientRequestQueues;
namespace Ogre {
class Entity;
class SceneManager;
} // namespace Ogre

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

    // Makes the six hand tools, each under its item uuid, and builds each one's graphics
    // right after storing it.
    void createTools();
    // Stores the tool under the item and builds its graphics; a tool already there for the
    // item is destroyed first.
    void addTool(const ItemUuid& item, const std::shared_ptr<Tool>& tool);
    // Destroys every tool's graphics and forgets the tools; none is current afterwards.
    void destroyTools();

    // The tool of the item becomes current (nothing changes when the item is the current one):
    // the previous tool is put away, the new one taken out.
    void setActiveTool(const ItemUuid& item);
    // Every frame on the main thread: every tool's updateAlways, in key order.
    void updateAll(float dt);
    // The render step's update (pre-render, main thread): the tool taken out since the last
    // update gets onEquipped, the current tool updateCurrent, the tool put away onUnequipped.
    void update(float dt);
    // After the frame's tasks: every tool's synchronize.
    void synchronize();
    void forEachTool(const std::function<void(Tool&)>& visit);
    // Whether the tools hide their ghosts (the player sits in a seat or has hidden the
    // interface); main thread, before update.
    void setPreviewsHidden(bool hidden);
    // The player's action point of this frame, for every tool (main thread, before the tasks).
    void setActionPoint(const Vec3f& point);

    // The tool's first-person preview mesh and item name; both empty for an item that is no
    // tool.
    static void getPreviewNames(const ItemUuid& item, std::string& mesh, std::string& itemName);
    // Where the tools' requests go (the running game's request queues; none: nothing is sent),
    // for the tools there are now and every tool added later.
    void setRequestQueues(ClientRequestQueues* value);
    // Where the tools' particle effects go, in the synchronise phase.
    void setEffectSink(ToolEffectSink sink);
    // The entity of the tool's preview mesh (made once through the scene manager, then cached),
    // with the item-named material except for the paint tool, which keeps the mesh's own. Null
    // and nothing cached for an item that is no tool. Needs the engine (tools_graphics).
    Ogre::Entity* getPreviewEntity(Ogre::SceneManager* sceneManager, const ItemUuid& item);

    Tool* getCurrentTool() const { return current.get(); }
    const ItemUuid& getCurrentItem() const { return currentItem; }
    size_t getToolCount() const { return tools.size(); }

private:
    std::map<ItemUuid, std::shared_ptr<Tool>> tools;
    ItemUuid currentItem{};
    std::shared_ptr<Tool> current;
    std::shared_ptr<Tool> justEquipped;
    std::shared_ptr<Tool> justUnequipped;
    std::map<ItemUuid, Ogre::Entity*> previewEntities;
    ClientRequestQueues* requestQueues = nullptr;
    ToolEffectSink effectSink;
    // Hands the queues and the effect sink to the tools that send or show anything.
    void connectTool(Tool& tool);
};

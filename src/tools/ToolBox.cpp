/*
 * Owns the hand tools in a map keyed by item and passes the frame's calls on to them. Switching
 * tools runs the immediate hooks at once and remembers the tools taken out and put away, whose
 * follow-up hooks wait for the next update. The request queues and effect sink are stored here as
 * well, so that tools added later are wired like those already present.
 */
#include "tools/ToolBox.h"

#include "objects/database/ToolItemUuids.h"
#include "tools/ConnectTool.h"
#include "tools/HandbookTool.h"
#include "tools/LiftTool.h"
#include "tools/PaintTool.h"
#include "tools/SledgehammerTool.h"
#include "tools/Tool.h"
#include "tools/WeldTool.h"

#include <array>
#include <utility>

namespace {

struct PreviewNames {
    const ItemUuid* item;
    const char* mesh;
    const char* name;
};

// Holds the addresses of the uuids rather than copies, so the table does not depend on the uuids
// being initialized before it.
const std::array<PreviewNames, 6> previewNames = {{
    {&connectToolUuid, "tool_hp_connecttool_preview.mesh", "tool_connecttool"},
    {&sledgehammerUuid, "tool_hp_sledgehammer_preview.mesh", "tool_sledgehammer"},
    {&liftToolUuid, "tool_hp_lift_preview.mesh", "tool_lift"},
    {&paintToolUuid, "tool_hp_painttool_preview.mesh", "tool_painttool"},
    {&weldToolUuid, "tool_hp_weldtool_preview.mesh", "tool_weldtool"},
    {&handbookUuid, "tool_hp_handbook_preview.mesh", "tool_handbook"},
}};

} // namespace

ToolBox::~ToolBox() {
    // Gives every tool its destroyGraphics call before the box lets go of it.
    destroyTools();
}

void ToolBox::createTools() {
    addTool(liftToolUuid, makeAligned<LiftTool>());
    addTool(sledgehammerUuid, makeAligned<SledgehammerTool>());
    addTool(connectToolUuid, makeAligned<ConnectTool>());
    addTool(paintToolUuid, makeAligned<PaintTool>());
    addTool(weldToolUuid, makeAligned<WeldTool>());
    addTool(handbookUuid, makeAligned<HandbookTool>());
}

// Without a match both strings keep what the caller passed in, so they must be empty beforehand to
// signal that the item is no tool.
void ToolBox::getPreviewNames(const ItemUuid& item, std::string& mesh, std::string& itemName) {
    for (const PreviewNames& entry : previewNames) {
        if (*entry.item == item) {
            mesh = entry.mesh;
            itemName = entry.name;
            return;
        }
    }
}

void ToolBox::addTool(const ItemUuid& item, const std::shared_ptr<Tool>& tool) {
    if (!tool) {
        return;
    }
    // Adding the same tool again skips the teardown; only a different tool under this item is
    // replaced.
    if (const auto found = tools.find(item); found != tools.end() && found->second != tool) {
        if (current == found->second) {
            current.reset();
            // Clearing the item as well lets a later setActiveTool for it pass the equality check
            // and take out the replacement.
            currentItem = nilItemUuid;
        }
        found->second->destroyGraphics();
    }
    tools[item] = tool;
    // Wired before its graphics are built, so createGraphics already finds the queues and the sink
    // in place.
    connectTool(*tool);
    tool->createGraphics();
}

void ToolBox::setRequestQueues(ClientRequestQueues* value) {
    // Stored first, because connectTool reads the member and not the argument.
    requestQueues = value;
    for (auto& entry : tools) {
        connectTool(*entry.second);
    }
}

void ToolBox::setEffectSink(ToolEffectSink sink) {
    effectSink = std::move(sink);
    for (auto& entry : tools) {
        connectTool(*entry.second);
    }
}

// Picks the setters by concrete type. A tool type without a branch, such as the handbook, gets
// nothing, so a new tool that sends requests or shows effects needs one here.
void ToolBox::connectTool(Tool& tool) {
    if (auto* hammer = dynamic_cast<SledgehammerTool*>(&tool)) {
        hammer->setRequestQueues(requestQueues);
        hammer->setEffectSink(effectSink);
    } else if (auto* paint = dynamic_cast<PaintTool*>(&tool)) {
        paint->setRequestQueues(requestQueues);
        paint->setEffectSink(effectSink);
    } else if (auto* lift = dynamic_cast<LiftTool*>(&tool)) {
        lift->setRequestQueues(requestQueues);
    } else if (auto* connect = dynamic_cast<ConnectTool*>(&tool)) {
        connect->setRequestQueues(requestQueues);
    } else if (auto* weld = dynamic_cast<WeldTool*>(&tool)) {
        weld->setRequestQueues(requestQueues);
        weld->setEffectSink(effectSink);
    }
}

void ToolBox::destroyTools() {
    for (auto& entry : tools) {
        entry.second->destroyGraphics();
    }
    tools.clear();
    // These references would otherwise keep tools alive after the map is emptied. The queues and
    // sink stay, ready for another createTools.
    current.reset();
    justEquipped.reset();
    justUnequipped.reset();
    currentItem = nilItemUuid;
    // The scene manager owns the preview entities and destroys them with the scene.
    previewEntities.clear();
}

void ToolBox::setActiveTool(const ItemUuid& item) {
    if (item == currentItem) {
        return;
    }
    // The old tool is put away before the new one is taken out, and its onUnequip still sees
    // active set.
    if (current) {
        current->onUnequip();
        current->active = false;
        justUnequipped = current;
    }
    current.reset();
    if (const auto found = tools.find(item); found != tools.end()) {
        current = found->second;
        current->onEquipBegin();
        current->onEquip();
        current->active = true;
        justEquipped = current;
    }
    // Kept even when the item is no tool, so selecting the same part every frame returns early
    // above.
    currentItem = item;
}

void ToolBox::updateAll(float dt) {
    // Tools that are put away are updated too, which is how the sledgehammer's cooldown runs out
    // while another item is held.
    for (auto& entry : tools) {
        entry.second->updateAlways(dt);
    }
}

void ToolBox::setPreviewsHidden(bool hidden) {
    for (auto& entry : tools) {
        entry.second->previewsHidden = hidden;
    }
}

void ToolBox::setActionPoint(const Vec3f& point) {
    for (auto& entry : tools) {
        entry.second->actionPoint = point;
    }
}

void ToolBox::update(float dt) {
    // A newly taken out tool gets onEquipped ahead of its first updateCurrent; each remembered
    // tool is dropped after its call, so the hook runs once per switch.
    if (justEquipped) {
        justEquipped->onEquipped(dt);
        justEquipped.reset();
    }
    if (current) {
        current->updateCurrent(dt);
    }
    if (justUnequipped) {
        justUnequipped->onUnequipped(dt);
        justUnequipped.reset();
    }
}

void ToolBox::synchronize() {
    for (auto& entry : tools) {
        entry.second->synchronize();
    }
}

// The visitor must not remove tools, as erasing the visited entry would invalidate the running
// iterator.
void ToolBox::forEachTool(const std::function<void(Tool&)>& visit) {
    for (auto& entry : tools) {
        visit(*entry.second);
    }
}

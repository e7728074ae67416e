// The engine side of ToolBox (tools/ToolBox.h): the tools' preview entities.

#include "tools/ToolBox.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>

namespace {

// Keeps the mesh's own material.
constexpr const char* OwnMaterialTool = "tool_painttool";

} // namespace

Ogre::Entity* ToolBox::getPreviewEntity(Ogre::SceneManager* sceneManager, const ItemUuid& item) {
    if (const auto found = previewEntities.find(item); found != previewEntities.end()) {
        return found->second;
    }
    std::string mesh;
    std::string itemName;
    getPreviewNames(item, mesh, itemName);
    if (mesh.empty() || sceneManager == nullptr) {
        return nullptr;
    }
    Ogre::Entity* entity = sceneManager->createEntity(mesh);
    if (itemName != OwnMaterialTool) {
        entity->setMaterialName(itemName);
    }
    previewEntities[item] = entity;
    return entity;
}

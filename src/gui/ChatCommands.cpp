/*
 * Registers slash commands in the chat's table, each a small handler that acts on another part of
 * the running game, such as Ogre's textures, the debug overlays or the player camera. ChatGui
 * picks a handler by the first word of a typed line and passes it the whole line, which the
 * handlers here ignore. The managers and the world are looked up when a command runs, not when it
 * is registered, so a command whose target is absent at that moment does nothing.
 */
#include "gui/ChatCommands.h"

#include "app/console/GlobalHooks.h"
#include "game/world/World.h"
#include "gui/ChatGui.h"
#include "gui/GuiManager.h"
#include "render/batches/BatchManager.h"
#include "terrain/surface/Terrain3.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>

#include <cstdint>
#include <string>
#include <utility>

ChatCommands::ChatCommands(std::function<void()> requestPlayerNames)
    : requestPlayerNames(std::move(requestPlayerNames)) {
    if (GuiManager* manager = GuiManager::getInstance()) {
        registerInto(manager->getChatGui());
    }
}

ChatCommands::ChatCommands(ChatGui& chat, std::function<void()> requestPlayerNames)
    : requestPlayerNames(std::move(requestPlayerNames)) {
    registerInto(chat);
}

// The chat keeps one handler per name and the last registration wins, so a second ChatCommands on
// the same chat replaces these handlers instead of doubling them.
void ChatCommands::registerInto(ChatGui& chat) {
    chat.registerCommand("/listtextures", [](const std::string&) { listTextures(); });
    chat.registerCommand("/debug", [](const std::string&) { toggleDebug(); });
    chat.registerCommand("/reload", [](const std::string&) { reloadTextures(); });
    chat.registerCommand("/polygonmode", [](const std::string&) { togglePolygonMode(); });
    chat.registerCommand("/crashthegame", [](const std::string&) { crashGame(); });
    // The handlers outlive this object in the chat's table: each holds what it needs.
    chat.registerCommand("/listplayers", [request = requestPlayerNames](const std::string&) {
        // Calling an empty std::function throws, so without a request the command does nothing.
        if (request) {
            request();
        }
    });
}

void ChatCommands::listTextures() {
    GuiManager* manager = GuiManager::getInstance();
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (manager == nullptr || textures == nullptr) {
        return;
    }
    ChatGui& chat = manager->getChatGui();
    uint32_t count = 0;
    uint32_t total = 0;
    for (const auto& entry : textures->getResourceIterator()) {
        // The texture manager holds nothing but textures, which is what makes the unchecked cast
        // valid.
        const Ogre::Texture* texture = static_cast<const Ogre::Texture*>(entry.second.get());
        std::string line = "#ffff00" + texture->getName() + " (" + std::to_string(texture->getWidth()) + "x" +
                           std::to_string(texture->getHeight());
        if (texture->getDepth() > 1) {
            line += "x" + std::to_string(texture->getDepth());
        }
        const size_t bytes = texture->getSize();
        // Kilobytes are rounded down, so 1500 bytes read as 1 kB. The total adds up the bytes and
        // divides once at the end, so small textures still count there.
        line += ") " + std::to_string(bytes / 1024) + " kB.";
        chat.addMessage("", "", line);
        ++count;
        total += static_cast<uint32_t>(bytes);
    }
    chat.addMessage(
        "", "", "Total: " + std::to_string(count) + " textures, " + std::to_string(total / 1048576) + " MB.");
}

void ChatCommands::toggleDebug() {
    if (toggleDebugOverlaysHook) {
        toggleDebugOverlaysHook();
    }
}

void ChatCommands::reloadTextures() {
    World* world = World::getInstance();
    // Without a world the batches are left alone too, not just the terrain.
    if (world == nullptr) {
        return;
    }
    if (BatchManager* batches = BatchManager::getInstance()) {
        batches->applyTextureQuality(true);
    }
    if (const std::shared_ptr<Terrain3> terrain = world->getTerrain()) {
        terrain->setTextureQuality(true);
    }
}

void ChatCommands::togglePolygonMode() {
    World* world = World::getInstance();
    Ogre::SceneManager* scene = world != nullptr ? world->getSceneManager() : nullptr;
    // Ogre throws when asked for a camera it does not have, so the name is tested before
    // getCamera.
    if (scene == nullptr || !scene->hasCamera(World::PlayerCameraName)) {
        return;
    }
    Ogre::Camera* camera = scene->getCamera(World::PlayerCameraName);
    // Any mode other than solid, points included, goes back to solid.
    camera->setPolygonMode(camera->getPolygonMode() == Ogre::PM_SOLID ? Ogre::PM_WIREFRAME : Ogre::PM_SOLID);
}

void ChatCommands::crashGame() {
    if (GuiManager* manager = GuiManager::getInstance()) {
        manager->getChatGui().addMessage("", "", "This command does nothing");
    }
}

void ChatCommands::listPlayers() {
    if (requestPlayerNames) {
        requestPlayerNames();
    }
}

#pragma once

#include "InstancingRenderSystem.h"
#include "plugin/PluginQuorvel.h"
#include "support/HeadlessOgreScene.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreHardwareBuffer.h>
#include <OgreRenderQueue.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstring>
#include <vector>

// A headless engine root with the render-batch plug-in started as the engine starts it, and
// its factories registered as the root's initialisation registers them. Batches live in
// system memory, so their buffers can be read back; the active render system draws nothing.
class PluginTestScene : public ::testing::Test {
protected:
    void SetUp() override {
        Ogre::Root::getSingleton().setRenderSystem(&renderSystem);
        dllStartPlugin();
        for (Ogre::Plugin* installed : Ogre::Root::getSingleton().getInstalledPlugins()) {
            if (installed->getName() == "PluginQuorvel") {
                plugin = installed;
            }
        }
        ASSERT_NE(plugin, nullptr);
        plugin->initialise();
    }
    void TearDown() override {
        // Batches go back to their factories while these are still registered.
        scene.sceneManager->destroyAllMovableObjects();
        dllStopPlugin();
        Ogre::Root::getSingleton().setRenderSystem(nullptr);
    }

    // A camera "cam" on a new node at the position, seeing from 1 to farClip.
    Ogre::Camera* addCamera(const Ogre::Vector3& position, Ogre::Real farClip) {
        Ogre::Camera* made = scene.sceneManager->createCamera("cam");
        made->setNearClipDistance(1);
        made->setFarClipDistance(farClip);
        scene.sceneManager->getRootSceneNode()->createChildSceneNode(position)->attachObject(made);
        return made;
    }

    template <class Batch>
    Batch* create(const char* name, const Ogre::NameValuePairList* params = nullptr) {
        return static_cast<Batch*>(
            scene.sceneManager->createMovableObject(name, Batch::ms_movableType, params));
    }

    // Whether the renderable was added to the queue (in any group).
    static bool isQueued(Ogre::RenderQueue& queue, Ogre::Renderable* renderable) {
        struct Finder : Ogre::QueuedRenderableVisitor {
            Ogre::Renderable* wanted = nullptr;
            bool found = false;
            void visit(Ogre::RenderablePass* rp) override { found = found || rp->renderable == wanted; }
            void visit(const Ogre::Pass*, Ogre::RenderableList& list) override {
                for (Ogre::Renderable* r : list) {
                    found = found || r == wanted;
                }
            }
        } finder;
        finder.wanted = renderable;
        for (const auto& group : queue._getQueueGroups()) {
            if (!group) {
                continue;
            }
            for (auto it = group->getIterator(); it.hasMoreElements();) {
                Ogre::RenderPriorityGroup* priorityGroup = it.getNext();
                priorityGroup->getSolidsBasic().acceptVisitor(
                    &finder, Ogre::QueuedRenderableCollection::OM_PASS_GROUP);
                priorityGroup->getTransparents().acceptVisitor(
                    &finder, Ogre::QueuedRenderableCollection::OM_SORT_DESCENDING);
            }
        }
        return finder.found;
    }

    // The bytes of a buffer.
    static std::vector<unsigned char> bytesOf(Ogre::HardwareBuffer& buffer) {
        std::vector<unsigned char> bytes(buffer.getSizeInBytes());
        const void* data = buffer.lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
        std::memcpy(bytes.data(), data, bytes.size());
        buffer.unlock();
        return bytes;
    }

    template <class T>
    static T read(const std::vector<unsigned char>& bytes, size_t offset) {
        T value{};
        EXPECT_LE(offset + sizeof value, bytes.size());
        if (offset + sizeof value <= bytes.size()) {
            std::memcpy(&value, bytes.data() + offset, sizeof value);
        }
        return value;
    }

    HeadlessOgreScene scene;
    InstancingRenderSystem renderSystem;
    Ogre::Plugin* plugin = nullptr;
};

// The plug-in frame: what the engine sees of the library between its two entry points, and
// what every batch type shares.
#include "PluginTestScene.h"

#include "plugin/BoxInstanceBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <string>

namespace {

// Every batch type the plug-in registers, with the creation parameters it needs.
struct BatchType {
    const char* name;
    Ogre::NameValuePairList params;
};

const BatchType batchTypes[] = {
    {"BoxInstanceBatch", {{"MaxBoxes", "8"}}},
    {"MeshBatch", {}},
    {"StaticMeshBatch", {}},
    {"BillboardBatch", {}},
    {"LineBatch", {}},
    {"GrassPatchBatch", {}},
    {"PoseMeshInstanceBatch", {}},
};

bool pluginInstalled() {
    for (Ogre::Plugin* installed : Ogre::Root::getSingleton().getInstalledPlugins()) {
        if (installed->getName() == "PluginQuorvel") {
            return true;
        }
    }
    return false;
}

TEST(PluginEntryPoints, FactoriesAreRegisteredOnlyBetweenInitialiseAndStop) {
    HeadlessOgreScene scene;
    Ogre::Root& root = Ogre::Root::getSingleton();
    dllStartPlugin();
    ASSERT_TRUE(pluginInstalled());
    // This root is not initialised: the plug-in is installed, its factories not yet registered.
    for (const BatchType& type : batchTypes) {
        EXPECT_FALSE(root.hasMovableObjectFactory(type.name)) << type.name;
    }
    for (Ogre::Plugin* installed : root.getInstalledPlugins()) {
        if (installed->getName() == "PluginQuorvel") {
            installed->initialise();
        }
    }
    for (const BatchType& type : batchTypes) {
        EXPECT_TRUE(root.hasMovableObjectFactory(type.name)) << type.name;
    }
    dllStopPlugin();
    EXPECT_FALSE(pluginInstalled());
    for (const BatchType& type : batchTypes) {
        EXPECT_FALSE(root.hasMovableObjectFactory(type.name)) << type.name;
    }
    // A second start after a stop installs a fresh plug-in.
    dllStartPlugin();
    EXPECT_TRUE(pluginInstalled());
    dllStopPlugin();
    EXPECT_FALSE(pluginInstalled());
}

using PluginFrame = PluginTestScene;

TEST_F(PluginFrame, EachTypeNameMakesABatchOfThatTypeThroughItsFactory) {
    Ogre::Root& root = Ogre::Root::getSingleton();
    for (const BatchType& type : batchTypes) {
        SCOPED_TRACE(type.name);
        ASSERT_TRUE(root.hasMovableObjectFactory(type.name));
        Ogre::MovableObjectFactory* factory = root.getMovableObjectFactory(type.name);
        EXPECT_EQ(factory->getType(), type.name);
        Ogre::MovableObject* batch =
            scene.sceneManager->createMovableObject(std::string(type.name) + "1", type.name, &type.params);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->getMovableType(), type.name);
        EXPECT_EQ(batch->getName(), std::string(type.name) + "1");
        // Batches are never culled as a whole, but for static meshes, which take the box of
        // what they hold (none yet).
        if (std::string(type.name) == "StaticMeshBatch") {
            EXPECT_TRUE(batch->getBoundingBox().isNull());
        } else {
            EXPECT_TRUE(batch->getBoundingBox().isInfinite());
        }
        scene.sceneManager->destroyMovableObject(batch);
        EXPECT_FALSE(scene.sceneManager->hasMovableObject(std::string(type.name) + "1", type.name));
        // Handing back nothing is allowed.
        factory->destroyInstance(nullptr);
    }
}

TEST_F(PluginFrame, TheSharedMeshBaseCannotBeCreatedByName) {
    EXPECT_FALSE(Ogre::Root::getSingleton().hasMovableObjectFactory("StaticMesh"));
    EXPECT_THROW(scene.sceneManager->createMovableObject("mesh", "StaticMesh"), Ogre::ItemIdentityException);
}

TEST_F(PluginFrame, TheViewDepthIsTheOneCachedAtTheLastCameraNotification) {
    const Ogre::NameValuePairList params{{"MaxBoxes", "4"}};
    auto* batch = create<BoxInstanceBatch>("depth", &params);
    Ogre::SceneNode* root = scene.sceneManager->getRootSceneNode();
    root->createChildSceneNode(Ogre::Vector3(0, 0, 10))->attachObject(batch);

    Ogre::Camera* near = scene.sceneManager->createCamera("near");
    root->createChildSceneNode(Ogre::Vector3(0, 0, 7))->attachObject(near);
    Ogre::Camera* far = scene.sceneManager->createCamera("far");
    root->createChildSceneNode(Ogre::Vector3(0, 0, -20))->attachObject(far);

    batch->_notifyCurrentCamera(near);
    EXPECT_FLOAT_EQ(batch->getSquaredViewDepth(near), 9.0f);
    EXPECT_FLOAT_EQ(batch->getSquaredViewDepth(far), 9.0f);
    batch->_notifyCurrentCamera(far);
    EXPECT_FLOAT_EQ(batch->getSquaredViewDepth(near), 900.0f);
}

TEST_F(PluginFrame, TheBoundingRadiusFollowsTheBox) {
    const Ogre::NameValuePairList params{{"MaxBoxes", "4"}};
    auto* batch = create<BoxInstanceBatch>("radius", &params);
    batch->setBoundingBox(Ogre::AxisAlignedBox(Ogre::Vector3(-3, 0, 0), Ogre::Vector3(1, 4, 0)));
    // The farthest corner from the origin: (-3, 4, 0).
    EXPECT_FLOAT_EQ(batch->getBoundingRadius(), 5.0f);
    EXPECT_EQ(batch->getBoundingBox().getMaximum(), Ogre::Vector3(1, 4, 0));
}

} // namespace

// The start-up's handling of the engine's files: the resource locations from resources.cfg and
// the engine-log filter. A bare engine root (no render system, no window) is enough.
#include "game/window/Quorvel.h"

#include "BrasswickPaths.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks how resource locations are read from a configuration file and which engine log messages
// are filtered out. Each fixture test gets an emptied temporary folder and its own Ogre root,
// which creates the resource group and log manager singletons the tests reach; they are gone once
// the root is reset. The filter's rules are also tested from a table, without a root.
class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brasswick-engine-files-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // With empty plugin and configuration names the root reads neither file; its log goes into
        // the test's folder.
        root = std::make_unique<Ogre::Root>("", "", (folder / "ogre.log").string());
    }
    void TearDown() override {
        // The root goes first because its log file is open inside the folder.
        root.reset();
        fs::remove_all(folder);
    }

    // Keeps the order of the engine's list, so the comparisons check order as well as names.
    static std::vector<std::string> locations(const std::string& group) {
        std::vector<std::string> names;
        for (const Ogre::ResourceGroupManager::ResourceLocation& location :
             Ogre::ResourceGroupManager::getSingleton().getResourceLocationList(group)) {
            names.push_back(location.archive->getName());
        }
        return names;
    }

    fs::path folder;
    std::unique_ptr<Ogre::Root> root;
};

TEST_F(EngineFiles, ResourcesCfgSectionsBecomeGroupsOfLocations) {
    loadResourceLocations(std::string(BRASSWICK_TEST_DATA_DIR) + "/resources.cfg");
    EXPECT_EQ(locations("Game"), (std::vector<std::string>{"../Data/Game"}));
    EXPECT_EQ(locations("GUI"), (std::vector<std::string>{"../Data/Gui/MyGUI", "../Data/Gui/Layouts", "."}));
    for (const auto& location : Ogre::ResourceGroupManager::getSingleton().getResourceLocationList("GUI")) {
        EXPECT_EQ(location.archive->getType(), "FileSystem");
        EXPECT_FALSE(location.recursive);
        EXPECT_TRUE(location.archive->isReadOnly());
    }
}

TEST_F(EngineFiles, AMissingResourcesCfgIsAnEngineError) {
    EXPECT_THROW(loadResourceLocations((folder / "missing.cfg").string()), Ogre::Exception);
}

TEST(LogSuppressor, SuppressesTheFourHarmlessMessagesOnly) {
    struct Case {
        const char* message;
        bool suppressed;
    };
    // The rejected rows include near misses: a beginning cut short and a first letter in the other
    // case.
    const Case cases[] = {
        {"Mesh 'x.mesh' is an older format ([MeshSerializer_v1.8]); you should upgrade it", true},
        {"Vertex Program:abc Fragment Program:def GLSL link result : Compiler error: unknown error", true},
        {"Error prior to using GLSL Program Object : GL_INVALID_OPERATION", true},
        {"Can't assign material Foo to SubEntity of Bar because this Material does not exist", true},
        {"Can't assign", false},
        {"can't assign material Foo", false},
        {"Error prior to using GLSL Program", false},
        {"Texture 'Warning': Loading 1 faces", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quorvel::LogSuppressor::suppresses(c.message), c.suppressed) << c.message;
        bool skip = false;
        Quorvel::LogSuppressor suppressor;
        // The listener answers through skip, which starts false; even critical level does not keep
        // a matching message.
        suppressor.messageLogged(c.message, Ogre::LML_CRITICAL, false, "ogre.log", skip);
        EXPECT_EQ(skip, c.suppressed) << c.message;
    }
}

TEST_F(EngineFiles, SuppressedMessagesNeverReachTheOgreLog) {
    Quorvel::LogSuppressor suppressor;
    Ogre::Log* log = Ogre::LogManager::getSingleton().getDefaultLog();
    log->addListener(&suppressor);
    log->logMessage("Can't assign material Foo to SubEntity of Bar");
    log->logMessage("A line that stays");
    // The log holds a plain pointer to this local object, so it must be detached before the object
    // goes out of scope.
    log->removeListener(&suppressor);
    // Destroying the root closes the log, so the text is complete on disk before it is read; the
    // reset in TearDown then does nothing.
    root.reset();

    std::ifstream file(folder / "ogre.log");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("Can't assign material"), std::string::npos);
    // Finding this line proves the log was written and read, so the absence above is not just an
    // empty file.
    EXPECT_NE(text.str().find("A line that stays"), std::string::npos);
}

} // namespace

#pragma once

#include <filesystem>
#include <memory>

namespace Ogre {
class DefaultHardwareBufferManager;
class LogManager;
class Root;
} // namespace Ogre

// The engine pieces a mesh needs to exist and be written, without a render system: a silent
// log, the root's resource managers and buffers in system memory. Reuses a root that exists.
class MeshEngine {
public:
    MeshEngine();
    ~MeshEngine();
    MeshEngine(const MeshEngine&) = delete;
    MeshEngine& operator=(const MeshEngine&) = delete;

    // Makes the folder the meshes go into; false (with a line on standard error) when it
    // cannot be made.
    static bool createOutputFolder(const std::filesystem::path& folder);

private:
    std::unique_ptr<Ogre::LogManager> logs;
    std::unique_ptr<Ogre::Root> root;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
};

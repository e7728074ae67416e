#pragma once

#include "objects/database/PhysicsMaterial.h"

#include <filesystem>
#include <map>
#include <string>

// The process-wide table of physics materials by name, read once at start-up from
// "physicsmaterials.json" and only read afterwards. Every name that is not in the table
// answers with the default material {density 1200, audio id 2}.
class PhysicsMaterialManager {
public:
    // Registers the object as the process-wide table (until it is destroyed).
    explicit PhysicsMaterialManager(std::filesystem::path file = defaultFile());
    ~PhysicsMaterialManager();
    PhysicsMaterialManager(const PhysicsMaterialManager&) = delete;
    PhysicsMaterialManager& operator=(const PhysicsMaterialManager&) = delete;

    static PhysicsMaterialManager* getInstance();
    static std::filesystem::path defaultFile();

    // Reads the file: every element of "materials" with "name", "density" and "audio id" (a
    // missing member gives the empty name or 0.0), a later element replacing an earlier one of
    // the same name. A missing, empty or unparsable file leaves the table as it is, without a
    // message; an element with a member of the wrong type is skipped with a log line.
    void load();

    const PhysicsMaterial& getMaterial(const std::string& name) const;
    const PhysicsMaterial& getDefaultMaterial() const { return defaultMaterial; }
    const std::map<std::string, PhysicsMaterial>& getMaterials() const { return materials; }

private:
    std::filesystem::path file;
    std::map<std::string, PhysicsMaterial> materials;
    PhysicsMaterial defaultMaterial{1200.0f, 2.0f};
};

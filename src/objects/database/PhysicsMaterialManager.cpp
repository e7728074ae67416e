/*
 * Loads the physics materials from a JSON file into a map and answers lookups by name. The
 * constructor only registers the object and keeps the path; until load has run, each lookup gives
 * the default material.
 */
#include "objects/database/PhysicsMaterialManager.h"

#include "app/settings/DataPaths.h"
#include "objects/database/JsonFieldReader.h"

#include <json/value.h>

namespace {
PhysicsMaterialManager* currentInstance = nullptr;
}

PhysicsMaterialManager::PhysicsMaterialManager(std::filesystem::path file_) : file(std::move(file_)) {
    currentInstance = this;
}

PhysicsMaterialManager::~PhysicsMaterialManager() {
    // A manager created later has taken over the registration, which the end of an older one must
    // not clear.
    if (currentInstance == this) {
        currentInstance = nullptr;
    }
}

PhysicsMaterialManager* PhysicsMaterialManager::getInstance() {
    return currentInstance;
}

std::filesystem::path PhysicsMaterialManager::defaultFile() {
    return physicsMaterialsPath;
}

void PhysicsMaterialManager::load() {
    Json::Value root;
    if (!readJsonDataFile(file, root, false)) {
        return;
    }
    JsonFieldReader top(root);
    const Json::Value* list = top.array("materials");
    if (!top.ok()) {
        logSkippedEntry(file, "the material list", top.firstError());
        return;
    }
    if (list == nullptr) {
        return;
    }
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        JsonFieldReader element((*list)[i]);
        const std::string name = element.text("name", "");
        PhysicsMaterial material;
        material.density = element.number("density", 0.0f);
        material.audioId = element.number("audio id", 0.0f);
        if (!element.ok()) {
            logSkippedEntry(file, describeDataEntry("material", i, name), element.firstError());
            continue;
        }
        // An element without a name is stored under the empty name, so a lookup with an empty text
        // then finds it and not the default.
        materials[name] = material;
    }
}

const PhysicsMaterial& PhysicsMaterialManager::getMaterial(const std::string& name) const {
    auto found = materials.find(name);
    // Either way the reference leads into this object and lasts no longer than it does.
    return found == materials.end() ? defaultMaterial : found->second;
}

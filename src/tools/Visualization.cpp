#include "tools/Visualization.h"

namespace {

Visualization* instance = nullptr;

} // namespace

Visualization::Visualization() {
    instance = this;
}

Visualization::~Visualization() {
    if (instance == this) {
        instance = nullptr;
    }
}

Visualization* Visualization::getInstance() {
    return instance;
}

void Visualization::createVisuals() {
    visualsCreated = true;
}

void Visualization::update() {}

void Visualization::destroyVisuals() {
    visualsCreated = false;
}

/*
 * Holds one plain pointer to the installed tick statistics and forwards the static queries to it,
 * answering with neutral defaults while it is null.
 */
#include "objects/model/ServerTickOffsetSource.h"

namespace {
ServerTickOffsetSource* installedSource = nullptr;
}

ServerTickOffsetSource* ServerTickOffsetSource::getInstance() {
    return installedSource;
}

// Takes no ownership: the source must be replaced or set to null before it is destroyed, or later
// queries follow a dangling pointer.
void ServerTickOffsetSource::setInstance(ServerTickOffsetSource* source) {
    installedSource = source;
}

int32_t ServerTickOffsetSource::currentServerTickOffset() {
    ServerTickOffsetSource* source = installedSource;
    return source != nullptr ? source->getServerTickOffset() : 0;
}

int32_t ServerTickOffsetSource::currentAverageLatency() {
    const ServerTickOffsetSource* source = installedSource;
    return source != nullptr ? source->getAverageLatency() : 1;
}

int32_t ServerTickOffsetSource::currentComputedServerTickOffset() {
    const ServerTickOffsetSource* source = installedSource;
    return source != nullptr ? source->computeServerTickOffset() : 0;
}

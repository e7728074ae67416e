#include "objects/model/ServerTickOffsetSource.h"

namespace {
ServerTickOffsetSource* installedSource = nullptr;
}

ServerTickOffsetSource* ServerTickOffsetSource::getInstance() {
    return installedSource;
}

void ServerTickOffsetSource::setInstance(ServerTickOffsetSource* source) {
    installedSource = source;
}

int32_t ServerTickOffsetSource::currentServerTickOffset() {
    ServerTickOffsetSource* source = installedSource;
    return source != nullptr ? source->getServerTickOffset() : 0;
}

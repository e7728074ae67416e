#include "net/NetworkServer.h"

void NetworkServer::init() {
    listening = false;
}

void NetworkServer::handlePacket(uint64_t /*peerId*/, const uint8_t* /*data*/, size_t /*size*/) {}

void NetworkServer::onClientLeft(uint64_t /*peerId*/) {}

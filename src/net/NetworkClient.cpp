#include "net/NetworkClient.h"

#include "net/EGameMessage.h"

void NetworkClient::init(bool /*isHost*/) {
    state = Idle;
}

void NetworkClient::handlePacket(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    switch (data[0]) {
    case MSG_JOINED:
        state = Joined;
        break;
    case MSG_NOT_JOINED:
        state = Disconnected;
        break;
    default:
        break;
    }
}

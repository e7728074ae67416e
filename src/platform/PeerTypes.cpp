#include "platform/PeerTypes.h"

std::string PeerAddress::toString() const {
    if (!isAssigned()) {
        return "UNASSIGNED_SYSTEM_ADDRESS";
    }
    return std::to_string((host >> 24) & 0xFF) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF) + "|" +
           std::to_string(port);
}

/*
 * Looks up a controller by id, has it write its request into a bit stream and hands the bytes to
 * the caller.
 */
#include "parts/ControllerRequest.h"

#include "objects/model/GOMBase.h"
#include "parts/ControllerBase.h"
#include "platform/peer/BitStream.h"

#include <climits>
#include <memory>

bool takeControllerRequest(const GOMBase& registry, uint32_t controllerId, std::vector<uint8_t>& settings) {
    // A larger id would not fit the int32_t that the registry is asked with.
    if (controllerId > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    const auto controller =
        std::dynamic_pointer_cast<ControllerBase>(registry.getController(static_cast<int32_t>(controllerId)));
    if (!controller) {
        return false;
    }
    BitStream stream;
    // Written out before it is cleared; the other order could lose the pending change.
    controller->serializeRequest(stream);
    controller->clearPendingRequest();
    // Replaces whatever settings held; on both false returns it stays untouched.
    settings.assign(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    return true;
}

/*
 * Writes a one-shot sound to a bit stream and reads it back, both in the same field order, so a
 * change to one method needs the same change in the other. Reading fills a local record that
 * replaces this one after the last check has passed.
 */
#include "audio/NetworkSoundRecord.h"

#include "platform/peer/BitStream.h"

#include <cmath>
#include <string_view>

void NetworkSoundRecord::serialize(BitStream& stream) const {
    stream.write(kind);
    stream.write(networkId);
    stream.write(position);
    stream.write(velocity);
    // The count goes out ahead of the entries, so the loop below has to stop at exactly this
    // number.
    const size_t count = parameters.size() < MaxParameters ? parameters.size() : MaxParameters;
    stream.write(static_cast<uint8_t>(count));
    size_t written = 0;
    for (const auto& [name, value] : parameters) {
        if (written++ == count) {
            break;
        }
        stream.writeString(std::string_view(name).substr(0, MaxParameterName));
        stream.write(value);
    }
}

bool NetworkSoundRecord::deserialize(BitStream& stream) {
    const uint32_t start = stream.getReadOffset();
    NetworkSoundRecord read;
    uint8_t count = 0;
    bool ok = stream.read(read.kind) && stream.read(read.networkId) && stream.read(read.position) &&
              stream.read(read.velocity) && stream.read(count);
    // Checked before the parameters, so a refused kind or vector ends the work before any name is
    // read.
    ok = ok && read.kind == PlayOneShotAt && read.position.isFinite() && read.velocity.isFinite();
    // The index cannot wrap: count is at most 255, and i stops on reaching it.
    for (uint8_t i = 0; ok && i < count; ++i) {
        std::string name;
        float value = 0.0f;
        ok = stream.readString(name, MaxParameterName + 1) && name.size() <= MaxParameterName &&
             stream.read(value) && std::isfinite(value);
        if (ok) {
            read.parameters[name] = value;
        }
    }
    if (!ok) {
        stream.setReadOffset(start);
        return false;
    }
    *this = std::move(read);
    return true;
}

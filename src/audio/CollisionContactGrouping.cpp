#include "audio/CollisionContactGrouping.h"

#include <tuple>

namespace {

using ContactKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, uintptr_t>;

ContactKey keyOf(const CollisionContactRecord& r) {
    return {r.firstId,     r.secondId, r.firstChild,
            r.secondChild, r.surface,  reinterpret_cast<uintptr_t>(r.staticDescriptor)};
}

void add(Float4Record& sum, const Float4Record& value) {
    sum.x += value.x;
    sum.y += value.y;
    sum.z += value.z;
}

void divide(Float4Record& value, float by) {
    value.x /= by;
    value.y /= by;
    value.z /= by;
}

void addInto(CollisionContactRecord& sum, const CollisionContactRecord& r) {
    add(sum.firstPoint, r.firstPoint);
    add(sum.secondPoint, r.secondPoint);
    add(sum.firstLinearVelocity, r.firstLinearVelocity);
    add(sum.secondLinearVelocity, r.secondLinearVelocity);
    add(sum.firstPointVelocity, r.firstPointVelocity);
    add(sum.secondPointVelocity, r.secondPointVelocity);
    add(sum.normal, r.normal);
    sum.weight += r.weight;
}

void average(CollisionContactRecord& r) {
    divide(r.firstPoint, r.weight);
    divide(r.secondPoint, r.weight);
    divide(r.firstLinearVelocity, r.weight);
    divide(r.secondLinearVelocity, r.weight);
    divide(r.firstPointVelocity, r.weight);
    divide(r.secondPointVelocity, r.weight);
    divide(r.normal, r.weight);
    r.weight = 1.0f;
}

} // namespace

// Runs on the audio thread for every list of every step, so it works in place: a stable
// insertion sort by key (the lists hold at most a slot's worth of records), then one pass that
// sums each run of equal keys into its first record.
void groupContacts(CollisionContactRecord* records, int32_t& count) {
    if (records == nullptr || count <= 0) {
        count = 0;
        return;
    }
    for (int32_t i = 1; i < count; ++i) {
        const CollisionContactRecord moving = records[i];
        const ContactKey key = keyOf(moving);
        int32_t j = i;
        for (; j > 0 && key < keyOf(records[j - 1]); --j) {
            records[j] = records[j - 1];
        }
        records[j] = moving;
    }
    int32_t written = 0;
    for (int32_t i = 0; i < count;) {
        CollisionContactRecord merged = records[i];
        const ContactKey key = keyOf(merged);
        int32_t next = i + 1;
        for (; next < count && keyOf(records[next]) == key; ++next) {
            addInto(merged, records[next]);
        }
        if (merged.weight >= 2.0f) {
            average(merged);
        }
        records[written++] = merged;
        i = next;
    }
    count = written;
}

#include "audio/CollisionContactGrouping.h"

#include <map>
#include <tuple>

namespace {

using ContactKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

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

} // namespace

void groupContacts(CollisionContactRecord* records, int32_t& count) {
    if (records == nullptr || count <= 0) {
        count = 0;
        return;
    }
    std::map<ContactKey, CollisionContactRecord> grouped;
    for (int32_t i = 0; i < count; ++i) {
        const CollisionContactRecord& r = records[i];
        const ContactKey key{r.firstId, r.secondId, r.firstChild, r.secondChild, r.surface};
        auto [it, inserted] = grouped.try_emplace(key, r);
        if (inserted) {
            continue;
        }
        CollisionContactRecord& sum = it->second;
        add(sum.firstPoint, r.firstPoint);
        add(sum.secondPoint, r.secondPoint);
        add(sum.firstLinearVelocity, r.firstLinearVelocity);
        add(sum.secondLinearVelocity, r.secondLinearVelocity);
        add(sum.firstPointVelocity, r.firstPointVelocity);
        add(sum.secondPointVelocity, r.secondPointVelocity);
        add(sum.normal, r.normal);
        sum.weight += r.weight;
    }
    int32_t written = 0;
    for (auto& [key, r] : grouped) {
        if (r.weight >= 2.0f) {
            divide(r.firstPoint, r.weight);
            divide(r.secondPoint, r.weight);
            divide(r.firstLinearVelocity, r.weight);
            divide(r.secondLinearVelocity, r.weight);
            divide(r.firstPointVelocity, r.weight);
            divide(r.secondPointVelocity, r.weight);
            divide(r.normal, r.weight);
            r.weight = 1.0f;
        }
        records[written++] = r;
    }
    count = written;
}

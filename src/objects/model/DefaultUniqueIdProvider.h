#pragma once

#include "objects/model/UniqueIdProvider.h"

#include <cstdint>
#include <map>

// The id provider of a running world: spaces 0 to 5, each starting at 1.
class DefaultUniqueIdProvider : public UniqueIdProvider {
public:
    DefaultUniqueIdProvider();

    int32_t nextId(int32_t space) override;
    void setNextId(int32_t space, int32_t value) override;

private:
    // Kept wider than an id so that the last id of a space can be handed out once and the
    // space then reports itself used up instead of wrapping round.
    std::map<int32_t, int64_t> next;
};

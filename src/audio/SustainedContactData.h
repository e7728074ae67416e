#pragma once

#include "audio/SustainedContactSide.h"

// A rolling or sliding contact: the primary side (always a game body) and the other side.
struct SustainedContactData {
    SustainedContactSide primary;
    SustainedContactSide secondary;
};

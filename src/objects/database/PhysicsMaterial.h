#pragma once

// A physics material of the part database: its density and the small number that the sound
// side uses to pick a material sound.
struct PhysicsMaterial {
    float density = 0.0f;
    float audioId = 0.0f;
};

#pragma once
// A point or offset in the game's world: three floats, 12 bytes, passed by value between the game's
// routines (the Windows x64 convention hands such a record over as a pointer to a caller's copy).
class Vector {
public:
    float x, y, z;
};
static_assert(sizeof(Vector) == 12);

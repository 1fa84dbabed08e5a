#pragma once
// Three-float vector of the render code.

struct SVec3
{
    float x, y, z;

    SVec3& Set(float nx, float ny, float nz) { x = nx; y = ny; z = nz; return *this; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};

static_assert(sizeof(SVec3) == 12);

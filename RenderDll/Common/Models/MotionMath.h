#pragma once
// The matrix steps of the skeletal model: row-major 4x4 with row vectors and
// the translation in the fourth row; each step multiplies in on the vertex
// side of the matrix built so far (m = step x m).
#include "RenderDll/Common/RenderMath.h"
#include <cmath>
#include <cstring>

inline void MotionIdentity(float* m)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

inline void MotionPreMultiply(float* world, const float* local)
{
    float out[16];
    MatrixMultiply4(local, world, out);
    memcpy(world, out, sizeof(out));
}

// axis 0 roll about X, 1 pitch about Y, 2 yaw about Z; nothing for 0 degrees.
inline void MotionRotate(float* m, int axis, float degrees)
{
    if (degrees == 0)
        return;
    float r = degrees * (3.1415927f * 0.0055555557f);
    float c = cosf(r), s = sinf(r);
    float l[16];
    MotionIdentity(l);
    if (axis == 0)
    {
        l[5] = c; l[6] = s; l[9] = -s; l[10] = c;
    }
    else if (axis == 1)
    {
        l[0] = c; l[2] = -s; l[8] = s; l[10] = c;
    }
    else
    {
        l[0] = c; l[1] = s; l[4] = -s; l[5] = c;
    }
    MotionPreMultiply(m, l);
}

inline void MotionTranslate(float* m, const float* t)
{
    float l[16];
    MotionIdentity(l);
    l[12] = t[0];
    l[13] = t[1];
    l[14] = t[2];
    MotionPreMultiply(m, l);
}

inline void MotionTransform(const float* m, const float* v, float* out)
{
    for (int k = 0; k < 3; k++)
        out[k] = v[0] * m[k] + v[1] * m[4 + k] + v[2] * m[8 + k] + m[12 + k];
}

// An object's transform: its origin, then yaw, pitch and roll (degrees).
inline void MotionObjectTransform(const float* origin, const float* angles, float* m)
{
    MotionIdentity(m);
    MotionTranslate(m, origin);
    MotionRotate(m, 2, angles[1]);
    MotionRotate(m, 1, angles[0]);
    MotionRotate(m, 0, angles[2]);
}

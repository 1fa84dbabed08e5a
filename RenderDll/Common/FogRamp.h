#pragma once
// The fog ramp of the fog texture "T00/fog": its alpha at (s, t), looked up
// in a square-root table of 256 entries (entry i = sqrt(i / 255)). Both
// drivers' fog texture and the sample texture set are made from it.
inline float FogRampAt(float s, float t, const float* sqrtTable)
{
    long double a = (long double)s - 0.001953125L;
    if (a < 0)
        return 0;
    if (t < 0.03125f)
        return 0;
    long double v;
    if (t < 0.96875f)
        v = ((long double)t - 0.03125L) * a * 1.0666666L;
    else
        v = a;
    v *= 8;
    if (v > 1)
        v = 1;
    int i = (int)(v * 255);
    return sqrtTable[i];
}

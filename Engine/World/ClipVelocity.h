#pragma once
// The velocity clip of the player movement and of the tossed objects: the
// part of the velocity that runs into the plane, times overbounce, is taken
// away; a velocity that leaves the plane stays as it is.
inline void ClipVelocity(const float* in, const float* normal, float* out, float overbounce)
{
    float backoff = in[0] * normal[0] + in[1] * normal[1] + in[2] * normal[2];
    if (backoff >= 0)
    {
        out[0] = in[0]; out[1] = in[1]; out[2] = in[2];
        return;
    }
    backoff *= overbounce;
    for (int i = 0; i < 3; i++)
        out[i] = in[i] - normal[i] * backoff;
}

// The fog ramp of the generated fog texture (through the render buffer's
// square-root table, filled before anything reads it).
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include <cmath>

float EvalFogRamp(float s, float t)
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
    return gRenderBuf.fSqrtTable[i];
}

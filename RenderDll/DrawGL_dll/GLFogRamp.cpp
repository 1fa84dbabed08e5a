// The fog ramp of the generated fog texture and its square-root table.
#include "RenderDll/DrawGL_dll/CommonStandIns.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include <cmath>

// The table's 256 entries are constants: filled once, before anything reads
// them, whatever the order of the render buffer's own set-up.
static int FillSqrtTable()
{
    for (int i = 0; i < 256; i++)
        gRenderBuf.fSqrtTable[i] = (float)std::sqrt((double)i / 255.0);
    return 1;
}
static int gbSqrtTableFilled = FillSqrtTable();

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
    if (!gbSqrtTableFilled)
        gbSqrtTableFilled = FillSqrtTable();
    return gRenderBuf.fSqrtTable[i];
}

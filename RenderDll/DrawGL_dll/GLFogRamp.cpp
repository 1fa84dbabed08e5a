// The fog ramp of the generated fog texture and its square-root table.
#include "RenderDll/Common/WaveForm.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include <cmath>

// The render buffer's square-root table: its 256 entries are constants,
// filled here before anything reads them, since the fog texture is made at
// open before the render buffer's own set-up fills its tables.
static int FillSqrtTable()
{
    for (int i = 0; i < 256; i++)
        gRBSqrtTable[i] = (float)std::sqrt((double)i / 255.0);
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
    return gRBSqrtTable[i];
}

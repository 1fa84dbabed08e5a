// The fog ramp of the generated fog texture (through the render buffer's
// square-root table, filled before anything reads it).
#include "RenderDll/Common/FogRamp.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

float EvalFogRamp(float s, float t) { return FogRampAt(s, t, gRenderBuf.fSqrtTable); }

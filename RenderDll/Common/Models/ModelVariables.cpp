// The skeletal loader's drawing-path setting lives with the models, which
// build their render data for it; the render core registers it with the rest.
#include "RenderDll/Common/RenderVariables.h"

// 0 the command stream, 2 the driver's own geometry, else indexed faces;
// read when a model loads (flag 0x10: takes effect at the next level). It
// holds its default before registration too, for code that loads models
// without a render object.
CVariable CV_r_MotModelRenderType = { "r_MotModelRenderType", "1", 0x10, 1.0f, 1 };

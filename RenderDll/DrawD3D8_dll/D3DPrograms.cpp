// This driver's registries of hardware-section programs. Pixel shaders and
// vertex programs are not compiled by this driver yet, so both registries
// stay empty and clearing them has nothing to free.
#include "RenderDll/Common/CommonStandIns.h"

void VProgramsClearAll()
{
}

void PShadersClearAll()
{
}

#pragma once
// Hardware sections of effectors in the OpenGL build: shade layers with
// their pixel shaders, the section's vertex program. Sections hold
// references; the shaders and programs belong to their named tables.
#include "RenderDll/Common/EffectorHW.h"

class CPShader;
class CVProgram;

typedef SHWProgramRefs<CVProgram, CPShader> SHWPrograms;

// The section compiler the effector code calls for a hardware section.
SHWSection* GL_CompileHWSection(SEffector* ef, char* text);
// The section's vertex program and the shade layer's pixel shader (null
// when none).
CVProgram* gfSectionProgram(const SHWSection* section);
CPShader*  gfLayerShader(const SShadeLayer* layer);

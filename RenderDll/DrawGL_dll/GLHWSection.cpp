// The hardware-section compiler of the OpenGL build, over its pixel shaders
// and vertex programs.
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/DrawGL_dll/GLVPrograms.h"

typedef THWSectionCompiler<CVProgram, CPShader> CGLSections;

SHWSection* GL_CompileHWSection(SEffector* ef, char* text)
{
    return CGLSections::mfCompile(ef, text);
}

CVProgram* gfSectionProgram(const SHWSection* section)
{
    return CGLSections::mfProgram(section);
}

CPShader* gfLayerShader(const SShadeLayer* layer)
{
    return CGLSections::mfShader(layer);
}

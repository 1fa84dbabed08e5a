// The OpenGL render object: construction, destruction, its console
// variables and the gamma and intensity table slots.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>

// Sets up and tears down the OpenGL render object and manages the console variables it owns. One
// walk, mfRegisterVariables, visits the common variables and then the driver's own, calling
// gServices.fnRegisterVar on the driver's. Unregistering and marking as modified reuse that walk
// by putting another function in this pointer for its duration and restoring it afterwards. The
// pointer is shared global state, so nothing else should register variables while a walk is under
// way.
CRender3D*       gpRenderer = nullptr;
CRender3DOpenGL* gpRendererGL = nullptr;
int              gnDriverType = 0;
int              gbColorOrderSwap = 0;
int              gnFrameCount = 0;

// A variable added here must also go into gGLVariables, with NUM_GL_VARIABLES raised to match, or
// the walks won't reach it.
CVariable CV_gl_Ignore_Errors = { "gl_Ignore_Errors", "0", 0 };
CVariable CV_gl_UseExtensions = { "gl_UseExtensions", "1", 0x20 };
CVariable CV_gl_AllowSoftware = { "gl_AllowSoftware", "0", 0x20 };
CVariable CV_gl_Log = { "gl_Log", "0", 0 };
CVariable CV_gl_Round_Down = { "gl_Round_Down", "0", 0x10 };
CVariable CV_gl_Finish = { "gl_Finish", "1", 0 };
CVariable CV_gl_Clear = { "gl_Clear", "0", 0 };
CVariable CV_gl_Driver = { "gl_Driver", "opengl32", 0x20 };
CVariable CV_gl_TextureFilter = { "gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", 0 };
CVariable CV_gl_SquareTextures = { "gl_SquareTextures", "1", 0x10 };
CVariable CV_gl_DrawBuffer = { "gl_DrawBuffer", "GL_BACK", 0 };
CVariable CV_gl_Stereo = { "gl_Stereo", "0", 0x20 };
CVariable CV_gl_MaxTextureSize = { "gl_MaxTextureSize", "0", 0x20 };
CVariable CV_gl_RB_Verts = { "gl_RB_Verts", "1024", 0x20 };
CVariable CV_gl_RB_Tris = { "gl_RB_Tris", "2048", 0x20 };
CVariable CV_gl_Primitives = { "gl_Primitives", "0", 0 };
CVariable CV_gl_NoHWfog = { "gl_NoHWfog", "0", 0 };
CVariable CV_gl_MipProcedures = { "gl_MipProcedures", "0", 0 };
CVariable CV_gl_OffsetFactor = { "gl_OffsetFactor", "-1", 0 };
CVariable CV_gl_OffsetUnits = { "gl_OffsetUnits", "-2", 0 };
CVariable CV_gl_PreBuildGeometry = { "gl_PreBuildGeometry", "1", 0 };
// The GL_ variables from here to GL_SGIX_shadow are named after extensions. Most default to 1;
// anisotropic filtering, NV_fence, texgen_emboss, texture_rectangle and texture_shader start at 0.
CVariable CV_GL_3DFX_gamma_control = { "GL_3DFX_gamma_control", "1", 0x20 };
CVariable CV_GL_ARB_multitexture = { "GL_ARB_multitexture", "1", 0x20 };
CVariable CV_GL_ARB_texture_compression = { "GL_ARB_texture_compression", "1", 0x20 };
CVariable CV_GL_ARB_pbuffer = { "GL_ARB_pbuffer", "1", 0x20 };
CVariable CV_GL_ARB_pixel_format = { "GL_ARB_pixel_format", "1", 0x20 };
CVariable CV_GL_EXT_texture_filter_anisotropic = { "GL_EXT_texture_filter_anisotropic", "0", 0x20 };
CVariable CV_GL_EXT_Compiled_Vertex_Array = { "GL_EXT_Compiled_Vertex_Array", "1", 0x20 };
CVariable CV_GL_EXT_bgra = { "GL_EXT_bgra", "1", 0x20 };
CVariable CV_GL_EXT_texture_env_add = { "GL_EXT_texture_env_add", "1", 0x20 };
CVariable CV_GL_EXT_swapcontrol = { "GL_EXT_swapcontrol", "1", 0x20 };
CVariable CV_GL_EXT_texture_cube_map = { "GL_EXT_texture_cube_map", "1", 0x20 };
CVariable CV_GL_EXT_separate_specular_color = { "GL_EXT_separate_specular_color", "1", 0x20 };
CVariable CV_GL_EXT_secondary_color = { "GL_EXT_secondary_color", "1", 0x20 };
CVariable CV_GL_EXT_paletted_texture = { "GL_EXT_paletted_texture", "1", 0x20 };
CVariable CV_GL_NV_texture_env_combine4 = { "GL_NV_texture_env_combine4", "1", 0x20 };
CVariable CV_GL_NV_vertex_array_range = { "GL_NV_vertex_array_range", "1", 0x20 };
CVariable CV_GL_NV_fence = { "GL_NV_fence", "0", 0x20 };
CVariable CV_GL_NV_texgen_reflection = { "GL_NV_texgen_reflection", "1", 0x20 };
CVariable CV_GL_NV_texgen_emboss = { "GL_NV_texgen_emboss", "0", 0x20 };
CVariable CV_GL_NV_register_combiners = { "GL_NV_register_combiners", "1", 0x20 };
CVariable CV_GL_NV_vertex_program = { "GL_NV_vertex_program", "1", 0x20 };
CVariable CV_GL_NV_texture_rectangle = { "GL_NV_texture_rectangle", "0", 0x20 };
CVariable CV_GL_NV_texture_shader = { "GL_NV_texture_shader", "0", 0x20 };
CVariable CV_GL_SGIX_depth_texture = { "GL_SGIX_depth_texture", "1", 0x20 };
CVariable CV_GL_SGIX_shadow = { "GL_SGIX_shadow", "1", 0x20 };
CVariable CV_gl_SwapInterval = { "gl_SwapInterval", "0", 0 };
CVariable CV_gl_BumpMode = { "gl_BumpMode", "1", 0 };
CVariable CV_gl_BumpShadowing = { "gl_BumpShadowing", "0", 0 };

// The array's size is fixed by NUM_GL_VARIABLES: too many entries fail to compile, while too few
// leave null pointers at the end that the walks would pass on.
CVariable* const gGLVariables[NUM_GL_VARIABLES] =
{
    &CV_gl_Ignore_Errors,
    &CV_gl_UseExtensions,
    &CV_gl_AllowSoftware,
    &CV_gl_Log,
    &CV_gl_Round_Down,
    &CV_gl_Finish,
    &CV_gl_Clear,
    &CV_gl_Driver,
    &CV_gl_TextureFilter,
    &CV_gl_SquareTextures,
    &CV_gl_DrawBuffer,
    &CV_gl_Stereo,
    &CV_gl_MaxTextureSize,
    &CV_gl_RB_Verts,
    &CV_gl_RB_Tris,
    &CV_gl_Primitives,
    &CV_gl_NoHWfog,
    &CV_gl_MipProcedures,
    &CV_gl_OffsetFactor,
    &CV_gl_OffsetUnits,
    &CV_gl_PreBuildGeometry,
    &CV_GL_3DFX_gamma_control,
    &CV_GL_ARB_multitexture,
    &CV_GL_ARB_texture_compression,
    &CV_GL_ARB_pbuffer,
    &CV_GL_ARB_pixel_format,
    &CV_GL_EXT_texture_filter_anisotropic,
    &CV_GL_EXT_Compiled_Vertex_Array,
    &CV_GL_EXT_bgra,
    &CV_GL_EXT_texture_env_add,
    &CV_GL_EXT_swapcontrol,
    &CV_GL_EXT_texture_cube_map,
    &CV_GL_EXT_separate_specular_color,
    &CV_GL_EXT_secondary_color,
    &CV_GL_EXT_paletted_texture,
    &CV_GL_NV_texture_env_combine4,
    &CV_GL_NV_vertex_array_range,
    &CV_GL_NV_fence,
    &CV_GL_NV_texgen_reflection,
    &CV_GL_NV_texgen_emboss,
    &CV_GL_NV_register_combiners,
    &CV_GL_NV_vertex_program,
    &CV_GL_NV_texture_rectangle,
    &CV_GL_NV_texture_shader,
    &CV_GL_SGIX_depth_texture,
    &CV_GL_SGIX_shadow,
    &CV_gl_SwapInterval,
    &CV_gl_BumpMode,
    &CV_gl_BumpShadowing,
};

// Both arguments are ignored. No library is loaded and no window made here; the object only gets
// its starting state, its compile hook and its variables.
CRender3DOpenGL::CRender3DOpenGL(int, char**)
{
    mbOpen = 0;
    gpRendererGL = this;
    gpfEfCompileHWSection = GL_CompileHWSection;
    // Zeroing gives null handles, no bound textures, unit 0 as current and empty tables.
    // SGLContext must stay plain data for this: a member with a constructor would be overwritten.
    memset(&mGLC, 0, sizeof mGLC);
    mEyeOffset = 0;
    mnHWLightMask = 0;
    mnCurState = 0;
    memset(mTexGenMode, 0, sizeof mTexGenMode);
    memset(mTexEnvMode, 0, sizeof mTexEnvMode);
    mnViewCluster = -1;
    mnSubViewCluster = -1;
    gnFrameCount = 0;
    mpLogFile = nullptr;
    // Only the detail bit is dropped; the other feature bits, which mfGetFeatures reads from this
    // same word, keep their values.
    mnDeviceFlags &= ~RFT_DETAIL;
    mfRegisterVariables();
    // The last argument, 1, replaces a value already in the environment.
    setenv("FX_GLIDE_NO_SPLASH", "0", 1);
    mnOverbrightBits = 0;
}

CRender3DOpenGL::~CRender3DOpenGL()
{
    // The hook is cleared only while it still points to this driver's function, so one installed
    // since by other code is left in place.
    if (gpfEfCompileHWSection == GL_CompileHWSection)
        gpfEfCompileHWSection = nullptr;
    mfUnRegisterVariables();
}

// ---------------------------------------------------------------- variables

void CRender3DOpenGL::mfRegisterVariables()
{
    TRACE_TRY
    CRender3D::mfRegisterVariables();
    // Without a register function the driver's list is skipped, though the common part has already
    // run.
    if (!gServices.fnRegisterVar)
        return;
    // The pointer is read anew for each variable, and this is what lets the callers below change
    // what the walk does.
    for (CVariable* var : gGLVariables)
        gServices.fnRegisterVar(var);
    TRACE_CATCH("CRender3DOpenGL::mfRegisterVariables")
}

// Undoes registration by running the same walk with the unregister function in place of the
// register one, so the driver's list can't differ between the two.
void CRender3DOpenGL::mfUnRegisterVariables()
{
    TRACE_TRY
    CRender3D::mfUnRegisterVariables();
    void (*registerVar)(CVariable*) = gServices.fnRegisterVar;
    // If fnUnRegisterVar is null, the walk's own test stops it before the driver's list.
    gServices.fnRegisterVar = gServices.fnUnRegisterVar;
    mfRegisterVariables();
    gServices.fnRegisterVar = registerVar;
    // The walk above counted the common list as registered again.
    gbRenderVariablesRegistered = 0;
    TRACE_CATCH("CRender3DOpenGL::mfUnRegisterVariables")
}

// Sets the modified mark and nothing else.
static void MarkVariableModified(CVariable* var)
{
    if (var)
        var->mnFlags |= VF_MODIFIED;
}

// Marks the common and the driver's variables as modified, so that code watching the mark treats
// their values as new. Nothing is registered.
void CRender3DOpenGL::mfChangeVariables()
{
    TRACE_TRY
    CRender3D::mfMarkVariablesModified();
    void (*registerVar)(CVariable*) = gServices.fnRegisterVar;
    // This pointer is never null, so the driver's list is walked even when no register service is
    // installed.
    gServices.fnRegisterVar = MarkVariableModified;
    mfRegisterVariables();
    gServices.fnRegisterVar = registerVar;
    TRACE_CATCH("CRender3DOpenGL::mfChangeVariables")
}

// Does the same for the common variables alone, and only if they have been registered.
void CRender3D::mfMarkVariablesModified()
{
    if (!gbRenderVariablesRegistered)
        return;
    void (*registerVar)(CVariable*) = gServices.fnRegisterVar;
    gServices.fnRegisterVar = MarkVariableModified;
    // The flag is lowered before the walk because it says the common list is already registered,
    // which is the state the walk is meant to start without.
    gbRenderVariablesRegistered = 0;
    mfRegisterVariables();
    gServices.fnRegisterVar = registerVar;
    // The flag ends at 0, so another call returns at its first test until the flag is raised
    // again.
    gbRenderVariablesRegistered = 0;
}

// ---------------------------------------------------------------- tables

unsigned char* CRender3DOpenGL::mfGetGammaTable() { return mGLC.mGammaTable; }
// Like the gamma table, this is a pointer into mGLC: 256 bytes owned by the render object, not to
// be freed and not to be used after it is destroyed. The constructor leaves both tables zeroed.
unsigned char* CRender3DOpenGL::mfGetIntensityTable() { return mGLC.mIntensityTable; }

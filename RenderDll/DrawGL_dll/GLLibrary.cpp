// Loading the GL library, filling the entry-point table, the extension
// check, the device name slots and the normalisation cube map.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "RenderDll/DrawGL_dll/GLLog.h"
#include "Engine/App/RenderDriver.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// Loads the GL library chosen by the render device name, resolves its entry points into gGL and
// decides which extensions the renderer may use. GLFuncs.h is expanded under different macros, so
// the group names and the entry list come from one source, and mfFindProcs walks entries and slots
// in step. gbGLGroups carries the result: a group's byte is set from the extension string and
// cleared when one of its functions is missing. mfCheckExtensions weighs those bytes against the
// console variables and sets device flags or nulls entry points. The library has to be loaded
// before any lookup, and mfFreeLibrary empties the tables again.
SGLFuncs      gGL;
unsigned char gbGLGroups[GLG_COUNT];
// Pixel format for texture uploads. mfCheckExtensions resets it to GL_RGBA and changes it to
// GL_BGRA_EXT when GL_EXT_bgra is in use.
int           gnTexUploadFormat = GL_RGBA;

#undef GL_GROUP
// Only the group lines of the list produce text here; the function lines expand to nothing, which
// leaves one string for each group.
#define GL_GROUP(group) #group,
#define GL_CORE(name)
#define GL_FUNC(group, name, type)
const char* const gGLGroupNames[GLG_COUNT] =
{
#include "RenderDll/DrawGL_dll/GLFuncs.h"
};
#undef GL_GROUP
#undef GL_CORE
#undef GL_FUNC

#define GL_GROUP(group)
// Core functions are filed under GLG_GL and the others under their own group. An entry's position
// here is also its slot number in mfFindProcs, so the list's order must match the order of the
// slots.
#define GL_CORE(name) { #name, GLG_GL },
#define GL_FUNC(group, name, type) { #name, GLG_##group },
const SGLEntryInfo gGLEntries[GL_NUM_ENTRIES] =
{
#include "RenderDll/DrawGL_dll/GLFuncs.h"
};
#undef GL_GROUP
#undef GL_CORE
#undef GL_FUNC

// ---------------------------------------------------------------- load and free

int CRender3DOpenGL::mfLoadLibrary()
{
    TRACE_TRY
    char device[MAX_RENDERDEVICE];
    snprintf(device, sizeof device, "%s", gServices.szRenderDevice ? gServices.szRenderDevice : "");
    // The part after the first dot names the library: "Abc.MyGL" gives "MyGL". A name without a
    // dot, or no name at all, falls back to OpenGL32.
    const char* dot = strchr(device, '.');
    const char* name = dot ? dot + 1 : "OpenGL32";

    gServices.fnSetVar("gl_driver", name);

    char file[MAX_RENDERDEVICE + 8];
    snprintf(file, sizeof file, "%s", name);
    AddDefaultExtension(file, ".dll", true);
    // The array also has to hold the closing null, so a name exactly as long as the array already
    // loses its last character.
    if (strlen(file) >= sizeof mGLC.msLibName)
        gpSystem->mfPrintf(3, "GL library name cut to %d characters: '%s'\n",
                           (int)sizeof mGLC.msLibName - 1, file);
    snprintf(mGLC.msLibName, sizeof mGLC.msLibName, "%s", file);

    mGLC.mhLibHandle = LoadLibraryA(mGLC.msLibName);
    if (!mGLC.mhLibHandle)
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <%s>\n", mGLC.msLibName);
        return 0;
    }
    // GDI32 is the second place mfFindProc searches, so failing to load it is fatal, whereas a
    // missing GL library only returns 0 to the caller.
    mGLC.mhLibHandleGDI = LoadLibraryA("GDI32.dll");
    if (!mGLC.mhLibHandleGDI)
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", "mGLC.mhLibHandleGDI",
                          "RENDERDLL\\DrawGL_dll\\GLLibrary", 137);
    mGLC.mbAllowCDS = 1;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfLoadLibrary")
}

int CRender3DOpenGL::mfFreeLibrary()
{
    if (mGLC.mhLibHandle)
    {
        FreeLibrary(mGLC.mhLibHandle);
        mGLC.mhLibHandle = nullptr;
    }
    if (mGLC.mhLibHandleGDI)
    {
        FreeLibrary(mGLC.mhLibHandleGDI);
        mGLC.mhLibHandleGDI = nullptr;
    }
    // The pointers in gGL lead into the modules just released, so they are zeroed along with the
    // group bytes. This also makes mfFindProc look everything up anew after the next load, since
    // it skips slots that are already filled.
    memset(gbGLGroups, 0, sizeof gbGLGroups);
    memset(&gGL, 0, sizeof gGL);
    gfGLLogClearSaved();
    return 1;
}

// ---------------------------------------------------------------- lookup

int CRender3DOpenGL::mfFindExt(const char* name)
{
    // glGetString is itself one of the looked-up entry points. Until it has been found, no
    // extension counts as present.
    TRACE_TRY
    if (!glGetString)
        return 0;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ext && name && strstr(ext, name) ? 1 : 0;
    TRACE_CATCH("CRender3DOpenGL::mfFindExt")
}

void CRender3DOpenGL::mfFindProc(void** entry, const char* name, const char* label, unsigned char* flag,
                                 int allowWGL)
{
    // A slot that is already filled is kept. Otherwise the GL library is tried first, then GDI32,
    // and last wglGetProcAddress, which needs a current GL context; it is asked only when the
    // caller allows it and the group is still marked as present.
    TRACE_TRY
    if (!*entry)
        *entry = reinterpret_cast<void*>(GetProcAddress(mGLC.mhLibHandle, name));
    if (!*entry)
    {
        *entry = reinterpret_cast<void*>(GetProcAddress(mGLC.mhLibHandleGDI, name));
        if (!*entry && *flag && allowWGL && wglGetProcAddress)
            *entry = reinterpret_cast<void*>(wglGetProcAddress(name));
    }
    if (!*entry)
    {
        // The flag is tested before it is cleared, so only the first missing function of a group
        // is reported. One missing function is enough to mark the whole group as absent.
        if (*flag)
            gpSystem->mfPrintf(4, "   Missing function '%s' for '%s' support\n", name, label);
        *flag = 0;
    }
    TRACE_CATCH("CRender3DOpenGL::mfFindProc")
}

void CRender3DOpenGL::mfFindProcs(int pass)
{
    TRACE_TRY
    void** slots = GLEntrySlots();
    // The index runs on across the groups instead of starting again, which requires the entries of
    // a group to stand together and the groups to follow the order of their numbers. An entry out
    // of place would stop the walk there and leave the later slots unresolved.
    int i = 0;
    for (int group = 0; group < GLG_COUNT; group++)
    {
        // A nonzero pass refreshes the group bytes from the extension string and allows
        // wglGetProcAddress. A zero pass uses the bytes as they stand and searches the two
        // libraries only.
        if (pass)
            gbGLGroups[group] = (unsigned char)mfFindExt(gGLGroupNames[group]);
        char label[80];
        snprintf(label, sizeof label, "_%s", gGLGroupNames[group]);
        for (; i < GL_NUM_ENTRIES && gGLEntries[i].mnGroup == group; i++)
            mfFindProc(&slots[i], gGLEntries[i].mpName, label, &gbGLGroups[group], pass);
    }
    gfGLLogFollowTable();
    TRACE_CATCH("CRender3DOpenGL::mfFindProcs")
}

// ---------------------------------------------------------------- extension check

namespace {

// What mfCheckExtensions does when an extension is present and switched on.
enum EEffect
{
    EF_NONE,
    EF_FLAG,            // set the row's device flag
    EF_MULTITEXTURE,
    EF_SEPARATE_SPECULAR,
    EF_COMBINE4,
    EF_FENCE,
    EF_BGRA,
};

// Which entry points are set to null when an extension is present but switched off. Other code
// tests these pointers, so nulling them is what enforces the switch.
enum EIgnore
{
    IG_NONE,
    IG_SWAP,
    IG_3DFX,
    IG_VAR,
    IG_CVA,
};

// One extension: its byte in gbGLGroups, the variable that switches it, an optional second
// variable that must also be on, and what to do in either case. mbPeriod only chooses whether the
// message ends with a full stop.
struct SExtensionRow
{
    const char* mpName;
    int         mnGroup;
    CVariable*  mpSwitch;
    CVariable*  mpExtra;
    EEffect     mnEffect;
    uint32_t    mnFlag;
    EIgnore     mnIgnore;
    int         mbPeriod;
};

// The order of the rows matters. GL_ARB_multitexture stands before GL_NV_texture_env_combine4,
// which checks the multitexture flag, and GL_NV_vertex_array_range stands before GL_NV_fence,
// which checks an entry point that the earlier row may have nulled.
const SExtensionRow gRows[] =
{
    { "GL_ARB_texture_compression", GLG_GL_ARB_texture_compression, &CV_GL_ARB_texture_compression,
      &CV_r_CompressTextures, EF_FLAG, RFT_COMPRESSED, IG_NONE, 0 },
    { "WGL_EXT_swap_control", GLG_WGL_EXT_swap_control, &CV_GL_EXT_swapcontrol, nullptr, EF_NONE, 0, IG_SWAP, 0 },
    { "WGL_3DFX_gamma_control", GLG_WGL_3DFX_gamma_control, &CV_GL_3DFX_gamma_control, nullptr, EF_NONE, 0,
      IG_3DFX, 0 },
    { "WGL_ARB_pbuffer", GLG_WGL_ARB_pbuffer, &CV_GL_ARB_pbuffer, nullptr, EF_NONE, 0, IG_NONE, 0 },
    { "WGL_ARB_pixel_format", GLG_WGL_ARB_pixel_format, &CV_GL_ARB_pixel_format, nullptr, EF_NONE, 0, IG_NONE, 0 },
    { "GL_SGIX_depth_texture", GLG_GL_SGIX_depth_texture, &CV_GL_SGIX_depth_texture, nullptr, EF_NONE, 0,
      IG_NONE, 0 },
    { "GL_SGIX_shadow", GLG_GL_SGIX_shadow, &CV_GL_SGIX_shadow, nullptr, EF_NONE, 0, IG_NONE, 0 },
    { "GL_ARB_multitexture", GLG_GL_ARB_multitexture, &CV_GL_ARB_multitexture, &CV_r_UseMultitexture,
      EF_MULTITEXTURE, RFT_MULTITEXTURE, IG_NONE, 0 },
    { "GL_NV_texgen_reflection", GLG_GL_NV_texgen_reflection, &CV_GL_NV_texgen_reflection, nullptr, EF_FLAG,
      RFT_TEXGEN_REFLECT, IG_NONE, 0 },
    { "GL_NV_texgen_emboss", GLG_GL_NV_texgen_emboss, &CV_GL_NV_texgen_emboss, nullptr, EF_FLAG,
      RFT_TEXGEN_EMBOSS, IG_NONE, 0 },
    { "GL_EXT_separate_specular_color", GLG_GL_EXT_separate_specular_color, &CV_GL_EXT_separate_specular_color,
      nullptr, EF_SEPARATE_SPECULAR, 0, IG_NONE, 0 },
    { "GL_NV_texture_env_combine4", GLG_GL_NV_texture_env_combine4, &CV_GL_NV_texture_env_combine4, nullptr,
      EF_COMBINE4, RFT_DETAIL, IG_NONE, 0 },
    { "GL_NV_vertex_array_range", GLG_GL_NV_vertex_array_range, &CV_GL_NV_vertex_array_range, nullptr, EF_NONE,
      0, IG_VAR, 0 },
    { "GL_NV_fence", GLG_GL_NV_fence, &CV_GL_NV_fence, nullptr, EF_FENCE, 0, IG_NONE, 0 },
    { "GL_EXT_compiled_vertex_array", GLG_GL_EXT_compiled_vertex_array, &CV_GL_EXT_Compiled_Vertex_Array,
      nullptr, EF_NONE, 0, IG_CVA, 1 },
    { "GL_EXT_texture_env_add", GLG_GL_EXT_texture_env_add, &CV_GL_EXT_texture_env_add, nullptr, EF_FLAG,
      RFT_TEXENV_ADD, IG_NONE, 1 },
    { "GL_EXT_texture_filter_anisotropic", GLG_GL_EXT_texture_filter_anisotropic,
      &CV_GL_EXT_texture_filter_anisotropic, nullptr, EF_FLAG, RFT_ANISOTROPIC, IG_NONE, 1 },
    { "GL_EXT_bgra", GLG_GL_EXT_bgra, &CV_GL_EXT_bgra, nullptr, EF_BGRA, 0, IG_NONE, 1 },
    { "GL_EXT_secondary_color", GLG_GL_EXT_secondary_color, &CV_GL_EXT_secondary_color, nullptr, EF_FLAG,
      RFT_SECONDARY_COLOR, IG_NONE, 1 },
    { "GL_EXT_paletted_texture", GLG_GL_EXT_paletted_texture, &CV_GL_EXT_paletted_texture, &CV_r_PalettedTextures,
      EF_FLAG, RFT_PALETTED, IG_NONE, 1 },
    { "GL_NV_register_combiners", GLG_GL_NV_register_combiners, &CV_GL_NV_register_combiners, nullptr, EF_FLAG,
      RFT_NV_RC, IG_NONE, 1 },
    { "GL_NV_vertex_program", GLG_GL_NV_vertex_program, &CV_GL_NV_vertex_program, nullptr, EF_FLAG, RFT_NV_VP,
      IG_NONE, 1 },
    { "GL_NV_texture_shader", GLG_GL_NV_texture_shader, &CV_GL_NV_texture_shader, nullptr, EF_FLAG, RFT_NV_TS,
      IG_NONE, 1 },
    { "GL_NV_texture_rectangle", GLG_GL_NV_texture_rectangle, &CV_GL_NV_texture_rectangle, nullptr, EF_FLAG,
      RFT_NV_TEXRECT, IG_NONE, 1 },
    { "GL_EXT_texture_cube_map", GLG_GL_EXT_texture_cube_map, &CV_GL_EXT_texture_cube_map, nullptr, EF_FLAG,
      RFT_CUBEMAP, IG_NONE, 1 },
};

} // namespace

int CRender3DOpenGL::mfCheckExtensions()
{
    // Both values go back to their defaults before the early return, so ignoring extensions also
    // drops the BGRA format and the vertex array range chunks.
    gnTexUploadFormat = GL_RGBA;
    gRenderBuf.nVARChunks = 0;
    if (!CV_gl_UseExtensions.mnValue)
    {
        gpSystem->mfPrintf(4, "\n*** IGNORING OPENGL EXTENSIONS ***\n");
        return 0;
    }
    gpSystem->mfPrintf(4, "\n...Check OpenGL extensions\n");
    // The full lookup has to come before the table is walked, because the rows read the group
    // bytes it fills.
    mfFindProcs(1);

    for (const SExtensionRow& row : gRows)
    {
        const char* end = row.mbPeriod ? ".\n" : "\n";
        bool multitexture = row.mnEffect == EF_MULTITEXTURE;
        // A row ends in one of three ways: not found, in use, or ignored because one of its
        // variables is off.
        if (!gbGLGroups[row.mnGroup])
        {
            if (multitexture)
                gpSystem->mfPrintf(4, "  ...%s not support\n", row.mpName);
            else
                gpSystem->mfPrintf(4, "  ...%s not found%s", row.mpName, end);
        }
        else if (row.mpSwitch->mnValue && (!row.mpExtra || row.mpExtra->mnValue))
        {
            gpSystem->mfPrintf(4, "  ...using %s%s", row.mpName, end);
            switch (row.mnEffect)
            {
            case EF_NONE:
                break;
            case EF_FLAG:
                mnDeviceFlags |= row.mnFlag;
                break;
            case EF_MULTITEXTURE:
                mnDeviceFlags |= row.mnFlag;
                // Zeroed first, so a failed query leaves 0 units rather than an old count.
                mGLC.mnMaxTextureUnits = 0;
                glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &mGLC.mnMaxTextureUnits);
                break;
            case EF_SEPARATE_SPECULAR:
                glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
                break;
            case EF_COMBINE4:
                // The flag is granted only on top of multitexture, which an earlier row has
                // already settled.
                if (mnDeviceFlags & RFT_MULTITEXTURE)
                    mnDeviceFlags |= row.mnFlag;
                break;
            case EF_FENCE:
                // The chunks need the vertex array range as well as fences, so without that entry
                // point the count stays 0.
                if (glVertexArrayRangeNV)
                    gRenderBuf.nVARChunks = 16;
                break;
            case EF_BGRA:
                gnTexUploadFormat = GL_BGRA_EXT;
                break;
            }
        }
        else
        {
            gpSystem->mfPrintf(4, "  ...ignoring %s%s", row.mpName, end);
            switch (row.mnIgnore)
            {
            case IG_NONE:
                break;
            case IG_SWAP:
                wglSwapIntervalEXT = nullptr;
                break;
            case IG_3DFX:
                // mfInitGamma and mfSetGammaRamp test these pointers and use the GDI calls when
                // they are null.
                wglGetDeviceGammaRamp3DFX = nullptr;
                wglSetDeviceGammaRamp3DFX = nullptr;
                break;
            case IG_VAR:
                wglAllocateMemoryNV = nullptr;
                glVertexArrayRangeNV = nullptr;
                wglFreeMemoryNV = nullptr;
                break;
            case IG_CVA:
                glLockArraysEXT = nullptr;
                glUnlockArraysEXT = nullptr;
                break;
            }
        }
        // Reached both when multitexture is missing and when it is switched off. The entry points
        // and the unit count are cleared together, so they agree with the flag.
        if (multitexture && !(mnDeviceFlags & RFT_MULTITEXTURE))
        {
            glActiveTextureARB = nullptr;
            glClientActiveTextureARB = nullptr;
            glMultiTexCoord2fARB = nullptr;
            glMultiTexCoord2fvARB = nullptr;
            mGLC.mnMaxTextureUnits = 0;
        }
    }

    // Dot-product bump mapping needs all three features at once: multitexture, register combiners
    // and cube maps. If one is missing, or r_UseBumpmap is off, both bump flags are removed.
    uint32_t needed = RFT_MULTITEXTURE | RFT_NV_RC | RFT_CUBEMAP;
    if (CV_r_UseBumpmap.mnValue && ((uint32_t)mnDeviceFlags & needed) == needed)
        mnDeviceFlags |= RFT_BUMP_DOT3;
    else
        mnDeviceFlags &= ~(RFT_BUMP_DOT3 | RFT_BUMP_EMBM);
    // Vertex programs and register combiners together give RFT_HW_GF2, or RFT_HW_GF3 when texture
    // shaders are there too. With either of the first two missing, neither flag is added.
    if ((mnDeviceFlags & RFT_NV_VP) && (mnDeviceFlags & RFT_NV_RC))
        mnDeviceFlags |= (mnDeviceFlags & RFT_NV_TS) ? RFT_HW_GF3 : RFT_HW_GF2;

    gpSystem->mfPrintf(4, "\n");
    return 1;
}

// ---------------------------------------------------------------- device name

const char* CRender3DOpenGL::mfGetDeviceName()
{
    // This is the engine's own buffer, not a copy, so the text changes with the next
    // mfSetDeviceName.
    return gServices.szRenderDevice;
}

int CRender3DOpenGL::mfSetDeviceName(const char* name)
{
    if (!gServices.szRenderDevice || !name)
        return 0;
    if (strlen(name) >= MAX_RENDERDEVICE)
        gpSystem->mfPrintf(3, "Render device name cut to %d characters: '%s'\n", MAX_RENDERDEVICE - 1, name);
    // The name must not point into the device buffer itself, as snprintf does not allow its source
    // and target to overlap. The result counts the closing null, so "abc" returns 4.
    snprintf(gServices.szRenderDevice, MAX_RENDERDEVICE, "%s", name);
    return (int)strlen(gServices.szRenderDevice) + 1;
}

// ---------------------------------------------------------------- normalisation cube map

void gfMakeNormalizeCubeMap(int n)
{
    // The caller must have the target cube map bound, since every GL call here acts on the current
    // texture. Three bytes per texel make 3072 for n = 32; a zero or negative n gives no buffer.
    size_t size = (size_t)(n > 0 ? n : 0) * (size_t)(n > 0 ? n : 0) * 3;
    unsigned char* buffer = size ? static_cast<unsigned char*>(gpMalloc->Malloc(size, "malloc")) : nullptr;

    // Clamping to the edge keeps filtering from blending in border texels along the seams between
    // faces.
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    for (int face = 0; face < 6; face++)
    {
        unsigned char* p = buffer;
        // If the allocation failed the fill is skipped, and the upload gets a null pointer, which
        // creates the face with undefined contents.
        for (int y = 0; buffer && y < n; y++)
        {
            for (int x = 0; x < n; x++)
            {
                // The half steps sample texel centres: with n = 2 the two rows give -0.5 and 0.5.
                // Here s follows the row and t the column.
                float s = 2.0f * (y + 0.5f) / n - 1.0f;
                float t = 2.0f * (x + 0.5f) / n - 1.0f;
                float v[3];
                // Each face holds one axis at 1 or -1 and spreads s and t over the other two. The
                // length below is therefore at least 1, and the division cannot hit zero.
                switch (face)
                {
                case 0:  v[0] = 1;  v[1] = -s; v[2] = -t; break;
                case 1:  v[0] = -1; v[1] = -s; v[2] = t;  break;
                case 2:  v[0] = t;  v[1] = 1;  v[2] = s;  break;
                case 3:  v[0] = t;  v[1] = -1; v[2] = -s; break;
                case 4:  v[0] = t;  v[1] = -s; v[2] = 1;  break;
                default: v[0] = -t; v[1] = -s; v[2] = -1; break;
                }
                float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // Packs a part from -1..1 into a byte: -1 becomes 1, 0 becomes 128 and 1 becomes
                // 255. A shader has to undo the same scale and offset to get the vector back.
                for (int c = 0; c < 3; c++)
                    *p++ = (unsigned char)(int)(127.0f * (v[c] / len) + 128.0f);
            }
        }
        // The six face targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, which
        // the cases above follow. GL copies the pixels during the call, so one buffer serves all
        // the faces.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGB8, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     buffer);
    }
    if (buffer)
        gpMalloc->Free(buffer);
}

// The texture table and the texture state of the GL context: unit
// selection, binding, filters, texture environments and GL error names.
// Loading textures by name is not in yet: the loaders find nothing.
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <strings.h>

STexPic* gpTextures[MAX_TEXTURES];
int      gnTextures = 0;

void GL_BindTexture(unsigned name)
{
    if (gpRendererGL)
        gpRendererGL->mfBindGLTexture((int)name);
}

void GL_SelectTMU(int unit)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r || !glActiveTextureARB)
        return;
    unit = unit ? 1 : 0;
    if (unit == r->mGLC.mnCurTMU)
        return;
    r->mGLC.mnCurTMU = unit;
    GLenum tmu = unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
    glActiveTextureARB(tmu);
    if (glClientActiveTextureARB)
        glClientActiveTextureARB(tmu);
}

STexPic* GL_LoadTexture(const char*, uint32_t, int, uint32_t, int, int) { return nullptr; }
STexPic* GL_LoadPalettedTexture(const char*, uint32_t, int, uint32_t, int) { return nullptr; }

void CRender3DOpenGL::mfLoadDefaultTextures()
{
    mpNoTex = GL_LoadTexture("T00/notex", FT_PERSISTENT, 0, 0, -1, 0);
    mpWhiteTex = GL_LoadTexture("T00/white", FT_PERSISTENT, 0, 0, -1, 0);
    mpLensDotTex = GL_LoadTexture("Lens/dot_r", 0x104000, 0, 0, -1, 0);
}

void CRender3DOpenGL::mfRestoreTextures()
{
    if (!gnSavedTextures)
        return;
    int count = gnSavedTextures < MAX_TEXTURES ? gnSavedTextures : MAX_TEXTURES;
    gnTextures = 0;
    for (int i = 0; i < count; i++)
    {
        STexPic* tp = gpTextures[i];
        if (!tp || !tp->msName[0])
            continue;
        uint32_t flags = tp->mnFlags & ~0x20u;
        if (flags & FT_PALETTED)
            GL_LoadPalettedTexture(tp->msName, flags, tp->mnType, tp->mnGLName, i);
        else if (!(flags & FT_LIGHTMAP))
            GL_LoadTexture(tp->msName, flags, tp->mnType, tp->mnGLName, i, 0);
    }
    gnSavedTextures = 0;
}

// ---------------------------------------------------------------- filters

void CRender3DOpenGL::mfSetTextureFilter(const char* name)
{
    static const struct { const char* name; GLint min, mag; } filters[] =
    {
        { "GL_NEAREST", GL_NEAREST, GL_NEAREST },
        { "GL_LINEAR", GL_LINEAR, GL_LINEAR },
        { "GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST },
        { "GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR },
        { "GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST },
        { "GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR },
    };
    for (const auto& f : filters)
    {
        if (!name || strcasecmp(f.name, name))
            continue;
        mGLC.mnMinFilter = f.min;
        mGLC.mnMagFilter = f.mag;
        for (int i = 0; i < gnTextures; i++)
        {
            STexPic* tp = gpTextures[i];
            if (!tp || !tp->mbLoaded || (tp->mnFlags & (FT_LINEAR | FT_LIGHTMAP)))
                continue;
            GL_BindTexture(tp->mnGLName);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)f.min);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)f.mag);
            if (mnDeviceFlags & RFT_ANISOTROPIC)
                glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                CV_r_Texture_Filter_Anisotropic.mnValue ? 2.0f : 1.0f);
        }
        return;
    }
    gpSystem->mfPrintf(3, "Bad texture filter name <%s>\n", name ? name : "");
}

// ---------------------------------------------------------------- texture environment

static void Combine4(GLenum s0, GLenum o0, GLenum s1, GLenum o1, GLenum s2, GLenum o2, GLenum s3, GLenum o3)
{
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
    glTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_ADD);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, (GLfloat)s0);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, (GLfloat)o0);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, (GLfloat)s1);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, (GLfloat)o1);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, (GLfloat)s2);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, (GLfloat)o2);
    glTexEnvf(GL_TEXTURE_ENV, GL_SOURCE3_RGB_NV, (GLfloat)s3);
    glTexEnvf(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV, (GLfloat)o3);
}

void CRender3DOpenGL::mfSetTexEnv(unsigned char mode, int unit)
{
    if (unit < 0 || unit >= (int)sizeof mTexEnvMode || mTexEnvMode[unit] == mode)
        return;
    switch (mode)
    {
    case 0:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        break;
    case 4:
        Combine4(GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_ALPHA, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_PRIMARY_COLOR_EXT, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 5:
        Combine4(GL_TEXTURE0_ARB, GL_SRC_COLOR, GL_TEXTURE1_ARB, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                 GL_TEXTURE1_ARB, GL_ONE_MINUS_SRC_COLOR);
        break;
    case 6:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
        break;
    default:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        break;
    }
    mTexEnvMode[unit] = mode;
}

const char* CRender3DOpenGL::mfGetErrorName(unsigned code)
{
    switch (code)
    {
    case 0:                     return "no error";
    case GL_INVALID_ENUM:       return "invalid enum";
    case GL_INVALID_VALUE:      return "invalid value";
    case GL_INVALID_OPERATION:  return "invalid operation";
    case GL_STACK_OVERFLOW:     return "stack overflow";
    case GL_STACK_UNDERFLOW:    return "stack underflow";
    case GL_OUT_OF_MEMORY:      return "out of memory";
    }
    return nullptr;
}

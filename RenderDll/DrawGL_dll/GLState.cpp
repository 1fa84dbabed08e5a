// The render-state cache, the cull cache, the default GL state of a new
// context and the 2D set-up.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"

// Keeps copies of GL state so that calls which would change nothing are skipped: mnCurState holds
// the last state word, gnCullMode the last cull mode and mGLC the bound textures.
// mfSetDefaultState puts a context into a known state and makes the state word and cull mode match
// it. It has to come before the first mfState call, which acts only on the bits that differ from
// mnCurState. mfSetOrtho2D goes through the same cached methods.
int gnCullMode = 1;

void CRender3DOpenGL::mfState(uint32_t state)
{
    uint32_t diff = state ^ mnCurState;
    if (!diff)
        return;

    if (diff & GS_TEXCLAMP)
    {
        GLfloat mode = (state & GS_TEXCLAMP) ? GL_CLAMP : GL_REPEAT;
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
    }
    if (diff & GS_DEPTHFUNC_EQUAL)
        glDepthFunc((state & GS_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);

    if (diff & GS_BLEND_MASK)
    {
        // All blend bits set is a request to keep the current blending. The bits are replaced by
        // those in mnCurState, so the word stored at the end still describes what GL has.
        if ((state & GS_BLEND_MASK) == GS_BLEND_MASK)
            state = (state & ~GS_BLEND_MASK) | (mnCurState & GS_BLEND_MASK);
        else if (!(state & GS_BLEND_MASK))
            glDisable(GL_BLEND);
        else
        {
            static const GLenum sources[] = { GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                              GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                              GL_SRC_ALPHA_SATURATE };
            static const GLenum destinations[] = { GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                   GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                                   GL_ONE_MINUS_DST_ALPHA };
            // Sources count from 1 and destinations go in steps of 0x10. The word 0x65 gives src
            // 5, so sources[4], GL_SRC_ALPHA, and dst 0x60, so destinations[5],
            // GL_ONE_MINUS_SRC_ALPHA.
            uint32_t src = state & GS_BLSRC_MASK;
            uint32_t dst = state & GS_BLDST_MASK;
            if (src < 1 || src > 9)
                gpSystem->mfFatal("CRender3DOpenGL::mfState: invalid src blend state bits '%d'", (int)src);
            if (dst < 0x10 || dst > 0x80)
                gpSystem->mfFatal("CRender3DOpenGL::mfState: invalid dst blend state bits '%d'", (int)dst);
            glEnable(GL_BLEND);
            glBlendFunc(sources[src - 1], destinations[(dst >> 4) - 1]);
        }
    }
    if (diff & GS_DEPTHWRITE)
        glDepthMask((state & GS_DEPTHWRITE) ? GL_TRUE : GL_FALSE);
    if (diff & GS_POLYLINE)
        glPolygonMode(GL_FRONT_AND_BACK, (state & GS_POLYLINE) ? GL_LINE : GL_FILL);
    if (diff & GS_NODEPTHTEST)
    {
        if (state & GS_NODEPTHTEST)
            glDisable(GL_DEPTH_TEST);
        else
            glEnable(GL_DEPTH_TEST);
    }
    if (diff & GS_ALPHATEST_MASK)
    {
        switch (state & GS_ALPHATEST_MASK)
        {
        case 0:
            glDisable(GL_ALPHA_TEST);
            break;
        case GS_ALPHATEST_GREATER0:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GS_ALPHATEST_LESS128:
            glEnable(GL_ALPHA_TEST);
            // An 8-bit alpha of 127 is 0.498 and passes here, while 128 is 0.502 and passes the
            // GEQUAL case below instead.
            glAlphaFunc(GL_LESS, 0.5f);
            break;
        case GS_ALPHATEST_GEQUAL128:
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        }
    }
    mnCurState = state;
}

void CRender3DOpenGL::mfSetCullMode(int mode)
{
    if (mode == gnCullMode)
        return;
    if (mode == 2)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        bool mirrored = (gView.mnFlags & VIEW_MIRRORED) != 0;
        // Mirroring reverses the winding of triangles, so the culled face flips: mode 1 culls back
        // faces in a normal view and front faces in a mirrored one.
        bool front = (mode == 0) != mirrored;
        glCullFace(front ? GL_FRONT : GL_BACK);
    }
    gnCullMode = mode;
}

// Filters, wrap and texture environment of the current unit.
static void SetUnitDefaults(CRender3DOpenGL* r, int unit)
{
    r->mfSetTextureFilter(CV_gl_TextureFilter.mpString);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)r->mGLC.mnMinFilter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)r->mGLC.mnMagFilter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    r->mfSetTexEnv(1, unit);
}

void CRender3DOpenGL::mfSetDefaultState()
{
    glClearColor(1, 0, 0.5f, 0.5f);
    glClearDepth(1);
    glCullFace(GL_FRONT);
    glColor4f(1, 1, 1, 1);

    if (mnDeviceFlags & RFT_MULTITEXTURE)
    {
        // Texturing is switched per unit, so unit 1 is set up first and left off, and unit 0 is
        // selected again before the code below enables it there.
        GL_SelectTMU(1);
        SetUnitDefaults(this, 1);
        glDisable(GL_TEXTURE_2D);
        GL_SelectTMU(0);
    }
    glEnable(GL_TEXTURE_2D);
    SetUnitDefaults(this, 0);

    glShadeModel(GL_SMOOTH);
    glDepthFunc(GL_LEQUAL);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 255);
    glEnableClientState(GL_VERTEX_ARRAY);

    // Written directly, not through mfState, so the GL calls below must agree with it: depth
    // writes on, depth test off, blending off and filled polygons.
    mnCurState = GS_DEPTHWRITE | GS_NODEPTHTEST;
    for (auto& mode : mTexEnvMode)
        mode = 1;

    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    mfSetCullMode(2);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);

    if (mnDeviceFlags & RFT_BUMP_DOT3)
    {
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 128);
        gfMakeNormalizeCubeMap(32);
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

void CRender3DOpenGL::mfSetOrtho2D(int width, int height)
{
    if (width <= 0)
        width = mnWidth;
    if (height <= 0)
        height = mnHeight;
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is height and top is 0, so y grows downwards and (0, 0) is the top left corner.
    glOrtho(0, width, height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    mfState(GS_NODEPTHTEST | 0x65);
    mfSetCullMode(2);
    glDisable(GL_CLIP_PLANE0);
    // Everything drawn lands at depth 0 until the range is set again.
    glDepthRange(0, 0);
    glColor4f(1, 1, 1, 1);
}

void CRender3DOpenGL::mfBindGLTexture(int name)
{
    // Unit 0 uses the first slot and other units the second. A 2D bind made around this method
    // would leave the slot out of date, and a later bind could then be skipped.
    int& bound = mGLC.mnBoundTexture[mGLC.mnCurTMU ? 1 : 0];
    if (bound == name)
        return;
    bound = name;
    glBindTexture(GL_TEXTURE_2D, (GLuint)name);
}

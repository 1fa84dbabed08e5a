// Light materials and the fixed-function GL lights: the sun of the current
// flare on GL_LIGHT0 and the view's dynamic lights on GL_LIGHT1..7.
#include <cstring>
#include <initializer_list>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/LightMaterial.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/DrawGL_dll/GLRender.h"

// Sets up fixed-function GL lighting and takes it down again. With a nonzero flag
// mfApplyLightMaterial sends the material's sides to the GL, then has mfSetupHWLights fill the
// lights one by one through mfSetupHWLight; with zero it blackens the material and switches the
// lights off. The shared state is mnHWLightMask: bit n is set when GL_LIGHTn is enabled here, so
// the switch-off touches just those lights.
enum { MAX_HW_LIGHTS = 8 };

void CRender3DOpenGL::mfSetupHWLight(int n, const float* position, const float* diffuse, const float* specular,
                                     float constant, float linear, float quadratic)
{
    if (n < 0 || n >= MAX_HW_LIGHTS)
        return;
    static const float ambient[4] = { 0.4f, 0.4f, 0.4f, 1.0f };
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    GLenum light = GL_LIGHT0 + (GLenum)n;
    // The GL transforms the position by the modelview matrix current at this call, so the matrix
    // that the light's coordinates belong to must be loaded beforehand.
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    glLightf(light, GL_CONSTANT_ATTENUATION, constant);
    glLightf(light, GL_LINEAR_ATTENUATION, linear);
    glLightf(light, GL_QUADRATIC_ATTENUATION, quadratic);
    glEnable(light);
    mnHWLightMask |= 1u << n;
}

void CRender3DOpenGL::mfSetupHWLights(int flag)
{
    if (!flag)
    {
        if (mnHWLightMask)
        {
            glDisable(GL_LIGHTING);
            for (int n = 0; n < MAX_HW_LIGHTS; n++)
                if (mnHWLightMask & (1u << n))
                    glDisable(GL_LIGHT0 + (GLenum)n);
        }
        mnHWLightMask = 0;
        return;
    }
    static const float white[4] = { 1, 1, 1, 1 };
    if (gpCurSunFlareSet)
    {
        // With w at 0 the GL takes the sun as a direction and applies no attenuation, so the three
        // zero factors below have no effect.
        float position[4] = { gLightDir[0], gLightDir[1], gLightDir[2], 0.0f };
        mfSetupHWLight(0, position, white, white, 0, 0, 0);
    }
    // GL guarantees eight lights: dynamic lights past GL_LIGHT7 get none.
    int lights = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
    for (int i = 0; i < lights && i + 1 < MAX_HW_LIGHTS; i++)
    {
        const SDLight& l = gFrameDef.mpDLights[i];
        // A skipped light still uses up its number: light 2 goes to GL_LIGHT3 whether or not light
        // 1 is skipped.
        if (l.mnFlags & DLF_DETAIL)
            continue;
        float position[4] = { l.mOrigin[0], l.mOrigin[1], l.mOrigin[2], 1.0f };
        float diffuse[4] = { l.mColor[0], l.mColor[1], l.mColor[2], 1.0f };
        // These factors give 1 / (d + 0.1 d * d): at distance 10 that is 1 / 20, or 0.05 of the
        // colour.
        mfSetupHWLight(i + 1, position, diffuse, white, 0.0f, 1.0f, 0.1f);
    }
    if (mnHWLightMask)
        glEnable(GL_LIGHTING);
}

static void Side(GLenum face, const SLightSide& s)
{
    glMaterialfv(face, GL_AMBIENT, s.mAmbient);
    glMaterialfv(face, GL_DIFFUSE, s.mDiffuse);
    glMaterialfv(face, GL_SPECULAR, s.mSpecular);
    glMaterialfv(face, GL_EMISSION, s.mEmission);
    glMaterialf(face, GL_SHININESS, s.mShininess);
}

int CRender3DOpenGL::mfApplyLightMaterial(SLightMaterial* mat, int flag)
{
    if (!flag)
    {
        // Goes off before the black is set: while it is on, the material colours it tracks follow
        // the current colour and ignore glMaterialfv.
        glDisable(GL_COLOR_MATERIAL);
        static const float black[4] = { 0, 0, 0, 0 };
        for (GLenum face : { GL_FRONT, GL_BACK })
        {
            glMaterialf(face, GL_SHININESS, 0.0f);
            for (GLenum p : { GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION })
                glMaterialfv(face, p, black);
        }
        mfSetupHWLights(0);
        return 1;
    }
    // Without a material, or with another mnSide, the GL keeps the material it has; the lights are
    // still set.
    if (mat)
        switch (mat->mnSide)
        {
        case 0:
            Side(GL_FRONT, mat->mFront);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
            break;
        case 1:
            Side(GL_BACK, mat->mBack);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
            break;
        case 2:
            Side(GL_FRONT, mat->mFront);
            Side(GL_BACK, mat->mBack);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
            break;
        default: break;
        }
    glEnable(GL_COLOR_MATERIAL);
    mfSetupHWLights(1);
    return 1;
}

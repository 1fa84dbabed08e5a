// The register-combiner configurations of the dot3 bump passes. Entries a
// mode does not set keep what the configuration before it left.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/TexLayer.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Programs the NV register combiners so that a bump pass computes its lighting per pixel from two
// textures or from a texture and the vertex colours. mfSetupBumpCombiners binds what the mode
// needs, fills in the general stages and the final combiner, and enables the combiners last; mode
// 0 and mfResetBumpCombiners both return to plain texturing through Plain. The general stages pass
// their results on in the spare registers, so a later stage depends on what an earlier one wrote.
const GLenum UID = GL_UNSIGNED_IDENTITY_NV, UINV = GL_UNSIGNED_INVERT_NV, EXP = GL_EXPAND_NORMAL_NV,
             SID = GL_SIGNED_IDENTITY_NV;

// stage counts from 0. An input of GL_ZERO with the UINV mapping is the constant 1, which the
// configurations use to pass a value through a multiply.
void In(int stage, GLenum portion, GLenum var, GLenum input, GLenum mapping, GLenum usage)
{
    glCombinerInputNV(GL_COMBINER0_NV + stage, portion, var, input, mapping, usage);
}

// Bias is fixed at none and CD can't be a dot product; only AB can, through abDot.
void Out(int stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLboolean abDot,
         GLboolean mux)
{
    glCombinerOutputNV(GL_COMBINER0_NV + stage, portion, ab, cd, sum, scale, GL_NONE, abDot, GL_FALSE, mux);
}

// The final combiner computes A*B + (1-A)*C + D for colour and takes alpha from G. Its unsigned
// mapping turns negative inputs into 0.
void Final(GLenum var, GLenum input, GLenum usage, GLenum mapping = GL_UNSIGNED_IDENTITY_NV)
{
    glFinalCombinerInputNV(var, input, mapping, usage);
}

// Gives null for a missing pass or too few layers, so callers can ask for a layer without checking
// first.
STexLayer* PassLayer(SEfPass* pass, int i)
{
    return pass && pass->mLayers.mnUse > i ? pass->mLayers.mpData[i] : nullptr;
}

// Back to plain texturing on unit 0, with the layer bound there again.
void Plain(STexLayer* layer)
{
    glDisable(GL_REGISTER_COMBINERS_NV);
    // mfSelectTMU moves the client-array unit too, so the coordinate array switched off below is
    // unit 1's. The function must end on unit 0, where the layer is bound.
    mfSelectTMU(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    mfSelectTMU(0);
    glEnable(GL_TEXTURE_2D);
    if (layer)
        layer->mfBindTexture(0, -1);
}

} // namespace

void CRender3DOpenGL::mfResetBumpCombiners(STexLayer* layer)
{
    Plain(layer);
}

void CRender3DOpenGL::mfSetupBumpCombiners(int mode, SEfPass* pass)
{
    if (mode == 0)
    {
        Plain(PassLayer(pass, 0));
        return;
    }
    // These modes read a second vector from the cube map on unit 1. Mode 5 takes its vectors from
    // the vertex colours and leaves the texture units as the caller set them.
    if (mode >= 1 && mode <= 4)
    {
        if (!(mfGetFeatures() & RFT_BUMP_DOT3))
            gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d",
                              "mfGetFeatures() & RFT_BUMP_DOT3", "RENDERDLL\\DrawGL_dll\\GLRegCombine",
                              mode >= 3 ? 108 : 210);
        mfSelectTMU(1);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 128);
        mfSelectTMU(0);
        glEnable(GL_TEXTURE_2D);
        // The normal map of the second layer, refreshed from a procedural
        // height map of the first when the effector asks for it.
        if (STexLayer* normals = PassLayer(pass, 1))
        {
            SEffector* ef = gRenderBuf.pCurEffector;
            normals->mfBindNormalMap(PassLayer(pass, 0), ef ? (int)((ef->mnFlags >> 1) & 1) : 0);
        }
    }

    switch (mode)
    {
    case 1:
    case 2:
    {
        glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        static const GLfloat half[4] = { 0.5f, 0.5f, 0.5f, 1.0f };
        glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, half);
        // EXP maps 0..1 to -1..1, so the two textures are read as signed vectors and their dot
        // product goes to the colour of spare0.
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EXP, GL_RGB);
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EXP, GL_RGB);
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_TRUE, GL_FALSE);
        // Both products are 1 times the expanded blue, so the scaled sum is 8 times it, clamped.
        // Blue 0.53125 expands to 0.0625 and gives 0.5; from 0.5625 up the result is 1. Light near
        // or below the surface plane thus fades out smoothly.
        In(0, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UINV, GL_ALPHA);
        In(0, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EXP, GL_BLUE);
        In(0, GL_ALPHA, GL_VARIABLE_C_NV, GL_ZERO, UINV, GL_ALPHA);
        In(0, GL_ALPHA, GL_VARIABLE_D_NV, GL_TEXTURE1_ARB, EXP, GL_BLUE);
        Out(0, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV, GL_FALSE, GL_FALSE);
        Final(GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_ALPHA);
        // Where spare0's alpha is 1, mode 1 gives 0.5 plus the dot product, and mode 2 gives 0.5
        // plus 0.3 times it, so a dot product of 1 yields 0.8.
        if (mode == 2)
        {
            static const GLfloat dim[4] = { 0.3f, 0.3f, 0.3f, 0.3f };
            glCombinerParameterfvNV(GL_CONSTANT_COLOR1_NV, dim);
            Final(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, GL_RGB);
            Final(GL_VARIABLE_E_NV, GL_SPARE0_NV, GL_RGB);
            Final(GL_VARIABLE_F_NV, GL_CONSTANT_COLOR1_NV, GL_RGB);
        }
        else
            Final(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_RGB);
        Final(GL_VARIABLE_D_NV, GL_CONSTANT_COLOR0_NV, GL_RGB);
        Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_ALPHA);
        break;
    }
    case 3:
    case 4:
        glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EXP, GL_RGB);
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EXP, GL_RGB);
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_TRUE, GL_FALSE);
        // Stage 0 keeps the unexpanded blue in spare0's alpha because the mux of stage 1 tests it
        // against 0.5, the point where the expanded value is zero.
        In(0, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UINV, GL_ALPHA);
        In(0, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, UID, GL_BLUE);
        Out(0, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_FALSE, GL_FALSE);
        In(1, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, UID, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, UID, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_C_NV, GL_SPARE0_NV, UID, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_D_NV, GL_SPARE0_NV, SID, GL_RGB);
        // The mux picks C*D, the squared dot product, when spare0's alpha is at least 0.5, and
        // otherwise A*B, which is 0. C is clamped at 0, so a negative dot product also gives 0.
        Out(1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_FALSE, GL_TRUE);
        In(1, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UINV, GL_ALPHA);
        In(1, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EXP, GL_BLUE);
        Out(1, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_FALSE, GL_FALSE);
        // E*F squares the value again and A*B squares it once more, making the eighth power of the
        // dot product: 0.9 becomes 0.81, then 0.6561, then about 0.43.
        Final(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, GL_RGB);
        Final(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, GL_RGB);
        Final(GL_VARIABLE_C_NV, GL_ZERO, GL_RGB);
        Final(GL_VARIABLE_D_NV, GL_ZERO, GL_RGB);
        Final(GL_VARIABLE_E_NV, GL_SPARE0_NV, GL_RGB);
        Final(GL_VARIABLE_F_NV, GL_SPARE0_NV, GL_RGB);
        Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_ALPHA);
        break;
    case 5:
        glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
        // Half the dot product of the texture and primary-colour vectors is multiplied by the
        // texture vector in stage 1, and the inverted secondary colour is added. With both vectors
        // (0,0,1) and secondary blue 0.75, blue is 0.5 + 0.25 = 0.75.
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EXP, GL_RGB);
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, EXP, GL_RGB);
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_ONE_HALF_NV, GL_TRUE, GL_FALSE);
        In(1, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EXP, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV, SID, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_C_NV, GL_SECONDARY_COLOR_NV, UINV, GL_RGB);
        In(1, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, UINV, GL_RGB);
        Out(1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_FALSE, GL_FALSE);
        Final(GL_VARIABLE_A_NV, GL_SPARE1_NV, GL_RGB);
        // Inverted zero makes B equal 1, so spare1 passes through unchanged apart from the clamp.
        Final(GL_VARIABLE_B_NV, GL_ZERO, GL_RGB, UINV);
        Final(GL_VARIABLE_C_NV, GL_ZERO, GL_RGB);
        Final(GL_VARIABLE_D_NV, GL_ZERO, GL_RGB);
        Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_ALPHA);
        break;
    default:
        break;
    }
    // An unlisted mode also gets here and runs with the configuration already loaded.
    glEnable(GL_REGISTER_COMBINERS_NV);
}

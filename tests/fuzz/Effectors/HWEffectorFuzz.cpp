// libFuzzer target: the input is one hardware-folder effector script (its
// first byte picks a GeForce2- or GeForce3-class board). Each run scans it,
// compiles every effector it names with the OpenGL build's section compiler
// (declared pixel shaders and vertex programs, shade layers), clones and
// frees them, and switches every section's program and every shade layer's
// shader on and off. The GL entry points are stubs that stop the run when a
// call leaves the GL's ranges.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/EffectorSupport.h"
#include "Engine/App/EngineServices.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include "RenderDll/DrawGL_dll/GLLibrary.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/DrawGL_dll/GLVPrograms.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"

// Feeds one script through the hardware section compiler with no GL present. Set-up, done once,
// builds the folder tree, hooks in the compiler and fills the GL function pointers with the stubs
// below, which must be in place before anything compiles. Each run writes the script to the chosen
// board's folder, rescans, and compiles the listed names. Switch then turns the programs and
// shaders of a clone and of its original on and off, so the stubs see the calls made both in
// compiling and in binding. Effectors, programs and shaders are cleared at the end.
void CVariable::mfRegister() {}
void CVariable::mfSet(const char*) {}

SEngineServices gServices;
SGLFuncs        gGL;

namespace {

// The abort makes the fuzzer keep the input as a crash, so a bad GL argument is reported at the
// call that passed it.
void Check(bool ok)
{
    if (!ok)
        abort();
}

// Relies on the eight general combiner enums being consecutive.
bool Combiner(GLenum s) { return s >= GL_COMBINER0_NV && s <= GL_COMBINER7_NV; }

void APIENTRY ActiveTexture(GLenum u) { Check(u >= GL_TEXTURE0_ARB && u <= GL_TEXTURE3_ARB); }
void APIENTRY TexEnvi(GLenum, GLenum, GLint) {}
void APIENTRY TexEnvf(GLenum, GLenum, GLfloat) {}
void APIENTRY TexEnvfv(GLenum, GLenum, const GLfloat* v) { Check(v != nullptr); }
void APIENTRY Enable(GLenum) {}
void APIENTRY Disable(GLenum) {}
void APIENTRY Input(GLenum s, GLenum p, GLenum v, GLenum, GLenum, GLenum)
{
    Check(Combiner(s) && (p == GL_RGB || p == GL_ALPHA) && v >= GL_VARIABLE_A_NV && v <= GL_VARIABLE_D_NV);
}
void APIENTRY Output(GLenum s, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean, GLboolean, GLboolean)
{
    Check(Combiner(s));
}
void APIENTRY ParamFv(GLenum, const GLfloat* v) { Check(v != nullptr); }
void APIENTRY ParamI(GLenum p, GLint n)
{
    // Only the combiner count has a range to keep, 1 to 8; other parameters pass with any value.
    Check(p != GL_NUM_GENERAL_COMBINERS_NV || (n >= 1 && n <= 8));
}
void APIENTRY Final(GLenum v, GLenum, GLenum, GLenum) { Check(v >= GL_VARIABLE_A_NV && v <= GL_VARIABLE_G_NV); }
void APIENTRY StageFv(GLenum s, GLenum, const GLfloat* v) { Check(Combiner(s) && v != nullptr); }

// Never reset between runs, so a program name is not handed out twice until the counter wraps.
GLuint gnNames = 0;
void APIENTRY GenPrograms(GLsizei n, GLuint* names)
{
    Check(n > 0 && names != nullptr);
    // Counting up before storing makes the first name 1. Zero stays free, as in GL, to mean no
    // program.
    for (GLsizei i = 0; i < n; i++)
        names[i] = ++gnNames;
}
void APIENTRY DeletePrograms(GLsizei n, const GLuint* names) { Check(n > 0 && names != nullptr); }
// Accepts zero and any name handed out so far. Deleted names pass too, as DeletePrograms does not
// record them.
void APIENTRY BindProgram(GLenum target, GLuint name) { Check(target == GL_VERTEX_PROGRAM_NV && name <= gnNames); }
void APIENTRY LoadProgram(GLenum, GLuint, GLsizei length, const GLubyte* text)
{
    Check(length >= 0 && text != nullptr);
    // Reading the last byte lets a memory checker catch a length that runs past the buffer, and
    // volatile keeps the read from being optimised away. An empty text has no last byte, so it is
    // not read.
    volatile GLubyte last = length ? text[length - 1] : 0;    // the whole text is readable
    (void)last;
}
// There are 96 parameter registers, 0 to 95. The index is unsigned, so a negative value wraps to a
// large one and fails as well.
void APIENTRY Parameter4fv(GLenum, GLuint index, const GLfloat* v) { Check(index < 96 && v != nullptr); }
// A tracked matrix fills four registers, so the address must be a multiple of 4 and the last one
// that fits is 92, covering 92 to 95.
void APIENTRY TrackMatrix(GLenum, GLuint address, GLenum, GLenum) { Check(address % 4 == 0 && address <= 92); }
void APIENTRY GetIntegerv(GLenum, GLint* v)
{
    // All queries answer -1, which for the vertex program error position means that the program
    // loaded without error.
    Check(v != nullptr);
    *v = -1;
}

CFuzzSystem     gSys;
CTexStubRender* gpFuzzRender;
std::string     gDir;

void SetUpOnce()
{
    gpSystem = &gSys;
    char tmpl[] = "/tmp/norva-hwfuzz-XXXXXX";
    gDir = mkdtemp(tmpl);
    // Parents come before children, since mkdir makes one level at a time.
    for (const char* sub : { "/common", "/OpenGL", "/OpenGL/GF2", "/OpenGL/GF3" })
        mkdir((gDir + sub).c_str(), 0700);
    gpFuzzRender = new CTexStubRender;
    gpRenderer = gpFuzzRender;
    gpFuzzRender->mnDriverType = DRIVER_OPENGL;
    // Static, because the services keep the character pointers for the life of the process.
    // Scripts are written only below the hardware path; the common folder stays empty.
    static std::string common = gDir + "/common/", hw = gDir + "/";
    gServices.szEffectorsPath = const_cast<char*>(common.c_str());
    gServices.szHWEffectorsPath = const_cast<char*>(hw.c_str());
    CV_r_UseHWEffectors.mnValue = 1;
    // The effector code reaches the OpenGL section compiler through this pointer.
    gpfEfCompileHWSection = GL_CompileHWSection;
    glActiveTextureARB = ActiveTexture;
    glTexEnvi = TexEnvi;
    glTexEnvf = TexEnvf;
    glTexEnvfv = TexEnvfv;
    glEnable = Enable;
    glDisable = Disable;
    glCombinerInputNV = Input;
    glCombinerOutputNV = Output;
    glCombinerParameterfvNV = ParamFv;
    glCombinerParameteriNV = ParamI;
    glFinalCombinerInputNV = Final;
    glCombinerStageParameterfvNV = StageFv;
    glGenProgramsNV = GenPrograms;
    glDeleteProgramsNV = DeletePrograms;
    glBindProgramNV = BindProgram;
    glLoadProgramNV = LoadProgram;
    glProgramParameter4fvNV = Parameter4fv;
    glTrackMatrixNV = TrackMatrix;
    glGetIntegerv = GetIntegerv;
}

// Goes through the on state for the section's program and its layers' shaders, then the off state
// in the same order. Sections without a program and layers without a shader are passed over.
void Switch(SEffector* ef)
{
    for (int s = 0; s < ef->mHWSections.mnUse; s++)
    {
        SHWSection* hw = ef->mHWSections.mpData[s];
        CVProgram*  vp = gfSectionProgram(hw);
        for (int on = 1; on >= 0; on--)
        {
            if (vp)
                vp->mfSet(on);
            for (int l = 0; l < hw->mPasses.mnUse; l++)
                if (CPShader* ps = gfLayerShader(hw->mPasses.mpData[l]))
                    ps->mfSet(on);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (SetUpOnce(), true);
    (void)once;
    if (!size)
        return 0;
    bool gf3 = data[0] & 1;
    // Both boards share the first four features. Bit 0 of the input adds texture shaders and the
    // GeForce3 class; without it only the GeForce2 class is added.
    gpFuzzRender->mnDeviceFlags = RFT_MULTITEXTURE | RFT_NV_RC | RFT_NV_VP | RFT_CUBEMAP |
                                  (gf3 ? RFT_NV_TS | RFT_HW_GF3 : RFT_HW_GF2);
    std::string text((const char*)data + 1, size - 1);
    // Both folders are emptied because the board can change between inputs: after a GF3 run, a GF2
    // run would otherwise leave the old script in the GF3 folder. Unlinking a file that isn't
    // there does no harm.
    for (const char* card : { "GF2", "GF3" })
        unlink((gDir + "/OpenGL/" + card + "/Fuzz.nes").c_str());
    FILE* f = fopen((gDir + "/OpenGL/" + (gf3 ? "GF3" : "GF2") + "/Fuzz.nes").c_str(), "wb");
    if (!f)
        return 0;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    CEffector::mfClearAll();
    CEffector::mfInit();
    char** listed = CEffector::mfListInScript(text.c_str());
    for (int i = 0; listed && listed[i] && i < 16; i++)
    {
        // A name taken from the script must give an effector whatever its sections contain, so
        // null stops the run. At most 16 names are tried, which bounds the time for one input.
        SEffector* ef = CEffector::mfForName(listed[i], -2, 1, 0);
        if (!ef)
            abort();
        SEffector* c = CEffector::mfClone(ef);
        if (c)
        {
            Switch(c);
            // The clone goes first, so the original is then switched with its copy already freed;
            // a program or shader released too early would show there.
            CEffector::mfFree(c);
        }
        Switch(ef);
    }
    // Effectors go before the programs and shaders that their sections and layers refer to.
    CEffector::mfClearAll();
    CVProgram::mfClearAll();
    CPShader::mfClearAll();
    return 0;
}

// Vertex programs: the table, the definition reader, build, load and
// switch-on.
#include "RenderDll/DrawGL_dll/GLVPrograms.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/EffectorHW.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Reads vertex program definitions from effector text, turns them into NV vertex programs and
// switches them on and off. mfCompile only fills the script, matrix and parameter lists. mfBuild
// then hands them to GL once, and mfSet binds the result and refreshes the dynamic parameters at
// every switch-on. The order is compile, build, set, since mfSet refuses a program that was not
// built. Programs live in one shared table, where each knows its own slot.
TArray<CVProgram*> CVProgram::mPrograms;
// Shared buffer for one evaluated parameter; LoadParams overwrites it for every register, so a
// value lasts only until the next one.
static float gVPScratch[4];

enum { VP_MAX_REGISTER = 95 };

// ---------------------------------------------------------------- table

CVProgram::~CVProgram()
{
    // The slot is emptied, not removed, so the indices of other programs stay right. The compare
    // with this keeps a program from clearing a slot that holds another one.
    if (mnIndex >= 0 && mnIndex < mPrograms.mnUse && mPrograms.mpData[mnIndex] == this)
        mPrograms.mpData[mnIndex] = nullptr;
}

// The base versions report failure with 0; CVProgram_GL overrides all three.
int CVProgram::mfCompile(char*, SEffector*) { return 0; }
int CVProgram::mfBuild() { return 0; }
int CVProgram::mfSet(int) { return 0; }

static CVProgram* NewProgram() { return new CVProgram_GL; }

CVProgram* CVProgram::mfForName(const char* name, int findOnly)
{
    // NewProgram is passed as a callback, so the lookup code needs no knowledge of the GL class.
    return EfProgramForName(mPrograms, name, findOnly, "VertexProgram", NewProgram);
}

void CVProgram::mfClearAll()
{
    EfClearPrograms(mPrograms);
}

void VProgramsClearAll()
{
    CVProgram::mfClearAll();
}

// ---------------------------------------------------------------- program object

CNVProgramObject::~CNVProgramObject()
{
    if (mbValid)
    {
        glDeleteProgramsNV(1, &mnProgram);
        mbValid = 0;
    }
}

void CNVProgramObject::mfGenName()
{
    // Build, load and switch-on all call this, so a second call must keep the existing name, or
    // the first would leak.
    if (mbValid)
        return;
    glGenProgramsNV(1, &mnProgram);
    mbValid = 1;
}

// ---------------------------------------------------------------- definition

CVProgram_GL::~CVProgram_GL()
{
    delete[] mpScript;
    EfFreeProgramParams(&mStatParams);
    EfFreeProgramParams(&mDynParams);
    mTrackMatrices.mfFree();
}

static const char* EfName(SEffector* ef)
{
    return ef ? ef->msName : "";
}

// The value of a matrix or transform word, 0 for an unknown one.
static GLenum MatrixWord(const char* w)
{
    static const struct { const char* word; GLenum value; } words[] = {
        { "GL_MODELVIEW_PROJECTION_NV", GL_MODELVIEW_PROJECTION_NV }, { "GL_MODELVIEW", GL_MODELVIEW },
        { "GL_MATRIX0_NV", GL_MATRIX0_NV }, { "GL_MATRIX1_NV", GL_MATRIX1_NV }, { "GL_MATRIX2_NV", GL_MATRIX2_NV },
        { "GL_MATRIX3_NV", GL_MATRIX3_NV }, { "GL_MATRIX4_NV", GL_MATRIX4_NV }, { "GL_MATRIX5_NV", GL_MATRIX5_NV },
        { "GL_MATRIX6_NV", GL_MATRIX6_NV }, { "GL_MATRIX7_NV", GL_MATRIX7_NV },
    };
    // The compare ignores case. 0 can stand for an unknown word because no value in the table is
    // zero.
    for (const auto& m : words)
        if (!strcasecmp(w, m.word))
            return m.value;
    return 0;
}

static GLenum TransformWord(const char* w)
{
    static const struct { const char* word; GLenum value; } words[] = {
        { "GL_IDENTITY_NV", GL_IDENTITY_NV }, { "GL_INVERSE_NV", GL_INVERSE_NV },
        { "GL_TRANSPOSE_NV", GL_TRANSPOSE_NV }, { "GL_INVERSE_TRANSPOSE_NV", GL_INVERSE_TRANSPOSE_NV },
    };
    for (const auto& m : words)
        if (!strcasecmp(w, m.word))
            return m.value;
    return 0;
}

int CVProgram_GL::mfCompile(char* text, SEffector* ef)
{
    TRACE_TRY
    enum { TRACK = 1, SCRIPT, STAT, DYN };
    static const STokenDesc table[] = {
        { TRACK, "TrackMatrix" }, { SCRIPT, "Script" }, { STAT, "StatParam" }, { DYN, "DynParam" }, { 0, nullptr },
    };
    char* name;
    char* value;
    int id;
    // The loop ends at -2; a null text skips it and still counts as success.
    while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
    {
        switch (id)
        {
        case TRACK:
        {
            // The parameters may arrive as the entry's name or as its value; a non-empty name
            // wins.
            const char* v = name && *name ? name : value;
            if (!v)
            {
                gpSystem->mfPrintf(3, "Missing parameters for TrackMatrix int Effector '%s'\n", EfName(ef));
                break;
            }
            int address;
            char matrix[64], transform[64];
            // %i also takes hex, so 0x10 means 16. The width 63 leaves room for the terminator in
            // the 64-byte buffers.
            if (sscanf(v, "%i %63s %63s", &address, matrix, transform) != 3)
            {
                gpSystem->mfPrintf(3, "Invalid parameters for TrackMatrix int Effector '%s'\n", EfName(ef));
                break;
            }
            GLenum m = MatrixWord(matrix), t = TransformWord(transform);
            if (!m || !t)
            {
                gpSystem->mfPrintf(3, "Unknown matrix or transform '%s %s' for TrackMatrix in Effector '%s'\n",
                                   matrix, transform, EfName(ef));
                break;
            }
            // A matrix takes four registers from a multiple of four.
            if (address < 0 || address > VP_MAX_REGISTER - 3 || address % 4)
            {
                gpSystem->mfPrintf(3, "Invalid TrackMatrix address %d in Effector '%s' (0 to 92, a multiple of 4)\n",
                                   address, EfName(ef));
                break;
            }
            mTrackMatrices.mfAddElem(SVPTrackMatrix{ address, m, t });
            break;
        }
        case SCRIPT:
            // Unlike a bad TrackMatrix, which is just skipped, a bad script ends the whole compile
            // with 0.
            if (!value || !strstr(value, "!!VP1.0"))
            {
                gpSystem->mfPrintf(3, "Invalid script\n");
                return 0;
            }
            {
                const char* at = strstr(value, "!!VP1.0");
                // Text ahead of the "!!VP1.0" header is dropped. For "!!VP1.0 END" n is 11 and 12
                // bytes are copied, terminator included. A later Script entry replaces an earlier
                // one.
                size_t n = strlen(at);
                delete[] mpScript;
                mpScript = new char[n + 1];
                memcpy(mpScript, at, n + 1);
            }
            break;
        case STAT:
        case DYN:
            if (value)
                EfCompileProgramParam(value, ef, VP_MAX_REGISTER, id == DYN ? &mDynParams : &mStatParams);
            break;
        default:
            break;
        }
    }
    return 1;
    TRACE_CATCH("CVProgram_GL::mfCompile")
}

// ---------------------------------------------------------------- build and use

static void LoadParams(GLenum target, const TArray<SVPParam>& list)
{
    for (int i = 0; i < list.mnUse; i++)
    {
        const SVPParam& p = list.mpData[i];
        EfEvalProgramParam(p, gVPScratch);
        glProgramParameter4fvNV(target, (GLuint)p.mnReg, gVPScratch);
    }
}

int CVProgram_GL::mfBuild()
{
    if (mbBuilt)
        return 1;
    // Set before the work starts, so GL loading happens once per program, and later calls return 1
    // straight away.
    mbBuilt = 1;
    mfGenName();
    glBindProgramNV(mnTarget, mnProgram);
    if (mpScript)
        mfLoad((int)strlen(mpScript), mpScript);
    for (int i = 0; i < mTrackMatrices.mnUse; i++)
    {
        const SVPTrackMatrix& t = mTrackMatrices.mpData[i];
        glTrackMatrixNV(mnTarget, (GLuint)t.mnAddress, t.mnMatrix, t.mnTransform);
    }
    // Static parameters are evaluated here only, so later changes to their inputs have no effect,
    // unlike the dynamic list.
    LoadParams(mnTarget, mStatParams);
    glBindProgramNV(mnTarget, 0);
    return 1;
}

void CVProgram_GL::mfLoad(int length, const char* text)
{
    mfGenName();
    glLoadProgramNV(mnTarget, mnProgram, length, reinterpret_cast<const GLubyte*>(text));
    // GL writes -1 here when the program loaded without error, otherwise the offset of the error
    // in the text.
    GLint at = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_NV, &at);
    if (at == -1)
        return;
    gpSystem->mfPrintf(3, "program error:\n");
    // Up to 30 characters from 10 before the error, inside the text and
    // short of its last character.
    int from = at < 10 ? 0 : at - 10;
    if (from > length)
        from = length;
    // With an error at 25 and a length of 200, characters 15 to 44 are printed; with a length of
    // 40 the loop stops after 38.
    for (int i = from; i < from + 30 && i < length - 1; i++)
        gpSystem->mfPrintf(3, "%c", text[i]);
    gpSystem->mfPrintf(3, "\n");
}

int CVProgram_GL::mfSet(int on)
{
    // An unbuilt program leaves the GL state untouched, and the 0 tells the caller so.
    if (!mbBuilt)
        return 0;
    if (!on)
    {
        // Switching off only disables the target; the program stays bound.
        glDisable(mnTarget);
        return 1;
    }
    mfGenName();
    glBindProgramNV(mnTarget, mnProgram);
    glEnable(mnTarget);
    // Evaluated anew at every switch-on, so the registers follow values that change between draws.
    LoadParams(mnTarget, mDynParams);
    return 1;
}

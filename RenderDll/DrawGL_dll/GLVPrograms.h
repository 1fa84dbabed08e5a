#pragma once
// Named "!!VP1.0" vertex programs of effector hardware sections: the GL
// program, the matrices tracked into its constant registers, and static
// (loaded once) and dynamic (loaded at every switch-on) parameters.
#include <GL/gl.h>
#include <GL/glext.h>
#include "RenderDll/Common/EffectorHW.h"
#include "Shared/TArray.h"

struct SEffector;

struct SVPTrackMatrix
{
    int    mnAddress;
    GLenum mnMatrix;
    GLenum mnTransform;
};

class CVProgram
{
public:
    virtual ~CVProgram();
    virtual int mfCompile(char* text, SEffector* ef);
    virtual int mfBuild();
    virtual int mfSet(int on);

    static CVProgram* mfForName(const char* name, int findOnly);
    static void       mfClearAll();
    static TArray<CVProgram*> mPrograms;

    int  mnIndex = 0;
    char mName[64] = "";
};

class CNVProgramObject : public CVProgram
{
public:
    ~CNVProgramObject() override;
    void mfGenName();

    int    mbBuilt = 0;
    int    mbValid = 0;
    GLenum mnTarget = GL_VERTEX_PROGRAM_NV;
    GLuint mnProgram = 0;
};

class CVProgram_GL : public CNVProgramObject
{
public:
    ~CVProgram_GL() override;
    int  mfCompile(char* text, SEffector* ef) override;
    int  mfBuild() override;
    int  mfSet(int on) override;
    void mfLoad(int length, const char* text);

    char*                  mpScript = nullptr;
    TArray<SVPTrackMatrix> mTrackMatrices;
    TArray<SVPParam>       mStatParams;
    TArray<SVPParam>       mDynParams;
};

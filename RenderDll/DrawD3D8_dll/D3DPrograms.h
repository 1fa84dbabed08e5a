#pragma once
// Pixel shaders and vertex programs of effector hardware sections in the
// Direct3D build: named tables, their script sections, constant
// parameters, creation on the device and binding.
#include "RenderDll/Common/EffectorHW.h"
#include "Platform/D3D8/D3D8.h"
#include <string>

// What both kinds share. The table owns every program; sections and
// layers hold references.
class CD3DProgram
{
public:
    virtual ~CD3DProgram();
    virtual int mfCompile(char* text, SEffector* ef);
    // Creates the program on the device once (a failure stays a failure);
    // 1 when it exists there.
    virtual int mfBuild();
    // 0 when never created, else 1.
    virtual int mfSet(int on);

    int              mnIndex = 0;
    char             mName[64] = "";
    int              mbCreated = 0;
    int              mbValid = 0;
    DWORD            mnHandle = 0;
    std::string      mScript;
    TArray<SVPParam> mStatParams;
    TArray<SVPParam> mDynParams;

protected:
    // The script from its version word to the end; false for a value
    // without it ("Invalid script").
    bool mfTakeScript(const char* value, const char* version);
    // Assembles the script into shader tokens; false on a fault.
    bool mfAssemble(std::basic_string<DWORD>* code) const;
    void mfLoad(const TArray<SVPParam>& list, bool pixel) const;
};

class CPShader_D3D : public CD3DProgram
{
public:
    ~CPShader_D3D() override;
    int mfCompile(char* text, SEffector* ef) override;
    int mfBuild() override;
    int mfSet(int on) override;

    static CPShader_D3D* mfForName(const char* name, int findOnly);
    static void          mfClearAll();
    static TArray<CPShader_D3D*> mShaders;
};

class CVProgram_D3D : public CD3DProgram
{
public:
    ~CVProgram_D3D() override;
    int mfCompile(char* text, SEffector* ef) override;
    int mfBuild() override;
    int mfSet(int on) override;
    int mfCompileDeclarations(char* text, SEffector* ef);

    TArray<DWORD> mDeclaration;

    static CVProgram_D3D* mfForName(const char* name, int findOnly);
    static void           mfClearAll();
    static TArray<CVProgram_D3D*> mPrograms;
};

// The section compiler the effector code calls for a hardware section, and
// what a section and a shade layer refer to (null when none).
SHWSection*    D3D_CompileHWSection(SEffector* ef, char* text);
CVProgram_D3D* gfSectionProgram(const SHWSection* section);
CPShader_D3D*  gfLayerShader(const SShadeLayer* layer);

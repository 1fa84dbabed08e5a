#pragma once
// What both drivers' hardware sections share: the constant parameters of a
// program (a register and four components, constants or waves), the named
// tables of programs, and the section compiler over a driver's own vertex
// program and pixel shader classes.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/WaveForm.h"
#include "Shared/Basic/Tokenizer.h"
#include "Shared/TArray.h"
#include "System/Win32/SystemDriver.h"

// Each driver's vertex program and pixel shader tables: frees every entry.
void VProgramsClearAll();
void PShadersClearAll();

class CParamComp
{
public:
    virtual ~CParamComp() {}
    virtual float mfGet() = 0;
};

class CParamCompConst : public CParamComp
{
public:
    explicit CParamCompConst(float v) : mfValue(v) {}
    float mfGet() override { return mfValue; }
    float mfValue;
};

class CParamCompWave : public CParamComp
{
public:
    float mfGet() override { return EvalWaveForm(&mWave); }
    SWaveForm mWave = {};
};

// One constant register's four components (a missing one reads 0).
struct SVPParam
{
    int         mnReg;
    CParamComp* mpComps[4];
};

// Reads a parameter block (Reg, Comp, All) and appends it to the list. A
// block without a register, or with one outside 0 to maxReg, is refused
// with a warning. Returns 1.
int  EfCompileProgramParam(char* text, SEffector* ef, int maxReg, TArray<SVPParam>* list);
// The four values of a parameter as they are now.
void EfEvalProgramParam(const SVPParam& param, float out[4]);
void EfFreeProgramParams(TArray<SVPParam>* list);

// The program of that name in a table (case ignored, names cut to 63
// characters); a missing one warns "Couldn't find <kind> '<name>'" when
// findOnly is set, else a new one from make() is appended. Null for a null
// or empty name.
template <class T> T* EfProgramForName(TArray<T*>& table, const char* name, int findOnly, const char* kind, T* (*make)())
{
    if (!name || !*name)
        return nullptr;
    if (strlen(name) > 63)
        gpSystem->mfPrintf(3, "%s name '%.63s...' is longer than 63 characters (cut)\n", kind, name);
    char key[64];
    snprintf(key, sizeof key, "%s", name);
    for (int i = 0; i < table.mnUse; i++)
        if (table.mpData[i] && !strcasecmp(table.mpData[i]->mName, key))
            return table.mpData[i];
    if (findOnly)
    {
        gpSystem->mfPrintf(3, "Couldn't find %s '%s'\n", kind, key);
        return nullptr;
    }
    T* p = make();
    snprintf(p->mName, sizeof p->mName, "%s", key);
    p->mnIndex = table.mnUse;
    table.mfAddElem(p);
    return p;
}

template <class T> void EfClearPrograms(TArray<T*>& table)
{
    for (int i = 0; i < table.mnUse; i++)
        delete table.mpData[i];
    table.mfFree();
}

// References of a section (its vertex program) and of a shade layer (its
// pixel shader); the named tables own the programs.
template <class VP, class PS> struct SHWProgramRefs : SHWOwned
{
    VP*       mpVProgram = nullptr;
    PS*       mpPShader = nullptr;
    SHWOwned* mfCopy() const override { return new SHWProgramRefs(*this); }
};

// The hardware-section compiler over a driver's classes: VP and PS give
// mfForName(name, findOnly), mfCompile(text, ef), mfBuild() and their tables
// VP::mPrograms and PS::mShaders. Declarations alone yield no section.
template <class VP, class PS> class THWSectionCompiler
{
public:
    typedef SHWProgramRefs<VP, PS> SRefs;

    static SHWSection* mfCompile(SEffector* ef, char* text)
    {
        TRACE_TRY
        static const STokenDesc table[] = { { 1, "VProgram" }, { 2, "DeclareVProgram" }, { 3, "ShadeLayer" },
                                            { 4, "DeclarePShader" }, { 0, nullptr } };
        SHWSection* hw = new SHWSection();
        char*       name;
        char*       value;
        int         id;
        while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
        {
            switch (id)
            {
            case 1:
            {
                const char* w = Word(name, value);
                VP*         vp = Empty(w) ? nullptr : VP::mfForName(w, 1);
                if (Empty(w))
                    EfWarning(nullptr, "missing VProgram name in Effector '%s'\n", ef->msName);
                Refs(hw->mpOwned)->mpVProgram = vp;
                if (vp)
                    vp->mfBuild();
                break;
            }
            case 2: Declare<VP>("VProgram", name, value, ef, VP::mPrograms); break;
            case 3:
                if (value)
                    mfCompileShadeLayer(ef, value, hw);
                break;
            case 4: Declare<PS>("PShader", name, value, ef, PS::mShaders); break;
            }
        }
        if (!hw->mPasses.mnUse && !mfProgram(hw))
        {
            delete hw->mpOwned;
            delete hw;
            return nullptr;
        }
        return hw;
        TRACE_CATCH("CEffector::mfCompileHW")
    }

    static VP* mfProgram(const SHWSection* section)
    {
        const SRefs* p = section ? dynamic_cast<const SRefs*>(section->mpOwned) : nullptr;
        return p ? p->mpVProgram : nullptr;
    }

    static PS* mfShader(const SShadeLayer* layer)
    {
        const SRefs* p = layer ? dynamic_cast<const SRefs*>(layer->mpOwned) : nullptr;
        return p ? p->mpPShader : nullptr;
    }

private:
    static const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
    static bool        Empty(const char* w) { return !w || !*w; }

    static SRefs* Refs(SHWOwned*& owned)
    {
        if (!owned)
            owned = new SRefs;
        return dynamic_cast<SRefs*>(owned);
    }

    // A declaration compiles into the program of its name. A new one that
    // does not compile is thrown away; one that sections already use stays.
    template <class T> static void Declare(const char* kind, const char* name, char* body, SEffector* ef, TArray<T*>& table)
    {
        if (Empty(name) || !body)
        {
            EfWarning(nullptr, "missing %s name or body in Effector '%s'\n", kind, ef->msName);
            return;
        }
        int before = table.mnUse;
        T*  object = T::mfForName(name, 0);
        if (!object || object->mfCompile(body, ef))
            return;
        // The program's destructor empties its slot.
        if (table.mnUse > before && table.mpData[table.mnUse - 1] == object)
            delete object;
    }

    static void mfCompileShadeLayer(SEffector* ef, char* text, SHWSection* hw)
    {
        TRACE_TRY
        static const STokenDesc table[] = { { 1, "Layer" }, { 2, "PShader" }, { 0, nullptr } };
        SShadeLayer* sl = new SShadeLayer();
        sl->mPass.mnBlend = 0x100;
        hw->mPasses.mfAddElem(sl);
        int   layers = 0;
        char* name;
        char* value;
        int   id;
        while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
        {
            if (id == 1)
            {
                if (!value)
                    continue;
                int before = sl->mPass.mLayers.mnUse;
                if (CEffector::mfCompileLayer(ef, layers, value, &sl->mPass))
                {
                    if (layers > 0 && !(ef->mnFlags & EF_BUMP))
                    {
                        if (!(sl->mPass.mnBlend & (BS_SRCMASK | BS_DSTMASK)))
                            EfWarning(nullptr, "Effector '%s' has opaque maps defined after layer 0!!!\n", ef->msName);
                        if (sl->mPass.mnBlend & BS_DEPTHWRITE)
                            EfWarning(nullptr, "Effector '%s' has depthmask enabled after layer 0!!!\n", ef->msName);
                    }
                    layers++;
                }
                else
                    // A layer without its texture would be drawn unbound.
                    while (sl->mPass.mLayers.mnUse > before)
                        STexLayer::mfDelete(sl->mPass.mLayers.mpData[--sl->mPass.mLayers.mnUse]);
            }
            else
            {
                const char* w = Word(name, value);
                PS*         ps = Empty(w) ? nullptr : PS::mfForName(w, 1);
                if (Empty(w))
                    EfWarning(nullptr, "missing PShader name in Effector '%s'\n", ef->msName);
                Refs(sl->mpOwned)->mpPShader = ps;
                if (ps)
                    ps->mfBuild();
            }
        }
        TRACE_CATCH("CEffector::mfCompileHWShadeLayer")
    }
};

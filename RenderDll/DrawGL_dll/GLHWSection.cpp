// The hardware-section compiler of the OpenGL build: declarations of pixel
// shaders and vertex programs, shade layers with their texture layers and
// pixel shader, the section's vertex program.
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include <cstring>
#include <strings.h>
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/DrawGL_dll/GLVPrograms.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

namespace {

const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
bool        Empty(const char* w) { return !w || !*w; }

SHWPrograms* Programs(SHWOwned*& owned)
{
    if (!owned)
        owned = new SHWPrograms;
    return dynamic_cast<SHWPrograms*>(owned);
}

// A declaration compiles into the object of its name. A new object that
// does not compile is thrown away; one that sections already use stays.
template <class T> void Declare(const char* kind, const char* name, char* body, SEffector* ef, TArray<T*>& table)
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
    if (table.mnUse > before && table.mpData[table.mnUse - 1] == object)
        delete object;
}

void CompileShadeLayer(SEffector* ef, char* text, SHWSection* hw)
{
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
            CPShader*   ps = Empty(w) ? nullptr : CPShader::mfForName(w, 1);
            if (Empty(w))
                EfWarning(nullptr, "missing PShader name in Effector '%s'\n", ef->msName);
            Programs(sl->mpOwned)->mpPShader = ps;
            if (ps)
                ps->mfBuild();
        }
    }
}

} // namespace

SHWSection* GL_CompileHWSection(SEffector* ef, char* text)
{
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
            CVProgram*  vp = Empty(w) ? nullptr : CVProgram::mfForName(w, 1);
            if (Empty(w))
                EfWarning(nullptr, "missing VProgram name in Effector '%s'\n", ef->msName);
            Programs(hw->mpOwned)->mpVProgram = vp;
            if (vp)
                vp->mfBuild();
            break;
        }
        case 2: Declare("VProgram", name, value, ef, CVProgram::mPrograms); break;
        case 3:
            if (value)
                CompileShadeLayer(ef, value, hw);
            break;
        case 4: Declare("PShader", name, value, ef, CPShader::mShaders); break;
        }
    }
    // Declarations alone leave the effector without a section to draw.
    if (!hw->mPasses.mnUse && !gfSectionProgram(hw))
    {
        delete hw->mpOwned;
        delete hw;
        return nullptr;
    }
    return hw;
}

CVProgram* gfSectionProgram(const SHWSection* section)
{
    const SHWPrograms* p = section ? dynamic_cast<const SHWPrograms*>(section->mpOwned) : nullptr;
    return p ? p->mpVProgram : nullptr;
}

CPShader* gfLayerShader(const SShadeLayer* layer)
{
    const SHWPrograms* p = layer ? dynamic_cast<const SHWPrograms*>(layer->mpOwned) : nullptr;
    return p ? p->mpPShader : nullptr;
}

// Pixel shaders and vertex programs of hardware sections: the tables, the
// script sections, the vertex declarations, creation and binding, and the
// section compiler over them.
#include "RenderDll/DrawD3D8_dll/D3DPrograms.h"
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/Common/EffectorHW.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "Platform/D3D8/D3DX8.h"
#include <cctype>
#include <cstdlib>

// Turns the script sections of an effector into Direct3D 8 pixel shaders and vertex programs and
// binds them for drawing. Each kind keeps a static table of named objects. mfCompile collects the
// script, the parameters and, for vertex programs, the declaration; mfBuild then assembles and
// creates the program on the device and loads the static constants; mfSet binds it and loads the
// dynamic ones. mfCompile has to come before mfBuild, because mfBuild tries only once. The
// functions at the end connect the section compiler template to these two classes.
TArray<CPShader_D3D*>  CPShader_D3D::mShaders;
TArray<CVProgram_D3D*> CVProgram_D3D::mPrograms;

namespace {

// Constant registers of the shader versions this driver assembles.
enum { PS_MAX_REGISTER = 7, VS_MAX_REGISTER = 95 };
// The FVF a vertex program gives way to.
const DWORD FVF_AFTER_PROGRAM = 2;

// Looked up on each call and null while there is no renderer, so callers test it before use.
IDirect3DDevice8* Device()
{
    return gpRendererD3D ? gpRendererD3D->mDev.mpDevice : nullptr;
}

const char* EfName(SEffector* ef)
{
    return ef ? ef->msName : "";
}

// A value of one or two items, separated by blanks or commas.
int Items(const char* value, char (*out)[64], int most)
{
    // Works on a copy, so turning commas into blanks leaves the caller's text as it was.
    std::string s = value ? value : "";
    for (char& c : s)
        if (c == ',')
            c = ' ';
    int n = 0;
    const char* p = s.c_str();
    while (n < most)
    {
        while (*p && isspace((unsigned char)*p))
            p++;
        if (!*p)
            break;
        int k = 0;
        while (*p && !isspace((unsigned char)*p))
        {
            // Characters past the 63rd are dropped but still stepped over, so the tail of a long
            // word is not mistaken for the next item.
            if (k < 63)
                out[n][k++] = *p;
            p++;
        }
        out[n++][k] = 0;
    }
    // The count tells the caller which buffers were written: "3, 12" gives 2, "3" gives 1 and
    // leaves the second buffer as it was.
    return n;
}

void PushHistory(const char* where)
{
    // The name goes through "%s", so a percent sign in it would not be read as a format.
    gpSystem->mfPushHistory("%s", where);
}

} // namespace

// ---------------------------------------------------------------- common

CD3DProgram::~CD3DProgram()
{
    // Runs after the derived destructor, which has by then given the handle back to the device.
    EfFreeProgramParams(&mStatParams);
    EfFreeProgramParams(&mDynParams);
}

// The base versions report failure; the two derived classes supply the real steps.
int CD3DProgram::mfCompile(char*, SEffector*) { return 0; }
int CD3DProgram::mfBuild() { return 0; }
int CD3DProgram::mfSet(int) { return 0; }

bool CD3DProgram::mfTakeScript(const char* value, const char* version)
{
    // Whatever stands before the version word is cut off, so "x ps.1.0 tex t0" is kept as "ps.1.0
    // tex t0". On failure mScript keeps its former content.
    const char* at = value ? strstr(value, version) : nullptr;
    if (!at)
    {
        gpSystem->mfPrintf(3, "Invalid script\n");
        return false;
    }
    mScript = at;
    return true;
}

bool CD3DProgram::mfAssemble(std::basic_string<DWORD>* code) const
{
    ID3DXBuffer* buffer = nullptr;
    // An empty script never reaches the assembler, which is how a section without a Script entry
    // fails to build.
    if (mScript.empty() || FAILED(D3DXAssembleShader(mScript.c_str(), (UINT)mScript.size(), 0, nullptr, &buffer,
                                                     nullptr)) || !buffer)
        return false;
    // The tokens are copied out because Release ends the life of the buffer. Its size is in bytes:
    // 40 bytes make 10 tokens.
    code->assign(static_cast<const DWORD*>(buffer->GetBufferPointer()), buffer->GetBufferSize() / sizeof(DWORD));
    buffer->Release();
    return !code->empty();
}

// Evaluates each parameter at the moment of the call and writes it as one register of four floats.
// The flag picks the pixel or the vertex constant registers.
void CD3DProgram::mfLoad(const TArray<SVPParam>& list, bool pixel) const
{
    IDirect3DDevice8* d = Device();
    if (!d)
        return;
    for (int i = 0; i < list.mnUse; i++)
    {
        float v[4];
        EfEvalProgramParam(list.mpData[i], v);
        if (pixel)
            d->SetPixelShaderConstant((DWORD)list.mpData[i].mnReg, v, 1);
        else
            d->SetVertexShaderConstant((DWORD)list.mpData[i].mnReg, v, 1);
    }
}

// ---------------------------------------------------------------- pixel shaders

static CPShader_D3D* NewShader() { return new CPShader_D3D; }

CPShader_D3D* CPShader_D3D::mfForName(const char* name, int findOnly)
{
    return EfProgramForName(mShaders, name, findOnly, "Pixel Shader", NewShader);
}

void CPShader_D3D::mfClearAll()
{
    EfClearPrograms(mShaders);
}

// The handle is deleted only if creation succeeded and the device still exists. The table entry is
// set to null rather than removed, so the indices of the other shaders hold. The comparison with
// this matters because mnIndex starts at 0: an object that was never entered must not clear the
// entry of another.
CPShader_D3D::~CPShader_D3D()
{
    if (mbValid && Device())
        Device()->DeletePixelShader(mnHandle);
    if (mnIndex >= 0 && mnIndex < mShaders.mnUse && mShaders.mpData[mnIndex] == this)
        mShaders.mpData[mnIndex] = nullptr;
}

// Stops with 0 at a Script value without its version word, keeping the parameters read so far. A
// section with no Script at all still returns 1, and the failure then shows in mfBuild.
int CPShader_D3D::mfCompile(char* text, SEffector* ef)
{
    try
    {
        static const STokenDesc table[] = { { 1, "Script" }, { 2, "StatParam" }, { 3, "DynParam" }, { 0, nullptr } };
        char* name;
        char* value;
        int   id;
        while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
        {
            if (id == 1 && !mfTakeScript(value, "ps.1.0"))
                return 0;
            // The register limit goes along with the text; the token number decides whether the
            // parameter is loaded once in mfBuild or on every mfSet that binds.
            if ((id == 2 || id == 3) && value)
                EfCompileProgramParam(value, ef, PS_MAX_REGISTER, id == 3 ? &mDynParams : &mStatParams);
        }
        return 1;
    }
    catch (const char*)
    {
        // Errors thrown as text pass through untouched; other exceptions first leave this
        // function's name in the history.
        throw;
    }
    catch (...)
    {
        PushHistory("CPShader_D3D::mfCompile");
        throw;
    }
}

int CPShader_D3D::mfBuild()
{
    if (mbCreated)
        return mbValid;
    // Set before the work starts, so a failed attempt is remembered and later calls return 0
    // without assembling again.
    mbCreated = 1;
    IDirect3DDevice8*       d = Device();
    std::basic_string<DWORD> code;
    if (!d || !mfAssemble(&code) || FAILED(d->CreatePixelShader(code.c_str(), &mnHandle)))
        return 0;
    mbValid = 1;
    d->SetPixelShader(mnHandle);
    mfLoad(mStatParams, true);
    // Handle 0 takes the device back to the fixed-function pixel stages, so building leaves no
    // shader bound.
    d->SetPixelShader(0);
    return 1;
}

// Returns 0 without touching the device when the shader was never created there. Unbinding loads
// no constants.
int CPShader_D3D::mfSet(int on)
{
    IDirect3DDevice8* d = Device();
    if (!mbValid || !d)
        return 0;
    d->SetPixelShader(on ? mnHandle : 0);
    // Dynamic parameters are evaluated again at each bind, so their values are those of the
    // current draw.
    if (on)
        mfLoad(mDynParams, true);
    return 1;
}

// ---------------------------------------------------------------- vertex programs

static CVProgram_D3D* NewProgram() { return new CVProgram_D3D; }

CVProgram_D3D* CVProgram_D3D::mfForName(const char* name, int findOnly)
{
    return EfProgramForName(mPrograms, name, findOnly, "VertexProgram", NewProgram);
}

void CVProgram_D3D::mfClearAll()
{
    EfClearPrograms(mPrograms);
}

// Follows the same rules as the pixel shader's destructor and also frees the declaration tokens.
CVProgram_D3D::~CVProgram_D3D()
{
    if (mbValid && Device())
        Device()->DeleteVertexShader(mnHandle);
    mDeclaration.mfFree();
    if (mnIndex >= 0 && mnIndex < mPrograms.mnUse && mPrograms.mpData[mnIndex] == this)
        mPrograms.mpData[mnIndex] = nullptr;
}

int CVProgram_D3D::mfCompile(char* text, SEffector* ef)
{
    try
    {
        static const STokenDesc table[] = { { 1, "Declarations" }, { 2, "Script" }, { 3, "StatParam" },
                                            { 4, "DynParam" }, { 0, nullptr } };
        char* name;
        char* value;
        int   id;
        while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
        {
            switch (id)
            {
            case 1:
                // An empty Declarations entry only prints a message and parsing goes on; the
                // program then has no tokens from it, and mfBuild refuses an empty declaration.
                if (!value || !*value)
                    gpSystem->mfPrintf(3, "Missing parameters for Declarations in Effector '%s'\n", EfName(ef));
                else
                    mfCompileDeclarations(value, ef);
                break;
            case 2:
                // Unlike a faulty declaration, a script without its version word ends the compile.
                if (!mfTakeScript(value, "vs.1.0"))
                    return 0;
                break;
            case 3:
            case 4:
                if (value)
                    EfCompileProgramParam(value, ef, VS_MAX_REGISTER, id == 4 ? &mDynParams : &mStatParams);
                break;
            }
        }
        return 1;
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        PushHistory("CVProgram_D3D::mfCompile");
        throw;
    }
}

// A register of a declaration: a number or its D3DVSDE_ name; -1 unknown.
static int DeclRegister(const char* w)
{
    static const char* const names[] = { "D3DVSDE_POSITION", "D3DVSDE_BLENDWEIGHT", "D3DVSDE_NORMAL",
                                         "D3DVSDE_PSIZE", "D3DVSDE_DIFFUSE", "D3DVSDE_SPECULAR",
                                         "D3DVSDE_TEXCOORD0", "D3DVSDE_TEXCOORD1", "D3DVSDE_TEXCOORD2",
                                         "D3DVSDE_TEXCOORD3", "D3DVSDE_TEXCOORD4", "D3DVSDE_TEXCOORD5",
                                         "D3DVSDE_TEXCOORD6", "D3DVSDE_TEXCOORD7" };
    // A leading digit selects the numeric form, so "5" gives register 5; other words are compared
    // with the names regardless of case.
    if (isdigit((unsigned char)w[0]))
        return ParseInt(w);
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); i++)
        if (!strcasecmp(w, names[i]))
            return i;
    return -1;
}

static int DeclType(const char* w)
{
    // The position in this list is the type code handed to D3DVSD_REG, so the order must stay that
    // of the D3DVSDT_ values: D3DVSDT_FLOAT3 gives 2.
    static const char* const names[] = { "D3DVSDT_FLOAT1", "D3DVSDT_FLOAT2", "D3DVSDT_FLOAT3",
                                         "D3DVSDT_FLOAT4", "D3DVSDT_D3DCOLOR", "D3DVSDT_UBYTE4" };
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); i++)
        if (!strcasecmp(w, names[i]))
            return i;
    return -1;
}

// Translates the text into the token array that CreateVertexShader reads, one DWORD per accepted
// entry and in the order of the text. Returns 1 even when entries were reported and left out.
int CVProgram_D3D::mfCompileDeclarations(char* text, SEffector* ef)
{
    try
    {
        enum { STREAM = 1, STREAM_TESS, CONST, DWORD_, END, NOP, SKIP, TESSNORMAL, TESSUV, REG };
        // The first name that starts the text wins: longer names come first.
        static const STokenDesc table[] = {
            { DWORD_, "DWORD" }, { STREAM_TESS, "D3DVSD_STREAM_TESS" }, { STREAM, "D3DVSD_STREAM" },
            { CONST, "D3DVSD_CONST" }, { END, "D3DVSD_END" }, { NOP, "D3DVSD_NOP" }, { SKIP, "D3DVSD_SKIP" },
            { TESSNORMAL, "D3DVSD_TESSNORMAL" }, { TESSUV, "D3DVSD_TESSUV" }, { REG, "D3DVSD_REG" },
            { 0, nullptr } };
        // A second Declarations entry replaces the first instead of adding to it.
        mDeclaration.mfFree();
        char* name;
        char* value;
        int   id;
        while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
        {
            const char* v = name && *name ? name : value;
            char        items[2][64] = { "", "" };
            int         n = Items(v, items, 2);
            // Items that are absent count as 0, so tokens with no, one or two arguments share this
            // line. For D3DVSD_REG the numbers go unused and the words themselves are looked up
            // below.
            int         a = n > 0 ? ParseInt(items[0]) : 0, b = n > 1 ? ParseInt(items[1]) : 0;
            switch (id)
            {
            case STREAM: mDeclaration.mfAddElem(D3DVSD_STREAM(a)); break;
            case STREAM_TESS: mDeclaration.mfAddElem(D3DVSD_STREAM_TESS()); break;
            case CONST: mDeclaration.mfAddElem(D3DVSD_CONST(a, b)); break;
            // Adds a raw value, which is how the data that D3DVSD_CONST announces gets into the
            // array.
            case DWORD_: mDeclaration.mfAddElem((DWORD)a); break;
            case END: mDeclaration.mfAddElem(D3DVSD_END()); break;
            case NOP: mDeclaration.mfAddElem(D3DVSD_NOP()); break;
            case SKIP: mDeclaration.mfAddElem(D3DVSD_SKIP(a)); break;
            case TESSNORMAL: mDeclaration.mfAddElem(D3DVSD_TESSNORMAL(a, b)); break;
            case TESSUV: mDeclaration.mfAddElem(D3DVSD_TESSUV(a)); break;
            case REG:
            {
                // An unknown register or type drops just this entry; the break leaves the switch
                // and the loop goes on.
                int reg = DeclRegister(items[0]);
                if (reg < 0)
                {
                    gpSystem->mfPrintf(3, "Unknown Vertex register '%s' for token D3DVSD_REG in Vertex Shader "
                                          "Declarations for Effector '%s'\n", items[0], EfName(ef));
                    break;
                }
                int type = DeclType(items[1]);
                if (type < 0)
                {
                    gpSystem->mfPrintf(3, "Unknown Vertex register type '%s' for token D3DVSD_REG in Vertex Shader "
                                          "Declarations for Effector '%s'\n", items[1], EfName(ef));
                    break;
                }
                mDeclaration.mfAddElem(D3DVSD_REG(reg, type));
                break;
            }
            }
        }
        // Reallocates to the exact count once the last token is in; an empty array is left alone.
        if (mDeclaration.mnUse)
            mDeclaration.mfRealloc(mDeclaration.mnUse);
        return 1;
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        PushHistory("CVProgram_D3D::mfCompileDeclarations");
        throw;
    }
}

int CVProgram_D3D::mfBuild()
{
    if (mbCreated)
        return mbValid;
    mbCreated = 1;
    IDirect3DDevice8* d = Device();
    // A declaration is read up to its end token: one without it is not
    // handed to the device.
    if (!d || !mDeclaration.mnUse || mDeclaration.mpData[mDeclaration.mnUse - 1] != D3DVSD_END())
        return 0;
    std::basic_string<DWORD> code;
    // The device reads the declaration and the code together, so both must be complete here; a
    // failure leaves mbValid at 0.
    if (!mfAssemble(&code) || FAILED(d->CreateVertexShader(mDeclaration.mpData, code.c_str(), &mnHandle, 0)))
        return 0;
    mbValid = 1;
    d->SetVertexShader(mnHandle);
    mfLoad(mStatParams, false);
    // SetVertexShader takes either a program handle or an FVF code, so setting the FVF is what
    // unbinds the program.
    d->SetVertexShader(FVF_AFTER_PROGRAM);
    return 1;
}

int CVProgram_D3D::mfSet(int on)
{
    IDirect3DDevice8* d = Device();
    if (!mbValid || !d)
        return 0;
    // Unbinding sets the same FVF as mfBuild does, so a caller with another vertex format has to
    // set its own afterwards.
    d->SetVertexShader(on ? mnHandle : FVF_AFTER_PROGRAM);
    if (on)
        mfLoad(mDynParams, false);
    return 1;
}

// ---------------------------------------------------------------- sections

typedef THWSectionCompiler<CVProgram_D3D, CPShader_D3D> CD3DSections;

SHWSection* D3D_CompileHWSection(SEffector* ef, char* text)
{
    // The shared template does the parsing; the typedef above only gives it this driver's two
    // program classes.
    return CD3DSections::mfCompile(ef, text);
}

CVProgram_D3D* gfSectionProgram(const SHWSection* section)
{
    return CD3DSections::mfProgram(section);
}

CPShader_D3D* gfLayerShader(const SShadeLayer* layer)
{
    return CD3DSections::mfShader(layer);
}

// The table owns the programs while sections hold plain references, so no section may use its
// program after this.
void VProgramsClearAll()
{
    CVProgram_D3D::mfClearAll();
}

// The same holds here for the shade layers that refer to a pixel shader.
void PShadersClearAll()
{
    CPShader_D3D::mfClearAll();
}

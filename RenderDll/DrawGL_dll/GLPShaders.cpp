// The parser's entry as the driver runs it, the twelve recorders and the
// player of their byte stream. A record is its opcode byte and the
// arguments, little-endian and packed; enumerants take 16 bits.
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/Common/EffectorHW.h"
#include "Platform/NVParse/NVParse.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Runs register combiner and texture shader scripts through NVParse, either straight into the GL
// or into a byte stream for later replay. While a recording lives, twelve global entry pointers
// lead to recorders that append to gpTarget; the parser gets whatever pointers are current, so it
// serves both ways. The player decodes the stream and issues the calls again through the same
// globals. A shader goes through mfCompile, which keeps the scripts, mfBuild, which records the
// static ones, and mfSet, which plays or parses. Opcodes, recorders and player must agree on each
// record's layout.
enum EOpcode
{
    OP_END,
    OP_TEXENVI,
    OP_TEXENVF,
    OP_TEXENVFV,
    OP_ACTIVETEXTURE,
    OP_COMBINERINPUT,
    OP_COMBINEROUTPUT,
    OP_COMBINERPARAMETERFV,
    OP_COMBINERPARAMETERI,
    OP_FINALCOMBINERINPUT,
    OP_COMBINERSTAGEPARAMETERFV,
    OP_DISABLE,
    OP_ENABLE,
};

// Non-null only while a CRecording with a target lives. The recorders use it without a test, and
// as it is a single global, recordings must not nest.
TArray<uint8_t>* gpTarget = nullptr;

// A record under way: bytes written in order at the target's end.
class CRecord
{
public:
    // The size counts the opcode byte and must equal what the chained calls write, since nothing
    // checks it: RecTexEnvf needs 1 + 2 + 2 + 4 = 9.
    CRecord(int op, int size)
    {
        int at = gpTarget->mfAdd(size);
        // Taken after mfAdd, so the pointer is right even if the array moved while growing. It
        // holds for this one record only.
        mpAt = gpTarget->mpData + at;
        *mpAt++ = (uint8_t)op;
    }
    CRecord& U8(unsigned v)
    {
        *mpAt++ = (uint8_t)v;
        return *this;
    }
    // Low byte first, higher bits dropped: 0x1234 is stored as 34 12, the order in which
    // CReader::U16 puts it together.
    CRecord& U16(unsigned v) { return U8(v & 0xff).U8((v >> 8) & 0xff); }
    CRecord& U32(uint32_t v) { return U16(v & 0xffff).U16(v >> 16); }
    CRecord& F32(float f)
    {
        // Copies the bit pattern, so the replayed float is exactly the recorded one: 1.0f is
        // 0x3F800000 and is stored as 00 00 80 3F.
        uint32_t v;
        memcpy(&v, &f, 4);
        return U32(v);
    }
    CRecord& F4(const GLfloat* v)
    {
        for (int i = 0; i < 4; i++)
            F32(v[i]);
        return *this;
    }

private:
    uint8_t* mpAt;
};

// Each recorder needs the exact signature and calling convention of the GL function it replaces,
// because it is called through that function's pointer.
void APIENTRY RecTexEnvi(GLenum t, GLenum p, GLint v) { CRecord(OP_TEXENVI, 7).U16(t).U16(p).U16((unsigned)v); }
void APIENTRY RecTexEnvf(GLenum t, GLenum p, GLfloat v) { CRecord(OP_TEXENVF, 9).U16(t).U16(p).F32(v); }
// The four floats are copied into the stream at once, so the caller's array need not outlive the
// call.
void APIENTRY RecTexEnvfv(GLenum t, GLenum p, const GLfloat* v) { CRecord(OP_TEXENVFV, 21).U16(t).U16(p).F4(v); }
void APIENTRY RecActiveTexture(GLenum u) { CRecord(OP_ACTIVETEXTURE, 3).U16(u); }
void APIENTRY RecCombinerInput(GLenum s, GLenum p, GLenum var, GLenum in, GLenum map, GLenum use)
{
    CRecord(OP_COMBINERINPUT, 13).U16(s).U16(p).U16(var).U16(in).U16(map).U16(use);
}
void APIENTRY RecCombinerOutput(GLenum s, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                                GLboolean abDot, GLboolean cdDot, GLboolean mux)
{
    // One opcode byte, seven enumerants of two bytes and three flags make the 18. Each flag is
    // reduced to 0 or 1 to fit its byte.
    CRecord(OP_COMBINEROUTPUT, 18).U16(s).U16(p).U16(ab).U16(cd).U16(sum).U16(scale).U16(bias)
        .U8(abDot ? 1 : 0).U8(cdDot ? 1 : 0).U8(mux ? 1 : 0);
}
void APIENTRY RecCombinerParameterfv(GLenum p, const GLfloat* v) { CRecord(OP_COMBINERPARAMETERFV, 19).U16(p).F4(v); }
// The value keeps all 32 bits here, so a negative one survives: -1 becomes four FF bytes and is
// read back as -1.
void APIENTRY RecCombinerParameteri(GLenum p, GLint v) { CRecord(OP_COMBINERPARAMETERI, 7).U16(p).U32((uint32_t)v); }
void APIENTRY RecFinalCombinerInput(GLenum var, GLenum in, GLenum map, GLenum use)
{
    CRecord(OP_FINALCOMBINERINPUT, 9).U16(var).U16(in).U16(map).U16(use);
}
void APIENTRY RecCombinerStageParameterfv(GLenum s, GLenum p, const GLfloat* v)
{
    CRecord(OP_COMBINERSTAGEPARAMETERFV, 21).U16(s).U16(p).F4(v);
}
void APIENTRY RecDisable(GLenum c) { CRecord(OP_DISABLE, 3).U16(c); }
void APIENTRY RecEnable(GLenum c) { CRecord(OP_ENABLE, 3).U16(c); }

// The entries of the opcode table, in opcode order, with their recorders.
struct SRedirect
{
    // Address of the global pointer variable, not of the GL function, so that the variable can be
    // overwritten and put back.
    void** mpEntry;
    void*  mpRecorder;
};

const SRedirect* Redirects()
{
    // The table holds addresses of variables, which stay valid whatever the pointers are loaded
    // with later. CRecording saves and restores by index, so its two loops and mSaved must match
    // the 12 entries.
    static const SRedirect table[12] = {
        { reinterpret_cast<void**>(&glTexEnvi), reinterpret_cast<void*>(&RecTexEnvi) },
        { reinterpret_cast<void**>(&glTexEnvf), reinterpret_cast<void*>(&RecTexEnvf) },
        { reinterpret_cast<void**>(&glTexEnvfv), reinterpret_cast<void*>(&RecTexEnvfv) },
        { reinterpret_cast<void**>(&glActiveTextureARB), reinterpret_cast<void*>(&RecActiveTexture) },
        { reinterpret_cast<void**>(&glCombinerInputNV), reinterpret_cast<void*>(&RecCombinerInput) },
        { reinterpret_cast<void**>(&glCombinerOutputNV), reinterpret_cast<void*>(&RecCombinerOutput) },
        { reinterpret_cast<void**>(&glCombinerParameterfvNV), reinterpret_cast<void*>(&RecCombinerParameterfv) },
        { reinterpret_cast<void**>(&glCombinerParameteriNV), reinterpret_cast<void*>(&RecCombinerParameteri) },
        { reinterpret_cast<void**>(&glFinalCombinerInputNV), reinterpret_cast<void*>(&RecFinalCombinerInput) },
        { reinterpret_cast<void**>(&glCombinerStageParameterfvNV),
          reinterpret_cast<void*>(&RecCombinerStageParameterfv) },
        { reinterpret_cast<void**>(&glDisable), reinterpret_cast<void*>(&RecDisable) },
        { reinterpret_cast<void**>(&glEnable), reinterpret_cast<void*>(&RecEnable) },
    };
    return table;
}

// Puts the recorders in while it lives; every way out, a throw included,
// gives the twelve entries back.
class CRecording
{
public:
    // With a null target the object does nothing, which lets nvparse declare one in either case.
    explicit CRecording(TArray<uint8_t>* target) : mbOn(target != nullptr)
    {
        if (!mbOn)
            return;
        // Set before the first entry is swapped, so no recorder can be reached without a target.
        gpTarget = target;
        const SRedirect* r = Redirects();
        for (int i = 0; i < 12; i++)
        {
            // An entry the driver lacks is saved as null and comes back as null; in between it
            // leads to a recorder like the others.
            mSaved[i] = *r[i].mpEntry;
            *r[i].mpEntry = r[i].mpRecorder;
        }
    }
    ~CRecording()
    {
        if (!mbOn)
            return;
        const SRedirect* r = Redirects();
        for (int i = 0; i < 12; i++)
            *r[i].mpEntry = mSaved[i];
        // Cleared last, when no entry leads to a recorder any more.
        gpTarget = nullptr;
    }
    CRecording(const CRecording&) = delete;
    CRecording& operator=(const CRecording&) = delete;

private:
    bool  mbOn;
    void* mSaved[12] = {};
};

// The entry points the grammars call, read after any redirection.
SNVParseGL CurrentEntries()
{
    // A snapshot by value. Made before a CRecording it would send the calls to the GL instead of
    // the stream, so nvparse takes it as an argument after the recording has begun.
    SNVParseGL gl;
    gl.ActiveTextureARB = glActiveTextureARB;
    gl.TexEnvi = glTexEnvi;
    gl.Enable = glEnable;
    gl.CombinerInputNV = glCombinerInputNV;
    gl.CombinerOutputNV = glCombinerOutputNV;
    gl.CombinerParameterfvNV = glCombinerParameterfvNV;
    gl.CombinerParameteriNV = glCombinerParameteriNV;
    gl.FinalCombinerInputNV = glFinalCombinerInputNV;
    gl.CombinerStageParameterfvNV = glCombinerStageParameterfvNV;
    return gl;
}

// Set once the texture shader feature was found, and kept until gfResetNVParseChecks.
bool gbTextureShaderChecked = false;

} // namespace

void gfResetNVParseChecks()
{
    gbTextureShaderChecked = false;
}

void nvparse(const char* text, TArray<uint8_t>* target)
{
    // Afterwards the error list speaks of this script alone; Record relies on that when it takes a
    // zero count as success.
    nvClearErrors();
    std::string copy = text ? text : "";
    int features = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
    // compare gives 0 on a match. A null or too short text matches neither header and ends at the
    // error at the bottom.
    if (!copy.compare(0, 7, "!!RC1.0"))
    {
        // Both the entry points and the extension switch must be there.
        if (!glCombinerParameterfvNV || !(features & RFT_NV_RC))
        {
            nvAddError("Unable to initialize GL_NV_register_combiners");
            return;
        }
        if (!glCombinerStageParameterfvNV)
        {
            nvAddError("Unable to initialize GL_NV_register_combiners2");
            return;
        }
        // Must come after the entry tests above: once the recorders are in, those pointers are
        // never null and a missing extension would go unnoticed.
        CRecording recording(target);
        // The parser gets the text after the seven header characters.
        nvParseRC(copy.c_str() + 7, CurrentEntries());
        return;
    }
    if (!copy.compare(0, 7, "!!TS1.0"))
    {
        // Only success is remembered; after a failure the next texture shader script tests the
        // feature flag again.
        if (!gbTextureShaderChecked)
        {
            if (!(features & RFT_NV_TS))
            {
                nvAddError("Unable to initialize GL_NV_texture_shader");
                return;
            }
            gbTextureShaderChecked = true;
        }
        CRecording recording(target);
        nvParseTS(copy.c_str() + 7, CurrentEntries());
        return;
    }
    nvAddError("Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0");
}

// ---------------------------------------------------------------- player

namespace {

class CReader
{
public:
    explicit CReader(const uint8_t* p) : mp(p) {}
    unsigned U8() { return *mp++; }
    unsigned U16()
    {
        // Two statements, because C++ does not fix which operand of | is evaluated first and the
        // low byte must be read first. U32 does the same with its halves.
        unsigned lo = U8();
        return lo | (U8() << 8);
    }
    uint32_t U32()
    {
        uint32_t lo = U16();
        return lo | ((uint32_t)U16() << 16);
    }
    float F32()
    {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    void F4(GLfloat* v)
    {
        for (int i = 0; i < 4; i++)
            v[i] = F32();
    }

private:
    const uint8_t* mp;
};

} // namespace

int gfPlayGLRecord(const uint8_t* record)
{
    if (!record)
        return 0;
    CReader r(record);
    // The stream carries no length, so it must end in OP_END. When an unknown opcode stops the
    // player, the calls before it have already been issued.
    for (;;)
    {
        GLfloat v[4];
        switch (r.U8())
        {
        case OP_END:
            return 1;
        case OP_TEXENVI:
        {
            // Arguments that need several reads go into locals first: initialisers run left to
            // right, while the order in which function arguments are evaluated is open, and the
            // stream must be read in the recorder's order.
            GLenum t = r.U16(), p = r.U16();
            glTexEnvi(t, p, (GLint)r.U16());
            break;
        }
        case OP_TEXENVF:
        {
            GLenum t = r.U16(), p = r.U16();
            glTexEnvf(t, p, r.F32());
            break;
        }
        case OP_TEXENVFV:
        {
            GLenum t = r.U16(), p = r.U16();
            r.F4(v);
            glTexEnvfv(t, p, v);
            break;
        }
        case OP_ACTIVETEXTURE:
            glActiveTextureARB(r.U16());
            break;
        case OP_COMBINERINPUT:
        {
            // Filled in stream order, which is the parameter order of the recorder; the combiner
            // output and final input cases work the same way.
            GLenum a[6];
            for (GLenum& x : a)
                x = r.U16();
            glCombinerInputNV(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        }
        case OP_COMBINEROUTPUT:
        {
            GLenum a[7];
            for (GLenum& x : a)
                x = r.U16();
            GLboolean abDot = (GLboolean)r.U8(), cdDot = (GLboolean)r.U8(), mux = (GLboolean)r.U8();
            glCombinerOutputNV(a[0], a[1], a[2], a[3], a[4], a[5], a[6], abDot, cdDot, mux);
            break;
        }
        case OP_COMBINERPARAMETERFV:
        {
            GLenum p = r.U16();
            r.F4(v);
            glCombinerParameterfvNV(p, v);
            break;
        }
        case OP_COMBINERPARAMETERI:
        {
            GLenum p = r.U16();
            glCombinerParameteriNV(p, (GLint)r.U32());
            break;
        }
        case OP_FINALCOMBINERINPUT:
        {
            GLenum a[4];
            for (GLenum& x : a)
                x = r.U16();
            glFinalCombinerInputNV(a[0], a[1], a[2], a[3]);
            break;
        }
        case OP_COMBINERSTAGEPARAMETERFV:
        {
            GLenum s = r.U16(), p = r.U16();
            r.F4(v);
            glCombinerStageParameterfvNV(s, p, v);
            break;
        }
        case OP_DISABLE:
            glDisable(r.U16());
            break;
        case OP_ENABLE:
            glEnable(r.U16());
            break;
        default:
            return 0;
        }
    }
}

// ---------------------------------------------------------------- shaders


TArray<CPShader*> CPShader::mShaders;

CPShader::~CPShader()
{
    // The slot is cleared only if it still holds this shader, so an outdated index can't wipe
    // another's entry. Nulling instead of removing keeps the indices of the other shaders valid.
    if (mnIndex >= 0 && mnIndex < mShaders.mnUse && mShaders.mpData[mnIndex] == this)
        mShaders.mpData[mnIndex] = nullptr;
}

// The base class does nothing and reports 0; the work is in CPShader_GL.
int CPShader::mfCompile(char*, SEffector*) { return 0; }
int CPShader::mfBuild() { return 0; }
int CPShader::mfSet(int) { return 0; }

// Passed to EfProgramForName as a callback, so the common lookup can create shaders without
// knowing the GL class.
static CPShader* NewShader() { return new CPShader_GL; }

CPShader* CPShader::mfForName(const char* name, int findOnly)
{
    return EfProgramForName(mShaders, name, findOnly, "Pixel Shader", NewShader);
}

void CPShader::mfClearAll()
{
    EfClearPrograms(mShaders);
}

static char* CopyFrom(const char* text, const char* marker)
{
    // The marker must occur in the text, as the result is used without a null test; mfCompile
    // checks first. Text before the marker is dropped because nvparse wants the header at the very
    // start: "  !!TS1.0 x" becomes "!!TS1.0 x".
    const char* at = strstr(text, marker);
    size_t n = strlen(at);
    char* copy = new char[n + 1];
    memcpy(copy, at, n + 1);
    return copy;
}

CPShader_GL::~CPShader_GL()
{
    delete[] mpTSScript;
    delete[] mpRCScript;
    delete[] mpTSRecord;
    delete[] mpRCRecord;
}

int CPShader_GL::mfCompile(char* text, SEffector* ef)
{
    TRACE_TRY
    enum { TS_STAT = 1, TS_DYN, RC_STAT, RC_DYN };
    static const STokenDesc table[] = {
        { TS_STAT, "TShaderStat" }, { TS_DYN, "TShaderDyn" }, { RC_STAT, "CombinersStat" },
        { RC_DYN, "CombinersDyn" }, { 0, nullptr },
    };
    const char* efName = ef ? ef->msName : "";
    char* name;
    char* value;
    int id;
    while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
    {
        // The table's ids start at 1, so anything lower names no script; -2 has already ended the
        // loop.
        if (id <= 0 || !value)
            continue;
        if (id == TS_STAT || id == TS_DYN)
        {
            if (!strstr(value, "!!TS1.0"))
            {
                gpSystem->mfPrintf(3, "Invalid Texture Shader script in effector '%s'\n", efName);
                continue;
            }
            if (!(gpRenderer->mnDeviceFlags & RFT_NV_TS))
            {
                gpSystem->mfPrintf(3, "Render device doesn't support texture shaders (Effector '%s')\n", efName);
                continue;
            }
            // A later script of the same kind replaces the earlier one.
            delete[] mpTSScript;
            mpTSScript = CopyFrom(value, "!!TS1.0");
            if (id == TS_DYN)
                mnDynFlags |= 1;
        }
        else
        {
            // Combiner support is not tested here, unlike texture shaders: nvparse tests it when
            // the script is run and adds a message.
            if (!strstr(value, "!!RC1.0"))
            {
                gpSystem->mfPrintf(3, "Invalid Register Combiners script in effector '%s'\n", efName);
                continue;
            }
            delete[] mpRCScript;
            mpRCScript = CopyFrom(value, "!!RC1.0");
            if (id == RC_DYN)
                mnDynFlags |= 2;
        }
    }
    // Also reached when scripts were rejected; those only leave a message, and their pointers stay
    // as they were.
    return 1;
    TRACE_CATCH("CPShader_GL::mfCompile")
}

static void PrintMessages()
{
    for (int i = 0; i < nvErrorCount(); i++)
        gpSystem->mfPrintf(3, "%s\n", nvError(i));
}

// Records a static script; null when it had messages or gave no calls.
static uint8_t* Record(const char* script)
{
    TArray<uint8_t> bytes;
    nvparse(script, &bytes);
    PrintMessages();
    uint8_t* record = nullptr;
    if (!nvErrorCount() && bytes.mnUse)
    {
        record = new uint8_t[bytes.mnUse + 1];
        memcpy(record, bytes.mpData, (size_t)bytes.mnUse);
        // This 0 is OP_END. No recorder writes it, so without the extra byte the player would run
        // past the buffer.
        record[bytes.mnUse] = 0;
    }
    bytes.mfFree();
    return record;
}

int CPShader_GL::mfBuild()
{
    if (mbBuilt)
        return 1;
    // Set before recording, so a script that fails is not recorded again. Its record stays null,
    // and mfSet then parses the script at each switch-on.
    mbBuilt = 1;
    // A dynamic script gets no record: with mnDynFlags 2 the texture shader is recorded and the
    // combiners are not.
    if (mpTSScript && !(mnDynFlags & 1))
        mpTSRecord = Record(mpTSScript);
    if (mpRCScript && !(mnDynFlags & 2))
        mpRCRecord = Record(mpRCScript);
    return 1;
}

int CPShader_GL::mfSet(int on)
{
    if (!mbBuilt)
        return 0;
    int features = gpRenderer->mnDeviceFlags;
    if (!on)
    {
        // Only what the device has: disabling an unknown capability is a
        // GL error, and GL errors end the frame.
        if (features & RFT_NV_RC)
            glDisable(GL_REGISTER_COMBINERS_NV);
        if (features & RFT_NV_TS)
            glDisable(GL_TEXTURE_SHADER_NV);
        return 1;
    }
    // The record is preferred; the script is parsed only if it is dynamic or gave no record. The
    // null target sends the parser's calls straight to the GL.
    if (mpRCRecord)
        gfPlayGLRecord(mpRCRecord);
    else if (mpRCScript)
    {
        nvparse(mpRCScript, nullptr);
        PrintMessages();
    }
    if (mpRCRecord || mpRCScript)
        glEnable(GL_REGISTER_COMBINERS_NV);
    if (mpTSRecord || mpTSScript)
    {
        glEnable(GL_TEXTURE_SHADER_NV);
        if (mpTSRecord)
            gfPlayGLRecord(mpTSRecord);
        else
        {
            nvparse(mpTSScript, nullptr);
            PrintMessages();
        }
    }
    return 1;
}

void PShadersClearAll()
{
    CPShader::mfClearAll();
}

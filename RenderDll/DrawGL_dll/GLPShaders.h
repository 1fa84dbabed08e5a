#pragma once
// Combiner and texture-shader scripts: the parser's entry with the twelve
// recorders that turn its GL calls into a byte stream, and the player of
// such a stream.
#include <cstdint>
#include "Shared/TArray.h"

// Runs the parser on a "!!RC1.0" or "!!TS1.0" script. With a target the
// twelve calls of the opcode table are recorded into it and not issued;
// without one they go to the GL. Messages are read from the parser's
// error list afterwards (nvErrorCount, nvError).
void nvparse(const char* text, TArray<uint8_t>* target);

// Replays a recording through the entry-point table: 1 at its end opcode,
// 0 when an unknown opcode stopped it.
int gfPlayGLRecord(const uint8_t* record);

// Clears the once-a-life texture-shader check (a new driver life).
void gfResetNVParseChecks();

struct SEffector;

// A named pixel shader of an effector's hardware section. The table owns
// every shader; sections and layers hold references.
class CPShader
{
public:
    virtual ~CPShader();
    virtual int mfCompile(char* text, SEffector* ef);
    virtual int mfBuild();
    virtual int mfSet(int on);

    // The shader of that name (case ignored); created when missing unless
    // findOnly is set. Null for a null or empty name.
    static CPShader* mfForName(const char* name, int findOnly);
    static void      mfClearAll();
    static TArray<CPShader*> mShaders;

    int  mnIndex = 0;
    char mName[64] = "";
};

// Up to two scripts: a texture shader and register combiners, each static
// (recorded once, replayed at every switch-on) or dynamic (parsed each time).
class CPShader_GL : public CPShader
{
public:
    ~CPShader_GL() override;
    int mfCompile(char* text, SEffector* ef) override;
    int mfBuild() override;
    int mfSet(int on) override;

    int      mbBuilt = 0;
    int      mnDynFlags = 0;        // 1 texture shader dynamic, 2 combiners dynamic
    char*    mpTSScript = nullptr;
    uint8_t* mpTSRecord = nullptr;
    char*    mpRCScript = nullptr;
    uint8_t* mpRCRecord = nullptr;
};

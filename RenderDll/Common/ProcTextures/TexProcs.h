#pragma once
// Procedural textures: pictures the renderer recomputes while it draws
// (rippling water, water with a phong highlight, fire and sparks, panning
// glass). Effector scripts declare them by class and name; a layer that
// names one advances and uploads it whenever the layer is bound.
#include <cstdint>
#include "Shared/TArray.h"

struct STexPic;
struct STexLayer;

// Kinds (meType).
enum
{
    TPK_Unknown = 1, TPK_WaterBase = 2, TPK_Water = 3, TPK_WaterPhong = 4, TPK_Sparks = 5, TPK_Glass = 6,
};

// Flags (mFlags).
enum { TPF_ANIMATED = 0x1, TPF_UPDATED = 0x4, TPF_8BIT = 0x8 };

enum { MAX_PROCEDURES = 1024, MIN_PROC_SIZE = 8, MAX_PROC_SIZE = 256 };

class CTexProcedure
{
public:
    int32_t  mnId;
    int32_t  meType;
    char     mName[64];
    uint32_t mFlags;
    int32_t  mbBumpOnly;
    float    mfFrameRate;
    float    mfMaxRate;
    float    mfAccum;
    float    mfLastTime;
    uint8_t  mnShiftU, mnShiftV;
    int32_t  mnUSize, mnVSize;
    STexPic* mpTexture;
    uint8_t* mpData;
    // Both sizes are powers of two from 8 to 256; otherwise the procedure
    // only binds its layer's texture.
    int32_t  mbSizeOk;
    int32_t  mbSizeWarned;  // a layer texture of another size was reported

    CTexProcedure();

    // Slots in order.
    virtual void mfAdvance(float dt);
    virtual void mfLoad(char* script);
    virtual void mfRelease();
    virtual void mfGetName(char* out);
    virtual ~CTexProcedure();
    virtual void mfReset(int what);
    virtual void mfSpare(int, int);
    virtual void mfFrame(int applyOnly);
    virtual void mfPaint(int flags, float x, float y);
    virtual void mfPaintDot(int flags, float x, float y);
    virtual void mfUpdate(double time, int forced);
    virtual void mfPostLoad();
    virtual void mfUpload(int stage);

    const char* mfTypeName() const;
    // The warning for a key without its value.
    void mfMissing(const char* key);
    // Binds the texture without uploading.
    void mfBindOnly(int stage);

    static const char*    mfTypeName(int kind);
    static CTexProcedure* mfAlloc(int kind);
    static CTexProcedure* mfForName(const char* name, int kind);
    static CTexProcedure* mfCreate(const char* className, const char* name);
    static void           mfClearProcs(TArray<CTexProcedure*>& procs);
    static void           mfClearAll();
    static void           mfResetTextures();
    void                  mfSetTexture(double time, STexLayer* layer, int stage);
};

// The registry; an entry's index is its procedure's mnId.
extern TArray<CTexProcedure*> gTexProcedures;

// What every animated kind shares: the tables, the masks, the frame counters.
class CAnimProcedure : public CTexProcedure
{
public:
    int32_t mnMaskU;
    int32_t mnMaskV;
    int32_t mnFrameCount;
    uint8_t mnAdded;
    int32_t mbSourceWarned;     // a frame without an 8-bit source was reported

    CAnimProcedure();
    // The bound texture has 8-bit pixels; warns once when it has not.
    int mfSourceOk();
    // A fresh output buffer of the procedure's size, cleared (the water
    // kinds and glass own theirs).
    void mfNewOutput();
    void mfPostLoad() override;
    virtual void mfSetTexel(int x, int y, float value);

    // One draw of the shared random stream.
    static uint32_t mfRandom();
    // Builds the shared tables once.
    static void mfInitTables();
    // Tests: reseeds the engine's generator and builds the tables again,
    // with the random stream back at its start.
    static void mfTestReseed(unsigned seed);
};

// The shared tables: COS, BRIGHT and SIN in one block (COS[i + 512] is
// SIN[i]), and the 512 random bytes.
extern uint8_t  gProcTrig[768];
extern uint8_t  gProcRand[512];
extern int      gnProcRandIndex;
#define PROC_COS    (gProcTrig)
#define PROC_BRIGHT (gProcTrig + 256)
#define PROC_SIN    (gProcTrig + 512)

// The 32-bit conversion buffer of 256 x 256 texels that every expanding
// upload shares.
extern uint32_t gProcConvert[MAX_PROC_SIZE * MAX_PROC_SIZE];

// The self-contained per-texel loops (lattice step with its slope picture,
// heat diffusion).
void ProcWaterFilter(uint8_t* out, uint8_t* wave, const uint8_t* colorTab, const uint8_t* stepTab, int w, int h,
                     int frame);
void ProcSparksFilter(uint8_t* data, const uint8_t* heatTab, int w, int h, int rising);

// ---------------------------------------------------------------- water

struct SWaterDrop
{
    int32_t  mnKind;
    uint8_t  mnDepth;
    uint8_t  mnX;
    uint8_t  mnY;
    uint16_t mnPhase;
    uint16_t mnSpeed;
    uint8_t  mnSizeU;
    uint8_t  mnSizeV;
};

// The point-editing template.
struct SWaterDropTemplate
{
    int32_t mnKind;
    uint8_t mnSpeed, mnPhase, mnSize, mnSizeU, mnSizeV, mnDepth;
};

enum { MAX_WATER_DROPS = 256 };

class CWaterBaseProcedure : public CAnimProcedure
{
public:
    SWaterDropTemplate mDropTemplate;
    int32_t    mnDrops;
    SWaterDrop mDrops[MAX_WATER_DROPS];
    uint8_t*   mpWave;
    uint8_t    mColorTab[1024];
    uint8_t    mStepTab[1536];
    uint8_t    mnWaveFrame;
    int32_t    mnTabAmplitude;
    uint8_t    mnWaveAmplitude;
    int32_t    mnWaveBytes;     // the lattice's size when it was allocated

    CWaterBaseProcedure();
    ~CWaterBaseProcedure() override;
    void mfRelease() override {}
    void mfReset(int what) override;
    void mfPaint(int flags, float x, float y) override;
    void mfPostLoad() override;
    void mfSetTexel(int x, int y, float value) override;
    virtual void mfPaintDrop(int flags, float x, float y);

    // Adds a template drop at texel (x, y).
    void mfAddDrop(int x, int y);
    void mfRunDrops();
    // Reads a Drop block; 0 when the kind is unknown or the list is full.
    int  mfCompileDrop(const char* kind, char* text);
    // Reads the keys both water kinds share; 0 for a key it does not know.
    int  mfLoadKey(int id, const char* name, char* value);
    // The drops and one lattice step into the output; 0 when the frame
    // does not simulate (too small, a refresh, no source when one is needed).
    int  mfStepLattice(int applyOnly, int needSource);
    // The displacement of the output by the source's own texels.
    void mfApplyDisplacement(const char* trace);
    // Lattice cells, wrapped.
    uint8_t& Cell(int row, int col)
    {
        return mpWave[(row & mnMaskV) * (mnUSize >> 1) + (col & ((mnUSize >> 1) - 1))];
    }
    void mfSetPair(int x, int y, uint8_t even, uint8_t odd)
    {
        Cell(2 * y, x) = even;
        Cell(2 * y + 1, x) = odd;
    }
};

class CWaterProcedure : public CWaterBaseProcedure
{
public:
    CWaterProcedure();
    ~CWaterProcedure() override;
    void mfLoad(char* script) override;
    void mfFrame(int applyOnly) override;
    void mfPostLoad() override;
};

class CWaterPhongProcedure : public CWaterBaseProcedure
{
public:
    int32_t mbRefraction;
    uint8_t mnBumpMapLight, mnBumpMapAngle, mnPhongRange, mnPhongSize;

    CWaterPhongProcedure();
    ~CWaterPhongProcedure() override;
    void mfLoad(char* script) override;
    void mfFrame(int applyOnly) override;
    void mfPostLoad() override;
    void mfUpload(int stage) override;
};

// ---------------------------------------------------------------- sparks

struct SSpark
{
    uint8_t mnKind, mnHeat, mnX, mnY, mnA, mnB, mnC, mnD;
};

class CSparksProcedure : public CAnimProcedure
{
public:
    uint8_t  mnHeat;
    int32_t  mbRising;
    SSpark   mTemplate;
    uint8_t  mnTemplateCount, mnTemplateStep, mnTemplateAccum;
    int32_t  mnSparkLimit;
    int32_t  mnSparks;
    TArray<SSpark> mSparks;
    int32_t  mnTabHeat;
    uint8_t  mHeatTab[1024];
    uint8_t  mbStars;
    uint8_t  mnLastX, mnLastY;

    CSparksProcedure();
    ~CSparksProcedure() override;
    void mfLoad(char* script) override;
    void mfReset(int what) override;
    void mfFrame(int applyOnly) override;
    void mfPaint(int flags, float x, float y) override;
    void mfPaintDot(int flags, float x, float y) override;
    void mfPostLoad() override;
    void mfSetTexel(int x, int y, float value) override;

    int  mfCompileSpark(const char* name, char* text);
    // One record's frame; 0 when it ended.
    int  mfMoveSpark(SSpark& s);
    // Appends a particle when the count is below the limit; 0 at the limit.
    int  mfSpawn(const SSpark& s);
    void mfLightning(int x, int y, uint8_t dx, uint8_t dy, int h0, int h1);
    uint8_t& Texel(int x, int y) { return mpData[(y & mnMaskV) * mnUSize + (x & mnMaskU)]; }
};

// ---------------------------------------------------------------- glass

class CGlassProcedure : public CAnimProcedure
{
public:
    STexPic* mpGlass;
    int32_t  meStyle;
    int32_t  meTimeMethod;
    uint8_t  mnHorizPanSpeed, mnVertPanSpeed, mnFrequency, mnAmplitude;
    int32_t  mbMoveGlass;
    float    mfAngle;
    float    mfBaseU, mfBaseV;
    float    mfPanU, mfPanV;
    float    mfDrawnU, mfDrawnV;
    int32_t  mbRedraw;

    CGlassProcedure();
    ~CGlassProcedure() override;
    void mfAdvance(float dt) override;
    void mfLoad(char* script) override;
    void mfFrame(int applyOnly) override;
    void mfPaint(int flags, float x, float y) override;
    void mfPostLoad() override;
    virtual void mfPaintDrop(int, float, float) {}

    void mfStep(float dt);
    void mfDraw(int u, int v);
};

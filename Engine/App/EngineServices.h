#pragma once
// The engine services record: what the engine hands a render driver's
// constructor, and what the driver writes back (its model and effector
// tables). Both drivers read it; fields are reached by name only.
#include <cstddef>

class CMallocWindows;
class CRender3D;
class CSystemDriver;
class CVariable;
class CModel;
class CMaterial;
struct SEffector;
struct STrace;
struct SCpuInfo;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

struct SEngineServices
{
    CMallocWindows* pMalloc;            // the engine allocator
    float*          pHostState;         // current-time field of the engine clock block
    CSystemDriver*  pSystem;            // printing, fatal errors, call history
    CSystemDriver*  pApp;               // the application object (path join)
    char*           szModelsPath;       // [Directories] buffers
    char*           szTexturesPath;
    char*           szSystemPath;
    char*           szMapsPath;
    char*           szEffectorsPath;
    char*           szHWEffectorsPath;
    char*           szTerrainsPath;
    char*           szRenderDevice;     // full name tried: library, a dot, device
    void*           pReserved12;
    short (*fnLittleShort)(short value);
    int   (*fnBigLong)(int value);
    int   (*fnLittleLong)(int value);
    float (*fnBigFloat)(float value);
    float (*fnLittleFloat)(float value);
    int*            pTextX;             // engine 2D text cursor
    int*            pTextY;
    void**          ppHitSurface;       // surface hit by the last weapon trace
    void*           pReserved21;
    double          dSecondsPerTick;
    int             bDedicated;
    CMaterial***    pMaterials;         // address of the material table pointer
    int*            pNumMaterials;
    CMaterial* (*fnMaterialForName)(const char* name, int findOnly);
    void  (*fnSetLightStyle)(int style, const char* pattern);
    void  (*fnCopyLightStyle)(int source, int destination);
    int   (*fnSoundIndex)(const char* name, int flag);
    void  (*fnRegisterVar)(CVariable* var);
    void  (*fnUnRegisterVar)(CVariable* var);
    CVariable* (*fnFindVar)(const char* name);
    void  (*fnSetVar)(const char* name, const char* text);
    STrace* (*fnTrace)(STrace* result, const float* start, const float* mins, const float* maxs,
                       const float* end, void* skip, int mask);
    STrace* (*fnTraceWorld)(STrace* result, const float* start, const float* end, const float* mins,
                            const float* maxs, int headnode, int mask);
    int   (*fnBoxHeadnode)(const float* mins, const float* maxs);
    int*            pLastKey;           // input queue's last key code
    HWND*           pWnd;               // the exported window handle ghWnd
    HINSTANCE*      pInstance;          // the engine module's instance handle
    void*           pWndProc;           // address of the variable holding the main window procedure
    int             bAllImages;

    // Written by the driver's constructor.
    int   (*fnModelIndexForName)(const char* name);
    CModel***       pppModels;          // address of the model table's data pointer
    int*            pNumModels;
    void*           ppCurModel;         // stored, never read through (DrawGL: its texture table's address)
    SCpuInfo*       pCpuInfo;           // filled by the engine
    SEffector***    pppEffectors;       // address of the effector table's data pointer
    int*            pNumEffectors;
};

// With 32-bit pointers the record is the 50 words the drivers were built for.
static_assert(sizeof(void*) != 4 || sizeof(SEngineServices) == 50 * 4, "services record layout");
static_assert(sizeof(void*) != 4 || offsetof(SEngineServices, dSecondsPerTick) == 22 * 4, "services record layout");
static_assert(sizeof(void*) != 4 || offsetof(SEngineServices, fnModelIndexForName) == 43 * 4, "services record layout");
static_assert(sizeof(void*) != 4 || offsetof(SEngineServices, ppCurModel) == 46 * 4, "services record layout");

// The driver export: the engine passes its argument count and vector.
typedef CRender3D* (*PackageRenderConstructorFunc)(int argc, char** argv, SEngineServices* services);

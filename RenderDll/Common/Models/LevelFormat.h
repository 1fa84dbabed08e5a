#pragma once
// The level file (.nlv): lump names, record sizes, little-endian field
// readers and the check of every size and index before the loader follows
// any. The level generator links the same check.
#include <cstring>

enum
{
    BSP_VERSION     = 51,       // current level version
    BSP_VERSION_OLD = 50,       // 36-byte texture-info names
    SPARE_PLANES    = 12,       // room for the engine's box hull
    SPARE_LEAFS     = 7,
    SPARE_NODES     = 6,
    SPARE_BRUSHES   = 1,
    SPARE_LEAFBRUSHES = 1,
    SPARE_BRUSHSIDES  = 6,
    MAX_MAP_EFFECTORS = 1024,   // texture-info name groups
    MAX_LIGHTMAP_UPLOADS = 511,
    LIGHTMAP_SIZE   = 128,      // lightmap pages are 128 x 128
    MAX_MAP_CLUSTERS = 256000,  // the fat-visibility buffer's bits
    MAX_MAP_AREAS   = 256,      // a snapshot's area bytes
    MAX_BSP_DEPTH   = 1024,
};

enum ELevelLump
{
    LUMP_HEADER, LUMP_TEXINFO, LUMP_LIGHTING, LUMP_LSTYLES, LUMP_LSTYLEDATA, LUMP_PLANES,
    LUMP_BRUSHSIDES, LUMP_BRUSHES, LUMP_FOG, LUMP_SURFACES, LUMP_INDEXES, LUMP_VERTEXES,
    LUMP_LEAFFACES, LUMP_MODELS, LUMP_LEAFBRUSHES, LUMP_LEAFS, LUMP_NODES, LUMP_VISIBILITY,
    LUMP_GRIDPOINTS, LUMP_OBJECTS,
    NUM_LEVEL_LUMPS
};

extern const char* const gLevelLumpNames[NUM_LEVEL_LUMPS];

enum
{
    REC_TEXINFO = 104, REC_TEXINFO_OLD = 76, REC_LIGHTMAP = 49152, REC_LSTYLE = 24, REC_PLANE = 20,
    REC_BRUSHSIDE = 8, REC_BRUSH = 12, REC_FOG = 72, REC_SURFACE = 136, REC_VERTEX = 44,
    REC_MODEL = 56, REC_LEAF = 48, REC_NODE = 36, REC_GRIDPOINT = 8,
    TEXINFO_NAME = 64, TEXINFO_NAME_OLD = 36,
};

inline int   LevelInt(const unsigned char* p) { int v; memcpy(&v, p, 4); return v; }
inline short LevelShort(const unsigned char* p) { short v; memcpy(&v, p, 2); return v; }
inline float LevelFloat(const unsigned char* p) { float v; memcpy(&v, p, 4); return v; }

// The lumps as read: data null and size 0 when an entry is missing.
struct SLevelLumps
{
    const unsigned char* data[NUM_LEVEL_LUMPS] = {};
    int                  size[NUM_LEVEL_LUMPS] = {};
};

enum
{
    LEVEL_OK = 0,
    LEVEL_NOT_LEVEL = 1,    // the header refuses it: a warning, the model stays unloaded
    LEVEL_BAD = 2,          // fatal
    LEVEL_CHECK_DEDICATED = 1,  // the lumps a dedicated server skips go unchecked
};

// Light-grid points over a model's widened bounds; 0 when they overflow.
long long LevelGridPoints(const float* mins, const float* maxs, float* origin, int* bounds);

// Checks the lumps of the level called name. LEVEL_OK, or the result with
// its message (the loader's own text, naming lump and record) in message.
int LevelValidate(const SLevelLumps& lumps, const char* name, int flags, char* message, int messageSize);

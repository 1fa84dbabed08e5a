#pragma once
// The OpenGL lightmap manager: level lightmaps as GL textures, kept in step
// with the animated light styles.
#include "RenderDll/Common/Light.h"

struct STexPic;
struct SPBuffer;
struct SSurface;
class CModel;

class CLightOGL : public CLight
{
public:
    void mfUploadBlock(unsigned char* block) override;
    void mfStartUpload(CModel* world) override;
    void mfEndUpload() override;
    void mfUpdateStyles(STexPic* lightmap) override;
    void mfRebuildLightmap(int lightmap, SSurface* surfaces) override;
};

enum { MAX_LIGHTSURFS = 512, LIGHTMAP_SIDE = 128 };

// The lightmap table, by lightmap index, and its count.
extern STexPic* gLightmaps[MAX_LIGHTSURFS];
extern int      gnLightmaps;
// Bytes per lightmap texel, set by the start of an upload run.
extern int      gnLightmapTexelSize;
// The GL name of lightmap 0.
extern unsigned gnLightmapBaseName;
// The world's static lightmap blocks of 128 x 128.
int                  WorldLightmapCount(CModel* world);
const unsigned char* WorldLightmapData(CModel* world);
// The off-screen buffer of the light-style sums (null while there is
// none), and its release when the window goes.
SPBuffer* gfStyleBuffer();
void      gfFreeStyleBuffer();

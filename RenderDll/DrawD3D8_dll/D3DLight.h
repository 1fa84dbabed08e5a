#pragma once
// The Direct3D lightmap manager: the level's lightmaps as device textures,
// their light styles drawn into a render-target copy when the lightmap is
// next drawn.
#include "RenderDll/Common/Light.h"
#include "RenderDll/DrawD3D8_dll/D3DRender.h"

enum { D3D_MAX_LIGHTMAPS = 512, D3D_LIGHTMAP_SIDE = 128 };

class CLightD3D : public CLight
{
public:
    void mfUploadBlock(unsigned char* block) override;
    void mfStartUpload(CModel* world) override;
    void mfEndUpload() override;
    void mfUpdateStyles(STexPic* lightmap) override;
    // Marks the lightmap for its next draw (the batch start applies it).
    void mfRebuildLightmap(int lightmap, SSurface* surfaces) override;
    // 1 when the styled copy was drawn, 0 without a render target.
    int  mfApplyStyles(STexPic* lightmap);
};

// The lightmap table, by lightmap number, and its count.
extern STexPic* gD3DLightmaps[D3D_MAX_LIGHTMAPS];
extern int      gnD3DLightmaps;

#pragma once
// The lightmap manager: each driver's light object uploads the level's
// lightmaps and rebuilds those whose light styles changed. The common part
// keeps every lightmapped surface's remembered style colours in step with
// the engine's styles and queues the surfaces whose styles moved.
struct STexPic;
struct SSurface;
class CModel;

enum
{
    MAX_LIGHTMAP_LISTS = 512,
    NUM_LIGHT_STYLES = 256,
    FIRST_FLARE_STYLE = 128,
};

class CLight
{
public:
    SSurface* mpUpdateLists[MAX_LIGHTMAP_LISTS] = {};

    virtual void mfUploadBlock(unsigned char* block);
    virtual void mfStartUpload(CModel* world);
    virtual void mfEndUpload();
    virtual void mfUpdateStyles(STexPic* lightmap);
    // Rebuilds one lightmap from the surfaces queued for it (chained
    // through their next links).
    virtual void mfRebuildLightmap(int lightmap, SSurface* surfaces);
    virtual ~CLight() {}

    // Compares the surface's style slots with the current style colours and
    // queues it when one changed.
    void mfCheckStyles(SSurface* surface);
    // Flags: 1 reset ordinary styles, 2 refresh them, 4 reset flare styles,
    // 8 refresh them; then rebuilds every queued lightmap.
    void mfInvalidateStyles(int flags);
    // The same over a surface array (the loaded level's, or a test's).
    void mfInvalidateSurfaces(SSurface* surfaces, int count, int flags);
    // Rebuilds and empties every non-empty update list.
    void mfRebuildQueued();
    void mfClearLists();
    // Registers a GL texture made elsewhere as a texture record (the
    // driver's).
    static STexPic* mfBuildTexImage(const char* name, int width, int height, unsigned glName);

private:
    void mfQueue(SSurface* surface);
};

extern CLight* gpLight;

// The current style colours: per style 16 bytes, red, green, blue first
// (the frame's light-style values); null when none.
extern const float* gpLightStyleColors;

// The lightmap manager's style check for a listed surface (none without a
// manager).
void gfCheckStyles(SSurface* surface);

#pragma once
// The render list: the frame's {sort key, element} pairs that every visible
// element enters, and the render-buffer batch calls the elements fill through.
//
// Key bits: 0 lit by a dynamic light, 1-6 fog volume, 7-17 effector number,
// 18-27 entity number, 28-31 the effector's sort class.
#include <cstdint>

struct SEffector;
struct SEfPass;
class CRendElement;

enum
{
    MAX_RENDER_ITEMS = 65536,
    MAX_RENDER_ENTITY = 1023,
    MAX_RENDER_FOG = 63,
    RI_LIT = 1,
    RI_FOG_SHIFT = 1,
    RI_EF_SHIFT = 7,
    RI_ENTITY_SHIFT = 18,
};

struct SRenderItem
{
    uint32_t      mnKey;
    CRendElement* mpElement;
};

extern SRenderItem gRenderItems[MAX_RENDER_ITEMS];
extern int         gnRenderItems;

// Appends an entry; 0 when the list is full (the entry is dropped).
int  gfAddRenderItem(uint32_t key, CRendElement* element);
// Ascending by unsigned key, in place; fewer than 2 pairs do nothing.
void gfSortRenderItems(SRenderItem* items, int count);
// The effector number of a key.
inline int RenderItemEffector(uint32_t key) { return (int)((key >> RI_EF_SHIFT) & 0x7FF); }

// Batch calls, the driver's (the common code's defaults only make the
// effector current and empty the batch).
void gfRB_Start(SEffector* ef, int fogVolume);
void gfRB_StartHW(SEffector* ef);
// The passes a driver's batch start gives the batch (pPasses, nPasses, the
// fog volume and pCurPasses): the effector's own, or in a fog volume copies
// of them in the scratch list with the fog passes appended (one, or two
// under r_TwoPartFog; none under r_FogNoTess). An effector with more passes
// than the list holds is drawn unfogged, with a warning.
enum { RB_SCRATCH_PASSES = 32 };
void gfRB_StartPasses(SEffector* ef, int fogVolume);
// Frees the fog passes of the scratch list and empties it.
void gfRB_FreeScratch();
// Whether the pass is a fog pass the batch start appended.
bool gfRB_IsFogPass(const SEfPass* pass);
// The scratch list, for the drivers' tests.
extern SEfPass* const gpScratchPasses;
// Before an element appends verts vertices and indices indices: flushes a
// full batch and restarts it with the same effector and fog number. 0 when
// the batch cannot take the element at all (no buffer, or the element alone
// is larger than the buffer: skipped, with one warning).
int  gfRB_CheckOverflow(int verts, int indices);
// Set by the first such warning; cleared with each frame's statistics.
extern int gnRBOverflowWarned;

// The device steps of the render-list walk (RenderListWalk.h) that each
// driver class declares, beside its kWalkName and kWalkBadSort texts.
#define RENDER_LIST_WALK_STEPS                  \
    void   mfRB_DrawAll(int first, int last);   \
    void   mfSetViewTransform();                \
    void   mfSetViewModelDepth(int viewModel);  \
    bool   mfWalkDraws(const SEffector* ef);    \
    void   mfWalkBegin();                       \
    void   mfWalkSky();                         \
    void   mfWalkEnd();                         \
    double mfWalkClock();                       \
    void   mfWalkLogSky(double ms);             \
    void   mfWalkLogEffectors(double ms);

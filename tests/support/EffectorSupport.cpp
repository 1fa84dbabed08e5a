/*
 * Stands in for the driver side of the common effector code: the gfTex functions work on the
 * fields of STexPic, and CTexStubRender hands such records out. Its load and create methods all go
 * through mfNewRecord, which keeps the records in a deque, so pointers already given out stay good
 * as more are added. Tests fill mTextures or set mbMissingByDefault before the code under test
 * asks for a name.
 */
#include "EffectorSupport.h"
#include "RenderDll/Common/TexLayer.h"
#include <cstdio>
#include <cstring>

CRender3D* gpRenderer = nullptr;
int        gbColorOrderSwap = 0;

// A null texture is accepted by this whole group: it reads as 0, an empty name or a null pointer,
// and writes to it do nothing.
uint32_t    gfTexFlags(const STexPic* tex) { return tex ? tex->mnFlags : 0; }
int         gfTexWidth(const STexPic* tex) { return tex ? tex->mnWidth : 0; }
int         gfTexHeight(const STexPic* tex) { return tex ? tex->mnHeight : 0; }
// Each axis falls back on its own: with mnWidth 64, an mnSrcWidth of 48 gives 48 and one of 0
// gives 64.
int         gfTexSrcWidth(const STexPic* tex) { return tex ? (tex->mnSrcWidth ? tex->mnSrcWidth : tex->mnWidth) : 0; }
int         gfTexSrcHeight(const STexPic* tex) { return tex ? (tex->mnSrcHeight ? tex->mnSrcHeight : tex->mnHeight) : 0; }
const char* gfTexName(const STexPic* tex) { return tex ? tex->msName : ""; }
const uint8_t* gfTexPalette(const STexPic* tex) { return tex ? tex->mpPalette : nullptr; }
uint8_t*       gfTexPixels(const STexPic* tex) { return tex ? tex->mpPixels : nullptr; }
int            gfTexNum(const STexPic* tex) { return tex ? tex->mnNum : 0; }
void           gfTexSetFlags(STexPic* tex, uint32_t flags)
{
    if (tex)
        tex->mnFlags = flags;
}
// The stub's pixels belong to the tests: only forgotten.
void           gfTexFreePixels(STexPic* tex)
{
    if (tex)
        tex->mpPixels = nullptr;
}

CTexStubRender::CTexStubRender()
{
    snprintf(mWhite.msName, sizeof mWhite.msName, "%s", "$white");
    mWhite.mnWidth = mWhite.mnHeight = 8;
    snprintf(mNoTex.msName, sizeof mNoTex.msName, "%s", "$notex");
    mNoTex.mnWidth = mNoTex.mnHeight = 8;
    // Both pointers lead into this object and hold good only while it lives.
    mpWhiteTex = &mWhite;
    mpNoTex = &mNoTex;
}

// Finds the record of a name or makes one, a null name counting as "". Type, load flags and blend
// are those of the latest call, also on a record handed out before.
STexPic* CTexStubRender::mfNewRecord(const char* name, int flags, int blend, int type)
{
    for (STexPic& old : mRecords)
        if (!strcmp(old.msName, name ? name : ""))
        {
            // The entry is looked up again on each request, so a test may change it between two
            // loads. Without an entry the record keeps its size and flags, even if
            // mbMissingByDefault has changed since.
            auto chosen = mTextures.find(old.msName);
            if (chosen != mTextures.end())
            {
                old.mnWidth = chosen->second.w;
                old.mnHeight = chosen->second.h;
                old.mnFlags = chosen->second.flags;
                old.mnSrcWidth = chosen->second.srcW;
                old.mnSrcHeight = chosen->second.srcH;
            }
            old.mnType = type;
            old.mnLoadFlags = flags;
            old.mnBlend = blend;
            return &old;
        }
    STexPic t = {};
    snprintf(t.msName, sizeof t.msName, "%s", name ? name : "");
    auto it = mTextures.find(t.msName);
    if (it != mTextures.end())
    {
        t.mnWidth = it->second.w;
        t.mnHeight = it->second.h;
        t.mnFlags = it->second.flags;
        t.mnSrcWidth = it->second.srcW;
        t.mnSrcHeight = it->second.srcH;
    }
    else
    {
        t.mnWidth = t.mnHeight = 64;
        t.mnFlags = mbMissingByDefault ? 0x20000 : 0;
    }
    t.mnType = type;
    t.mnLoadFlags = flags;
    t.mnBlend = blend;
    mRecords.push_back(t);
    return &mRecords.back();
}

STexPic* CTexStubRender::mfLoadTexture(const char* name, int flags, int blend, int type)
{
    return mfNewRecord(name, flags, blend, type);
}

// The unnamed number plays no part in the record.
STexPic* CTexStubRender::mfLoadTextureEx(const char* name, int flags, int, int blend, int type)
{
    return mfNewRecord(name, flags, blend, type);
}

STexPic* CTexStubRender::mfCreateTexture(const char* name, int width, int height, int flags, unsigned char*, int blend)
{
    STexPic* t = mfNewRecord(name, flags, blend, 0);
    // The caller's size and flags win over those from mfNewRecord: a 32 x 16 request for a new
    // unlisted name starts as 64 x 64 and ends as 32 x 16. The pixels passed in are not kept.
    t->mnWidth = width;
    t->mnHeight = height;
    t->mnFlags = (uint32_t)flags;
    return t;
}

// A distinct handle per kind, so tests can tell which one an effector got.
static void DrawKind0(SEfPass*) {}
static void DrawKind1(SEfPass*) {}
static void DrawKind2(SEfPass*) {}
static void DrawKind3(SEfPass*) {}
static void DrawKind4(SEfPass*) {}
static void DrawKind5(SEfPass*) {}
static void DrawKind6(SEfPass*) {}

DrawRoutineFunc CTexStubRender::mfGetDrawRoutine(int kind)
{
    static const DrawRoutineFunc kinds[] = { DrawKind0, DrawKind1, DrawKind2, DrawKind3, DrawKind4, DrawKind5, DrawKind6 };
    // Kinds 0 to 6 have a routine; -1 or 7 gives null.
    return kind >= 0 && kind < 7 ? kinds[kind] : nullptr;
}

// Texture stages: allocation, copy, release and sequence update.
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/RenderBuf.h"
#include <cstring>
#include <new>

STexPic* STexSequence::mfFrame(int n) const
{
    if (mnFrames <= 0 || n < 0)
        return nullptr;
    if (mbLoop)
        n %= mnFrames;
    return n < mnFrames ? mFrames.mpData[n] : nullptr;
}

// The block comes from gpMalloc, so it must go back through mfDelete and not through a plain
// delete.
STexLayer* STexLayer::mfNew()
{
    void* block = gpMalloc->Malloc(sizeof(STexLayer), "new STexLayer");
    memset(block, 0, sizeof(STexLayer));
    return new (block) STexLayer;
}

void STexLayer::mfDelete(STexLayer* layer)
{
    if (!layer)
        return;
    // mfFree has to run first: the destructor does not release the sequence behind the raw
    // pointer.
    layer->mfFree();
    layer->~STexLayer();
    gpMalloc->Free(layer);
}

static STexSequence* NewSequence()
{
    void* block = gpMalloc->Malloc(sizeof(STexSequence), "new STexSequence");
    memset(block, 0, sizeof(STexSequence));
    return new (block) STexSequence;
}

// Whatever dst held is overwritten without being freed, so dst must own no sequence or modifiers
// when this is called.
void STexLayer::mfCopy(const STexLayer* src, STexLayer* dst)
{
    dst->mpTexPic = src->mpTexPic;
    dst->mpProcedure = src->mpProcedure;
    dst->mnEnvMode = src->mnEnvMode;
    dst->mnTexGen = src->mnTexGen;
    dst->mbLightmap = src->mbLightmap;
    dst->mbForceOpaque = src->mbForceOpaque;
    dst->mnTexType = src->mnTexType;
    dst->mpSequence = nullptr;
    if (const STexSequence* s = src->mpSequence)
    {
        STexSequence* d = NewSequence();
        d->mnRandom = s->mnRandom;
        d->mnFrames = s->mnFrames;
        d->mbLoop = s->mbLoop;
        d->mFrameTime = s->mFrameTime;
        if (s->mFrames.mnUse)
        {
            d->mFrames.mfAdd(s->mFrames.mnUse);
            memcpy(d->mFrames.mpData, s->mFrames.mpData, sizeof(STexPic*) * s->mFrames.mnUse);
        }
        d->mMaps = s->mMaps;
        dst->mpSequence = d;
    }
    dst->mMods.mpData = nullptr;
    dst->mMods.mnUse = dst->mMods.mnMax = 0;
    // Each layer deletes its own modifiers in mfFree, so sharing the pointers would delete them
    // twice.
    for (int i = 0; i < src->mMods.mnUse; i++)
    {
        STexMod* m = new STexMod(*src->mMods.mpData[i]);
        dst->mMods.mfAddElem(m);
    }
}

void STexLayer::mfFree()
{
    for (int i = 0; i < mMods.mnUse; i++)
        delete mMods.mpData[i];
    mMods.mfFree();
    if (mpSequence)
    {
        // Built by placement new in gpMalloc memory, the sequence needs its destructor called by
        // hand before the block is freed.
        mpSequence->~STexSequence();
        gpMalloc->Free(mpSequence);
        mpSequence = nullptr;
    }
}

void STexLayer::mfUpdateSequence(SEfOwnerTime* owner, int frameOffset)
{
    STexSequence* s = mpSequence;
    // Written as a negated test, this also turns away a NaN frame time, and it keeps the division
    // below from dividing by zero.
    if (!s || !(s->mFrameTime > 0) || s->mnFrames <= 0 || !owner)
        return;
    // With offset 0, start 10, time 10.9 and 0.25 seconds a frame, f is 3.6 and n is 3; a loop of
    // three frames then shows frame 0.
    double f = frameOffset + (gRenderBuf.fTime - owner->mStartTime) / s->mFrameTime;
    // The limits are applied before the cast because converting a double outside the int range is
    // undefined. The cast cuts toward zero, so only f of -1 or less restarts the sequence below.
    int n = f >= 2e9 ? 2000000000 : f <= -2e9 ? -1 : (int)f;
    if (n < 0)
    {
        owner->mStartTime = gRenderBuf.fTime;
        n = 0;
    }
    if (s->mbLoop)
        n %= s->mnFrames;
    else if (n >= s->mnFrames)
    {
        // A sequence that has run out leaves the layer without a texture, and mfBindTexture then
        // returns 0 for it.
        owner->mbFinished = 1;
        mpTexPic = nullptr;
        return;
    }
    mpTexPic = s->mFrames.mpData[n];
}

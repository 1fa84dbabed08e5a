// Texture binding: the filler for a record and a bind kind, the device
// texture of its family, the upload of the pending levels, and the stage
// caches (bound identity, mip filter, anisotropy).
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "Platform/D3D8/D3DX8.h"
#include "System/Win32/SystemDriver.h"
#include <set>
#include <string>
#include <utility>

extern CVariable CV_d3d8_UseMipmapping;
extern CVariable CV_d3d8_UseTrilinear;

// Picks which of a record's device textures a filler uses. Fillers of one family share a slot, so
// the three 16-bit formats listed here never have separate textures in one record.
static int Family(int filler)
{
    switch (filler)
    {
    case FILLER_8888_8888: return DTEX_32;
    case FILLER_8888_1555:
    case FILLER_8888_0555:
    case FILLER_8888_0565: return DTEX_16;
    case FILLER_8888_4444: return DTEX_4444;
    case FILLER_8_U8V8:
    case FILLER_8_U5V5L6:  return DTEX_BUMP;
    default:               return DTEX_8;
    }
}

int CRender3DD3D::mfFillerRow() const
{
    // Row 1 of the filler table serves when either the screen or the textures have fewer than 24
    // bits; row 0 needs both to have at least 24.
    return (mnColorBits < 24 || mDev.mnTextureBits < 24) ? 1 : 0;
}

IDirect3DTexture8* CRender3DD3D::mfCreateVideoTexture(int filler, STexPic* tp)
{
    const std::vector<STexLevel*>& levels =
        (Family(filler) == DTEX_8 || Family(filler) == DTEX_BUMP) ? tp->mLevels8 : tp->mLevels32;
    // As many levels as the record holds: a full chain would go on to 1 x 1
    // where the record's levels stop at a side of 1.
    UINT count = (tp->mnFlags & 0x3) ? 1 : (UINT)(levels.empty() ? 1 : levels.size());
    IDirect3DTexture8* tex = nullptr;
    // Textures in the managed pool are restored by Direct3D after a device reset, so their levels
    // need not be uploaded again for that.
    HRESULT hr = D3DXCreateTexture(mDev.mpDevice, (UINT)tp->mnWidth, (UINT)tp->mnHeight, count, 0,
                                   D3DFillerFormat(filler), D3DPOOL_MANAGED, &tex);
    if (FAILED(hr) || !tex)
    {
        gpSystem->mfPrintf(3, "Could not create the D3DX texture!  hr=0x%x", (unsigned)hr);
        return nullptr;
    }
    if (filler == FILLER_8_PAL8 && tp->mpDevPalette)
    {
        PALETTEENTRY entries[256];
        const uint8_t* p = reinterpret_cast<const uint8_t*>(tp->mpDevPalette);
        // The record's palette has blue in byte 0 and red in byte 2, while PALETTEENTRY starts
        // with red, so the two are swapped.
        for (int i = 0; i < 256; i++)
            entries[i] = { p[4 * i + 2], p[4 * i + 1], p[4 * i], p[4 * i + 3] };
        mDev.mpDevice->SetPaletteEntries((UINT)mnNextPalette, entries);
        // Each paletted texture takes a device palette number of its own when it is created.
        // mfBindTexture selects that number later.
        tp->mnPaletteNum = mnNextPalette++;
    }
    return tex;
}

IDirect3DTexture8* CRender3DD3D::mfGetDeviceTexture(int filler, STexPic* tp)
{
    // The reference makes the assignment below store into the record. After a failed creation the
    // slot stays null, so the next call tries again.
    IDirect3DTexture8*& slot = tp->mpDevTex[Family(filler)];
    if (!slot)
        slot = mfCreateVideoTexture(filler, tp);
    return slot;
}

// Returns kind whether or not anything was bound, so the result does not tell a caller of a
// failure. The work runs from choosing the stage, through the filler and device texture, to the
// upload of pending levels and the stage states. Nearly all of it is skipped when the stage
// already holds the same texture and kind.
int CRender3DD3D::mfBindTexture(int num, int kind)
{
    TRACE_TRY
    IDirect3DDevice8* d = mDev.mpDevice;
    // The bump kinds choose their own stage, 1 or 2, and fall to 0 without multitexturing. Other
    // kinds use the stage the caller left in mnCurStage.
    bool multi = (mnDeviceFlags & RF_MULTITEXTURE) != 0;
    if (kind == BIND_BUMP_HEIGHT)
        mnCurStage = multi ? 1 : 0;
    else if (kind == BIND_BUMP_SECOND)
        mnCurStage = multi ? 2 : 0;
    DWORD stage = mnCurStage < D3D_MAX_STAGES ? mnCurStage : 0;
    SStageBind& sb = mStages[stage];
    // Without a device nothing reaches the layer.
    if (!d)
        return kind;
    // Texture numbers start at 1, so number 5 is entry 4 of the table; 0 asks for an empty stage.
    STexPic* tp = num >= 1 && num <= D3D_MAX_TEXTURES ? gpD3DTextures[num - 1] : nullptr;
    // Leaves the stage empty; a bump pass that cannot bind falls back to stage 0.
    auto unbind = [&]() {
        sb.mnBound = 0;
        sb.mpTex = nullptr;
        d->SetTexture(stage, nullptr);
        if (kind == BIND_BUMP_HEIGHT || kind == BIND_BUMP_SECOND)
            mnCurStage = 0;
        return kind;
    };
    if (!num || !tp || !tp->mbLoaded)
        return unbind();
    // True for pictures whose data lies in mLevels8: height maps and compressed or paletted
    // textures. It decides the upload source and the mipmap test further down.
    bool second = kind == BIND_BUMP_HEIGHT || (tp->mnFlags & (DTF_DXT_MASK | FT_PALETTED));
    int fillKind;
    if (kind == BIND_BUMP_HEIGHT)
        fillKind = FILLKIND_BUMP;
    else if (second)
        fillKind = FILLKIND_COLOR;
    else
        fillKind = (kind & BIND_ALPHATEST) ? (int)FILLKIND_ALPHA : (int)mKindTable[kind & 0xFF];
    // Texture number and fill kind together form the identity, so one texture bound in two ways
    // counts as two. Number 5 has the ids from 80 to 95, which means fillKind must stay below 16.
    // The same value is also the bit tested in mnPending.
    int id = tp->mnNum * 16 + fillKind;
    uint32_t bit = 1u << fillKind;
    // The filter settings are inside this block too, so a changed console variable has no effect
    // while binds keep hitting the cache.
    if (sb.mnBound != id || (tp->mnPending & bit))
    {
        int filler;
        if (kind == BIND_BUMP_HEIGHT)
            filler = mDev.mFillers.mnEntry[mfFillerRow()][FILLKIND_BUMP];
        else
        {
            int k = kind;
            // Pictures from mLevels8 ignore the caller's kind here, in step with the single
            // FILLKIND_COLOR they have in the id.
            if (second)
                k = 0;
            filler = D3DChooseFiller(mDev.mFillers, mKindTable, mfFillerRow(), tp->mnFlags, k);
        }
        // A texture no pixel format of the device can hold is not drawn;
        // it is told once for each kind it was bound with.
        if (filler == FILLER_NONE)
        {
            static std::set<std::pair<std::string, int>> told;
            if (told.insert({ tp->msName, fillKind }).second)
                gpSystem->mfPrintf(3, "Can't find best texture filler for '%s'\n", tp->msName);
            return unbind();
        }
        IDirect3DTexture8* tex = mfGetDeviceTexture(filler, tp);
        if (tex && (tp->mnPending & bit))
        {
            const std::vector<STexLevel*>& levels = second ? tp->mLevels8 : tp->mLevels32;
            // A texture that could not be made gets no upload; its levels
            // stay pending for the next bind.
            for (size_t i = 0; i < levels.size(); i++)
            {
                D3DLOCKED_RECT locked;
                HRESULT hr = tex->LockRect((UINT)i, &locked, nullptr, 0);
                // The record's list drives the loop, so the device texture must have a level for
                // each entry.
                if (FAILED(hr))
                {
                    mfError("D3D Driver: Lock failed while loading system surface", hr);
                    gpSystem->mfFatal("Texture management error");
                }
                const STexLevel* l = levels[i];
                // A level without data is locked and unlocked but nothing is written to it. The
                // pitch goes along because a row of the device texture may be longer than its
                // pixels.
                if (l->mpData)
                    D3DUploadMipmap(filler, l->mpData, l->mnDataWidth, l->mnDataHeight,
                                    static_cast<uint8_t*>(locked.pBits), locked.Pitch);
                hr = tex->UnlockRect((UINT)i);
                if (FAILED(hr))
                {
                    mfError("D3D Driver: UnLock failed while loading system surface", hr);
                    gpSystem->mfFatal("Texture management error");
                }
            }
            // Only this kind's bit is cleared, and only after all levels are done; other kinds
            // stay pending until they are bound themselves.
            tp->mnPending &= ~bit;
            mnTexCounters[0]++;
        }
        sb.mnBound = id;
        sb.mpTex = tp;
        // Only binds that come through a layer show the bump texture in place of the normal one,
        // and it must exist already, as it is not created here.
        if (tp->mnAltSelect >= 0 && tp->mpDevTex[DTEX_BUMP] && (kind & BIND_FROM_LAYER))
            tex = tp->mpDevTex[DTEX_BUMP];
        // A lightmap with its styles applied shows its styled copy.
        if (tp->mpStyleTarget && tp->mpStyleDevice == d)
            tex = tp->mpStyleTarget;
        d->SetTexture(stage, tex);
        // Clearing the identity makes the next bind miss the cache and try to create the texture
        // again.
        if (!tex)
            sb.mnBound = 0;
        // The palette number is set while the device texture is created, so this has to follow
        // mfGetDeviceTexture.
        if ((tp->mnFlags & FT_PALETTED) && tp->mnPaletteNum >= 0)
            d->SetCurrentTexturePalette((UINT)tp->mnPaletteNum);
        bool mipped = CV_d3d8_UseMipmapping.mnValue && (second ? tp->mLevels8 : tp->mLevels32).size() >= 2;
        // The device is told only when the stage changes between mipped and not mipped, so a new
        // trilinear setting waits for such a change.
        if ((int)mipped != sb.mnMip)
        {
            sb.mnMip = mipped;
            d->SetTextureStageState(stage, D3DTSS_MIPFILTER,
                                    !mipped ? D3DTEXF_NONE
                                            : CV_d3d8_UseTrilinear.mnValue ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        }
        if (mnDeviceFlags & RF_ANISOTROPIC)
        {
            // The variable is doubled, then limited: 4 asks for 8, or gets 2 on a device whose
            // maximum is 2. The lower limit comes last so that the result is at least 1, which
            // means plain linear filtering.
            int a = 2 * (int)CV_r_Texture_Filter_Anisotropic.mValue;
            if (a > mDev.mnMaxAnisotropy)
                a = mDev.mnMaxAnisotropy;
            if (a < 1)
                a = 1;
            // Textures without mipmaps leave the stage's anisotropy and its filters as they were.
            if (mipped && a != sb.mnAniso)
            {
                sb.mnAniso = a;
                DWORD f = a == 1 ? D3DTEXF_LINEAR : D3DTEXF_ANISOTROPIC;
                d->SetTextureStageState(stage, D3DTSS_MAGFILTER, f);
                d->SetTextureStageState(stage, D3DTSS_MINFILTER, f);
                d->SetTextureStageState(stage, D3DTSS_MAXANISOTROPY, (DWORD)a);
            }
        }
    }
    // Bump passes moved the current stage themselves, so it is put back to 0 for the binds that
    // follow.
    if (kind == BIND_BUMP_HEIGHT || kind == BIND_BUMP_SECOND)
        mnCurStage = 0;
    return kind;
    TRACE_CATCH("CRender3DD3D::mfBindTexture")
}

// ---------------------------------------------------------------- layers

int STexLayer::mfBindTexture(unsigned kind, int stage)
{
    CRender3DD3D* r = gpRendererD3D;
    if (!r)
        return 0;
    // The stage is switched before the texture is checked, so it changes even when the layer has
    // no texture and 0 is returned.
    if (stage >= 0)
        r->mnCurStage = (r->mnDeviceFlags & RF_MULTITEXTURE) ? (DWORD)stage : 0;
    if (!mpTexPic)
        return 0;
    // A procedure takes the place of the normal bind, but the layer still needs a texture record
    // to get this far.
    if (mpProcedure && CV_r_TexProcedures.mnValue)
        mpProcedure->mfSetTexture((double)gAppTime, this, stage);
    else
        r->mfBindTexture(mpTexPic->mnNum, (int)(kind | BIND_FROM_LAYER));
    // The 1 means that the layer has a texture, not that the bind succeeded, as the renderer's
    // result is not looked at.
    return 1;
}

// Preparation of a compiled effector: defaults, the lightmap pass, pass
// merging, the sort class, the vertex mode and the draw key.
#include "RenderDll/Common/Effector.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Turns an effector's raw pass list into the form that gets drawn, changing the effector in place
// and returning its draw key. mfPrepare runs its numbered steps in a fixed order, with later ones
// relying on what earlier ones left in the passes, mnFlags and meSort: the lightmap pass is
// inserted before blending is classified, stages get their roles before passes are merged, and the
// vertex mode is counted from the merged stages. The small helpers test a pass's blending, fetch
// its first stage, and copy stages or drop passes during merging.
static bool Blended(const SEfPass& p) { return (p.mnBlend & (BS_SRCMASK | BS_DSTMASK)) != 0; }
static STexLayer* First(SEfPass& p) { return p.mLayers.mnUse ? p.mLayers.mpData[0] : nullptr; }

// Removes pass i (its records freed); the passes behind it move down.
static void RemovePass(SEffector* ef, int i)
{
    // Free before the move, while slot i still holds its own records. The slot left behind the new
    // end keeps a byte copy of the last pass, so it must not be freed as well.
    EfFreePass(&ef->mPasses.mpData[i]);
    memmove((void*)&ef->mPasses.mpData[i], (void*)&ef->mPasses.mpData[i + 1],
            sizeof(SEfPass) * (size_t)(ef->mPasses.mnUse - i - 1));
    ef->mPasses.mnUse--;
}

// Copies stage src into stage k of pass p (added when missing).
static void CopyStageInto(SEfPass& p, int k, const STexLayer* src)
{
    // Grows the list until index k exists: a pass with one stage and k = 2 gets two new stages.
    while (p.mLayers.mnUse <= k)
        p.mLayers.mfAddElem(STexLayer::mfNew());
    STexLayer* dst = p.mLayers.mpData[k];
    dst->mfFree();
    STexLayer::mfCopy(src, dst);
}

int CEffector::mfPrepare(SEffector* ef)
{
    TRACE_TRY
    int devFlags = gpRenderer ? gpRenderer->mnDeviceFlags : 0;
    // A reference to the array itself, so P.mnUse and P.mpData stay current when passes are added
    // or removed below.
    TArray<SEfPass>& P = ef->mPasses;

    // 1. The default material.
    if (ef->mnType != 0 && !ef->mpMaterial && gServices.pMaterials && *gServices.pMaterials &&
        gServices.pNumMaterials && *gServices.pNumMaterials > 0)
        ef->mpMaterial = (*gServices.pMaterials)[0];

    // 2-4. Sky, polygon offset, fog only.
    if (ef->mnFlags & EF_SKY)
    {
        if (gpRenderer)
            ef->mpDrawRoutine = (void*)gpRenderer->mfGetDrawRoutine(3);
        ef->meSort = ES_Sky;
    }
    // The flag picks the decal sort only if nothing else has, so a sky effector with EF_POLYOFFSET
    // stays ES_Sky. The next test works the other way round and gives a decal sort its flag.
    if ((ef->mnFlags & EF_POLYOFFSET) && !ef->meSort)
        ef->meSort = ES_Decal;
    if (ef->meSort == ES_Decal)
        ef->mnFlags |= EF_POLYOFFSET;
    // Overrides any sort chosen so far, sky and decal included.
    if (ef->mnFlags & EF_FOGONLY)
        ef->meSort = ES_FogOnly;

    // 5. Animated poly blends step their sequences in their own routine.
    const bool animBlend = ef->mpClientEffect && ef->mpClientEffect->mnKind == eRE_AnimPolyBlend;
    // Comes after the sky step, so an effector that is both ends up with routine 5.
    if (animBlend && gpRenderer)
        ef->mpDrawRoutine = (void*)gpRenderer->mfGetDrawRoutine(5);

    // 6. Defaults of every pass.
    if (P.mnUse && First(P.mpData[0]))
        for (int i = 0; i < P.mnUse; i++)
        {
            SEfPass& p = P.mpData[i];
            if (STexLayer* s = First(p))
                if (!s->mnEnvMode)
                    s->mnEnvMode = TCO_Modulate;
            // White is Identity, unless the constant alpha is what draws
            // (Identity would write 255 over it).
            if (p.mnRGBGen == ECG_Fixed && p.mFixedColor[0] == 255 && p.mFixedColor[1] == 255 &&
                p.mFixedColor[2] == 255 && (p.mFixedColor[3] == 255 || p.mnAlphaGen != EAG_Identity))
                p.mnRGBGen = ECG_Identity;
            // Fixed colour 255,255,255,128 with EAG_Fixed has just become ECG_Identity, and here
            // its alpha stays EAG_Fixed because 128 still has to be applied.
            if (p.mnAlphaGen == EAG_Fixed && p.mFixedColor[3] == 255)
                p.mnAlphaGen = EAG_Identity;
            // Has to run before step 7: the generators replaced here then no longer raise
            // EF_VERTWORK.
            if (CV_r_NoLightCalc.mnValue)
            {
                if (p.mnRGBGen == ECG_LightingDiffuse || p.mnRGBGen == ECG_DynLightingDiffuse)
                    p.mnRGBGen = ECG_Identity;
                if (p.mnAlphaGen == EAG_LightingSpecular || p.mnAlphaGen == EAG_DynLightingSpecular)
                    p.mnAlphaGen = EAG_Identity;
            }
            if (animBlend && First(p) && First(p)->mpSequence)
                p.mnBlend |= BS_ANIMBLEND;
        }

    // 7. Per-vertex work.
    if (ef->mDeforms.mnUse)
        ef->mnFlags |= EF_VERTWORK;
    // A texture generator still at 0 does not count here; it gets its default only in step 9.
    for (int i = 0; i < P.mnUse; i++)
    {
        SEfPass& p = P.mpData[i];
        STexLayer* s = First(p);
        if (!s)
            continue;
        if (p.mnRGBGen == ECG_LightingDiffuse || p.mnRGBGen == ECG_LightingDiffuseSpecular ||
            p.mnRGBGen == ECG_DynLightingDiffuse || p.mnAlphaGen == EAG_LightingSpecular ||
            p.mnAlphaGen == EAG_DynLightingSpecular || s->mnTexGen > TCG_Base)
            ef->mnFlags |= EF_VERTWORK;
    }

    // 8. A lightmap pass in front of a single-texture effector.
    if (P.mnUse && ef->mpLMTexture && !(ef->mnFlags & EF_LAYERS))
    {
        SEfPass& p0 = P.mpData[0];
        STexLayer* s = First(p0);
        if (s && !s->mbLightmap && s->mpTexPic != ef->mpLMTexture && p0.mnRGBGen != ECG_FromClient &&
            !(p0.mnBlend & 0x13))
        {
            // Growing the array may move it, so p0 is not used from here on. mnUse already
            // includes the new slot: two passes make it 3, and 3 - 1 = 2 passes move up.
            P.mfAdd(1);
            memmove((void*)&P.mpData[1], (void*)&P.mpData[0], sizeof(SEfPass) * (size_t)(P.mnUse - 1));
            SEfPass& lm = P.mpData[0];
            // Slot 0 still holds a byte copy of the pass now in slot 1, including its stage list.
            // Zeroing instead of freeing leaves that list to slot 1 alone and gives the new pass
            // an empty one.
            memset((void*)&lm, 0, sizeof lm);
            lm.mnBlend = lm.mnPortalBlend = BS_DEPTHWRITE;
            STexLayer* ls = STexLayer::mfNew();
            ls->mpTexPic = ef->mpLMTexture;
            ls->mnEnvMode = TCO_Modulate;
            lm.mLayers.mfAddElem(ls);
            SEfPass& old = P.mpData[1];
            // The old pass now multiplies the lightmap already drawn: 0.5 in the frame and 0.8
            // from the texture give 0.4. These factors are also among those step 10 accepts for
            // merging as TCO_Modulate.
            old.mnBlend = (old.mnBlend & ~0xFFu & ~(uint32_t)BS_DEPTHWRITE) | BS_SRC_DST_COLOR | BS_DST_ZERO;
        }
    }

    // 9. Stage roles, fog adjustment and the sort class from the blending.
    for (int i = 0; i < P.mnUse; i++)
    {
        SEfPass& p = P.mpData[i];
        STexLayer* s = First(p);
        if (!s)
            continue;
        // The lightmap is recognised by its texture alone, so this covers both the pass inserted
        // in step 8 and one the effector already had. EF_USELIGHTMAP is what keeps the texture
        // from being dropped in step 12.
        if (ef->mpLMTexture && s->mpTexPic == ef->mpLMTexture)
        {
            s->mbLightmap = 1;
            if (!s->mnTexGen)
                s->mnTexGen = TCG_Lightmap;
            ef->mnFlags |= EF_USELIGHTMAP;
        }
        else if (!s->mnTexGen)
            s->mnTexGen = TCG_Base;
        // The first pass must be blended too. A blended pass over an unblended first one takes the
        // other branch, since the effector as a whole still covers what is behind it.
        if (Blended(p) && Blended(P.mpData[0]))
        {
            if (p.mCloudsDepth == 0.0f && !(ef->mnFlags & EF_FOGONLY))
            {
                int mode = 0;
                switch (p.mnBlend & 0xFF)
                {
                case BS_SRC_ZERO | BS_DST_SRC_COLOR:
                case BS_SRC_ZERO | BS_DST_ONE_MINUS_SRC_COLOR:
                case BS_SRC_ONE | BS_DST_ONE:
                case BS_SRC_DST_COLOR | BS_DST_ZERO: mode = 1; break;
                case BS_SRC_ONE | BS_DST_ONE_MINUS_SRC_ALPHA: mode = 2; break;
                case BS_SRC_SRC_ALPHA | BS_DST_ONE_MINUS_SRC_ALPHA:
                case BS_SRC_ONE_MINUS_SRC_ALPHA | BS_DST_SRC_ALPHA: mode = 3; break;
                }
                // Factor pairs not listed above leave mode at 0, and the pass keeps the
                // mnFogAdjust it had.
                if (mode)
                    p.mnFogAdjust = mode;
            }
            // The first pass to get here with no sort set decides; later passes find meSort filled
            // in.
            if (!ef->meSort)
                ef->meSort = (p.mnBlend & BS_DEPTHWRITE) ? ES_SeeThrough : ES_Banner;
        }
        else
        {
            if (!ef->meSort && !(p.mnBlend & BS_NODEPTHTEST))
                ef->meSort = ES_Opaque;
            // Tried again for each further pass that reaches this branch as long as no detail
            // texture has been accepted.
            if (ef->mnType == 1 && !(ef->mnFlags & EF_NODETAIL) && !ef->mpDetailTexture && gpRenderer)
            {
                STexPic* d = gpRenderer->mfLoadTexture(CV_r_DetailDefault.mpString ? CV_r_DetailDefault.mpString
                                                                                   : CV_r_DetailDefault.mpDefault, 0, 0, 0);
                if (d && !(gfTexFlags(d) & FT_NODETAIL))
                    ef->mpDetailTexture = d;
            }
        }
    }

    // 10. Two passes into one of two stages.
    if ((devFlags & 0x1) && ef->meSort != ES_Portal && P.mnUse >= 2 && First(P.mpData[0]) &&
        (P.mpData[0].mnBlend & ~0x1FFu) == (P.mpData[1].mnBlend & ~0x1FFu) && !(ef->mnFlags & EF_BUMP) &&
        !Blended(P.mpData[0]) && First(P.mpData[1]))
    {
        SEfPass& a = P.mpData[0];
        SEfPass& b = P.mpData[1];
        uint32_t low = b.mnBlend & 0xFF;
        int op = 0;
        // Both pairs give the same product: source times 0 plus frame times source, or source
        // times frame plus 0. Adding has stricter terms, because it also needs device bit 0x20, a
        // sort other than sky and all four generators at 0.
        if (low == (BS_SRC_ZERO | BS_DST_SRC_COLOR) || low == (BS_SRC_DST_COLOR | BS_DST_ZERO))
            op = TCO_Modulate;
        else if (low == (BS_SRC_ONE | BS_DST_ONE) && (devFlags & 0x20) && ef->meSort != ES_Sky &&
                 !a.mnRGBGen && !a.mnAlphaGen && !b.mnRGBGen && !b.mnAlphaGen)
            op = TCO_Add;
        if (op)
        {
            // The copy must precede RemovePass, which frees the source stage. Only the first stage
            // of b is carried over, and the merged pass keeps the blending and generators of a.
            CopyStageInto(a, 1, First(b));
            RemovePass(ef, 1);
            First(P.mpData[0])->mnEnvMode = (uint8_t)op;
            ef->mnFlags |= EF_MERGED;
        }
    }

    // 11. Base, bump and environment passes into one of three stages.
    if ((devFlags & 0x1) && (ef->mnFlags & EF_BUMP) && P.mnUse)
    {
        // Skips a leading lightmap pass. With lightmap, base, bump and environment passes, k is 1
        // and four passes become two.
        int k = First(P.mpData[0]) && First(P.mpData[0])->mbLightmap ? 1 : 0;
        if (P.mnUse > k + 2 && First(P.mpData[k]) && First(P.mpData[k + 1]) && First(P.mpData[k + 2]) &&
            First(P.mpData[k])->mnTexType == TT_Base && First(P.mpData[k + 1])->mnTexType == TT_Bump &&
            First(P.mpData[k + 2])->mnTexType == TT_Env)
        {
            CopyStageInto(P.mpData[k], 1, First(P.mpData[k + 1]));
            CopyStageInto(P.mpData[k], 2, First(P.mpData[k + 2]));
            // The higher index goes first; removing k + 1 first would shift the environment pass
            // down and make k + 2 the wrong slot.
            RemovePass(ef, k + 2);
            RemovePass(ef, k + 1);
            ef->mnFlags |= EF_MERGED;
        }
    }

    // 12. An unused lightmap.
    if (ef->mpLMTexture && !(ef->mnFlags & EF_USELIGHTMAP))
    {
        ef->mpLMTexture = nullptr;
        ef->mnLightmap = -3;
    }

    // 13. The lightmap stage second.
    for (int i = 0; i < P.mnUse; i++)
    {
        SEfPass& p = P.mpData[i];
        // After step 10 an inserted lightmap is stage 0 of the merged pass. Swapping the pointers
        // puts the base texture first, and each stage keeps its own mnEnvMode.
        if (p.mLayers.mnUse == 2 && p.mLayers.mpData[0]->mbLightmap)
        {
            STexLayer* t = p.mLayers.mpData[0];
            p.mLayers.mpData[0] = p.mLayers.mpData[1];
            p.mLayers.mpData[1] = t;
        }
    }

    // 14. Portals draw their NoPortalBlend factors.
    if (ef->meSort == ES_Portal)
        for (int i = 0; i < P.mnUse; i++)
        {
            SEfPass& p = P.mpData[i];
            if (!First(p))
                continue;
            // A plain swap, so running it twice on the same passes would bring the first factors
            // back.
            uint32_t t = p.mnBlend;
            p.mnBlend = p.mnPortalBlend;
            p.mnPortalBlend = t;
            if (!First(p)->mbLightmap)
                p.mnPortalBlend |= BS_DEPTHWRITE;
        }

    // 15. Summary and the vertex mode.
    ef->mnStateFlags &= ~(uint32_t)(EFS_SIMPLE | EFS_OPAQUE | EFS_FOGOVERLAY | EFS_ANIMBLEND | EFS_SEQUENCE);
    // Indexed by texture generator: count is the stages using it, marked says it occurs beyond a
    // first stage, mods sums its modifiers. The loop limits of 64 passes and 8 stages bound the
    // work, and firstGen has room for exactly 64 passes.
    int count[8] = {}, marked[8] = {}, mods[8] = {};
    int firstGen[64] = {};
    int maxStages = 0;
    for (int i = 0; i < P.mnUse && i < 64; i++)
    {
        SEfPass& p = P.mpData[i];
        if (p.mLayers.mnUse > maxStages)
            maxStages = p.mLayers.mnUse;
        for (int k = 0; k < p.mLayers.mnUse && k < 8; k++)
        {
            STexLayer* s = p.mLayers.mpData[k];
            if (s->mpSequence)
                ef->mnStateFlags |= EFS_SEQUENCE;
            if (s->mbLightmap)
                ef->mnFlags |= EF_LMSTAGE;
            // The mask keeps the index inside the eight-entry arrays.
            int g = s->mnTexGen & 7;
            count[g]++;
            if (k)
                marked[g] = 1;
            mods[g] += s->mMods.mnUse;
            if (!k)
                firstGen[i] = s->mnTexGen;
        }
    }
    if (animBlend)
        ef->mnStateFlags = (ef->mnStateFlags | EFS_ANIMBLEND) & ~(uint32_t)EFS_SEQUENCE;
    int mode = 0;
    if (gServices.bAllImages)
    {
        if (count[TCG_Base])
            mode += 8;
        if (count[TCG_Lightmap])
            mode += 16;
        if (ef->mnFlags & EF_VERTWORK)
            mode += 32;
    }
    else
    {
        auto switchGen = [&](int g) {
            for (int i = 0; i < P.mnUse && i < 64; i++)
                for (int k = 0; k < P.mpData[i].mLayers.mnUse && k < 8; k++)
                    if (P.mpData[i].mLayers.mpData[k]->mnTexGen == g)
                        P.mpData[i].mLayers.mpData[k]->mnTexGen = TCG_PassThrough;
        };
        // Both generators occur in first stages only, so they sit in separate passes and keep
        // their generators. Merged into one pass, the second stage is marked and the other branch
        // runs: base without modifiers plus lightmap gives 1 + 4 = 5.
        if (count[TCG_Base] && count[TCG_Lightmap] && !marked[TCG_Base] && !marked[TCG_Lightmap])
            mode = 24;
        else
        {
            if (count[TCG_Base])
            {
                // Modified base coordinates keep TCG_Base and give 8; only unmodified ones are
                // switched to TCG_PassThrough.
                if (mods[TCG_Base])
                    mode += 8;
                else
                {
                    mode += 1;
                    switchGen(TCG_Base);
                }
            }
            if (count[TCG_Lightmap])
            {
                mode += 4;
                switchGen(TCG_Lightmap);
            }
        }
        if (ef->mnFlags & EF_VERTWORK)
            mode += 32;
        int i = 0;
        // firstGen was filled before switchGen ran, so this tests the generators as they were
        // then.
        for (; i < P.mnUse && i < 64 && firstGen[i]; i++)
        {
            SEfPass& p = P.mpData[i];
            bool ok;
            if (ef->mnType == 1)
                ok = p.mnRGBGen == ECG_Identity && p.mnAlphaGen == EAG_Identity;
            else if (ef->mnType == 3 || ef->mnType == 6)
                ok = p.mnRGBGen == ECG_FromClient && p.mnAlphaGen == EAG_FromClient;
            else
                ok = false;
            if (!ok)
                break;
        }
        // Reached only if every pass qualified. An empty list is excluded, and with more than 64
        // passes i stops at 64, short of mnUse.
        if (P.mnUse && i >= P.mnUse)
        {
            mode += 2;
            for (int k = 0; k < P.mnUse; k++)
            {
                P.mpData[k].mnRGBGen = ECG_PassThrough;
                P.mpData[k].mnAlphaGen = EAG_PassThrough;
            }
        }
    }
    ef->mnVertMode = mode;
    ef->mnVertAttribs = mode;
    int layout = maxStages >= 3 ? 2 : maxStages == 2 ? 1 : 0;
    // Separate base and lightmap passes have one stage each but mode 24, which contains 16, so
    // they still get layout 1.
    if (!layout && (mode & 16))
        layout = 1;
    ef->mnVertLayout = layout;

    // 16-18.
    if (!ef->meSort)
        ef->meSort = ES_Opaque;
    if (P.mnUse == 1 && !ef->mDeforms.mnUse && !(ef->mnFlags & EF_BUMP))
    {
        bool noMods = true;
        for (int k = 0; k < P.mpData[0].mLayers.mnUse; k++)
            if (P.mpData[0].mLayers.mpData[k]->mMods.mnUse)
                noMods = false;
        if (noMods)
            ef->mnStateFlags |= EFS_SIMPLE;
    }
    // Depends on the order of the sort values: whatever is numbered up to ES_Opaque counts as
    // opaque. meSort is no longer 0 here.
    if (ef->meSort <= ES_Opaque)
        ef->mnStateFlags |= EFS_OPAQUE;
    else if (ef->mnFlags & EF_FOGONLY)
        ef->mnStateFlags |= EFS_FOGOVERLAY;
    ef->mnRBFlag = ef->mnType == 5 ? 0 : 1;
    // Index 5 with sort 3 gives 0x280 | 0x30000000 = 0x30000280. The index must stay below 2097152
    // to keep out of the sort bits, and only the low four bits of the sort survive the shift.
    ef->mnDrawKey = ((uint32_t)ef->mnIndex << 7) | ((uint32_t)(ef->meSort & 0xFF) << 28);
    return (int)ef->mnDrawKey;
    TRACE_CATCH("CEffector::mfPrepare")
}

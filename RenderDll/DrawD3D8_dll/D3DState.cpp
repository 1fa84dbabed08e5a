// The state word cache.
#include "RenderDll/DrawD3D8_dll/D3DState.h"
#include <cstdio>

namespace {

// Turns a 32-bit state word into device calls, sending just the groups of bits that differ from
// the last word applied. The blend byte picks one factor from each table, the low four bits for
// the source and the high four for the destination. The device is not read back, so a state set
// past this cache stays until its group changes in the word.
const D3DBLEND gSrcBlend[10] = {
    D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT,
};
// Entry 0 merely fills the unused code. Code 0x65 reads source 5 and destination 6, the usual
// alpha blend; 0x22 is one plus one.
const D3DBLEND gDstBlend[9] = {
    D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA,
};

} // namespace

bool SD3DStateCache::mfApply(IDirect3DDevice8* device, uint32_t word, char* error, size_t errorSize)
{
    // 255 keeps the blend of the cached word.
    if ((word & GS_BLEND_MASK) == GS_BLEND_MASK)
        word = (word & ~(uint32_t)GS_BLEND_MASK) | (mnState & GS_BLEND_MASK);
    // A set bit marks a difference: from 0x100 to 0x165 gives 0x65, so just the blend is sent.
    uint32_t changed = word ^ mnState;
    if (!changed)
        return true;

    unsigned blend = word & GS_BLEND_MASK;
    // Checked before the first device call, so that a bad code leaves device and cache in step.
    if ((changed & GS_BLEND_MASK) && blend)
    {
        unsigned src = blend & 0xF, dst = blend >> 4;
        if (src < 1 || src > 9)
        {
            snprintf(error, errorSize, "CRender3DD3D::mfState: invalid src blend state bits '%d'", (int)src);
            return false;
        }
        if (dst < 1 || dst > 8)
        {
            snprintf(error, errorSize, "CRender3DD3D::mfState: invalid dst blend state bits '%d'", (int)dst);
            return false;
        }
    }

    // The cache holds one clamp bit, not one a stage: it is sent to the stage mnStage names at
    // that moment.
    if (changed & GS_CLAMP)
    {
        DWORD mode = (word & GS_CLAMP) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        device->SetTextureStageState(mnStage, D3DTSS_ADDRESSU, mode);
        device->SetTextureStageState(mnStage, D3DTSS_ADDRESSV, mode);
    }
    if (changed & GS_DEPTHFUNC_EQUAL)
        device->SetRenderState(D3DRS_ZFUNC, (word & GS_DEPTHFUNC_EQUAL) ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL);
    if (changed & GS_BLEND_MASK)
    {
        if (blend)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_SRCBLEND, gSrcBlend[blend & 0xF]);
            device->SetRenderState(D3DRS_DESTBLEND, gDstBlend[blend >> 4]);
        }
        else
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    if (changed & GS_DEPTHWRITE)
        device->SetRenderState(D3DRS_ZWRITEENABLE, (word & GS_DEPTHWRITE) ? TRUE : FALSE);
    if (changed & GS_WIREFRAME)
        device->SetRenderState(D3DRS_FILLMODE, (word & GS_WIREFRAME) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    if (changed & GS_NODEPTHTEST)
        device->SetRenderState(D3DRS_ZENABLE, (word & GS_NODEPTHTEST) ? D3DZB_FALSE : D3DZB_TRUE);
    if (changed & GS_ALPHATEST_MASK)
    {
        // The three bits are read as one value. GE128 and LT128 split a texture in two: alpha 128
        // passes the first, 127 the second.
        switch (word & GS_ALPHATEST_MASK)
        {
        case 0:
            device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            break;
        case GS_ALPHATEST_GT0:
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHAREF, 0);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            break;
        case GS_ALPHATEST_LT128:
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHAREF, 128);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
            break;
        case GS_ALPHATEST_GE128:
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHAREF, 128);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            break;
        default:
            break;      // no alpha state for other values
        }
    }
    // Code 255 was replaced above, so the cache holds the blend really in use.
    mnState = word;
    return true;
}

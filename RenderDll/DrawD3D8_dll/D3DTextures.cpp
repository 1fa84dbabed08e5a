// The texture table: records by name, loading from the definition packs
// and image files, storing (gamma, sizes, mip levels), updates, pictures,
// the video surface, precaching, the defaults, and the release.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/Common/TexFilters.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/ImageFile.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/NtxHeader.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Quantize.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/UsedTextures.h"
#include "RenderDll/DrawD3D8_dll/D3DResample.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <new>
#include <strings.h>

// Keeps the renderer's textures in one table of records, filled by name and shown by number. A
// loader gets its record from D3D_TextureInfoForName, then tries the definition pack, then image
// files, and at last lets the record stand in for slot 0. Pixels become blue-first and pass
// through StoreData, which applies gamma, resizes, builds the mip levels in system memory and
// binds the texture. Freeing empties the records but leaves them in their slots, so mfBuildDefault
// can reload the defaults into the same ones. The number is the slot plus one unless a caller gave
// its own.
extern CVariable CV_d3d8_Round_Down;
extern CVariable CV_d3d8_SquareTextures;
extern CVariable CV_d3d8_MipProcedures;
extern CVariable CV_d3d8_MipBump;
extern CVariable CV_d3d8_UseMipmapping;

// Indexed by slot. A record outlives mfFreeTextures, so a non-null entry need not be loaded;
// mbLoaded tells.
STexPic* gpD3DTextures[D3D_MAX_TEXTURES];
// One past the highest slot in use, not a count of loaded textures. mfFreeTextures sets it to 0
// while the pointers stay.
int      gnD3DTextures = 0;

// The level owns its pixels, so a buffer placed in mpData must be a block of its own that D3DFree
// can release.
STexLevel::~STexLevel() { D3DFree(mpData); }

// ---------------------------------------------------------------- accessors

uint32_t       gfTexFlags(const STexPic* tex) { return tex ? tex->mnFlags : 0; }
// Null reads as zero here and in the accessors below, so the result of a failed load can be passed
// straight in.
int            gfTexWidth(const STexPic* tex) { return tex ? tex->mnWidth : 0; }
int            gfTexHeight(const STexPic* tex) { return tex ? tex->mnHeight : 0; }
int            gfTexSrcWidth(const STexPic* tex) { return tex ? tex->mnSrcWidth : 0; }
int            gfTexSrcHeight(const STexPic* tex) { return tex ? tex->mnSrcHeight : 0; }
const char*    gfTexName(const STexPic* tex) { return tex ? tex->msName : ""; }
int            gfTexNum(const STexPic* tex) { return tex ? tex->mnNum : 0; }
uint8_t*       gfTexPixels(const STexPic* tex) { return tex ? tex->mpIndices : nullptr; }
void           gfTexSetFlags(STexPic* tex, uint32_t flags)
{
    if (tex)
        tex->mnFlags = flags;
}
// The kept pixels go; the record counts as not loaded, so that a later load
// reads its file again into it.
void gfTexFreePixels(STexPic* tex)
{
    if (!tex)
        return;
    D3DFree(tex->mpIndices);
    tex->mpIndices = nullptr;
    tex->mbLoaded = 0;
}

// The common code reads palettes red first; the record keeps the device's
// order, so the accessor hands out a red-first copy kept with the record.
const uint8_t* gfTexPalette(const STexPic* tex)
{
    if (!tex || !tex->mpPalette)
        return nullptr;
    // One buffer a thread, shared by all records: the next call on the same thread overwrites it,
    // and a caller that needs the colours longer must copy them.
    static thread_local uint8_t copy[1024];
    for (int i = 0; i < 256; i++)
    {
        copy[4 * i] = tex->mpPalette[4 * i + 2];
        copy[4 * i + 1] = tex->mpPalette[4 * i + 1];
        copy[4 * i + 2] = tex->mpPalette[4 * i];
        copy[4 * i + 3] = tex->mpPalette[4 * i + 3];
    }
    return copy;
}

// ---------------------------------------------------------------- records

static STexPic* NewTexPic()
{
    // The block is an engine one built with placement new, so it must go through an explicit
    // destructor call and D3DFree, not delete.
    void* block = gpMalloc->Malloc(sizeof(STexPic), "new STexPic");
    memset(block, 0, sizeof(STexPic));
    STexPic* tp = new (block) STexPic();
    // Zero is a usable value for these three, so none is marked by -1.
    tp->mnAltSelect = -1;
    tp->mnPaletteNum = -1;
    tp->mnLightmap = -1;
    return tp;
}

static void ClearLevels(std::vector<STexLevel*>& levels)
{
    // Deletes the levels with their pixels. Levels that belong to slot 0 must be dropped with a
    // plain clear() instead, as mfFreeTextures does for copies.
    for (STexLevel* l : levels)
        delete l;
    levels.clear();
}

static void PutField(char* field, size_t size, const char* text)
{
    // A long name is cut rather than refused; the lookup compares just as many characters as the
    // field can hold, so it still finds the cut name.
    if (strlen(text) >= size)
        gpSystem->mfPrintf(3, "Texture name cut to %d characters: '%s'\n", (int)size - 1, text);
    snprintf(field, size, "%s", text);
}

// Drops the extension (from the first dot not followed by a dot or a
// slash; a dot at the end goes too) and turns slashes into backslashes.
static void Normalise(const char* name, char* out, size_t size)
{
    // For example "T00/fog.tga" becomes "T00\fog", "wall.01.tga" becomes "wall", and "../a.b"
    // becomes "..\a". A name longer than the buffer is cut to fit.
    size_t n = 0;
    for (const char* p = name; *p && n + 1 < size; p++)
    {
        if (*p == '.' && p[1] != '.' && p[1] != '/' && p[1] != '\\')
            break;
        out[n++] = *p == '/' ? '\\' : *p;
    }
    out[n] = 0;
}

// Finds the record of a name and key or prepares one. A result with mbLoaded set is a hit; with
// mbLoaded 0 the caller must fill the record and set the flag itself. An index of 0 or more
// demands that very slot, and -1 lets the search choose. When defPath is given it receives the
// pack's path, or an empty string if there is none.
STexPic* D3D_TextureInfoForName(const char* name, int index, int key, char* defPath, int defPathSize)
{
    if (!name)
        gpSystem->mfFatal("D3D_TextureInfoForName: NULL name");
    char full[1024];
    Normalise(name, full, sizeof full);
    if (CV_r_LogUsedTextures.mnValue)
        LogUsedTextureName(name);
    // Leading slashes are skipped for the split into pack and entry, while the stored name keeps
    // them.
    const char* rel = full;
    while (*rel == '\\')
        rel++;
    char pack[1024] = "";
    const char* entry = rel;
    // The first folder is the pack and the rest the entry: "T00\fog" is entry "fog" of pack "T00".
    // A name without a folder has no pack, so its loader goes straight to the image files.
    if (const char* slash = strchr(rel, '\\'))
    {
        snprintf(pack, sizeof pack, "%.*s", (int)(slash - rel), rel);
        entry = slash + 1;
    }
    if (defPath)
    {
        // Emptied first, so that a caller can test the first character whichever step below fails.
        defPath[0] = 0;
        // Pack paths come from data: they stay inside the textures folder.
        if (pack[0] && NPathInsideFolder(rel))
        {
            char file[1100];
            snprintf(file, sizeof file, "%s.ntx", pack);
            char path[2048];
            if (gpSystem->mfMakePath(file, gServices.szTexturesPath, path, sizeof path) >= 0)
                snprintf(defPath, (size_t)defPathSize, "%s", path);
        }
    }

    int slot = -1;
    if (index >= 0)
    {
        if (index >= D3D_MAX_TEXTURES)
            gpSystem->mfFatal("Error texture number for '%s'\n", full);
        STexPic* tp = gpD3DTextures[index];
        // A loaded record in a demanded slot is right if the name agrees; under another name it is
        // fatal, since overwriting it would change a texture in use.
        if (tp && tp->mbLoaded)
        {
            if (!strncasecmp(tp->msName, full, sizeof tp->msName - 1))
                return tp;
            gpSystem->mfFatal("Error custom texture definition for '%s'\n", full);
        }
        // The slot counts from now on: a loader that looks the name up again
        // (an image file in place of a pack entry) finds this record.
        if (gnD3DTextures <= index)
            gnD3DTextures = index + 1;
        slot = index;
    }
    else
    {
        for (int i = 0; i < gnD3DTextures; i++)
        {
            STexPic* tp = gpD3DTextures[i];
            // The comparison ignores case and stops at the length of the field, so names that
            // differ just beyond that share a record.
            if (!tp || strncasecmp(tp->msName, full, sizeof tp->msName - 1))
                continue;
            // An unloaded record of the same name is taken again whatever its key. A loaded one
            // must match the key too, so one name can have several records, one for each key.
            if (!tp->mbLoaded)
            {
                slot = i;
                break;
            }
            if (tp->mnKey == key)
                return tp;
        }
        // With no match the first empty or unloaded slot is taken, and failing that the one after
        // the last. Unloaded defaults are passed over, because mfBuildDefault will want their
        // slots back.
        if (slot < 0)
        {
            slot = gnD3DTextures;
            for (int i = 0; i < gnD3DTextures; i++)
            {
                STexPic* tp = gpD3DTextures[i];
                if (!tp || (!tp->mbLoaded && !(tp->mnFlags & DTF_DEFAULT)))
                {
                    slot = i;
                    break;
                }
            }
        }
        if (slot >= D3D_MAX_TEXTURES)
            gpSystem->mfFatal("D3D_TextureInfoForName: too many textures");
    }
    STexPic*& tp = gpD3DTextures[slot];
    // A reused record keeps its old flags, levels and buffers until the load replaces them; just
    // the names, slot, key and loaded mark are set here.
    if (!tp)
        tp = NewTexPic();
    PutField(tp->msEntry, sizeof tp->msEntry, entry);
    PutField(tp->msName, sizeof tp->msName, full);
    PutField(tp->msPack, sizeof tp->msPack, pack);
    tp->mnIndex = slot;
    tp->mnKey = key;
    tp->mbLoaded = 0;
    return tp;
}

static void RaiseCount(const STexPic* tp)
{
    // A new slot at the end is counted when its record is filled, not at the lookup, so a lookup
    // that comes to nothing does not lengthen the table.
    if (tp && tp->mnIndex >= gnD3DTextures)
        gnD3DTextures = tp->mnIndex + 1;
}

// ---------------------------------------------------------------- sizes

int D3D_TexSize(int side, bool roundDown, int maxSize)
{
    // The result is a power of two as long as maxSize is one. A side of 100 gives 128, or 64 when
    // rounding down; 64 stays 64; 300 with a limit of 256 gives 512 and then 256. A limit of 0 or
    // less means none.
    if (side < 1)
        side = 1;
    int p = 1;
    while (p < side)
        p <<= 1;
    if (p != side && roundDown)
        p >>= 1;
    if (maxSize > 0 && p > maxSize)
        p = maxSize;
    return p;
}

void D3D_StoredSize(int w, int h, uint32_t flags, int* outW, int* outH)
{
    // With square textures switched off the size goes through untouched, without rounding, limit
    // or quality step.
    if (!CV_d3d8_SquareTextures.mnValue)
    {
        *outW = w;
        *outH = h;
        return;
    }
    bool down = CV_d3d8_Round_Down.mnValue != 0;
    int sw = D3D_TexSize(w, down, gnD3DMaxTextureSize);
    int sh = D3D_TexSize(h, down, gnD3DMaxTextureSize);
    // Unequal sides both take the larger one, or the smaller when rounding down: 200 x 60 becomes
    // 256 x 256 or 32 x 32.
    if (sw != sh)
        sw = sh = down ? (sw < sh ? sw : sh) : (sw > sh ? sw : sh);
    // Sky textures count as full resolution here but have a quality switch of their own below. The
    // two conditions therefore exclude each other, and a texture is halved at most once.
    bool full = (flags & (DTF_FULLRES1 | DTF_DEFAULT | DTF_SKY | DTF_FULLRES2)) != 0;
    if ((!full && !CV_r_TexResolution.mnValue) || ((flags & DTF_SKY) && !CV_r_SkyQuality.mnValue))
    {
        sw = sw > 1 ? sw / 2 : 1;
        sh = sh > 1 ? sh / 2 : 1;
    }
    *outW = sw;
    *outH = sh;
}

static int Log2(int v)
{
    // Rounds up: 1 gives 0, 5 gives 3 and 8 gives 3.
    int l = 0;
    while ((1 << l) < v)
        l++;
    return l;
}

static STexLevel* NewLevel(int w, int h, int bytes)
{
    // The data sides are the real ones, while mnWidth and mnHeight are rounded up to powers of
    // two: a width of 100 is kept as 100 and 128. The pixels are left unset, and even a size of 0
    // gets a block, which a caller bringing its own buffer must free first.
    STexLevel* l = new STexLevel;
    l->mnDataWidth = w;
    l->mnDataHeight = h;
    l->mnWidth = 1 << Log2(w);
    l->mnHeight = 1 << Log2(h);
    l->mnWidthLog = (uint8_t)Log2(w);
    l->mnHeightLog = (uint8_t)Log2(h);
    l->mnDataSize = bytes;
    l->mpData = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)(bytes > 0 ? bytes : 1), "TArray"));
    return l;
}

// ---------------------------------------------------------------- gamma and mip levels

static void ApplyGamma(uint8_t* px, size_t n)
{
    // Works in place on 32-bit pixels: a value goes through the intensity table first and the
    // result through the gamma table. The alpha byte is left alone, and without a renderer nothing
    // changes.
    CRender3DD3D* r = gpRendererD3D;
    if (!r)
        return;
    for (size_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            px[4 * i + c] = r->mGammaTable[r->mIntensityTable[px[4 * i + c]]];
}

// One byte a pixel (bump heights): the same filters.
static void HalveLevel8(const uint8_t* src, int w, int h, uint8_t* dst, bool box)
{
    // A side of 1 stays 1, so a narrow level can go on shrinking along its other side.
    int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
        {
            int sum = 0;
            if (box)
            {
                // The box filter averages two by two pixels, using the same one twice where a side
                // is 1. The sum is cut: 10, 20, 30 and 41 give 101 / 4 = 25.
                int x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x, y1 = 2 * y + 1 < h ? 2 * y + 1 : 2 * y;
                sum = src[2 * y * w + 2 * x] + src[2 * y * w + x1] + src[y1 * w + 2 * x] + src[y1 * w + x1];
                dst[y * nw + x] = (uint8_t)(sum / 4);
                continue;
            }
            // The weights multiply to a 3 x 3 kernel with a sum of 16, hence the division below.
            static const int k[3] = { 1, 2, 1 };
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                {
                    // The kernel wraps round the edges, which suits tiling textures. The second
                    // modulo makes negatives positive: at x 0 and dx -1 with w 8, -1 becomes 7.
                    int sx = ((2 * x + dx) % w + w) % w, sy = ((2 * y + dy) % h + h) % h;
                    sum += k[dx + 1] * k[dy + 1] * src[sy * w + sx];
                }
            dst[y * nw + x] = (uint8_t)(sum / 16);
        }
}

// Takes the level-0 buffer (an engine block) as the first level; each
// smaller level is filtered from the one above.
static void BuildMips32(STexPic* tp, uint8_t* px, int w, int h)
{
    ClearLevels(tp->mLevels32);
    bool box = CV_r_SimpleMipmaps.mnValue != 0;
    STexLevel* l = NewLevel(w, h, 0);
    // The level takes px over, so the small block NewLevel made has to go first. The caller must
    // not free or use px afterwards.
    D3DFree(l->mpData);
    l->mpData = px;
    l->mnDataSize = w * h * 4;
    tp->mLevels32.push_back(l);
    // The chain ends when either side reaches 1, so 8 x 2 gives one smaller level, 4 x 1.
    // BuildMips8 and BuildPal8Mips follow other end rules.
    while (w > 1 && h > 1)
    {
        int nw = w / 2, nh = h / 2;
        STexLevel* next = NewLevel(nw, nh, nw * nh * 4);
        gfHalveLevel(l->mpData, w, h, next->mpData, box);
        tp->mLevels32.push_back(next);
        l = next;
        w = nw;
        h = nh;
    }
}

static void BuildMips8(STexPic* tp, uint8_t* px, int w, int h)
{
    // px is also the working buffer: it is overwritten with smaller and smaller levels, so the
    // caller passes a copy and frees it afterwards.
    ClearLevels(tp->mLevels8);
    bool box = CV_r_SimpleMipmaps.mnValue != 0;
    for (;;)
    {
        STexLevel* l = NewLevel(w, h, w * h);
        memcpy(l->mpData, px, (size_t)w * (size_t)h);
        tp->mLevels8.push_back(l);
        // Just the width ends this chain: 8 x 2 goes on through 4 x 1 and 2 x 1 to 1 x 1, while a
        // texture one pixel wide has a single level whatever its height.
        if (w <= 1)
            break;
        uint8_t* half = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)(w / 2) * (size_t)(h > 1 ? h / 2 : 1), "malloc"));
        HalveLevel8(px, w, h, half, box);
        w /= 2;
        h = h > 1 ? h / 2 : 1;
        memcpy(px, half, (size_t)w * (size_t)h);
        D3DFree(half);
    }
}

// Palette indices halved down to 1 x 1 through the inverse palette.
static void BuildPal8Mips(STexPic* tp, uint8_t* px, int w, int h)
{
    ClearLevels(tp->mLevels8);
    for (;;)
    {
        STexLevel* l = NewLevel(w, h, w * h);
        memcpy(l->mpData, px, (size_t)w * (size_t)h);
        tp->mLevels8.push_back(l);
        // Without both palettes an averaged colour cannot be turned back into an index, so the
        // chain stops after the first level.
        if ((w <= 1 && h <= 1) || !tp->mpInvPalette || !tp->mpPalette)
            break;
        int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++)
            {
                int sum[3] = { 0, 0, 0 };
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                    {
                        // Where a side is 1 the last pixel is counted again, so there are four
                        // samples in every case and the division below holds.
                        int sx = 2 * x + dx < w ? 2 * x + dx : w - 1, sy = 2 * y + dy < h ? 2 * y + dy : h - 1;
                        const uint8_t* c = tp->mpPalette + 4 * px[sy * w + sx];
                        sum[0] += c[2];     // red
                        sum[1] += c[1];
                        sum[2] += c[0];     // blue
                    }
                // Four bytes summed and divided by 32 are the average in 5 bits: four reds of 200
                // make 800 / 32 = 25, the same as 200 / 8. Red goes into the top five bits, blue
                // into the lowest.
                int idx = (sum[0] / 32) << 10 | (sum[1] / 32) << 5 | (sum[2] / 32);
                // Written in place: the target index runs behind the pixels still to be read, so
                // no source is lost.
                px[y * nw + x] = tp->mpInvPalette[idx];
            }
        w = nw;
        h = nh;
    }
}

static void StoreCompressedMips(STexPic* tp, const uint8_t* data, int size, int w, int h, bool mips)
{
    // The block size comes from the record's flags, so the DXT flag must be in tp->mnFlags before
    // the call.
    ClearLevels(tp->mLevels8);
    int block = (tp->mnFlags & FT_DXT1) ? 8 : 16;
    int done = 0;
    while (done < size)
    {
        // Sides round up to whole blocks of 4 x 4, so even a 1 x 1 level takes a full one. A 16 x
        // 8 DXT1 texture needs 64 bytes, then 16, 8, 8 and 8.
        int bytes = ((w + 3) / 4) * ((h + 3) / 4) * block;
        // A level that the data does not fully cover is left out with those after it; if even the
        // first is short, the record ends up with no levels.
        if (bytes > size - done)
            break;
        STexLevel* l = NewLevel(w, h, bytes);
        memcpy(l->mpData, data + done, (size_t)bytes);
        tp->mLevels8.push_back(l);
        done += bytes;
        if (!mips || (w <= 1 && h <= 1))
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// The flags come by reference and may gain bits, so the callers write them back to the record
// after the call.
static bool MipsWanted(uint32_t& flags, int kind)
{
    // The order counts: a no-mip flag beats the console variables, and the procedural test comes
    // before the one for bump maps.
    if (flags & DTF_NOMIPS_MASK)
        return false;
    if (flags & DTF_PROCEDURAL)
        return CV_d3d8_MipProcedures.mnValue != 0;
    if (kind == BIND_BUMP_HEIGHT || kind == BIND_BUMP_SECOND)
    {
        if (CV_d3d8_MipBump.mnValue)
            return true;
        flags |= 0x3;
        return false;
    }
    return CV_d3d8_UseMipmapping.mnValue != 0;
}

// The inverse palette: the nearest entry of each 15-bit colour.
static void BuildInversePalette(STexPic* tp)
{
    // One byte for each of the 32 x 32 x 32 colours. The table is allocated once a record and
    // refilled when the palette changes.
    if (!tp->mpInvPalette)
        tp->mpInvPalette = static_cast<uint8_t*>(gpMalloc->Malloc(32768, "malloc"));
    gfInversePalette(tp->mpPalette, tp->mpInvPalette);
}

// ---------------------------------------------------------------- storing

// owned: the caller's 32-bit pixels (an engine block) that the store may
// keep or free, saving a copy; null stores a copy of pixels.
static STexPic* StoreData(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels, int kind,
                          int compressedSize, STexPic* tp, uint8_t* owned);

STexPic* D3D_StoreTextureData(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels,
                              int kind, int compressedSize, STexPic* tp)
{
    // With no owned block the caller keeps its pixels and may free them on return.
    return StoreData(name, width, height, flags, pixels, kind, compressedSize, tp, nullptr);
}

static STexPic* StoreData(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels, int kind,
                          int compressedSize, STexPic* tp, uint8_t* owned)
{
    TRACE_TRY
    if (!pixels || width < 1 || height < 1)
    {
        D3DFree(owned);
        return tp;
    }
    // The name may lead to a record that is already loaded, whose contents are then replaced.
    if (!tp)
    {
        tp = D3D_TextureInfoForName(name ? name : "$noname", -1, 0, nullptr, 0);
        tp->mnSrcType = DSRC_RGBA;
        tp->mbLoaded = 1;
        tp->mnNum = tp->mnIndex + 1;
        RaiseCount(tp);
    }
    tp->mnFlags = flags;
    tp->mnKind = kind;
    tp->mnBindKind = kind;
    tp->mnSrcWidth = width;
    tp->mnSrcHeight = height;
    bool compressed = (flags & DTF_DXT_MASK) != 0;
    // Ends before levels are built or the texture is bound: such a record just holds source data,
    // and mnWidth and mnHeight keep their former values.
    if (flags & DTF_KEEPDATA)
    {
        // The record keeps the pixels as its own block: the loader's buffer
        // is taken over, a caller's copied (the caller may free its own).
        uint8_t* kept = owned;
        // Pixels that are already the record's own block need neither copy nor free.
        if (!kept && pixels != tp->mpIndices)
        {
            // Compressed data has its size given; otherwise it is one byte a pixel for indexed
            // records and four for the others.
            size_t bytes = compressed ? (size_t)(compressedSize > 0 ? compressedSize : 0)
                                      : (size_t)width * (size_t)height * (tp->mnSrcType == DSRC_INDEXED ? 1 : 4);
            kept = static_cast<uint8_t*>(gpMalloc->Malloc(bytes ? bytes : 1, "malloc"));
            if (kept)
                memcpy(kept, pixels, bytes);
        }
        if (kept)
        {
            if (tp->mpIndices != kept)
                D3DFree(tp->mpIndices);
            tp->mpIndices = kept;
        }
        return tp;
    }
    // Pixels count as indices just when they are the record's own mpIndices, the way
    // D3D_LoadPalettedTexture passes them. An expanded buffer fails this test, which ends the
    // second call made below.
    bool indexed = !compressed && tp->mnSrcType == DSRC_INDEXED && tp->mpIndices == pixels;
    bool bump = kind == BIND_BUMP_HEIGHT;
    uint8_t* buffer = nullptr;
    const uint8_t* data = pixels;
    int w = width, h = height;
    size_t n = (size_t)width * (size_t)height;

    if (!compressed && !indexed && !bump)
    {
        if (owned)
            buffer = owned;
        else
        {
            buffer = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
            memcpy(buffer, pixels, n * 4);
        }
        // The block now belongs to buffer; left in owned as well, it would be freed twice at the
        // end.
        owned = nullptr;
        // Saved before the resize, so mpAlpha has the source size (mnSrcWidth by mnSrcHeight) and
        // not the stored one.
        if (flags & DTF_ALPHA)
        {
            if (!tp->mpAlpha)
                tp->mpAlpha = static_cast<uint8_t*>(gpMalloc->Malloc(n, "malloc"));
            else
                tp->mpAlpha = static_cast<uint8_t*>(gpMalloc->Realloc(tp->mpAlpha, n, "malloc"));
            for (size_t i = 0; i < n; i++)
                tp->mpAlpha[i] = buffer[4 * i + 3];
        }
        // Gamma goes into the pixels just when the device cannot apply it, as doing both would
        // brighten twice. Keys 1 and 3 are left out too. It comes before the resize, which
        // therefore filters corrected values.
        if (gpRendererD3D && !(gpRendererD3D->mnDeviceFlags & RF_HWGAMMA) && !(flags & DTF_NOGAMMA) &&
            tp->mnKey != 1 && tp->mnKey != 3)
            ApplyGamma(buffer, n);
        int sw, sh;
        D3D_StoredSize(width, height, flags, &sw, &sh);
        if (sw != width || sh != height)
        {
            uint8_t* resized = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)sw * (size_t)sh * 4, "malloc"));
            // Returns an error text, or null on success.
            const char* fatal = txImgResample(resized, sw, sh, buffer, width, height, CV_r_TexResampleType.mnValue);
            if (fatal)
                gpSystem->mfFatal("%s", fatal);
            D3DFree(buffer);
            buffer = resized;
            w = sw;
            h = sh;
        }
        data = buffer;
    }
    tp->mnWidth = w;
    tp->mnHeight = h;

    // A dedicated server records the sizes but builds no levels.
    if (!gServices.bDedicated)
    {
        bool mips = MipsWanted(flags, kind);
        tp->mnFlags = flags;
        // A device with palettes gets the indices as they are, with a copy of the palette; the
        // next branch serves devices without.
        if (indexed && (flags & FT_PALETTED) && gpRendererD3D && (gpRendererD3D->mnDeviceFlags & RF_PALETTED))
        {
            if (!tp->mpDevPalette)
                tp->mpDevPalette = static_cast<uint32_t*>(gpMalloc->Malloc(1024, "malloc"));
            memcpy(tp->mpDevPalette, tp->mpPalette, 1024);
            tp->mbPalAlpha = 0;
            // One entry with an alpha below 255 is enough to mark the palette as translucent.
            for (int i = 0; i < 256; i++)
                if (tp->mpPalette[4 * i + 3] != 255)
                    tp->mbPalAlpha = 1;
            // Must come before BuildPal8Mips, which stops at the first level without the inverse
            // palette.
            BuildInversePalette(tp);
            // A copy, because the halving overwrites its input and pixels is the record's
            // mpIndices.
            uint8_t* idx = static_cast<uint8_t*>(gpMalloc->Malloc(n, "malloc"));
            memcpy(idx, pixels, n);
            if (mips)
                BuildPal8Mips(tp, idx, w, h);
            else
            {
                ClearLevels(tp->mLevels8);
                STexLevel* l = NewLevel(w, h, (int)n);
                memcpy(l->mpData, idx, n);
                tp->mLevels8.push_back(l);
            }
            D3DFree(idx);
        }
        else if (indexed)
        {
            // Indexed data goes through the palette into a buffer of its own
            // size (no fixed expansion buffer to overrun).
            uint8_t* exp = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
            for (size_t i = 0; i < n; i++)
                memcpy(exp + 4 * i, tp->mpPalette + 4 * pixels[i], 4);
            // Without the paletted flag the record goes through the store again as ordinary 32-bit
            // data. The palette is already blue first, so its entries were copied whole.
            tp->mnFlags &= ~FT_PALETTED;
            STexPic* r = D3D_StoreTextureData(name, width, height, tp->mnFlags, exp, kind, 0, tp);
            D3DFree(exp);
            D3DFree(buffer);
            return r;
        }
        else if (compressed)
            StoreCompressedMips(tp, data, compressedSize, w, h, mips);
        else if (bump)
        {
            uint8_t* heights = static_cast<uint8_t*>(gpMalloc->Malloc(n, "malloc"));
            // BuildMips8 halves in place, so the caller's heights are copied first.
            memcpy(heights, pixels, n);
            if (mips)
                BuildMips8(tp, heights, w, h);
            else
            {
                ClearLevels(tp->mLevels8);
                STexLevel* l = NewLevel(w, h, (int)n);
                memcpy(l->mpData, heights, n);
                tp->mLevels8.push_back(l);
            }
            D3DFree(heights);
        }
        else if (mips)
        {
            BuildMips32(tp, buffer, w, h);
            // The first level owns the buffer now; the null keeps the free below away from it.
            buffer = nullptr;
        }
        else
        {
            ClearLevels(tp->mLevels32);
            STexLevel* l = NewLevel(w, h, 0);
            D3DFree(l->mpData);
            l->mpData = buffer;
            l->mnDataSize = w * h * 4;
            buffer = nullptr;
            tp->mLevels32.push_back(l);
        }
        tp->mnPending = 0xF;
    }
    D3DFree(buffer);
    D3DFree(owned);
    // Comes last, when sizes and levels are in place. A store thus also binds the texture, and a
    // caller in the middle of drawing must bind its own again.
    if (gpRendererD3D && gpRendererD3D->mDev.mpDevice)
        gpRendererD3D->mfBindTexture(tp->mnNum, kind);
    return tp;
    TRACE_CATCH("D3D_StoreTextureData")
}

// ---------------------------------------------------------------- loading

static void FreeOwned(STexPic* tp)
{
    // Covers the side buffers alone; levels and device textures are released by the callers. The
    // pointers are cleared so that a reused record does not hold freed blocks.
    D3DFree(tp->mpPalette);
    D3DFree(tp->mpIndices);
    D3DFree(tp->mpDevPalette);
    D3DFree(tp->mpInvPalette);
    D3DFree(tp->mpAlpha);
    tp->mpPalette = tp->mpIndices = tp->mpInvPalette = tp->mpAlpha = nullptr;
    tp->mpDevPalette = nullptr;
}

// A missing texture shows slot 0: the copy shares its number, levels and
// device textures, but not the buffers slot 0 frees.
static STexPic* CopySlot0(STexPic* tp)
{
    STexPic* s0 = gpD3DTextures[0];
    if (!s0 || s0 == tp)
    {
        // Slot 0 itself has no source: it stays loaded without data (it
        // binds nothing) and counts, so that no later name takes its slot.
        RaiseCount(tp);
        return tp;
    }
    tp->mbLoaded = 1;
    // The shared number does the work: binding this record by number reaches slot 0. The levels
    // are not copied here.
    tp->mnNum = s0->mnNum;
    tp->mnWidth = s0->mnWidth;
    tp->mnHeight = s0->mnHeight;
    tp->mnSrcWidth = s0->mnSrcWidth;
    tp->mnSrcHeight = s0->mnSrcHeight;
    memcpy(tp->mAvgColor, s0->mAvgColor, sizeof tp->mAvgColor);
    tp->mnSrcType = s0->mnSrcType;
    // Its own default flag stays: a default is rebuilt by name.
    tp->mnFlags = s0->mnFlags | (tp->mnFlags & DTF_DEFAULT);
    // The copy has no data of its own waiting.
    tp->mnPending = 0;
    RaiseCount(tp);
    return tp;
}

static bool IsSlot0Copy(const STexPic* tp) { return tp->mnIndex != 0 && tp->mnNum == 1; }

static bool DeviceCompressed()
{
    return gpRendererD3D && (gpRendererD3D->mnDeviceFlags & RF_COMPRESSED);
}

// The entry of the pack (its "_tc" twin when the device takes compressed
// formats): header checked, body and palette read. 0 absent, 1 read,
// 2 no palette.
struct SPackEntry
{
    SNtxEntry      mEntry {};
    unsigned char* mpHeader = nullptr;
    // Starts right behind the header, so an offset counted from the start of the entry needs
    // NTX_HEADER taken off.
    unsigned char* mpBody = nullptr;
    int            mnBody = 0;
    // The palette shared by the whole pack, red first. It is filled just for indexed entries that
    // carry no palette themselves.
    unsigned char  mPalette[1024];
    bool           mbPalette = false;
    ~SPackEntry()
    {
        D3DFree(mpHeader);
        D3DFree(mpBody);
    }
};

static int ReadPackEntry(const char* path, const char* entry, SPackEntry& pe)
{
    CResFile file(path);
    if (!file.Open(RESMODE_READ) || file.mfGetError())
        return 0;
    char name[80];
    snprintf(name, sizeof name, "%s", entry);
    if (DeviceCompressed())
    {
        // For "wall" the entry "wall_tc" is preferred if the pack has one; otherwise the plain
        // name stays.
        char tc[80];
        snprintf(tc, sizeof tc, "%s_tc", entry);
        if (file.mfFileFind(tc) >= 0)
            snprintf(name, sizeof name, "%s", tc);
    }
    if (file.mfFileFind(name) < 0)
        return 0;
    int length = file.mfFileLength(name);
    // Holds the reason for the message at the end; each step that can fail puts its own text here.
    const char* why = "shorter than its header";
    if (length >= NTX_HEADER)
    {
        pe.mpHeader = static_cast<unsigned char*>(file.mfFileRead2(name, NTX_HEADER));
        if (!pe.mpHeader)
            why = "unreadable header";
        else if (GL_ParseNtxHeader(pe.mpHeader, length, &pe.mEntry, &why))
        {
            pe.mnBody = length - NTX_HEADER;
            if (pe.mnBody > 0)
                pe.mpBody = static_cast<unsigned char*>(file.mfFileRead2(name, pe.mnBody));
            if (pe.mnBody > 0 && pe.mpBody)
            {
                // Bit 1 of the entry's flags means that the palette stands before its indices, so
                // the pack's palette is needed just when the bit is clear.
                if (pe.mEntry.mnFormat == NTX_INDEXED && !(pe.mEntry.mnFlags & 1))
                {
                    if (file.mfFileFind("Palette") < 0 || file.mfFileLength("Palette") != 1024 ||
                        !file.mfFileReadInto("Palette", pe.mPalette))
                    {
                        gpSystem->mfPrintf(3, "Texture pack <%s>, entry '%s': no palette of 1024 bytes\n", path, name);
                        // Unlike 0, this result makes the loaders give up and return null instead
                        // of trying the image files.
                        return 2;
                    }
                    pe.mbPalette = true;
                }
                return 1;
            }
            why = "unreadable pixels";
        }
    }
    gpSystem->mfPrintf(3, "Texture pack <%s>, entry '%s': %s\n", path, name, why);
    return 0;
}

// The red, green, blue, alpha palette of a pack into the device's order.
static uint8_t* DevicePalette(const unsigned char* pal)
{
    // The caller owns the new block; D3D_LoadPalettedTexture puts it in the record.
    uint8_t* p = static_cast<uint8_t*>(gpMalloc->Malloc(1024, "malloc"));
    for (int i = 0; i < 256; i++)
    {
        p[4 * i] = pal[4 * i + 2];
        p[4 * i + 1] = pal[4 * i + 1];
        p[4 * i + 2] = pal[4 * i];
        p[4 * i + 3] = pal[4 * i + 3];
    }
    return p;
}

// An entry's pixels to 32 bits in the device's order (blue, green, red, alpha).
static uint8_t* Expand(STexPic* tp, const SPackEntry& pe, const unsigned char* px)
{
    const SNtxEntry& e = pe.mEntry;
    size_t n = (size_t)e.mnWidth * (size_t)e.mnHeight;
    // The result belongs to the caller. The function may add DTF_ALPHA to the record, so the flags
    // have to be read after it and not before.
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
    if (e.mnFormat == NTX_INDEXED)
    {
        // An entry with its own palette begins with 1024 bytes of colours, and the indices follow.
        const unsigned char* pal = (e.mnFlags & 1) ? px : pe.mPalette;
        const unsigned char* idx = (e.mnFlags & 1) ? px + 1024 : px;
        bool bright = (tp->mnFlags & DTF_ALPHA) != 0, translucent = false;
        for (size_t i = 0; i < n; i++)
        {
            const unsigned char* c = pal + 4 * idx[i];
            out[4 * i] = c[2];
            out[4 * i + 1] = c[1];
            out[4 * i + 2] = c[0];
            if (bright)
            {
                // When alpha was asked for, it is made from the brightest channel: (200, 50, 10)
                // gets 200, and black becomes fully transparent. The palette's own alpha is not
                // used then.
                unsigned char m = c[0] > c[1] ? c[0] : c[1];
                out[4 * i + 3] = m > c[2] ? m : c[2];
            }
            else
            {
                out[4 * i + 3] = c[3];
                translucent |= c[3] != 255;
            }
        }
        if (translucent)
            tp->mnFlags |= DTF_ALPHA;
        return out;
    }
    int comps = e.mnFormat == NTX_RGB ? 3 : 4;
    for (size_t i = 0; i < n; i++)
    {
        const unsigned char* c = px + comps * i;
        out[4 * i] = c[2];
        out[4 * i + 1] = c[1];
        out[4 * i + 2] = c[0];
        out[4 * i + 3] = comps == 4 ? c[3] : 255;
    }
    // Four-byte pixels mark the record as having alpha without a look at the values; palettes are
    // marked just when an alpha differs from 255.
    if (comps == 4)
        tp->mnFlags |= DTF_ALPHA;
    return out;
}

static STexPic* LoadTextureImage(STexPic* tp, const char* name, uint32_t flags, int kind, int key);

STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int kind, int key, int number, int index)
{
    TRACE_TRY
    char path[1024];
    STexPic* tp = D3D_TextureInfoForName(name, index, key, path, sizeof path);
    // A hit is returned as it stands: the flags, kind and number of this call are not applied to
    // it.
    if (tp->mbLoaded)
        return tp;
    tp->mbLoaded = 1;
    tp->mnFlags = flags;
    tp->mnKind = kind;
    if (path[0])
    {
        SPackEntry pe;
        int got = ReadPackEntry(path, tp->msEntry, pe);
        if (got == 2)
            return nullptr;
        if (got == 1)
        {
            const SNtxEntry& e = pe.mEntry;
            // A caller's number lets the texture bind under that instead of its slot;
            // mfBuildDefault uses this to give defaults their old numbers.
            tp->mnNum = number ? number : tp->mnIndex + 1;
            // The header holds the mean colour as bytes; the record keeps it from 0 to 1.
            for (int i = 0; i < 3; i++)
                tp->mAvgColor[i] = (float)e.mMean[i] / 255.0f;
            tp->mnSrcType = e.mnFormat;
            const unsigned char* px = pe.mpBody + (e.mnOffset - NTX_HEADER);
            if (e.mnFormat >= NTX_DXT1)
            {
                tp->mnFlags |= e.mnFormat == NTX_DXT1 ? FT_DXT1 : e.mnFormat == NTX_DXT3 ? FT_DXT3 : FT_DXT5;
                D3D_StoreTextureData(name, e.mnWidth, e.mnHeight, tp->mnFlags, pe.mpBody, kind, pe.mnBody, tp);
            }
            else
            {
                uint8_t* px32 = Expand(tp, pe, px);
                // px32 is passed both as the pixels and as the owned block, so it is gone after
                // this call. The flags are taken after Expand, which may have added alpha.
                StoreData(name, e.mnWidth, e.mnHeight, tp->mnFlags, px32, kind, 0, tp, px32);
            }
            // The store has just bound the bump map. It is taken off its stage again, and mnBound
            // is cleared so that the next bind does not take it for still being set.
            if ((kind == BIND_BUMP_HEIGHT || kind == BIND_BUMP_SECOND) && gpRendererD3D)
            {
                CRender3DD3D* r = gpRendererD3D;
                DWORD stage = (r->mnDeviceFlags & RF_MULTITEXTURE) ? (kind == BIND_BUMP_HEIGHT ? 1 : 2) : 0;
                if (r->mDev.mpDevice)
                    r->mDev.mpDevice->SetTexture(stage, nullptr);
                r->mStages[stage].mnBound = 0;
            }
            RaiseCount(tp);
            return tp;
        }
    }
    // The image loader looks the name up again and fills this same record, so tp is the one to
    // return.
    if (LoadTextureImage(tp, name, flags, kind, key))
        return tp;
    return CopySlot0(tp);
    TRACE_CATCH("D3D_LoadTexture")
}

// ---------------------------------------------------------------- image files

STexPic* gfTextureFromImage(SImageFile* img, const char* name, const char*, uint32_t flags, int kind, int key)
{
    // The caller keeps img and frees it; what the record needs is copied out.
    if (!img || img->mnWidth < 1 || img->mnHeight < 1)
        return nullptr;
    STexPic* tp = D3D_TextureInfoForName(name, -1, key, nullptr, 0);
    tp->mbLoaded = 1;
    tp->mnNum = tp->mnIndex + 1;
    tp->mnFlags = flags;
    int w = img->mnWidth, h = img->mnHeight;
    size_t n = (size_t)w * (size_t)h;
    bool dxt = img->mnFormat == IMG_DXT1 || img->mnFormat == IMG_DXT3 || img->mnFormat == IMG_DXT5;
    // For the DXT formats mpIndices holds the compressed blocks and mnBits their size in bytes,
    // not a depth.
    if (dxt)
    {
        // Maps one enumeration onto the other by distance, so the three DXT values must stand in
        // the same order in both.
        tp->mnSrcType = img->mnFormat - IMG_DXT1 + DSRC_DXT1;
        tp->mnFlags |= img->mnFormat == IMG_DXT1 ? FT_DXT1 : img->mnFormat == IMG_DXT3 ? FT_DXT3 : FT_DXT5;
        D3D_StoreTextureData(name, w, h, tp->mnFlags, img->mpIndices, kind, img->mnBits, tp);
        RaiseCount(tp);
        return tp;
    }
    if (!img->mpPixels)
        return nullptr;
    uint8_t* px = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
    if (!px)
    {
        gpSystem->mfPrintf(3, "Can't allocate memory for mip texture");
        return nullptr;
    }
    // Summed in doubles, so that a large image does not lose the small additions.
    double sum[3] = { 0, 0, 0 };
    bool translucent = false;
    for (size_t i = 0; i < n; i++)
    {
        const unsigned char* c = img->mpPixels + 4 * i;
        px[4 * i] = c[2];
        px[4 * i + 1] = c[1];
        px[4 * i + 2] = c[0];
        px[4 * i + 3] = c[3];
        translucent |= c[3] != 255;
        for (int k = 0; k < 3; k++)
            sum[k] += c[k];
    }
    for (int k = 0; k < 3; k++)
        tp->mAvgColor[k] = (float)(sum[k] / (double)n / 255.0);
    // A 32-bit image counts as RGBA even when fully opaque, but the alpha flag below needs a pixel
    // that is not.
    tp->mnSrcType = translucent || img->mnBits == 32 ? DSRC_RGBA : DSRC_RGB;
    if (translucent)
        tp->mnFlags |= DTF_ALPHA;
    // px now belongs to the store, which keeps it as the first level or frees it.
    StoreData(name, w, h, tp->mnFlags, px, kind, 0, tp, px);
    RaiseCount(tp);
    return tp;
}

static STexPic* LoadTextureImage(STexPic* tp, const char* name, uint32_t flags, int kind, int key)
{
    // The record's name has lost its extension, so a request for a .tga may be met by a .dds of
    // the same name.
    const char* rel = tp->msName;
    while (*rel == '\\')
        rel++;
    if (!NPathInsideFolder(rel))
    {
        gpSystem->mfPrintf(3, "Texture name '%s' leaves the textures folder\n", name);
        return nullptr;
    }
    static const char* const exts[] = { ".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx", ".gif",
                                        ".bmp" };
    char base[1024];
    if (gpSystem->mfMakePath(rel, gServices.szTexturesPath, base, sizeof base) < 0)
        return nullptr;
    ToForwardSlashes(base, base);
    // The order of the list is the order of preference; the first file that loads and can be
    // stored wins.
    for (const char* ext : exts)
    {
        char path[1100];
        snprintf(path, sizeof path, "%s%s", base, ext);
        SImageFile* img = LoadImageFile(path);
        if (!img)
            continue;
        bool dxt = img->mnFormat == IMG_DXT1 || img->mnFormat == IMG_DXT3 || img->mnFormat == IMG_DXT5;
        // A compressed file that the device cannot take is passed over like a broken one, so a
        // .jpg or .tga beside it still gets its turn.
        if (gnImageError || img->mnFormat == 0 || (dxt && !DeviceCompressed()))
        {
            delete img;
            continue;
        }
        STexPic* r = gfTextureFromImage(img, name, "AllImages", flags, kind, key);
        delete img;
        if (r)
            return r;
    }
    return nullptr;
}

STexPic* D3D_LoadPalettedTexture(const char* name, uint32_t flags, int key, int number, int index)
{
    TRACE_TRY
    char path[1024];
    STexPic* tp = D3D_TextureInfoForName(name, index, key, path, sizeof path);
    if (tp->mbLoaded)
        return tp;
    // The flag has two effects: MipsWanted asks the variable for procedural textures, and
    // mfBuildDefault knows to reload the record through this function.
    flags |= DTF_PROCEDURAL;
    tp->mbLoaded = 1;
    tp->mnFlags = flags;
    tp->mnKind = 0;
    if (path[0])
    {
        SPackEntry pe;
        int got = ReadPackEntry(path, tp->msEntry, pe);
        if (got == 2)
            return nullptr;
        // Indexed and plain colour entries can become paletted; compressed ones are turned away
        // below.
        if (got == 1 && pe.mEntry.mnFormat <= NTX_RGBA)
        {
            const SNtxEntry& e = pe.mEntry;
            size_t n = (size_t)e.mnWidth * (size_t)e.mnHeight;
            tp->mnNum = number ? number : tp->mnIndex + 1;
            for (int i = 0; i < 3; i++)
                tp->mAvgColor[i] = (float)e.mMean[i] / 255.0f;
            tp->mnSrcType = DSRC_INDEXED;
            const unsigned char* px = pe.mpBody + (e.mnOffset - NTX_HEADER);
            // A reused record may still hold buffers from an earlier load, which the new pointers
            // would lose.
            FreeOwned(tp);
            tp->mpIndices = static_cast<uint8_t*>(gpMalloc->Malloc(n, "malloc"));
            if (e.mnFormat == NTX_INDEXED)
            {
                const unsigned char* pal = (e.mnFlags & 1) ? px : pe.mPalette;
                memcpy(tp->mpIndices, (e.mnFlags & 1) ? px + 1024 : px, n);
                tp->mpPalette = DevicePalette(pal);
            }
            else
            {
                uint8_t* px32 = Expand(tp, pe, px);
                // The quantiser takes red first.
                for (size_t i = 0; i < n; i++)
                    std::swap(px32[4 * i], px32[4 * i + 2]);
                unsigned pal[256] = {};
                int colours = 256;
                unsigned char* idx = tp->mpIndices;
                // Writes the indices straight into the record's block and up to 256 colours into
                // pal; entries it leaves unset stay black.
                QuantizeImage(reinterpret_cast<const unsigned*>(px32), (int)n, e.mnWidth, &idx, pal, &colours,
                              CV_r_QuantizeDither.mnValue);
                tp->mpPalette = static_cast<uint8_t*>(gpMalloc->Malloc(1024, "malloc"));
                for (int i = 0; i < 256; i++)
                {
                    // The pixels went in red first, so red is the lowest byte of an entry:
                    // 0x00112233 is stored as blue 0x11, green 0x22, red 0x33.
                    tp->mpPalette[4 * i] = (uint8_t)(pal[i] >> 16);
                    tp->mpPalette[4 * i + 1] = (uint8_t)(pal[i] >> 8);
                    tp->mpPalette[4 * i + 2] = (uint8_t)pal[i];
                    tp->mpPalette[4 * i + 3] = 255;
                }
                D3DFree(px32);
            }
            for (int i = 0; i < 256; i++)
                if (tp->mpPalette[4 * i + 3] != 255)
                    tp->mnFlags |= DTF_ALPHA;
            // Passing mpIndices itself is what tells the store that these are indices. The block
            // stays with the record.
            D3D_StoreTextureData(name, e.mnWidth, e.mnHeight, tp->mnFlags, tp->mpIndices, 0, 0, tp);
            RaiseCount(tp);
            return tp;
        }
        // A compressed entry ends in null without a try at the image files.
        if (got == 1)
            return nullptr;
    }
    // This way stores the image in its own format, so the record gets no palette from it.
    if (LoadTextureImage(tp, name, flags, 0, key))
        return tp;
    return CopySlot0(tp);
    TRACE_CATCH("D3D_LoadPalettedTexture")
}

// An existing record of that name with key 0 is taken over and its contents replaced.
STexPic* D3D_CreateTexture(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels, int kind)
{
    TRACE_TRY
    STexPic* tp = D3D_TextureInfoForName(name ? name : "$noname", -1, 0, nullptr, 0);
    tp->mbLoaded = 1;
    tp->mnNum = tp->mnIndex + 1;
    tp->mnSrcType = DSRC_RGBA;
    // Set here as well as in the store: with null pixels the store returns at once, and the record
    // then has a size but no new levels, which D3D_UpdateTextureData can fill later.
    tp->mnWidth = width;
    tp->mnHeight = height;
    RaiseCount(tp);
    D3D_StoreTextureData(name, width, height, flags, pixels, kind, 0, tp);
    if ((kind == BIND_BUMP_HEIGHT || kind == BIND_BUMP_SECOND) && gpRendererD3D)
    {
        CRender3DD3D* r = gpRendererD3D;
        DWORD stage = (r->mnDeviceFlags & RF_MULTITEXTURE) ? (kind == BIND_BUMP_HEIGHT ? 1 : 2) : 0;
        if (r->mDev.mpDevice)
            r->mDev.mpDevice->SetTexture(stage, nullptr);
        // The stage was emptied behind the cache's back, so the cache is told.
        r->mStages[stage].mnBound = 0;
        r->mnCurStage = 0;
    }
    return tp;
    TRACE_CATCH("D3D_CreateTexture")
}

// Replaces the pixels at the record's present size: pixels must hold mnWidth x mnHeight values, of
// one byte for the 8-bit levels and four otherwise. Unlike a store it applies no gamma and no
// resizing.
void D3D_UpdateTextureData(STexPic* tp, const uint8_t* pixels, int kind, int procedural, int second)
{
    TRACE_TRY
    NASSERT(pixels && "dst");
    if (!tp)
        return;
    if (procedural)
        tp->mnFlags |= DTF_PROCEDURAL;
    uint32_t flags = tp->mnFlags;
    bool useSecond = kind == BIND_BUMP_HEIGHT || second;
    bool mips = MipsWanted(flags, kind);
    tp->mnFlags = flags;
    std::vector<STexLevel*>& levels = useSecond ? tp->mLevels8 : tp->mLevels32;
    int bpp = useSecond ? 1 : 4;
    int w = tp->mnWidth, h = tp->mnHeight;
    // The old levels can be refilled if their number suits the wish for mips and the first has the
    // right size. A 1 x 1 texture with mips has one level and is rebuilt each time.
    bool fits = mips ? levels.size() >= 2 : levels.size() == 1;
    if (!fits || levels.empty() || levels[0]->mnDataWidth != w || levels[0]->mnDataHeight != h)
    {
        ClearLevels(levels);
        uint8_t* copy = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)w * (size_t)h * (size_t)bpp, "malloc"));
        memcpy(copy, pixels, (size_t)w * (size_t)h * (size_t)bpp);
        if (mips && bpp == 4)
        {
            BuildMips32(tp, copy, w, h);
            // BuildMips32 keeps the copy as its first level; BuildMips8 merely works in it, so
            // there the free below applies.
            copy = nullptr;
        }
        else if (mips)
            BuildMips8(tp, copy, w, h);
        else
        {
            STexLevel* l = NewLevel(w, h, w * h * bpp);
            memcpy(l->mpData, copy, (size_t)w * (size_t)h * (size_t)bpp);
            levels.push_back(l);
        }
        D3DFree(copy);
    }
    else
    {
        // The usual way for a moving texture: the same blocks are written again without
        // allocation. Levels go from large to small, as each is filtered from the one before.
        memcpy(levels[0]->mpData, pixels, (size_t)w * (size_t)h * (size_t)bpp);
        for (size_t i = 1; i < levels.size(); i++)
        {
            const STexLevel* a = levels[i - 1];
            if (bpp == 4)
                gfHalveLevel(a->mpData, a->mnDataWidth, a->mnDataHeight, levels[i]->mpData,
                               CV_r_SimpleMipmaps.mnValue != 0);
            else
                HalveLevel8(a->mpData, a->mnDataWidth, a->mnDataHeight, levels[i]->mpData,
                            CV_r_SimpleMipmaps.mnValue != 0);
        }
    }
    tp->mnPending = 0xF;
    if (gpRendererD3D && gpRendererD3D->mDev.mpDevice)
        gpRendererD3D->mfBindTexture(tp->mnNum, kind);
    TRACE_CATCH("D3D_UpdateTextureData")
}

// A texture made elsewhere (a lightmap block, a render target) as a record:
// loaded, of that size, binding under the given number (its own slot's
// number for 0). It holds no levels until data is stored into it.
STexPic* CLight::mfBuildTexImage(const char* name, int width, int height, unsigned number)
{
    STexPic* tp = D3D_TextureInfoForName(name ? name : "$noname", -1, 0, nullptr, 0);
    // A record that is already loaded comes back unchanged, even if its size or number differs
    // from what was asked.
    if (!tp->mbLoaded)
    {
        tp->mbLoaded = 1;
        tp->mnWidth = tp->mnSrcWidth = width;
        tp->mnHeight = tp->mnSrcHeight = height;
        tp->mnSrcType = DSRC_RGBA;
        tp->mnNum = number ? (int)number : tp->mnIndex + 1;
        RaiseCount(tp);
    }
    return tp;
}

// ---------------------------------------------------------------- renderer slots

STexPic* CRender3DD3D::mfLoadTexture(const char* name, int flags, int kind, int key)
{
    return D3D_LoadTexture(name, (uint32_t)flags, kind, key, 0, -1);
}

STexPic* CRender3DD3D::mfLoadTextureEx(const char* name, int flags, int number, int, int key)
{
    return D3D_LoadPalettedTexture(name, (uint32_t)flags, key, number, -1);
}

void CRender3DD3D::mfUploadTexture(int num, unsigned char* pixels, int width, int height, int procedural, int kind)
{
    // Numbers start at 1, so number 5 is slot 4. This holds for records numbered by their slot,
    // not for those given another number.
    if (num < 1 || num > D3D_MAX_TEXTURES || !gpD3DTextures[num - 1])
        return;
    STexPic* tp = gpD3DTextures[num - 1];
    uint32_t flags = tp->mnFlags | (procedural ? DTF_PROCEDURAL : 0);
    // A paletted record would otherwise have its new pixels counted as one byte each when they are
    // kept.
    tp->mnSrcType = DSRC_RGBA;
    D3D_StoreTextureData(tp->msName, width, height, flags, pixels, kind, 0, tp);
}

int CRender3DD3D::mfUpdateTexture(STexPic* tex, unsigned char* pixels, int, int, int procedural, int kind,
                                  int second)
{
    // The width and height passed in are ignored; the record's own size decides how much is read.
    D3D_UpdateTextureData(tex, pixels, kind, procedural, second);
    return 1;
}

STexPic* CRender3DD3D::mfCreateTexture(const char* name, int width, int height, int flags, unsigned char* pixels,
                                       int kind)
{
    return D3D_CreateTexture(name, width, height, (uint32_t)flags, pixels, kind);
}

int CRender3DD3D::mfSetTexture(int num, int kind) { return mfBindTexture(num, kind); }

int CRender3DD3D::mfLoadPic(const char* name, int kind)
{
    STexPic* tp = D3D_LoadTexture(name, 0x4003, kind, 0, 0, -1);
    // Returns the slot, not the number to bind, and 0 on failure, which is also the slot that
    // missing textures show.
    return tp ? tp->mnIndex : 0;
}

int CRender3DD3D::mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId)
{
    TRACE_TRY
    if (pic < 0 || pic >= D3D_MAX_TEXTURES)
        return 0;
    STexPic* tp = gpD3DTextures[pic];
    // A record can be loaded and still have no levels, as one from mfBuildTexImage has.
    if (!tp || !tp->mbLoaded || (tp->mLevels32.empty() && tp->mLevels8.empty()))
        return 0;
    if (width)
        *width = tp->mnWidth;
    if (height)
        *height = tp->mnHeight;
    if (texId)
        *texId = tp->mnNum;
    // The caller gets a copy of the first level and must free it. The pixels are the stored ones,
    // after gamma and resizing. When there is no 32-bit level the result is 0, though size and
    // number are already filled in.
    if (pixels)
    {
        // DXT and paletted records have no 32-bit level to copy.
        *pixels = nullptr;
        if (tp->mLevels32.empty())
            return 0;
        const STexLevel* l = tp->mLevels32[0];
        size_t n = (size_t)l->mnDataWidth * (size_t)l->mnDataHeight * 4;
        *pixels = static_cast<unsigned char*>(gpMalloc->Malloc(n, "malloc"));
        memcpy(*pixels, l->mpData, n);
    }
    return 1;
    TRACE_CATCH("CRender3DD3D::mfGetPicForNum")
}

// ---------------------------------------------------------------- video surface

static uint8_t* gpVideoBuffer = nullptr;
// There is one video buffer, so creating a second surface changes the size that updates of the
// first would use.
static int      gnVideoWidth = 0, gnVideoHeight = 0;

int CRender3DD3D::mfCreateVideoSurface(int width, int height, int bpp, int* outWidth, int* outHeight)
{
    // 8-bit frames have no conversion in mfUpdateVideoSurface, so they are refused here.
    if (bpp == 8 || width < 1 || height < 1)
        return 0;
    bool down = CV_d3d8_Round_Down.mnValue != 0;
    int w = D3D_TexSize(width, down, gnD3DMaxTextureSize), h = D3D_TexSize(height, down, gnD3DMaxTextureSize);
    // The larger side serves for both: 640 x 480 rounded up is 1024 x 512 and then 1024 x 1024, if
    // the device allows that size.
    if (CV_d3d8_SquareTextures.mnValue)
        w = h = w > h ? w : h;
    D3DFree(gpVideoBuffer);
    gpVideoBuffer = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)w * (size_t)h * 4, "malloc"));
    // The surface starts black instead of showing old memory until the first frame comes.
    memset(gpVideoBuffer, 0, (size_t)w * (size_t)h * 4);
    gnVideoWidth = w;
    gnVideoHeight = h;
    STexPic* tp = D3D_CreateTexture("$videoSurf", w, h, 0x3, gpVideoBuffer, 0);
    if (outWidth)
        *outWidth = w;
    if (outHeight)
        *outHeight = h;
    return tp ? tp->mnIndex : 0;
}

void CRender3DD3D::mfUpdateVideoSurface(int pic, int bpp, unsigned char* frame)
{
    if (!gpVideoBuffer || !frame || pic < 0 || pic >= D3D_MAX_TEXTURES || !gpD3DTextures[pic])
        return;
    // The frame must have the size returned by mfCreateVideoSurface, not the size asked for, as
    // this many pixels are read from it.
    int w = gnVideoWidth, h = gnVideoHeight;
    for (int y = 0; y < h; y++)
    {
        uint8_t* dst = gpVideoBuffer + (size_t)y * (size_t)w * 4;
        // Frames are stored bottom row first: target row 0 takes the last source row.
        int sy = h - 1 - y;
        for (int x = 0; x < w; x++)
        {
            uint8_t* d = dst + 4 * x;
            if (bpp == 32)
                memcpy(d, frame + ((size_t)sy * (size_t)w + (size_t)x) * 4, 4);
            else if (bpp == 24)
            {
                memcpy(d, frame + ((size_t)sy * (size_t)w + (size_t)x) * 3, 3);
                d[3] = 255;
            }
            else
            {
                const uint8_t* s = frame + ((size_t)sy * (size_t)w + (size_t)x) * 2;
                // Low byte first, five bits a channel with blue lowest. A value of 0x7C00 has 31
                // in the top channel, which gives 31 * 8 = 248 for red.
                unsigned v = (unsigned)s[0] | (unsigned)s[1] << 8;
                d[0] = (uint8_t)((v & 31) * 8);
                d[1] = (uint8_t)(((v >> 5) & 31) * 8);
                d[2] = (uint8_t)(((v >> 10) & 31) * 8);
                d[3] = 0;
            }
        }
    }
    D3D_UpdateTextureData(gpD3DTextures[pic], gpVideoBuffer, 0, 0, 0);
}

void CRender3DD3D::mfFreeVideoSurface(int pic)
{
    // Freed before the slot is checked, so the buffer goes even when pic is out of range.
    D3DFree(gpVideoBuffer);
    gpVideoBuffer = nullptr;
    if (pic < 0 || pic >= D3D_MAX_TEXTURES || !gpD3DTextures[pic])
        return;
    STexPic* tp = gpD3DTextures[pic];
    for (IDirect3DTexture8*& t : tp->mpDevTex)
        if (t)
        {
            t->Release();
            t = nullptr;
        }
    if (tp->mpStyleTarget)
        tp->mpStyleTarget->Release();
    tp->mpStyleTarget = nullptr;
    ClearLevels(tp->mLevels32);
    ClearLevels(tp->mLevels8);
    FreeOwned(tp);
    // Here the record itself is destroyed, unlike in mfFreeTextures, so pointers to it must not be
    // used again. The destructor is called by hand because NewTexPic built the record in an engine
    // block.
    tp->~STexPic();
    D3DFree(tp);
    gpD3DTextures[pic] = nullptr;
}

// ---------------------------------------------------------------- precache, defaults, stats

int CRender3DD3D::mfPrecacheTextures()
{
    TRACE_TRY
    mfFlush();
    int count = 0;
    for (int i = 0; i < gnD3DTextures; i++)
    {
        STexPic* tp = gpD3DTextures[i];
        if (!tp || !tp->mbLoaded || (tp->mnFlags & DTF_DEFAULT))
            continue;
        // Binds with the kind the record was last stored with. Defaults and unloaded records are
        // skipped and not counted.
        mfBindTexture(tp->mnNum, tp->mnBindKind);
        count++;
    }
    return count;
    TRACE_CATCH("CRender3DD3D::mfPrecacheTextures")
}

void CRender3DD3D::mfLoadDefaultTextures()
{
    // Comes first because in an empty table it gets slot 0, whose picture then stands in for
    // textures that cannot be loaded.
    mpNoTex = D3D_LoadTexture("T00/notex", 0x4000, 0, 0, 0, -1);
    mpWhiteTex = D3D_LoadTexture("T00/white", 0x4003, 101, 0, 0, -1);
    mpLensDotTex = D3D_LoadTexture("Lens/dot_r", 0x4000, 0, 0, 0, -1);
    mpFogTex = D3D_LoadTexture("T00/fog", 0x104007, 101, 0, 0, -1);
}

void CRender3DD3D::mfBuildDefault()
{
    TRACE_TRY
    struct SSaved
    {
        // Copies are needed because the loaders write name, flags, key and number anew into the
        // record.
        char     msName[64];
        uint32_t mnFlags;
        int      mnKind, mnKey, mnNum;
    };
    // Records stay in their slots when the table is freed: the defaults
    // are found among all of them.
    int count = 0;
    for (int i = 0; i < D3D_MAX_TEXTURES; i++)
        if (gpD3DTextures[i])
            count = i + 1;
    SSaved* saved = count ? static_cast<SSaved*>(gpMalloc->Malloc(sizeof(SSaved) * (size_t)count, "malloc")) : nullptr;
    for (int i = 0; i < count; i++)
    {
        STexPic* tp = gpD3DTextures[i];
        memset(&saved[i], 0, sizeof saved[i]);
        if (tp && (tp->mnFlags & DTF_DEFAULT))
        {
            snprintf(saved[i].msName, sizeof saved[i].msName, "%s", tp->msName);
            saved[i].mnFlags = tp->mnFlags;
            saved[i].mnKind = tp->mnBindKind;
            saved[i].mnKey = tp->mnKey;
            saved[i].mnNum = tp->mnNum;
            // Without this the loader would take the record for a hit and return it without
            // reading the file.
            tp->mbLoaded = 0;
        }
    }
    // The defaults are saved and marked before the count drops; from here it grows again with each
    // load.
    gnD3DTextures = 0;
    // Goes upwards, so slot 0 is ready before a later default may have to copy it. Each default
    // returns to its own slot and number in the same record, so pointers such as mpWhiteTex stay
    // good.
    for (int i = 0; i < count; i++)
    {
        if (!(saved[i].mnFlags & DTF_DEFAULT))
            continue;
        if (saved[i].mnFlags & DTF_PROCEDURAL)
            D3D_LoadPalettedTexture(saved[i].msName, saved[i].mnFlags, saved[i].mnKey, saved[i].mnNum, i);
        else
            D3D_LoadTexture(saved[i].msName, saved[i].mnFlags, saved[i].mnKind, saved[i].mnKey, saved[i].mnNum, i);
    }
    D3DFree(saved);
    CEffector::mfBuildSystemEffectors();
    TRACE_CATCH("CRender3DD3D::mfBuildDefault")
}

int CRender3DD3D::mfPrintTextureStats()
{
    int clones = 0;
    // Clones stand without gaps from FIRST_CLONE_EFFECTOR, so the count ends at the first empty
    // slot.
    for (int i = FIRST_CLONE_EFFECTOR; i < MAX_EF_SLOTS && gpEffectorTable && gpEffectorTable[i]; i++)
        clones++;
    const char* fmts[3] = { "Used %d Total Textures\n", "Used %d Total Effectors\n\n",
                            "Used %d Total Copy Effectors\n\n" };
    int values[3] = { gnD3DTextures, gnEffectors, clones };
    for (int i = 0; i < 3; i++)
    {
        // The text column is set again for each line, as drawing text may have moved it.
        if (gServices.pTextX)
            *gServices.pTextX = 4;
        char text[128];
        snprintf(text, sizeof text, fmts[i], values[i]);
        mfDrawText(text, 3, -1, 1);
    }
    return 1;
}

// ---------------------------------------------------------------- release

void CRender3DD3D::mfReleaseTexSurfs()
{
    TRACE_TRY
    for (int i = 0; i < gnD3DTextures; i++)
    {
        STexPic* tp = gpD3DTextures[i];
        if (!tp || !tp->mbLoaded)
            continue;
        for (IDirect3DTexture8*& t : tp->mpDevTex)
        {
            if (t && !IsSlot0Copy(tp))
                t->Release();
            t = nullptr;
        }
        if (tp->mpStyleTarget)
            tp->mpStyleTarget->Release();
        tp->mpStyleTarget = nullptr;
        // The levels in system memory stay as they are; just what is tied to the device is
        // dropped.
        tp->mnPaletteNum = -1;
    }
    TRACE_CATCH("CRender3DD3D::mfReleaseTexSurfs")
}

void CRender3DD3D::mfFreeTextures()
{
    TRACE_TRY
    gpMalloc->HeapCheck();
    CTexProcedure::mfClearAll();
    // Must run while the records are still marked as loaded, because it skips those that are not.
    mfReleaseTexSurfs();
    for (int i = 0; i < gnD3DTextures; i++)
    {
        STexPic* tp = gpD3DTextures[i];
        // Kept records stay loaded with their levels, although their device textures went in the
        // call above.
        if (!tp || !tp->mbLoaded || (tp->mnFlags & DTF_KEEP))
            continue;
        if (IsSlot0Copy(tp))
        {
            tp->mLevels32.clear();
            tp->mLevels8.clear();
        }
        else
        {
            ClearLevels(tp->mLevels32);
            ClearLevels(tp->mLevels8);
            FreeOwned(tp);
        }
        tp->mbLoaded = 0;
    }
    // The records stay allocated for reuse, and a search for a name starts from an empty range.
    gnD3DTextures = 0;
    TRACE_CATCH("CRender3DD3D::mfFreeTextures")
}

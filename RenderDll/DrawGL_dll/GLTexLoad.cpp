// Textures by name: from the group's definition pack (.ntx), else from an
// image file in the textures folder, else a copy of slot 0.
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/ImageFile.h"
#include "RenderDll/Common/Quantize.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <new>
#include <utility>


// Finds a texture by name and hands its pixels to GL_CreateTexture. The loaders take a record and
// a pack path from GL_TextureInfoForName, return at once if mbLoaded is set, then try the pack
// through ReadPackEntry and, when it has no usable entry, the image search of GL_LoadImageTexture.
// If that fails too, GL_LoadTexture falls back on slot 0, while GL_LoadPalettedTexture returns
// null. Red and blue are exchanged on the way when gnTexUploadFormat is GL_BGRA_EXT. gnTextures
// grows only when the record just filled has that very index.
static bool RgbaOrder()
{
    return gnTexUploadFormat != GL_BGRA_EXT;
}

static bool Compressed()
{
    return gpRendererGL && (gpRendererGL->mnDeviceFlags & RFT_COMPRESSED);
}

// Indices through a palette (RGBA entries in file order) into texels in the
// client order. brightAlpha: alpha is the brightest colour byte.
static void ExpandIndexed(unsigned char* out, const unsigned char* indices, size_t n, const unsigned char* pal,
                          bool brightAlpha, bool* translucent)
{
    bool rgba = RgbaOrder();
    for (size_t i = 0; i < n; i++)
    {
        const unsigned char* p = pal + indices[i] * 4;
        unsigned char* d = out + i * 4;
        d[0] = rgba ? p[0] : p[2];
        d[1] = p[1];
        d[2] = rgba ? p[2] : p[0];
        if (brightAlpha)
        {
            // Alpha follows the brightest byte, so (10, 200, 30) gets 200 and black gets 0. The
            // palette's own alpha is ignored and translucent is left untouched.
            unsigned char m = p[0] > p[1] ? p[0] : p[1];
            d[3] = m > p[2] ? m : p[2];
        }
        else
        {
            d[3] = p[3];
            if (p[3] < 255 && translucent)
                *translucent = true;
        }
    }
}

// RGB or RGBA bytes into RGBA texels in the client order.
static void Widen(unsigned char* out, const unsigned char* in, size_t n, int comps, bool clientOrder)
{
    // With clientOrder false the bytes keep their order, which the paletted loader needs because
    // it exchanges red and blue in the finished palette instead.
    bool swap = clientOrder && !RgbaOrder();
    for (size_t i = 0; i < n; i++, in += comps, out += 4)
    {
        out[0] = swap ? in[2] : in[0];
        out[1] = in[1];
        out[2] = swap ? in[0] : in[2];
        out[3] = comps == 4 ? in[3] : 255;
    }
}

// A record that keeps its pixels points at the loader's buffer, which is
// freed once the texture is made: the record gets a copy of its own.
static void KeepOwnCopy(STexPic* tp, const void* upload, size_t bytes)
{
    // Must run after GL_CreateTexture and before the upload buffer is freed. A record that points
    // elsewhere, such as at indices it already owns, is left alone.
    if (!(tp->mnFlags & FT_KEEPDATA) || !upload || tp->mpIndices != upload)
        return;
    tp->mpIndices = static_cast<uint8_t*>(::operator new(bytes));
    memcpy(tp->mpIndices, upload, bytes);
}

// Back to "not loaded": the next load tries again instead of taking the
// half-made record for a texture.
static STexPic* Fail(STexPic* tp)
{
    tp->mbLoaded = 0;
    return nullptr;
}

// Run before new palette and index buffers are put in a record, so that the old ones aren't lost.
// The pointers are cleared, so a second call does nothing.
static void FreeOwned(STexPic* tp)
{
    ::operator delete(tp->mpPalette);
    ::operator delete(tp->mpIndices);
    tp->mpPalette = nullptr;
    tp->mpIndices = nullptr;
}

// A missing texture shows slot 0's: the copy shares its GL texture but owns
// none of its buffers.
static STexPic* CopySlot0(STexPic* tp)
{
    STexPic* s0 = gpTextures[0];
    if (s0 && s0 != tp)
    {
        STexPic own = *tp;
        *tp = *s0;
        memcpy(tp->msShortName, own.msShortName, sizeof tp->msShortName);
        memcpy(tp->msName, own.msName, sizeof tp->msName);
        memcpy(tp->msGroup, own.msGroup, sizeof tp->msGroup);
        tp->mnIndex = own.mnIndex;
        // The pointers copied from slot 0 must go, or FreeOwned on this record would free buffers
        // that slot 0 still uses.
        tp->mpPalette = nullptr;
        tp->mpIndices = nullptr;
        tp->mpPalWords = nullptr;
        tp->mpInvColorTable = nullptr;
        tp->mpAlpha = nullptr;
    }
    // Set even when slot 0 is empty or is this very record, so later loads of the name return at
    // once instead of searching again.
    tp->mbLoaded = 1;
    if (tp->mnIndex == gnTextures)
        gnTextures++;
    return tp;
}

// ---------------------------------------------------------------- packs

// One texture file of a pack, read whole and checked.
struct SPackEntry
{
    CResFile*      mpFile = nullptr;
    unsigned char* mpHeader = nullptr;
    unsigned char* mpBody = nullptr;      // the bytes after the header
    int            mnBody = 0;
    SNtxEntry      mEntry = {};
    unsigned char  mPalette[1024];
    bool           mbPalette = false;     // the pack's shared palette was read

    // Runs whenever the entry goes out of scope, so the loaders can return early without freeing.
    // The pixels in mpBody are gone afterwards, so a record may keep only copies of them. An entry
    // must not be copied itself, as both would free the same buffers.
    ~SPackEntry()
    {
        if (mpHeader)
            gpMalloc->Free(mpHeader);
        if (mpBody)
            gpMalloc->Free(mpBody);
        delete mpFile;
    }
};

// PACK_ABSENT also covers entries that can't be read or parsed, and lets the caller go on to image
// files. PACK_NOPALETTE makes the loaders fail at once, with no image search.
enum { PACK_OK, PACK_ABSENT, PACK_NOPALETTE };

static int ReadPackEntry(const char* path, const char* shortName, bool tryCompressed, SPackEntry& pe)
{
    pe.mpFile = new CResFile(path);
    if (!pe.mpFile->Open(RESMODE_READ) || pe.mpFile->mfGetError())
        return PACK_ABSENT;
    char file[80];
    snprintf(file, sizeof file, "%s", shortName);
    if (tryCompressed)
    {
        // A twin named with _tc is preferred when the caller can use compressed data: for wall,
        // wall_tc is taken if the pack has it, else wall.
        char tc[80];
        snprintf(tc, sizeof tc, "%s_tc", shortName);
        if (pe.mpFile->mfFileFind(tc) >= 0)
            snprintf(file, sizeof file, "%s", tc);
    }
    if (pe.mpFile->mfFileFind(file) < 0)
        return PACK_ABSENT;
    int length = pe.mpFile->mfFileLength(file);
    const char* why = "shorter than its header";
    if (length >= NTX_HEADER)
    {
        pe.mpHeader = static_cast<unsigned char*>(pe.mpFile->mfFileRead2(file, NTX_HEADER));
        if (!pe.mpHeader)
            why = "unreadable header";
        else if (GL_ParseNtxHeader(pe.mpHeader, length, &pe.mEntry, &why))
        {
            pe.mnBody = length - NTX_HEADER;
            if (pe.mnBody > 0)
                pe.mpBody = static_cast<unsigned char*>(pe.mpFile->mfFileRead2(file, pe.mnBody));
            if (pe.mnBody <= 0 || pe.mpBody)
            {
                // Flag bit 0 means the palette sits in the entry itself. Otherwise the pack's
                // shared one is needed, and it must be exactly 1024 bytes, 256 entries of 4,
                // because mPalette has just that room.
                if (pe.mEntry.mnFormat == TSF_INDEXED && !(pe.mEntry.mnFlags & 1))
                {
                    if (pe.mpFile->mfFileFind("Palette") < 0 || pe.mpFile->mfFileLength("Palette") != 1024 ||
                        !pe.mpFile->mfFileReadInto("Palette", pe.mPalette))
                    {
                        gpSystem->mfPrintf(3, "Texture pack <%s>, entry '%s': no palette of 1024 bytes\n", path,
                                           file);
                        return PACK_NOPALETTE;
                    }
                    pe.mbPalette = true;
                }
                return PACK_OK;
            }
            why = "unreadable pixels";
        }
    }
    gpSystem->mfPrintf(3, "Texture pack <%s>, entry '%s': %s\n", path, file, why);
    return PACK_ABSENT;
}

// Fills the record from an entry in memory and makes the GL texture. The caller keeps header, body
// and packPalette, which may be null for entries with their own palette. A null return can leave
// some record fields already changed.
STexPic* GL_TextureFromNtx(STexPic* tp, const unsigned char* header, const unsigned char* body, int bodySize,
                           const unsigned char* packPalette, uint32_t glName, int callerWord)
{
    SNtxEntry e;
    if (!GL_ParseNtxHeader(header, bodySize + NTX_HEADER, &e, nullptr))
        return nullptr;
    tp->mnGLName = glName ? glName : (uint32_t)tp->mnIndex + TEXTURE_NAME_BASE;
    // The factor is 1/255, so a mean of 128 becomes about 0.502.
    for (int i = 0; i < 3; i++)
        tp->mAvgColor[i] = (float)e.mMean[i] * 0.003921569f;
    tp->mnWidth = tp->mnSrcWidth = e.mnWidth;
    tp->mnHeight = tp->mnSrcHeight = e.mnHeight;
    tp->mnSrcFormat = e.mnFormat;
    size_t n = (size_t)e.mnWidth * (size_t)e.mnHeight;
    // mnOffset counts from the start of the header, which body leaves out, so the header size is
    // taken off.
    const unsigned char* px = body + (e.mnOffset - NTX_HEADER);
    unsigned char* texels = nullptr;
    void* upload = nullptr;
    switch (e.mnFormat)
    {
    case TSF_INDEXED:
    {
        const unsigned char* pal = (e.mnFlags & 1) ? px : packPalette;
        const unsigned char* idx = (e.mnFlags & 1) ? px + 1024 : px;
        if (!pal)
            return nullptr;
        texels = static_cast<unsigned char*>(gpMalloc->Malloc(n * 4, "malloc"));
        bool translucent = false;
        // A caller that asked for FT_HASALPHA gets alpha from brightness. Otherwise the palette's
        // alpha is used, and a single pixel with alpha below 255 sets the flag.
        ExpandIndexed(texels, idx, n, pal, (tp->mnFlags & FT_HASALPHA) != 0, &translucent);
        if (translucent)
            tp->mnFlags |= FT_HASALPHA;
        upload = texels;
        break;
    }
    case TSF_RGB:
    case TSF_RGBA:
        texels = static_cast<unsigned char*>(gpMalloc->Malloc(n * 4, "malloc"));
        Widen(texels, px, n, e.mnFormat == TSF_RGB ? 3 : 4, true);
        if (e.mnFormat == TSF_RGBA)
            tp->mnFlags |= FT_HASALPHA;
        upload = texels;
        break;
    default:
        tp->mnFlags |= e.mnFormat == TSF_DXT1 ? FT_DXT1 : e.mnFormat == TSF_DXT3 ? FT_DXT3 : FT_DXT5;
        upload = const_cast<unsigned char*>(body);
        break;
    }
    GL_CreateTexture(nullptr, e.mnWidth, e.mnHeight, tp->mnFlags, upload, callerWord, bodySize, tp, tp->mnGLName);
    KeepOwnCopy(tp, upload, texels ? n * 4 : (size_t)bodySize);
    if (texels)
        gpMalloc->Free(texels);
    return tp;
}

STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, uint32_t glName, int index, int callerWord)
{
    char path[TEX_PATH_SIZE];
    STexPic* tp = GL_TextureInfoForName(name, index, type, path);
    if (tp->mbLoaded)
        return tp;
    tp->mbLoaded = 1;
    tp->mnFlags = flags;
    tp->mnCallerWord = callerWord;
    if (path[0])
    {
        SPackEntry pe;
        int got = ReadPackEntry(path, tp->msShortName, Compressed(), pe);
        if (got == PACK_NOPALETTE)
            return Fail(tp);
        if (got == PACK_OK &&
            GL_TextureFromNtx(tp, pe.mpHeader, pe.mpBody, pe.mnBody, pe.mbPalette ? pe.mPalette : nullptr, glName,
                              callerWord))
        {
            // A new record at the end of the table extends the count: index 12 with gnTextures 12
            // gives 13. A reused slot, say index 5, leaves it as it was.
            if (tp->mnIndex == gnTextures)
                gnTextures++;
            return tp;
        }
    }
    tp->mbLoaded = 0;
    // The name gets a buffer of its own, since the image loader looks it up again and fills a
    // record while the name is still in use.
    char full[64];
    snprintf(full, sizeof full, "%s", tp->msName);
    // Raised only for the search and lowered before the result is looked at, so both outcomes
    // leave it balanced.
    gnTexNameLogOff++;
    STexPic* image = GL_LoadImageTexture(full, flags, 0, type);
    gnTexNameLogOff--;
    if (image)
        return image;
    return CopySlot0(tp);
}

// A pack entry leaves the record with a 256-entry palette and one index per pixel, in buffers the
// record owns. The indices also serve as the upload data.
STexPic* GL_LoadPalettedTexture(const char* name, uint32_t flags, int type, uint32_t glName, int index)
{
    flags |= FT_PALETTED;
    char path[TEX_PATH_SIZE];
    STexPic* tp = GL_TextureInfoForName(name, index, type, path);
    if (tp->mbLoaded)
        return tp;
    tp->mbLoaded = 1;
    tp->mnFlags = flags;
    if (path[0])
    {
        SPackEntry pe;
        // Compressed twins are passed over because their blocks can't be turned into indices here.
        int got = ReadPackEntry(path, tp->msShortName, false, pe);
        if (got == PACK_NOPALETTE)
            return Fail(tp);
        if (got == PACK_OK)
        {
            const SNtxEntry& e = pe.mEntry;
            if (e.mnFormat != TSF_INDEXED && e.mnFormat != TSF_RGB && e.mnFormat != TSF_RGBA)
                return Fail(tp);
            size_t n = (size_t)e.mnWidth * (size_t)e.mnHeight;
            const unsigned char* px = pe.mpBody + (e.mnOffset - NTX_HEADER);
            FreeOwned(tp);
            tp->mpPalette = static_cast<uint8_t*>(::operator new(1024));
            // Entries the quantiser doesn't fill stay opaque black: on a little-endian machine the
            // bytes are 0, 0, 0, 255.
            for (int i = 0; i < 256; i++)
                reinterpret_cast<uint32_t*>(tp->mpPalette)[i] = 0xFF000000u;
            tp->mpIndices = static_cast<uint8_t*>(::operator new(n));
            bool swap = !RgbaOrder();
            if (e.mnFormat == TSF_INDEXED)
            {
                const unsigned char* pal = (e.mnFlags & 1) ? px : pe.mPalette;
                const unsigned char* idx = (e.mnFlags & 1) ? px + 1024 : px;
                for (int i = 0; i < 256; i++)
                {
                    const unsigned char* s = pal + i * 4;
                    unsigned char* d = tp->mpPalette + i * 4;
                    d[0] = swap ? s[2] : s[0];
                    d[1] = s[1];
                    d[2] = swap ? s[0] : s[2];
                    d[3] = s[3];
                    if (s[3] < 255)
                        tp->mnFlags |= FT_HASALPHA;
                }
                memcpy(tp->mpIndices, idx, n);
            }
            else
            {
                unsigned char* texels = static_cast<unsigned char*>(gpMalloc->Malloc(n * 4, "malloc"));
                Widen(texels, px, n, e.mnFormat == TSF_RGB ? 3 : 4, false);
                int colours = 256;
                unsigned char* idx = tp->mpIndices;
                QuantizeImage(reinterpret_cast<const unsigned*>(texels), (int)n, e.mnWidth, &idx,
                              reinterpret_cast<unsigned*>(tp->mpPalette), &colours, CV_r_QuantizeDither.mnValue);
                gpMalloc->Free(texels);
                // The quantiser saw texels in file order, so its palette has that order too. For a
                // BGRA client the entry (200, 100, 50) becomes (50, 100, 200); the indices need no
                // change.
                if (swap)
                    for (int i = 0; i < 256; i++)
                        std::swap(tp->mpPalette[i * 4], tp->mpPalette[i * 4 + 2]);
            }
            tp->mnGLName = glName ? glName : (uint32_t)tp->mnIndex + TEXTURE_NAME_BASE;
            for (int i = 0; i < 3; i++)
                tp->mAvgColor[i] = (float)e.mMean[i] * 0.003921569f;
            tp->mnWidth = tp->mnSrcWidth = e.mnWidth;
            tp->mnHeight = tp->mnSrcHeight = e.mnHeight;
            tp->mnSrcFormat = e.mnFormat;
            GL_CreateTexture(nullptr, e.mnWidth, e.mnHeight, tp->mnFlags, tp->mpIndices, 0, 0, tp, tp->mnGLName);
            if (tp->mnIndex == gnTextures)
                gnTextures++;
            return tp;
        }
    }
    tp->mbLoaded = 0;
    char full[64];
    snprintf(full, sizeof full, "%s", tp->msName);
    gnTexNameLogOff++;
    STexPic* image = GL_LoadImageTexture(full, flags, 0, type);
    gnTexNameLogOff--;
    return image;
}

// ---------------------------------------------------------------- image files

// An image as one block of a texture kind, with its byte size and means.
struct SConvertDesc
{
    // 0 is indexed, 2 is three bytes per pixel, 3 is four bytes, and otherwise it is one of the
    // TSF_DXT values. It also ends up as the record's mnSrcFormat.
    int mnKind;
    int mMean[3];
};

// Builds one gpMalloc block that the caller must free, and leaves the image untouched. On null,
// desc and size aren't set.
static unsigned char* GL_ConvertImage(SImageFile* img, SConvertDesc* desc, int* size)
{
    int kind;
    switch (img->mnFormat)
    {
    case 1:
    case 4:  kind = 0; break;
    case 2:
    case 3:
    case 5:  kind = img->mnBits == 32 ? 3 : 2; break;
    case 7:
        if (img->mnBits == 32)
            kind = 3;
        else if (img->mnBits == 24)
            kind = 2;
        else if (img->mnBits == 8)
            kind = 0;
        else
            return nullptr;
        break;
    case 9:  kind = TSF_DXT1; break;
    case 10: kind = TSF_DXT3; break;
    case 11: kind = TSF_DXT5; break;
    case 12: kind = 2; break;
    case 13: kind = 3; break;
    default: return nullptr;
    }
    int w = img->mnWidth, h = img->mnHeight;
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and slip under
    // the limit.
    if (w < 1 || h < 1 || (int64_t)w * h > TEX_MAX_PIXELS)
        return nullptr;
    size_t n = (size_t)w * (size_t)h;
    size_t bytes;
    if (kind == 0)
    {
        // An indexed image without its palette or indices is not used.
        if (!img->mpPalette || !img->mpIndices)
            return nullptr;
        // The palette comes first, then the indices: 64 by 64 needs 1024 + 4096 = 5120 bytes.
        bytes = 1024 + n;
    }
    else if (kind == 2 || kind == 3)
    {
        if (!img->mpPixels)
            return nullptr;
        bytes = n * (size_t)(kind == 2 ? 3 : 4);
    }
    else
    {
        if (!img->mpIndices || img->mnBits <= 0)
            return nullptr;
        // For compressed images mnBits is used as the byte count of the data in mpIndices, not as
        // a colour depth.
        bytes = (size_t)img->mnBits;
    }
    unsigned char* block = static_cast<unsigned char*>(gpMalloc->Malloc(bytes, "malloc"));
    if (!block)
    {
        gpSystem->mfPrintf(3, "Can't allocate memory for mip texture");
        return nullptr;
    }
    uint64_t sums[3] = { 0, 0, 0 };
    if (kind == 0)
    {
        for (int i = 0; i < 256; i++)
        {
            block[i * 4 + 0] = img->mpPalette[i * 3 + 0];
            block[i * 4 + 1] = img->mpPalette[i * 3 + 1];
            block[i * 4 + 2] = img->mpPalette[i * 3 + 2];
            // Image palettes have three bytes per entry, so alpha is made here: only the
            // transparent index gets 0. An mnTransparent outside 0 to 255 leaves the whole palette
            // opaque.
            block[i * 4 + 3] = i == img->mnTransparent ? 0 : 255;
        }
        memcpy(block + 1024, img->mpIndices, n);
        // Summed per pixel, not per palette entry, so colours count by how often they are used.
        for (size_t i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                sums[c] += img->mpPalette[img->mpIndices[i] * 3 + c];
    }
    else if (kind == 2 || kind == 3)
    {
        int comps = kind == 2 ? 3 : 4;
        for (size_t i = 0; i < n; i++)
        {
            // Source pixels take 4 bytes even for the three-byte kind, which copies the first 3
            // and drops the fourth.
            memcpy(block + i * comps, img->mpPixels + i * 4, (size_t)comps);
            for (int c = 0; c < 3; c++)
                sums[c] += img->mpPixels[i * 4 + c];
        }
    }
    else
        memcpy(block, img->mpIndices, bytes);
    desc->mnKind = kind;
    // n is at least 1 after the size check. Compressed data isn't decoded, so its sums and means
    // stay 0.
    for (int c = 0; c < 3; c++)
        desc->mMean[c] = (int)(sums[c] / n);
    *size = (int)bytes;
    return block;
}

// Looks the record up by name with index -1 and refills it even if it was loaded before. The
// caller still owns img and may delete it afterwards, as the pixels are copied out first.
STexPic* gfTextureFromImage(SImageFile* img, const char* name, const char*, uint32_t flags, int unused, int type)
{
    STexPic* tp = GL_TextureInfoForName(name, -1, type, nullptr);
    tp->mbLoaded = 1;
    tp->mnGLName = (uint32_t)tp->mnIndex + TEXTURE_NAME_BASE;
    int f = img->mnFormat;
    if (!((f >= 1 && f <= 5) || f == 7 || (f >= 9 && f <= 13)))
        return Fail(tp);
    SConvertDesc desc;
    int size = 0;
    unsigned char* block = GL_ConvertImage(img, &desc, &size);
    if (!block)
        return Fail(tp);
    for (int i = 0; i < 3; i++)
        tp->mAvgColor[i] = (float)desc.mMean[i] * 0.003921569f;
    int w = img->mnWidth, h = img->mnHeight;
    tp->mnWidth = tp->mnSrcWidth = w;
    tp->mnHeight = tp->mnSrcHeight = h;
    tp->mnSrcFormat = desc.mnKind;
    tp->mnFlags = flags;
    size_t n = (size_t)w * (size_t)h;
    unsigned char* buffer = nullptr;
    void* upload;
    bool swap = !RgbaOrder();
    if (desc.mnKind == 0)
    {
        const unsigned char* pal = block;
        if (flags & FT_PALETTED)
        {
            FreeOwned(tp);
            tp->mpPalette = static_cast<uint8_t*>(::operator new(1024));
            for (int i = 0; i < 256; i++)
            {
                unsigned char* d = tp->mpPalette + i * 4;
                d[0] = swap ? pal[i * 4 + 2] : pal[i * 4];
                d[1] = pal[i * 4 + 1];
                d[2] = swap ? pal[i * 4] : pal[i * 4 + 2];
                d[3] = pal[i * 4 + 3];
                if (d[3] < 255)
                    tp->mnFlags |= FT_HASALPHA;
            }
            tp->mpIndices = static_cast<uint8_t*>(::operator new(n));
            memcpy(tp->mpIndices, block + 1024, n);
        }
        buffer = static_cast<unsigned char*>(gpMalloc->Malloc(n * 4, "malloc"));
        ExpandIndexed(buffer, block + 1024, n, pal, (flags & FT_HASALPHA) != 0, nullptr);
        upload = buffer;
    }
    else if (desc.mnKind == 2 || desc.mnKind == 3)
    {
        buffer = static_cast<unsigned char*>(gpMalloc->Malloc(n * 4, "malloc"));
        // These texels are already in the client order, so the palette quantised from them needs
        // no exchange, unlike in GL_LoadPalettedTexture.
        Widen(buffer, block, n, desc.mnKind == 2 ? 3 : 4, true);
        if (desc.mnKind == 3)
            tp->mnFlags |= FT_HASALPHA;
        if (flags & FT_PALETTED)
        {
            FreeOwned(tp);
            tp->mpPalette = static_cast<uint8_t*>(::operator new(1024));
            for (int i = 0; i < 256; i++)
                reinterpret_cast<uint32_t*>(tp->mpPalette)[i] = 0xFF000000u;
            tp->mpIndices = static_cast<uint8_t*>(::operator new(n));
            int colours = 256;
            unsigned char* idx = tp->mpIndices;
            QuantizeImage(reinterpret_cast<const unsigned*>(buffer), (int)n, w, &idx,
                          reinterpret_cast<unsigned*>(tp->mpPalette), &colours, CV_r_QuantizeDither.mnValue);
        }
        upload = buffer;
    }
    else
    {
        tp->mnFlags |= desc.mnKind == TSF_DXT1 ? FT_DXT1 : desc.mnKind == TSF_DXT3 ? FT_DXT3 : FT_DXT5;
        upload = block;
    }
    // upload points at block or buffer, so both have to live through this call and KeepOwnCopy.
    GL_CreateTexture(nullptr, w, h, tp->mnFlags, upload, unused, size, tp, tp->mnGLName);
    KeepOwnCopy(tp, upload, buffer ? n * 4 : (size_t)size);
    gpMalloc->Free(block);
    if (buffer)
        gpMalloc->Free(buffer);
    if (tp->mnIndex == gnTextures)
        gnTextures++;
    return tp;
}

STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int, int type)
{
    const char* rel = name;
    // Leading separators are dropped so that a name like /wall is taken relative to the textures
    // folder.
    while (*rel == '\\' || *rel == '/')
        rel++;
    if (!NPathInsideFolder(rel))
    {
        gpSystem->mfPrintf(3, "Texture name '%s' leaves the textures folder\n", name);
        return nullptr;
    }
    // The order is the priority: with both wall.dds and wall.png present, the dds is tried first
    // and the png only if the dds is refused.
    static const char* const exts[] = { ".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx", ".gif",
                                        ".bmp" };
    char base[1024];
    if (gpSystem->mfMakePath(rel, gServices.szTexturesPath, base, sizeof base) < 0)
        return nullptr;
    for (const char* ext : exts)
    {
        char path[1100];
        snprintf(path, sizeof path, "%s%s", base, ext);
        SImageFile* img = LoadImageFile(path);
        if (!img)
            continue;
        bool dxt = img->mnFormat == IMG_DXT1 || img->mnFormat == IMG_DXT3 || img->mnFormat == IMG_DXT5;
        // Compressed images are passed over unless the device takes them or the caller set
        // FT_ALLOWDXT. The search then goes on, so a wall.jpg can stand in for wall.dds.
        if (gnImageError || img->mnFormat == 0 || (dxt && !Compressed() && !(flags & FT_ALLOWDXT)))
        {
            delete img;
            continue;
        }
        STexPic* tp = gfTextureFromImage(img, name, "AllImages", flags, 0, type);
        delete img;
        // A failed conversion doesn't end the search either; the next extension gets its turn.
        if (tp)
            return tp;
    }
    return nullptr;
}

// Pixels into GL textures: gamma, power-of-two sizes and resampling, the
// internal format, and the upload of RGBA texels, colour indices, DXT data
// and cube faces with their smaller levels.
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/Common/TexFilters.h"
#include "Engine/App/Variable.h"
#include "Platform/IPL/IPL.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLDDS.h"
#include "RenderDll/DrawGL_dll/GLNormalMap.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/CpuDetect.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>
#include <new>

// Turns RGBA texels, colour indices and DXT blocks into the levels of a GL texture.
// GL_CreateTexture leads: it finds or takes a record, corrects gamma, works out an upload size,
// resamples to it and then takes one upload path by record type, flags and device abilities.
// Smaller levels are made by repeated halving inside the buffer just uploaded, so pixel buffers
// handed in are working memory and may come back changed. Palette levels also need the tables that
// BuildIndexTables fills. The record's size is rewritten to the uploaded size, and later steps
// read it from there.
uint8_t gTexScratch[256 * 256 * 4];

// Rounds a side to a power of two, down when CV_gl_Round_Down is set and up otherwise. 300 becomes
// 256 or 512; 256 comes back unchanged either way.
int GL_RoundPow2(int v)
{
    if (v < 1)
        return 0;
    int p = 1;
    if (CV_gl_Round_Down.mnValue)
    {
        // Testing against v / 2 rather than doubling p first keeps the comparison from overflowing
        // near the top of the int range.
        while (p <= v / 2)
            p <<= 1;
        return p;
    }
    // The cap keeps the shift inside the positive int range; a v above 1 << 30 therefore gets 1 <<
    // 30, which is smaller than v.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Works in place on width x height RGBA texels. GL_CreateTexture passes its caller's buffer, so
// creating two textures from one buffer would run the tables over it twice.
void GL_ApplyGamma(int width, int height, uint8_t* texels)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!r || !texels)
        return;
    size_t n = (size_t)width * (size_t)height;
    const uint8_t* gamma = r->mGLC.mGammaTable;
    const uint8_t* intensity = r->mGLC.mIntensityTable;
    // Each colour byte goes through the intensity table first, and that result indexes the gamma
    // table. The fourth byte, alpha, is left alone.
    for (size_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
            texels[i * 4 + c] = gamma[intensity[texels[i * 4 + c]]];
}

// ---------------------------------------------------------------- smaller levels

// One level of w x h into (w/2) x (h/2) (each at least 1).
static void Filter3x3(uint8_t* texels, int w, int h, int nw, int nh)
{
    // The smaller level is made in a buffer of its own and copied back over the start of texels,
    // so the caller finds it in the same place as after FilterBox.
    size_t size = (size_t)nw * nh * 4;
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc(size, "malloc"));
    gfHalveLevel(texels, w, h, out, false);
    memcpy(texels, out, size);
    gpMalloc->Free(out);
}

// Halves inside the one buffer, source and destination being the same. The two new sizes are
// ignored; they give it the same signature as Filter3x3.
static void FilterBox(uint8_t* texels, int w, int h, int, int) { gfHalveLevel(texels, w, h, texels, true); }

// Uploads level 0 as given, then halves texels and uploads again, level by level. The buffer is
// overwritten on the way and holds the last level made when this returns. The target must already
// be bound.
void GL_BuildMipmaps(unsigned target, uint8_t* texels, int w, int h, int internal, STexPic* record)
{
    glTexImage2D(target, 0, internal, w, h, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    // The box filter is taken when either the variable or the record's own flag asks for it. A
    // null record leaves the choice to the variable.
    bool box = CV_r_SimpleMipmaps.mnValue || (record && (record->mnFlags & FT_BOXMIPS));
    for (int level = 1; w > 1 && h > 1; level++)
    {
        int nw = w / 2 > 0 ? w / 2 : 1;
        int nh = h / 2 > 0 ? h / 2 : 1;
        if (box)
            FilterBox(texels, w, h, nw, nh);
        else
            Filter3x3(texels, w, h, nw, nh);
        w = nw;
        h = nh;
        glTexImage2D(target, level, internal, w, h, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    }
}

// Replaces the levels of the bound 2D texture without allocating them, so they must exist already
// with the sizes this halving gives. It uses the box filter whatever the record's flags say, and
// overwrites texels.
void GL_UpdateMipmaps(uint8_t* texels, int w, int h)
{
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gnTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    for (int level = 1; w > 1 && h > 1; level++)
    {
        int nw = w / 2 > 0 ? w / 2 : 1;
        int nh = h / 2 > 0 ? h / 2 : 1;
        FilterBox(texels, w, h, nw, nh);
        w = nw;
        h = nh;
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gnTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    }
}

// Halves an index image in place. Indices cannot be averaged themselves, so each 2 x 2 group is
// looked up in the palette, its colours are summed, and the inverse table gives the index of the
// result.
void GL_ReduceIndices(STexPic* tp, uint8_t* indices, int w, int h)
{
    // Both tables come from BuildIndexTables. Without them, or with a single row, the indices stay
    // as they are.
    if (h < 2 || !tp->mpPalWords || !tp->mpInvColorTable)
        return;
    int nw = (w + 1) / 2;
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < nw; x++)
        {
            // In an odd width the last column has no right neighbour and stands in for it: with w
            // = 5 and x = 2 both samples come from column 4.
            int x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            uint32_t p[4] = { tp->mpPalWords[indices[(2 * y) * w + 2 * x]], tp->mpPalWords[indices[(2 * y) * w + x1]],
                              tp->mpPalWords[indices[(2 * y + 1) * w + 2 * x]],
                              tp->mpPalWords[indices[(2 * y + 1) * w + x1]] };
            unsigned s[3] = { 0, 0, 0 };
            for (uint32_t v : p)
                for (int c = 0; c < 3; c++)
                    s[c] += (v >> (8 * c)) & 0xff;
            // Four bytes add up to at most 1020, and 1020 >> 5 is 31, so each channel fits five
            // bits and the index stays below 32768. Four values of 200 give 800 >> 5 = 25, the
            // same as 200 >> 3. Writing in place works because the output position stays behind
            // the positions still to be read.
            indices[y * nw + x] = tp->mpInvColorTable[(s[0] >> 5) | (s[1] >> 5) << 5 | (s[2] >> 5) << 10];
        }
}

// Level 0 has the record's size, not one passed in. With subImage set the levels must exist
// already and are only refilled. Each reduction overwrites the start of indices, so the caller's
// full-size image does not survive.
void GL_UploadPaletted(unsigned target, STexPic* tp, uint8_t* indices, int subImage)
{
    int w = tp->mnWidth, h = tp->mnHeight;
    for (int level = 0;; level++)
    {
        if (subImage)
            glTexSubImage2D(target, level, 0, 0, w, h, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
        else
            glTexImage2D(target, level, GL_COLOR_INDEX8_EXT, w, h, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
        // The chain ends when both sides are 1: a 4 x 2 image is followed by 2 x 1 and 1 x 1.
        if (w <= 1 && h <= 1)
            break;
        GL_ReduceIndices(tp, indices, w, h);
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
}

// Makes one byte per texel out of RGBA data. The texel count comes from the record, so texels must
// hold mnWidth * mnHeight * 4 bytes. The result belongs to the caller and comes from gpMalloc.
uint8_t* GL_ExtractChannel(const uint8_t* texels, STexPic* tp, uint32_t flags)
{
    size_t n = (size_t)tp->mnWidth * (size_t)tp->mnHeight;
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc(n ? n : 1, "malloc"));
    for (size_t i = 0; i < n; i++)
    {
        // The channel flags are tested in the order G, R, B, A and the first one set wins. With
        // none set the colour bytes are averaged, so 10, 20 and 60 give 30.
        const uint8_t* p = texels + i * 4;
        if (flags & FT_CHAN_G)
            out[i] = p[1];
        else if (flags & FT_CHAN_R)
            out[i] = p[0];
        else if (flags & FT_CHAN_B)
            out[i] = p[2];
        else if (flags & FT_CHAN_A)
            out[i] = p[3];
        else
            out[i] = (uint8_t)((p[0] + p[1] + p[2]) / 3);
    }
    return out;
}

// ---------------------------------------------------------------- resampling

static void ResampleRow(uint32_t* out, const uint8_t* src, int sw, int dw)
{
    // Area averaging in whole numbers: a source texel brings dw units and an output texel is full
    // at sw. For sw = 3 and dw = 2 the outputs are (2 * p0 + p1) / 3 and (p1 + 2 * p2) / 3. Here a
    // counts the units gathered so far and sums their weighted channels.
    unsigned a = 0, sums[4] = { 0, 0, 0, 0 };
    int n = 0;
    for (int x = 0; x < sw; x++)
    {
        const uint8_t* p = src + x * 4;
        unsigned r = (unsigned)dw;
        // When the row is enlarged one texel can fill several outputs: with sw = 2 and dw = 4 each
        // texel brings 4 units and completes two of them.
        while (a + r >= (unsigned)sw)
        {
            unsigned part = (unsigned)sw - a;
            unsigned v[4];
            for (int c = 0; c < 4; c++)
                v[c] = (sums[c] + part * p[c]) / (unsigned)sw;
            if (v[0] > 255 || v[1] > 255 || v[2] > 255 || v[3] > 255)
                gpSystem->mfFatal("_txResampleX:  ARGB: out of range (%d %d %d %d)\n", v[3], v[2], v[1], v[0]);
            if (n < dw)
                for (int c = 0; c < 4; c++)
                    out[n * 4 + c] = v[c];
            n++;
            r -= part;
            a = 0;
            sums[0] = sums[1] = sums[2] = sums[3] = 0;
        }
        // What is left of the texel is too little to fill an output and opens the next one.
        if (r > 0)
        {
            for (int c = 0; c < 4; c++)
                sums[c] += r * p[c];
            a += r;
        }
    }
    // All texels together bring sw * dw units, exactly dw full outputs, so a remainder means the
    // counting above has gone wrong.
    if (a != 0)
        gpSystem->mfFatal("_txResampleX:  Row resampling: accf != 0!\n");
}

// Runs the scheme of ResampleRow a second time over whole rows: each source row is first resampled
// to dw texels, then weighted with dh units, and an output row is full at sh. With sh = 4 and dh =
// 2 the first output row is (2 * row0 + 2 * row1) / 4.
void txResampleArea(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
    uint32_t* row = new uint32_t[(size_t)dw * 4]();
    // The trailing parentheses zero the array, which matters here because the first output row
    // adds to acc before anything has reset it.
    uint32_t* acc = new uint32_t[(size_t)dw * 4]();
    unsigned a = 0;
    int outRow = 0;
    for (int y = 0; y < sh; y++)
    {
        ResampleRow(row, src + (size_t)y * sw * 4, sw, dw);
        unsigned r = (unsigned)dh;
        while (a + r >= (unsigned)sh)
        {
            unsigned part = (unsigned)sh - a;
            for (int i = 0; i < dw * 4; i++)
            {
                unsigned v = (acc[i] + part * row[i]) / (unsigned)sh;
                if (v > 255)
                    gpSystem->mfFatal("txImgResample:  ARGB out of range (%d %d %d %d)\n", v, v, v, v);
                if (outRow < dh)
                    dst[(size_t)outRow * dw * 4 + i] = (uint8_t)v;
                acc[i] = 0;
            }
            outRow++;
            r -= part;
            a = 0;
        }
        if (r > 0)
        {
            for (int i = 0; i < dw * 4; i++)
                acc[i] += r * row[i];
            a += r;
        }
    }
    delete[] row;
    delete[] acc;
    if (a != 0)
        gpSystem->mfFatal("txImgResample:  Img resampling: accf != 0!\n");
}

void txResampleIPL(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
    IplImage* s = iplCreateImageHeader(4, 0, IPL_DEPTH_8U, "RGB", "BGR", IPL_DATA_ORDER_PIXEL, IPL_ORIGIN_TL,
                                       IPL_ALIGN_DWORD, sw, sh, nullptr, nullptr, nullptr, nullptr);
    IplImage* d = iplCreateImageHeader(4, 0, IPL_DEPTH_8U, "RGB", "BGR", IPL_DATA_ORDER_PIXEL, IPL_ORIGIN_TL,
                                       IPL_ALIGN_DWORD, dw, dh, nullptr, nullptr, nullptr, nullptr);
    if (s && d)
    {
        // The headers only describe the caller's pixels, so the buffers outlive the header release
        // below. With four bytes per texel a row is already a multiple of four, so the DWORD
        // alignment adds no padding.
        s->imageData = const_cast<uint8_t*>(src);
        d->imageData = dst;
        iplResize(s, d, dw, sw, dh, sh, IPL_INTER_LINEAR);
    }
    iplDeallocateHeader(s);
    iplDeallocateHeader(d);
}

void txResamplePoint(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
    // The column step is 16.16 fixed point, computed in 64 bits because a wide row shifted by 16
    // leaves 32. From 300 to 256 texels it is 76800, about 1.17 texels.
    uint32_t step = (uint32_t)(((uint64_t)sw << 16) / (uint64_t)dw);
    for (int r = 0; r < dh; r++)
    {
        const uint8_t* srow = src + (size_t)((int64_t)r * sh / dh) * sw * 4;
        uint8_t* drow = dst + (size_t)r * dw * 4;
        // Columns are sampled half a step in, rows at the start of their span: going from 4 to 2
        // takes columns 1 and 3 but rows 0 and 2.
        uint64_t pos = step / 2;
        for (int x = 0; x < dw; x++, pos += step)
        {
            uint64_t sx = pos >> 16;
            if (sx >= (uint64_t)sw)
                sx = (uint64_t)sw - 1;
            memcpy(drow + x * 4, srow + sx * 4, 4);
        }
    }
}

// Picks the resampler: area averaging when the variable asks for it, else IPL for one CPU vendor
// value, else point sampling. dst must hold dw * dh * 4 bytes and be separate from src.
void txImgResample(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
    // The point sampler divides by dw and dh, so empty sizes have to stop here; dst is then left
    // untouched.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    if (CV_r_TexResampleType.mnValue)
        txResampleArea(dst, dw, dh, src, sw, sh);
    else if (gServices.pCpuInfo && gServices.pCpuInfo->mnVendor == 1)
        txResampleIPL(dst, dw, dh, src, sw, sh);
    else
        txResamplePoint(dst, dw, dh, src, sw, sh);
}

// ---------------------------------------------------------------- DXT without compression

uint8_t* GL_DecompressDXT(const uint8_t* data, STexPic* tp, int size)
{
    if (!data || size <= 0 || tp->mnWidth <= 0 || tp->mnHeight <= 0)
        return nullptr;
    // The blocks are wrapped in a DDS file built in memory, because DDS_Load decodes files: 4
    // bytes of magic, a 124-byte header, then the data at offset 128.
    uint8_t* file = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)size + 128, "malloc"));
    memset(file, 0, 128);
    memcpy(file, "DDS ", 4);
    // DDS fields are little-endian, so each word is written byte by byte: 0x81007 is stored as 07
    // 10 08 00.
    auto put = [file](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            file[at + i] = (uint8_t)(v >> (8 * i));
    };
    put(4, 124);
    put(8, 0x81007);
    put(12, (uint32_t)tp->mnHeight);
    put(16, (uint32_t)tp->mnWidth);
    // Offsets written as 4 + n count from the start of the header, which follows the four magic
    // bytes.
    put(4 + 72, 32);
    put(4 + 76, 4);
    memcpy(file + 4 + 80, (tp->mnFlags & FT_DXT1) ? "DXT1" : (tp->mnFlags & FT_DXT3) ? "DXT3" : "DXT5", 4);
    put(4 + 104, 0x1000);
    memcpy(file + 128, data, (size_t)size);

    // The loader is pointed at the buffer before DDS_Load runs, and the buffer is released only
    // after the decoding is done.
    DDS_SetMemory(file, size + 128);
    int w = 0, h = 0, comps = 0, total = 0, rowBytes = 0;
    uint8_t* img = DDS_Load(&w, &h, &comps, &total, &rowBytes);
    gpMalloc->Free(file);
    if (!img)
        return nullptr;
    // The caller uploads with its own width and height, so an image of another size would be read
    // with the wrong row length.
    if (w != tp->mnWidth || h != tp->mnHeight)
    {
        free(img);
        return nullptr;
    }
    size_t n = (size_t)w * (size_t)h;
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
    bool rgba = gnTexUploadFormat == GL_RGBA;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Source rows are total texels long, while the output is packed at w texels per row.
            const uint8_t* s = img + (size_t)y * total * comps + (size_t)x * comps;
            uint8_t* d = out + ((size_t)y * w + x) * 4;
            // Bytes 0 and 2 change places when the upload format is GL_RGBA and are copied
            // straight otherwise. An image without a fourth component becomes opaque.
            d[0] = rgba ? s[2] : s[0];
            d[1] = s[1];
            d[2] = rgba ? s[0] : s[2];
            d[3] = comps == 4 ? s[3] : 255;
        }
    free(img);
    return out;
}

// ---------------------------------------------------------------- create

// The inverse colour table and the palette words of an indexed upload.
static void BuildIndexTables(STexPic* tp)
{
    // The tables are allocated once per record and refilled on later calls, so a changed palette
    // needs no new memory. 1024 bytes hold 256 colours of four bytes; 32768 is one entry for each
    // 15-bit colour.
    if (!tp->mpPalWords)
        tp->mpPalWords = static_cast<uint32_t*>(::operator new(1024));
    if (!tp->mpInvColorTable)
        tp->mpInvColorTable = static_cast<uint8_t*>(::operator new(32768));
    memcpy(tp->mpPalWords, tp->mpPalette, 1024);
    // Stays 255 only if all 256 alpha bytes are 255, since a lower value clears at least one bit.
    uint8_t andAlpha = 255;
    for (int i = 0; i < 256; i++)
        andAlpha &= tp->mpPalette[i * 4 + 3];
    if (andAlpha < 255)
        tp->mbPalTransparent = 1;
    gfInversePalette(tp->mpPalette, tp->mpInvColorTable);
}

static void UploadDXT(unsigned target, STexPic* tp, const uint8_t* data, int width, int height, int size)
{
    GLenum format = (tp->mnFlags & FT_DXT1)   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                    : (tp->mnFlags & FT_DXT3) ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                              : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    int block = (tp->mnFlags & FT_DXT1) ? 8 : 16;
    // DXT stores 4 x 4 blocks, so sides round up to whole blocks: 5 x 4 texels in 16-byte blocks
    // take 2 * 1 * 16 = 32 bytes.
    auto levelSize = [block](int w, int h) { return (int64_t)((w + 3) / 4) * ((h + 3) / 4) * block; };
    if (tp->mnFlags & (FT_NOMIPS_RGBA4 | FT_NOMIPS))
    {
        int64_t ls = levelSize(width, height);
        if (ls <= size)
            glCompressedTexImage2DARB(target, 0, format, width, height, 0, (GLsizei)ls, data);
        else
            gpSystem->mfPrintf(3, "Texture '%s': DXT data shorter than level 0\n", tp->msName);
        return;
    }
    int64_t offset = 0;
    int w = width, h = height;
    // Levels lie one after another in data, and a level is sent only if its bytes are all there.
    // An 8 x 8 DXT1 texture uses 32 + 8 + 8 + 8 = 56 bytes. Only a missing level 0 is reported.
    for (int level = 0; w && h && offset < size; level++)
    {
        int64_t ls = levelSize(w, h);
        if (offset + ls > size)
        {
            if (level == 0)
                gpSystem->mfPrintf(3, "Texture '%s': DXT data shorter than level 0\n", tp->msName);
            break;
        }
        glCompressedTexImage2DARB(target, level, format, w, h, 0, (GLsizei)ls, data + offset);
        offset += ls;
        if (w == 1 && h == 1)
            break;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

// Returns the record even when nothing was uploaded, so the result does not tell success. Without
// a record one is taken by name and filled from the arguments; with one, its own flags steer most
// steps. dataIn stays with the caller except under FT_KEEPDATA, but gamma and level building may
// write into it.
STexPic* GL_CreateTexture(const char* texName, int width, int height, uint32_t flags, void* dataIn, int,
                          int dataSize, STexPic* record, uint32_t glName)
{
    CRender3DOpenGL* r = gpRendererGL;
    uint8_t* data = static_cast<uint8_t*>(dataIn);
    STexPic* tp = record;
    if (!tp)
    {
        tp = GL_TextureInfoForName(texName ? texName : "", -1, 0, nullptr);
        tp->mnFlags = flags;
        tp->mbLoaded = 1;
        tp->mnWidth = tp->mnSrcWidth = width;
        tp->mnHeight = tp->mnSrcHeight = height;
        // Deriving the GL name from the slot gives each table entry a name of its own.
        tp->mnGLName = (uint32_t)tp->mnIndex + TEXTURE_NAME_BASE;
        tp->mnSrcFormat = TSF_RGBA;
        // The lookup does not count a slot it takes at the end of the table, so that is done here.
        if (tp->mnIndex == gnTextures)
            gnTextures++;
    }
    // The GL texture made: the record's own, or the one given (terrain tiles
    // are uploaded from their source record under names of their own).
    uint32_t name = tp->mnGLName;
    if (glName && record)
        name = glName;
    tp->mnDataSize = dataSize;
    // Null data reserves or updates the record without touching GL.
    if (!data)
        return tp;
    // Nothing to upload at a side below 1, nor beyond the pixel cap.
    if (width < 1 || height < 1 || width > TEX_MAX_SIDE || height > TEX_MAX_SIDE ||
        (int64_t)width * height > TEX_MAX_PIXELS)
    {
        gpSystem->mfPrintf(3, "Texture '%s' has a size of %d x %d: not uploaded\n", tp->msName, width, height);
        return tp;
    }
    if (tp->mnFlags & FT_CHANNEL)
    {
        uint8_t* old = tp->mpIndices;
        tp->mpIndices = GL_ExtractChannel(data, tp, tp->mnFlags);
        if (old && old != tp->mpIndices)
            ::operator delete(old);
    }
    if (tp->mnFlags & FT_KEEPDATA)
    {
        // The record keeps the caller's pointer itself and nothing goes to GL, so the buffer must
        // stay alive as long as the record uses it.
        tp->mpIndices = data;
        return tp;
    }

    uint8_t* owned = nullptr;          // resampled or decoded texels
    bool dxt = (tp->mnFlags & FT_DXT) != 0;
    bool indexed = tp->mpPalette && tp->mpIndices;
    int w = width, h = height;
    // Only plain RGBA is gamma corrected and resized. DXT blocks and palette indices are not
    // texels that can be averaged or mapped byte by byte.
    if (!dxt && !tp->mpPalette)
    {
        ::operator delete(tp->mpAlpha);
        tp->mpAlpha = nullptr;
        if (flags & FT_HASALPHA)
        {
            // The alpha copy has the source size, since it is taken before any resampling.
            size_t n = (size_t)width * (size_t)height;
            tp->mpAlpha = static_cast<uint8_t*>(::operator new(n));
            for (size_t i = 0; i < n; i++)
                tp->mpAlpha[i] = data[i * 4 + 3];
        }
        // FT_NOGAMMA has no effect on a persistent texture. Correction is also left out when the
        // device does it, and for height maps, whose bytes are heights and not colours.
        bool noGamma = (tp->mnFlags & FT_NOGAMMA) && !(tp->mnFlags & FT_PERSISTENT);
        if (!(r && (r->mnDeviceFlags & RFT_HWGAMMA)) && !noGamma && tp->mnType != TT_HEIGHTMAP &&
            tp->mnType != TT_HEIGHTMAP2)
            GL_ApplyGamma(width, height, data);

        w = GL_RoundPow2(width);
        h = GL_RoundPow2(height);
        if (gnMaxTextureSize > 0)
        {
            if (w > gnMaxTextureSize)
                w = gnMaxTextureSize;
            if (h > gnMaxTextureSize)
                h = gnMaxTextureSize;
        }
        // Squaring takes the smaller side when rounding down and then skips the halving below. 300
        // x 100 becomes 256 x 64 and then 64 x 64; rounding up it becomes 512 x 128 and then 512 x
        // 512, which may still be halved.
        bool skipHalving = false;
        if (CV_gl_SquareTextures.mnValue && w != h)
        {
            if (CV_gl_Round_Down.mnValue)
            {
                w = h = w < h ? w : h;
                skipHalving = true;
            }
            else
                w = h = w > h ? w : h;
        }
        if (!skipHalving &&
            ((!(tp->mnFlags & (FT_PERSISTENT | FT_SKY | FT_FULLRES)) && CV_r_TexResolution.mnValue == 0) ||
             ((tp->mnFlags & FT_SKY) && CV_r_SkyQuality.mnValue == 0)))
        {
            w /= 2;
            h /= 2;
        }
        // Halving a side of 1 gives 0, which is raised to 1 again.
        if (w < 1)
            w = 1;
        if (h < 1)
            h = 1;
        // The record is compared as well, so one that arrives with another size is corrected even
        // when no resampling is needed.
        if (w != tp->mnWidth || h != tp->mnHeight || w != width || h != height)
        {
            if (w != width || h != height)
            {
                owned = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)w * h * 4, "malloc"));
                txImgResample(owned, w, h, data, width, height);
                data = owned;
            }
            tp->mnWidth = w;
            tp->mnHeight = h;
        }
    }

    GLint internal;
    if (tp->mnFlags & FT_HASALPHA)
        internal = CV_r_TextureBits.mnValue == 16 ? GL_RGBA4 : GL_RGBA8;
    else
        internal = CV_r_TextureBits.mnValue == 16 ? GL_RGB5 : GL_RGB8;

    // Without a renderer, or on a dedicated server, the record is complete but no GL call may
    // follow. This return passes by the release at the end, so owned is freed here.
    if (gServices.bDedicated || !r)
    {
        if (owned)
            gpMalloc->Free(owned);
        return tp;
    }

    GLenum target = GL_TEXTURE_2D;
    GLenum paramTarget = GL_TEXTURE_2D;
    bool lastFace = false;
    if (tp->mnType == TT_CUBEFACE)
    {
        size_t len = strlen(tp->msName);
        const char* end = len >= 4 ? tp->msName + len - 4 : "";
        static const struct { const char* end; GLenum target; } faces[] =
        {
            { "xpos", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB }, { "xneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB },
            { "ypos", GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB }, { "yneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB },
            { "zpos", GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB }, { "zneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB },
        };
        for (const auto& f : faces)
            if (!strcasecmp(end, f.end))
            {
                // The last four letters of the name choose the cube side. The xpos face must come
                // first, as it alone binds the cube map, under its own GL name; the others go into
                // the cube map bound at that time. The zneg face sets the edge clamping, so it
                // belongs last.
                target = f.target;
                paramTarget = GL_TEXTURE_CUBE_MAP_ARB;
                lastFace = f.target == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB;
                if (f.target == GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB)
                    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
            }
    }
    else if (tp->mnType != TT_HEIGHTMAP && tp->mnType != TT_HEIGHTMAP2)
        glBindTexture(GL_TEXTURE_2D, name);

    bool mipProcs = CV_gl_MipProcedures.mnValue && !(tp->mnFlags & FT_NOMIPS);
    if (tp->mnType == TT_HEIGHTMAP || tp->mnType == TT_HEIGHTMAP2)
    {
        // A height map becomes a normal map. The extracted heights are row
        // by row, as the height image reads them.
        uint8_t* heights = GL_ExtractChannel(data, tp, tp->mnFlags);
        SHeightImage image = { tp->mnWidth, tp->mnHeight, heights };
        // The general bind above leaves height maps out, so the texture is bound here before the
        // normal map is made.
        glBindTexture(GL_TEXTURE_2D, name);
        static const float noScale[3] = { 0, 0, 0 };
        nmCreateNormalMapTexture(image, noScale, !(tp->mnFlags & FT_NOMIPS), GL_RGB8, 0);
        gpMalloc->Free(heights);
    }
    else if (dxt)
    {
        if (r->mnDeviceFlags & RFT_COMPRESSED)
            UploadDXT(target, tp, data, width, height, dataSize);
        else
        {
            uint8_t* decoded = GL_DecompressDXT(data, tp, dataSize);
            if (!decoded)
                gpSystem->mfPrintf(3, "Texture '%s': DXT data could not be decoded, not uploaded\n", tp->msName);
            else
            {
                // Handing the decoded texels to owned lets the common exit free them.
                owned = decoded;
                if (tp->mnFlags & FT_NOMIPS_RGBA4)
                    glTexImage2D(target, 0, 4, width, height, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, decoded);
                else if (!(tp->mnFlags & FT_NOMIPS))
                    GL_BuildMipmaps(target, decoded, width, height, internal, tp);
                else
                    glTexImage2D(target, 0, internal, width, height, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE,
                                 decoded);
            }
        }
    }
    else if (indexed)
    {
        int tw = tp->mnWidth, th = tp->mnHeight;
        if ((tp->mnFlags & FT_ALLOWINDEXED) && (r->mnDeviceFlags & RFT_PALETTED))
        {
            // The tables must be ready before GL_UploadPaletted, whose smaller levels are computed
            // through them.
            BuildIndexTables(tp);
            glColorTableEXT(target, GL_RGBA, 256, gnTexUploadFormat, GL_UNSIGNED_BYTE, tp->mpPalette);
            if (mipProcs)
                GL_UploadPaletted(target, tp, tp->mpIndices, 0);
            else
                glTexImage2D(target, 0, GL_COLOR_INDEX8_EXT, tw, th, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                             tp->mpIndices);
        }
        else
        {
            size_t n = (size_t)tw * (size_t)th;
            // A texture beyond the scratch buffer expands into its own.
            uint8_t* rgba = gTexScratch;
            // The scratch buffer holds 65536 texels: 256 x 256 still fits, 512 x 256 does not. It
            // is shared, and level building overwrites it.
            uint8_t* big = nullptr;
            if (n > 256 * 256)
                rgba = big = static_cast<uint8_t*>(gpMalloc->Malloc(n * 4, "malloc"));
            for (size_t i = 0; i < n; i++)
                memcpy(rgba + i * 4, tp->mpPalette + tp->mpIndices[i] * 4, 4);
            // GL accepts a plain component count of 3 or 4 as internal format and picks the exact
            // format itself.
            int comps = (tp->mnFlags & FT_HASALPHA) ? 4 : 3;
            if (mipProcs)
                GL_BuildMipmaps(target, rgba, tw, th, comps, tp);
            else
                glTexImage2D(target, 0, comps, tw, th, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, rgba);
            if (big)
                gpMalloc->Free(big);
        }
    }
    else if (tp->mnFlags & FT_NOMIPS_RGBA4)
        glTexImage2D(target, 0, 4, w, h, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, data);
    else if (!(tp->mnFlags & FT_NOMIPS))
        GL_BuildMipmaps(target, data, w, h, internal, tp);
    else
        glTexImage2D(target, 0, internal, w, h, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE, data);

    if (lastFace)
    {
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    if (tp->mnFlags & FT_LINEAR)
    {
        glTexParameterf(paramTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(paramTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    else
    {
        // Taking the current filter from the context makes a new texture match those already
        // switched by mfSetTextureFilter.
        glTexParameterf(paramTarget, GL_TEXTURE_MIN_FILTER, (GLfloat)r->mGLC.mnMinFilter);
        glTexParameterf(paramTarget, GL_TEXTURE_MAG_FILTER, (GLfloat)r->mGLC.mnMagFilter);
        if (r->mnDeviceFlags & RFT_ANISOTROPIC)
            glTexParameterf(paramTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            CV_r_Texture_Filter_Anisotropic.mnValue ? 2.0f : 1.0f);
    }
    if (tp->mnFlags & FT_CLAMP)
    {
        glTexParameterf(paramTarget, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameterf(paramTarget, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    // GL has its own copy of the texels by now, so the temporary buffer can go.
    if (owned)
        gpMalloc->Free(owned);
    return tp;
}

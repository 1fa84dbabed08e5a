// Normal maps from height images.
#include "RenderDll/DrawGL_dll/GLNormalMap.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- vector image

CVectorImage::CVectorImage()
{
    // One zeroed vector matches the header's default size of 1 x 1, so mfAt(0, 0) is valid before
    // the first mfResize.
    mpData = new float[3]();
}

CVectorImage::~CVectorImage()
{
    delete[] mpData;
}

void CVectorImage::mfResize(int width, int height)
{
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    // An unchanged size keeps the old vectors as they are; only a real change gives zeroed ones.
    if (width == mnWidth && height == mnHeight)
        return;
    delete[] mpData;
    mnWidth = width;
    mnHeight = height;
    mpData = new float[(size_t)width * (size_t)height * 3]();
}

void CVectorImage::mfFill(float x, float y, float z)
{
    size_t n = (size_t)mnWidth * (size_t)mnHeight;
    for (size_t i = 0; i < n; i++)
    {
        mpData[i * 3] = x;
        mpData[i * 3 + 1] = y;
        mpData[i * 3 + 2] = z;
    }
}

// ---------------------------------------------------------------- RGBA path

static uint8_t Encode(float v)
{
    // Maps -1 to 1, 0 to 128 and 1 to 255, cutting the fraction off. The input has to stay within
    // -1..1 to fit the byte.
    return (uint8_t)(int)(v * 127.0f + 128.0f);
}

// Builds one RGBA normal per texel from the height steps to the right and lower neighbours. The
// width and height bound the output, while rowLength and rowCount describe the source and set
// where neighbours wrap. The caller owns the result and gives it back through gpMalloc->Free.
uint8_t* nmNormalsFromHeights(const uint8_t* heights, int width, int height, int rowLength, int rowCount,
                              float scale)
{
    const float inv255 = 0.003921569f;
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)width * (size_t)height * 4, "malloc"));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            float c = heights[(size_t)y * rowLength + x];
            // The modulo makes the last column look at the first one, and the next line does the
            // same for rows, so the normals match across the edges of a tiled texture.
            float dX = (c - heights[(size_t)y * rowLength + (x + 1) % rowLength]) * inv255 * scale;
            float dY = (c - heights[(size_t)((y + 1) % rowCount) * rowLength + x]) * inv255 * scale;
            // With a height of 255, a right neighbour of 0, an equal lower neighbour and scale 1,
            // dX is 1 and dY 0, so k is 0.707 and the bytes become 217, 38, 128.
            float k = 1.0f / sqrtf(dX * dX + dY * dY + 1.0f);
            uint8_t* t = out + ((size_t)y * width + x) * 4;
            // The component that points away from the surface goes into the first byte here, so a
            // flat area is 255, 128, 128.
            t[0] = Encode(k);
            t[1] = Encode(-dX * k);
            t[2] = Encode(dY * k);
            // Alpha holds the normal's length; level 0 has full length, which nmDownsampleNormals
            // reads as a weight of 1.
            t[3] = 255;
        }
    return out;
}

// Averages each 2 x 2 block, storing the direction in RGB and the length of the average in alpha.
// The input buffer is freed at the end, so the caller must go on with the returned pointer only.
uint8_t* nmDownsampleNormals(uint8_t* normals, int width, int height, int newWidth, int newHeight)
{
    const float inv127 = 0.007874016f;
    uint8_t* out = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)newWidth * (size_t)newHeight * 4, "malloc"));
    memset(out, 0, (size_t)newWidth * (size_t)newHeight * 4);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
        {
            // An odd source side has a last column or row with no place
            // in the new level.
            if (x / 2 >= newWidth || y / 2 >= newHeight)
                continue;
            // On a side of one texel the wrap gives the same texel again, so it counts twice and
            // the division by four further down still holds.
            int x1 = (x + 1) % width, y1 = (y + 1) % height;
            const int xs[4] = { x, x1, x, x1 }, ys[4] = { y, y, y1, y1 };
            float sum[3] = { 0, 0, 0 };
            for (int i = 0; i < 4; i++)
            {
                const uint8_t* t = normals + ((size_t)ys[i] * width + xs[i]) * 4;
                // The stored length scales the unit direction back to the average it came from, so
                // rough areas keep losing length from level to level.
                float w = t[3] / 255.0f;
                for (int c = 0; c < 3; c++)
                    sum[c] += (t[c] * inv127 - 1.0f) * w;
            }
            float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float n[3] = { 1, 0, 0 };
            // Opposite normals can cancel out to zero; the flat normal set above then stays and
            // alpha becomes 0.
            if (len != 0)
                for (int c = 0; c < 3; c++)
                    n[c] = sum[c] / len;
            uint8_t* o = out + ((size_t)(y / 2) * newWidth + x / 2) * 4;
            for (int c = 0; c < 3; c++)
                o[c] = Encode(n[c]);
            float a = len * 0.25f;
            // The decoding turns 255 into about 1.008, so four flat normals average slightly above
            // 1 and have to be held at 255. An average length of 0.5 is stored as 127.
            o[3] = a <= 1.0f ? (uint8_t)(int)(a * 255.0f) : 255;
        }
    gpMalloc->Free(normals);
    return out;
}

static void UploadLevel(int level, int width, int height, const uint8_t* texels, int subImage)
{
    // Replacing a sub-image needs a level that already has storage of at least this size; the
    // other branch creates that storage.
    if (subImage)
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, gnTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    else
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, gnTexUploadFormat, GL_UNSIGNED_BYTE,
                     texels);
}

void nmUploadHeightMap(const uint8_t* heights, int width, int height, int rowLength, int rowCount, float scale,
                       uint32_t flags, int subImage)
{
    // Nothing has been touched yet, so the bound texture keeps its image and filters.
    if (!heights || width < 1 || height < 1)
        return;
    uint8_t* level = nmNormalsFromHeights(heights, width, height, rowLength, rowCount, scale);
    UploadLevel(0, width, height, level, subImage);
    if (flags & 0x2)
    {
        // With level 0 alone, a minifying filter that uses mip levels would leave the texture
        // incomplete, so both filters are plain linear.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gpMalloc->Free(level);
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gpRendererGL->mGLC.mnMinFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gpRendererGL->mGLC.mnMagFilter);
    int n = 0, w = width, h = height;
    // Each side halves on its own and stops at 1, down to the 1 x 1 level that a complete mip
    // chain needs: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1.
    while (w > 1 || h > 1)
    {
        int nw = w / 2 > 0 ? w / 2 : 1, nh = h / 2 > 0 ? h / 2 : 1;
        // The call frees the level before it, so this pointer holds the one live buffer and a
        // single Free after the loop is enough.
        level = nmDownsampleNormals(level, w, h, nw, nh);
        w = nw;
        h = nh;
        UploadLevel(++n, w, h, level, subImage);
    }
    gpMalloc->Free(level);
}

// ---------------------------------------------------------------- vector path

static void Normalize(float* v)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector too short to have a usable direction stays as it is, which avoids a division by
    // almost zero.
    if (len > 0.00001f)
        for (int c = 0; c < 3; c++)
            v[c] /= len;
}

// These are the size limits that nmBuild2DMipmaps checks too; an image outside them gets a chain
// of one level.
static bool SquarePow2(int w, int h)
{
    return w == h && w >= 1 && w <= 1024 && (w & (w - 1)) == 0;
}

// Rounds down, so 1 gives 0, 8 gives 3 and 1024 gives 10. The argument must be at least 1.
static int Log2(int w)
{
    int n = 0;
    while ((1 << (n + 1)) <= w)
        n++;
    return n;
}

// Fills level 0 from central differences and each further level from the one above. The old value
// of chain is overwritten without being freed, and the caller releases the new array with
// delete[].
void nmBuildVectorMips(const SHeightImage& image, CVectorImage*& chain, int& levels, float sx, float sy, float sz)
{
    int w = image.mnWidth, h = image.mnHeight;
    // A single zero among the scales replaces all three by the aspect ratio: 256 x 128 gives 2, 1,
    // 1 and 128 x 256 gives 1, 2, 1.
    if (sx == 0 || sy == 0 || sz == 0)
    {
        float ratio = (float)w / (float)h;
        if (ratio >= 1)
            sx = ratio, sy = 1, sz = 1;
        else
            sx = 1, sy = (float)h / (float)w, sz = 1;
    }
    bool mips = SquarePow2(w, h);
    // A 64 x 64 image gets seven levels, from 64 down to 1.
    levels = mips ? Log2(w) + 1 : 1;
    chain = new CVectorImage[levels];
    CVectorImage& top = chain[0];
    top.mfResize(w, h);
    auto H = [&](int x, int y) { return (float)image.mpHeights[(size_t)y * w + x]; };
    // A central difference needs a neighbour on both sides, so the border is left out here and
    // copied afterwards. With a side under three texels the loop does nothing and the vectors stay
    // zero.
    for (int y = 1; y <= h - 2; y++)
        for (int x = 1; x <= w - 2; x++)
        {
            float dx = (H(x + 1, y) - H(x - 1, y)) / 255.0f;
            float dy = (H(x, y + 1) - H(x, y - 1)) / 255.0f;
            float* v = top.mfAt(x, y);
            // A rise of 255 across the two neighbours with scales of 1 gives (-2, 0, 4),
            // normalized to about (-0.447, 0, 0.894). Flat ground gives (0, 0, 1), so the third
            // component points away from the surface.
            v[0] = -2 * dx * sx;
            v[1] = -2 * dy * sy;
            v[2] = 4 * sz;
            Normalize(v);
        }
    if (h >= 2)
    {
        // Rows are copied before columns. The corners are still zero after this step and get their
        // value from the column copy, which reads the rows just filled.
        memcpy(top.mfAt(0, 0), top.mfAt(0, 1), sizeof(float) * 3 * w);
        memcpy(top.mfAt(0, h - 1), top.mfAt(0, h - 2), sizeof(float) * 3 * w);
    }
    if (w >= 2)
        for (int y = 0; y < h; y++)
        {
            memcpy(top.mfAt(0, y), top.mfAt(1, y), sizeof(float) * 3);
            memcpy(top.mfAt(w - 1, y), top.mfAt(w - 2, y), sizeof(float) * 3);
        }
    // More than one level exists only for square power-of-two images, so the texels at 2 * x + 1
    // and 2 * y + 1 are inside the level above.
    for (int l = 1; l < levels; l++)
    {
        CVectorImage& up = chain[l - 1];
        CVectorImage& lv = chain[l];
        int s = w >> l;
        lv.mfResize(s, s);
        for (int y = 0; y < s; y++)
            for (int x = 0; x < s; x++)
            {
                float* v = lv.mfAt(x, y);
                const float* a = up.mfAt(2 * x, 2 * y);
                const float* b = up.mfAt(2 * x + 1, 2 * y);
                const float* c = up.mfAt(2 * x, 2 * y + 1);
                const float* d = up.mfAt(2 * x + 1, 2 * y + 1);
                for (int k = 0; k < 3; k++)
                    v[k] = a[k] + b[k] + c[k] + d[k];
                // Normalizing makes a division of the sum by four needless.
                Normalize(v);
            }
    }
}

namespace {

// The HILO kinds store two components; the texture hardware derives the third from the unit
// length.
enum EEncoding
{
    ENC_NONE,
    ENC_RGB,            // 3 bytes, v * 127 + 128
    ENC_SIGNED_RGB,     // 3 signed bytes, v * 127
    ENC_HILO_SHORT,     // 2 shorts, v * 32767
    ENC_HILO_BYTE,      // 2 signed bytes, v * 127
};

// Works as a floor with a small tolerance: 128.9 becomes 128 and -126.3 becomes -127, while a
// value less than about 0.0001 below a whole number goes up to it.
long Round(float value)
{
    return lround((double)value - 0.4999);
}

// Writes the level's texels; returns the bytes written.
size_t EncodeLevel(CVectorImage& level, EEncoding enc, uint8_t* out)
{
    size_t n = (size_t)level.mnWidth * (size_t)level.mnHeight;
    uint8_t* o = out;
    for (size_t i = 0; i < n; i++)
    {
        const float* v = level.mpData + i * 3;
        switch (enc)
        {
        case ENC_RGB:
            for (int c = 0; c < 3; c++)
                *o++ = (uint8_t)(Round(v[c] * 127.0f + 128.0f) & 0xff);
            break;
        case ENC_SIGNED_RGB:
            // The mask keeps the two's complement byte of a negative value, so -1 is stored as
            // -127, or 0x81.
            for (int c = 0; c < 3; c++)
                *o++ = (uint8_t)(Round(v[c] * 127.0f) & 0xff);
            break;
        case ENC_HILO_SHORT:
            for (int c = 0; c < 2; c++)
            {
                uint16_t s = (uint16_t)(Round(v[c] * 32767.0f) & 0xffff);
                memcpy(o, &s, 2);
                o += 2;
            }
            break;
        case ENC_HILO_BYTE:
            for (int c = 0; c < 2; c++)
                *o++ = (uint8_t)(Round(v[c] * 127.0f) & 0xff);
            break;
        case ENC_NONE:
            break;
        }
    }
    return (size_t)(o - out);
}

} // namespace

// Builds the vector chain, encodes it and uploads into the bound 2D texture. An internalFormat
// outside the three cases leaves ENC_NONE, so nothing is uploaded and the chain is just freed.
void nmCreateNormalMapTexture(const SHeightImage& image, const float scale[3], int mipMaps, GLenum internalFormat,
                              int hiloBytes)
{
    CVectorImage* chain = nullptr;
    int levels = 0;
    nmBuildVectorMips(image, chain, levels, scale[0], scale[1], scale[2]);
    EEncoding enc = ENC_NONE;
    GLenum format = GL_RGB, type = GL_UNSIGNED_BYTE;
    switch (internalFormat)
    {
    case GL_RGB8:
        enc = ENC_RGB;
        break;
    case GL_SIGNED_RGB8_NV:
        enc = ENC_SIGNED_RGB;
        type = GL_BYTE;
        break;
    case GL_SIGNED_HILO16_NV:
        enc = hiloBytes ? ENC_HILO_BYTE : ENC_HILO_SHORT;
        format = GL_HILO_NV;
        type = hiloBytes ? GL_BYTE : GL_SHORT;
        break;
    }
    if (enc != ENC_NONE)
    {
        int w = chain[0].mnWidth, h = chain[0].mnHeight;
        // Four bytes per texel cover the largest encoding, two shorts. A 64 x 32 image gets 16384
        // bytes and needs 6144 as RGB; the smaller levels reuse the same buffer.
        size_t bytes = (size_t)w * (size_t)(w > h ? w : h) * 4;
        uint8_t* buffer = static_cast<uint8_t*>(gpMalloc->Malloc(bytes, "malloc"));
        EncodeLevel(chain[0], enc, buffer);
        // Rows of three bytes, or of two, are packed without padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The mip path encodes level 0 again into the buffer. It takes square power-of-two images
        // only; others end with its messages and no upload.
        if (mipMaps)
            nmBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, w, h, format, type, buffer, chain, levels);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, buffer);
        // Puts back GL's default row alignment, which other uploads may count on.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gpMalloc->Free(buffer);
    }
    delete[] chain;
}

// Checks each argument, then their combination, before the first GL call, so a refused call leaves
// the texture alone. The scratch buffer must hold level 0 in its encoded form.
int nmBuild2DMipmaps(GLenum target, GLenum internalFormat, int width, int height, GLenum format, GLenum type,
                     uint8_t* scratch, CVectorImage* chain, int levels)
{
    auto fail = [](const char* a, const char* b) {
        gpSystem->mfPrintf(3, "%s", a);
        if (b)
            gpSystem->mfPrintf(3, "%s", b);
        return 0;
    };
    if (target != GL_TEXTURE_2D)
        return fail("nmBuild2DMipmaps: target must be GL_TEXTURE_2D\n", nullptr);
    bool rgb = internalFormat == GL_RGB || internalFormat == GL_RGB8;
    bool signedRgb = internalFormat == GL_SIGNED_RGB_NV || internalFormat == GL_SIGNED_RGB8_NV;
    bool hilo = internalFormat == GL_SIGNED_HILO_NV || internalFormat == GL_SIGNED_HILO16_NV;
    if (!rgb && !signedRgb && !hilo)
        return fail("nmBuild2DMipmaps: internalFormat must be one of:\n",
                    "     GL_RGB, GL_RGB8, GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV\n");
    if (format != GL_RGB && format != GL_HILO_NV)
        return fail("nmBuild2DMipmaps: format must be one of:\n", "     GL_RGB, GL_HILO_NV\n");
    if (type != GL_BYTE && type != GL_UNSIGNED_BYTE && type != GL_SHORT)
        return fail("nmBuild2DMipmaps: type must be one of:\n", "     GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT\n");
    if (width != height)
        return fail("nmBuild2DMipmaps: width != height\n", "     texture data must be square\n");
    if (width > 1024)
        return fail("nmBuild2DMipmaps: maximum supported resolution is 1024x1024\n", nullptr);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
    if (width < 1 || (width & (width - 1)))
        return fail("nmBuild2DMipmaps: \n", "     texture data must be power of 2 square\n");
    // Values that are valid alone can still disagree, such as GL_RGB8 with GL_HILO_NV, so the
    // encoding is chosen from all three together.
    EEncoding enc = ENC_NONE;
    if (rgb && format == GL_RGB && type == GL_UNSIGNED_BYTE)
        enc = ENC_RGB;
    else if (signedRgb && format == GL_RGB && type == GL_BYTE)
        enc = ENC_SIGNED_RGB;
    else if (hilo && format == GL_HILO_NV && type == GL_SHORT)
        enc = ENC_HILO_SHORT;
    else if (hilo && format == GL_HILO_NV && type == GL_BYTE)
        enc = ENC_HILO_BYTE;
    if (enc == ENC_NONE)
        return fail("nmBuild2DMipmaps: \n", "     combination of internalFormat, format, and type not supported\n");

    int last = Log2(width);
    for (int i = 0; i <= last && i < levels; i++)
    {
        int size = width >> i;
        if (chain[i].mnWidth != size || chain[i].mnHeight != size)
            break;          // a chain that does not match the size ends the upload
        // glTexImage2D has read the texels by the time it returns, so one scratch buffer serves
        // all levels.
        EncodeLevel(chain[i], enc, scratch);
        glTexImage2D(target, i, internalFormat, size, size, 0, format, type, scratch);
    }
    return 1;
}

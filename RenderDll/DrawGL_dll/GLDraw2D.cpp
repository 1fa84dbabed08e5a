// Screen drawing in pixels: pictures whole and in part, points and line
// strips, picture and frame read-back, and the video surface of movies.
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// There is one staging buffer and one pair of formats for all video surfaces, so creating another
// surface replaces them.
static uint8_t* gpVideoSurface = nullptr;
static GLint    gnVideoFormat = 3;
static GLenum   gnVideoUploadFormat = GL_RGBA;

enum { PIC_FLAGS = 0x4003, STATE_ALPHA_BLEND = 0x10065 };

static uint32_t PicState(int flags)
{
    // Bit 0 selects the alpha-blending state and discards the other bits. Otherwise the flags are
    // state bits themselves, with GS_NODEPTHTEST added.
    return (flags & 1) ? STATE_ALPHA_BLEND : ((uint32_t)flags | GS_NODEPTHTEST);
}

// Each point is three consecutive floats, and the colour is read as four floats from r on, so
// SRGBA must keep its members in that order.
static void DrawVerts(GLenum mode, const float* points, int count, const SRGBA* color, int flags)
{
    gpRendererGL->mfState(PicState(flags));
    glColor4fv(&color->r);
    glBegin(mode);
    for (int i = 0; i < count; i++)
        glVertex3fv(points + i * 3);
    glEnd();
}

void CRender3DOpenGL::mfDrawPoints(const float* points, int count, const SRGBA* color, int flags)
{
    DrawVerts(GL_POINTS, points, count, color, flags);
}

void CRender3DOpenGL::mfDrawLineStrip(const float* points, int count, const SRGBA* color, int flags)
{
    DrawVerts(GL_LINE_STRIP, points, count, color, flags);
}

// Draws with whatever texture is bound; texture coordinate 0, 0 falls on x, y.
static void PicQuad(int x, int y, int w, int h)
{
    glBegin(GL_QUADS);
    glTexCoord2i(0, 0);
    glVertex2i(x, y);
    glTexCoord2i(1, 0);
    glVertex2i(x + w, y);
    glTexCoord2i(1, 1);
    glVertex2i(x + w, y + h);
    glTexCoord2i(0, 1);
    glVertex2i(x, y + h);
    glEnd();
}

STexPic* CRender3DOpenGL::mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags)
{
    STexPic* tp = GL_LoadTexture(name, PIC_FLAGS, 0, 0, -1, 0);
    if (!tp)
        return nullptr;
    mfDrawPicForTex(tp, x, y, w, h, flags);
    return tp;
}

int CRender3DOpenGL::mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags)
{
    // The number must be that of a filled slot, because the picture's GL name is read straight
    // away.
    return mfDrawPicForTex(gpTextures[pic], x, y, w, h, flags);
}

int CRender3DOpenGL::mfDrawPicForTex(STexPic* tp, int x, int y, int w, int h, int flags)
{
    TRACE_TRY
    mfState(PicState(flags));
    GL_BindTexture(tp->mnGLName);
    PicQuad(x, y, w, h);
    GL_BindTexture(0);
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfDrawPicForTex")
}

// Uses the texture that the caller has bound, then unbinds it, so each call needs a binding of its
// own.
int CRender3DOpenGL::mfDrawPic(int x, int y, int w, int h, int flags)
{
    TRACE_TRY
    mfState(PicState(flags));
    PicQuad(x, y, w, h);
    GL_BindTexture(0);
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfDrawPicForTex")
}

int CRender3DOpenGL::mfDrawPartialPicForTex(STexPic* tp, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                            int flags)
{
    TRACE_TRY
    GL_BindTexture(tp->mnGLName);
    // Source rectangles are in source pixels, and dividing by the source size makes texture
    // coordinates: in a picture 256 wide, x = 64 and w = 128 give 0.25 to 0.75. A size that is not
    // positive divides by 1.
    float sw = tp->mnSrcWidth > 0 ? (float)tp->mnSrcWidth : 1.0f;
    float sh = tp->mnSrcHeight > 0 ? (float)tp->mnSrcHeight : 1.0f;
    // A negative side stands for the picture's full size and is written back to the caller's
    // rectangle.
    if (src->w < 0)
        src->w = tp->mnSrcWidth;
    if (src->h < 0)
        src->h = tp->mnSrcHeight;
    float s0 = src->x / sw, t0 = src->y / sh;
    float s1 = (src->x + src->w) / sw, t1 = (src->y + src->h) / sh;
    uint32_t state;
    bool tinted;
    // Flags 0 to 3 are two switches, bit 0 for blending and bit 1 for the tint. Anything else,
    // negative values included through the unsigned compare, is a complete render state and is
    // tinted.
    if ((unsigned)flags <= 3)
    {
        state = (flags & 1) ? STATE_ALPHA_BLEND : GS_NODEPTHTEST;
        tinted = (flags & 2) != 0;
    }
    else
    {
        state = (uint32_t)flags;
        tinted = true;
    }
    if (tinted)
        glColor4fv(&color->r);
    else
        glColor4f(1, 1, 1, 1);
    mfState(state);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2i(dst->x, dst->y);
    glTexCoord2f(s1, t0);
    glVertex2i(dst->x + dst->w, dst->y);
    glTexCoord2f(s1, t1);
    glVertex2i(dst->x + dst->w, dst->y + dst->h);
    glTexCoord2f(s0, t1);
    glVertex2i(dst->x, dst->y + dst->h);
    glEnd();
    GL_BindTexture(0);
    // The GL colour outlives the quad, so white is restored to keep the tint out of later draws.
    if (tinted)
        glColor4f(1, 1, 1, 1);
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfDrawPartialPicForTex")
}

int CRender3DOpenGL::mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                            int flags)
{
    return mfDrawPartialPicForTex(gpTextures[pic], dst, src, color, flags);
}

int CRender3DOpenGL::mfLoadPic(const char* name, int)
{
    STexPic* tp = GL_LoadTexture(name, PIC_FLAGS, 0, 0, -1, 0);
    // A picture that fails to load is reported as 0.
    return tp ? tp->mnIndex : 0;
}

int CRender3DOpenGL::mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* glName)
{
    TRACE_TRY
    if (!glGetTexImage)
        return 0;
    STexPic* tp = gpTextures[pic];
    if (pixels)
    {
        // Four bytes a texel, as requested from GL below. The caller owns the buffer and must
        // release it through gpMalloc; a picture without texels gives null.
        size_t size = (size_t)tp->mnWidth * (size_t)tp->mnHeight * 4;
        unsigned char* buf = nullptr;
        if (size && tp->mnWidth > 0 && tp->mnHeight > 0)
        {
            buf = static_cast<unsigned char*>(gpMalloc->Malloc(size, "malloc"));
            GL_BindTexture(tp->mnGLName);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
        }
        *pixels = buf;
    }
    if (width)
        *width = tp->mnWidth;
    if (height)
        *height = tp->mnHeight;
    if (glName)
        *glName = (int)tp->mnGLName;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfGetPicForNum")
}

int CRender3DOpenGL::mfReadPixels(unsigned char* buffer)
{
    TRACE_TRY
    if (!buffer || mnWidth <= 0 || mnHeight <= 0)
        return 0;
    // The buffer must hold width * height * 4 bytes.
    glReadPixels(0, 0, mnWidth, mnHeight, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    size_t row = (size_t)mnWidth * 4;
    // GL delivers the bottom row first. The rows are copied back in reverse through a temporary
    // copy so that the top row leads: of 480 rows, row 0 takes row 479.
    unsigned char* tmp = static_cast<unsigned char*>(gpMalloc->Malloc(row * mnHeight, "malloc"));
    memcpy(tmp, buffer, row * mnHeight);
    for (int y = 0; y < mnHeight; y++)
        memcpy(buffer + (size_t)y * row, tmp + (size_t)(mnHeight - 1 - y) * row, row);
    gpMalloc->Free(tmp);
    // Hardware gamma acts on the way to the display, so the pixels read back lack it; the table
    // adds it to red, green and blue and leaves alpha alone.
    if (mnDeviceFlags & RFT_HWGAMMA)
        for (size_t i = 0; i < row * mnHeight; i += 4)
            for (int c = 0; c < 3; c++)
                buffer[i + c] = mGLC.mGammaTable[buffer[i + c]];
    return 0;
    TRACE_CATCH("CRender3DOpenGL::mfReadPixels")
}

// ---------------------------------------------------------------- video surface

static int VideoSide(int v)
{
    if (v <= 0)
        return 0;
    // Rounds up to a power of two, then cuts to the largest texture side: 320 gives 512, or 256
    // where that is the limit. The stop at 1 << 30 keeps the shift from overflowing.
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    if (gnMaxTextureSize > 0 && p > gnMaxTextureSize)
        p = gnMaxTextureSize;
    return p;
}

int CRender3DOpenGL::mfCreateVideoSurface(int fw, int fh, int bits, int* outWidth, int* outHeight)
{
    // Paletted frames are not supported: refused before a GL name is made.
    if (bits == 8)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    int w = VideoSide(fw), h = VideoSide(fh);
    // Both sides take the larger one, so 512 x 256 becomes 512 x 512.
    if (CV_gl_SquareTextures.mnValue && w != h)
        w = h = w > h ? w : h;
    STexPic* tp = CLight::mfBuildTexImage("$videoSurf", w, h, name);
    if (gpVideoSurface)
        gpMalloc->Free(gpVideoSurface);
    size_t size = (size_t)w * (size_t)h * 4;
    // At least 4 bytes are requested, so a side of 0 still gives a real allocation to clear.
    gpVideoSurface = static_cast<uint8_t*>(gpMalloc->Malloc(size ? size : 4, "malloc"));
    memset(gpVideoSurface, 0, size ? size : 4);
    GL_BindTexture(tp->mnGLName);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The upload format is kept so that later updates write their bytes in the order this texture
    // was made with.
    gnVideoUploadFormat = (GLenum)gnTexUploadFormat;
    gnVideoFormat = CV_r_TextureBits.mnValue == 16 ? GL_RGB5 : CV_r_TextureBits.mnValue == 32 ? GL_RGB8 : 3;
    // Uploading the cleared surface gives the texture its storage, which the glTexSubImage2D of
    // each update needs.
    glTexImage2D(GL_TEXTURE_2D, 0, gnVideoFormat, w, h, 0, gnVideoUploadFormat, GL_UNSIGNED_BYTE, gpVideoSurface);
    if (outWidth)
        *outWidth = w;
    if (outHeight)
        *outHeight = h;
    return tp->mnIndex;
}

void CRender3DOpenGL::mfFreeVideoSurface(int pic)
{
    if (pic < 0 || pic >= MAX_TEXTURES)
        return;
    STexPic* tp = gpTextures[pic];
    if (tp)
    {
        GLuint name = tp->mnGLName;
        glDeleteTextures(1, &name);
        gpMalloc->Free(tp);
        // The slot is emptied so that the number no longer leads to the freed picture.
        gpTextures[pic] = nullptr;
    }
    // The staging buffer goes even when the slot was already empty; updates then return early
    // until a new surface is made.
    if (gpVideoSurface)
        gpMalloc->Free(gpVideoSurface);
    gpVideoSurface = nullptr;
}

void CRender3DOpenGL::mfUpdateVideoSurface(int pic, int bits, unsigned char* pixels)
{
    if (pic < 0 || pic >= MAX_TEXTURES)
        return;
    STexPic* tp = gpTextures[pic];
    if (!tp || !tp->mbLoaded || !gpVideoSurface || !pixels)
        return;
    // The frame must match the picture's source size, with rows packed without padding: 256 texels
    // at 24 bits make 768 bytes.
    int w = tp->mnSrcWidth, h = tp->mnSrcHeight;
    size_t srcRow = (size_t)w * bits / 8;
    bool rgba = gnVideoUploadFormat == GL_RGBA;
    // Any other depth skips the conversion, and the surface is uploaded with what it already
    // holds.
    for (int y = 0; y < h && (bits == 32 || bits == 24 || bits == 16); y++)
    {
        // Source rows are taken from the last one upwards, which flips the frame vertically.
        const unsigned char* s = pixels + (size_t)(h - 1 - y) * srcRow;
        unsigned char* d = gpVideoSurface + (size_t)y * w * 4;
        for (int x = 0; x < w; x++, d += 4)
        {
            unsigned char b, g, r, a;
            if (bits == 32)
            {
                b = s[0], g = s[1], r = s[2], a = s[3];
                s += 4;
            }
            else if (bits == 24)
            {
                b = s[0], g = s[1], r = s[2], a = 255;
                s += 3;
            }
            else
            {
                // 16-bit frames are read as five bits a channel with red in bits 10 to 14. The
                // shift leaves the low three bits clear, so 31 becomes 248.
                unsigned v = s[0] | s[1] << 8;
                r = (unsigned char)(((v >> 10) & 31) << 3);
                g = (unsigned char)(((v >> 5) & 31) << 3);
                b = (unsigned char)((v & 31) << 3);
                a = 0;
                s += 2;
            }
            // Red and blue change places according to the upload format; green and alpha sit at
            // the same offsets in both orders.
            d[0] = rgba ? r : b;
            d[1] = g;
            d[2] = rgba ? b : r;
            d[3] = a;
        }
    }
    GL_BindTexture(tp->mnGLName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gnVideoUploadFormat, GL_UNSIGNED_BYTE, gpVideoSurface);
}

#pragma once
// Tangent-space normal maps made from grey height images: the RGBA path of
// updated textures (forward differences, mips that keep the average
// normal's length in alpha) and the vector path of loaded ones (central
// differences, RGB, signed RGB and HILO encodings).
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstddef>
#include <cstdint>

// An image of three-float vectors, row by row.
class CVectorImage
{
public:
    int    mnWidth = 1;
    int    mnHeight = 1;
    float* mpData;

    CVectorImage();
    ~CVectorImage();
    CVectorImage(const CVectorImage&) = delete;
    CVectorImage& operator=(const CVectorImage&) = delete;

    // A different size frees the old vectors and gives zeroed ones.
    void   mfResize(int width, int height);
    void   mfFill(float x, float y, float z);
    float* mfAt(int x, int y) { return mpData + ((size_t)y * (size_t)mnWidth + (size_t)x) * 3; }
};

// 8-bit heights, row length = width.
struct SHeightImage
{
    int            mnWidth;
    int            mnHeight;
    const uint8_t* mpHeights;
};

// RGBA path. Uploads into the texture bound to GL_TEXTURE_2D; flag bit 1
// (0x2) means no mip levels.
void nmUploadHeightMap(const uint8_t* heights, int width, int height, int rowLength, int rowCount, float scale,
                       uint32_t flags, int subImage);
uint8_t* nmNormalsFromHeights(const uint8_t* heights, int width, int height, int rowLength, int rowCount,
                              float scale);
// Frees the given buffer; the new one has newWidth x newHeight texels.
uint8_t* nmDownsampleNormals(uint8_t* normals, int width, int height, int newWidth, int newHeight);

// Vector path. The chain is new[]'d; level 0 is full size.
void nmBuildVectorMips(const SHeightImage& image, CVectorImage*& chain, int& levels, float sx, float sy, float sz);
void nmCreateNormalMapTexture(const SHeightImage& image, const float scale[3], int mipMaps, GLenum internalFormat,
                              int hiloBytes);
// 1 when every level went up, 0 after its message lines.
int nmBuild2DMipmaps(GLenum target, GLenum internalFormat, int width, int height, GLenum format, GLenum type,
                     uint8_t* scratch, CVectorImage* chain, int levels);

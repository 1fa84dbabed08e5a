#pragma once
// The format readers behind ImageFromMemory. Each clears the status, then
// fills the record or sets the status.
#include <cstddef>
#include <cstdint>
#include "RenderDll/Common/ImageFile.h"

void ImagePNG(SImageFile* img, const unsigned char* data, int len);
void ImageGIF(SImageFile* img, const unsigned char* data, int len);
void ImageDDS(SImageFile* img, const unsigned char* data, int len);
void ImageBMP(SImageFile* img, const unsigned char* data, int len);
void ImagePCX(SImageFile* img, const unsigned char* data, int len);
void ImageJPEG(SImageFile* img, const unsigned char* data, int len);
void ImageTGA(SImageFile* img, const unsigned char* data, int len);
void ImageTIFF(SImageFile* img, const unsigned char* data, int len);

// 0 when width x height is a size the readers take; else the status.
int ImageSizeStatus(int64_t width, int64_t height);

// A zero-filled block, null when out of memory; freed with delete[].
unsigned char* ImageBlock(size_t bytes);

// Sizes the record or sets the status; false on failure.
bool ImageSize(SImageFile* img, int64_t width, int64_t height);

inline unsigned ImageU16(const unsigned char* p) { return p[0] | p[1] << 8; }
inline unsigned ImageU32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24; }

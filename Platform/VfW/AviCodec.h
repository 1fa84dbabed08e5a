#pragma once
// JPEG frames of AVI streams ("MJPG").
#include "Platform/VfW/VfW.h"
#include <vector>

// A bottom-up DIB of 16 (5-5-5), 24 or 32 bits into one JPEG image.
bool AviEncodeJpeg(const BITMAPINFOHEADER& format, const unsigned char* rows, int quality,
                   std::vector<unsigned char>* out);
// A JPEG image of exactly width x height into bottom-up 24-bit rows.
bool AviDecodeJpeg(const unsigned char* data, int size, int width, int height, unsigned char* rows, int rowBytes);

#pragma once
// The image-processing kit's resize, as the driver calls it: an image
// header of size, channels and data, a bilinear resize, and the release.
// One build serves every processor.

enum
{
    IPL_DEPTH_8U   = 8,
    IPL_DATA_ORDER_PIXEL = 0,
    IPL_ORIGIN_TL  = 0,
    IPL_ALIGN_DWORD = 4,
    IPL_INTER_NN   = 0,
    IPL_INTER_LINEAR = 1,
};

struct IplImage
{
    int            nChannels;
    int            alphaChannel;
    int            depth;
    char           colorModel[4];
    char           channelSeq[4];
    int            dataOrder;
    int            origin;
    int            align;
    int            width;
    int            height;
    int            widthStep;       // bytes a row
    unsigned char* imageData;
};

IplImage* iplCreateImageHeader(int nChannels, int alphaChannel, int depth, const char* colorModel,
                               const char* channelSeq, int dataOrder, int origin, int align, int width,
                               int height, void* roi, void* maskROI, void* imageId, void* tileInfo);
// Scales the source by xDst/xSrc and yDst/ySrc into the destination.
void iplResize(IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc, int interpolate);
void iplDeallocateHeader(IplImage* image);

#pragma once
// Frames into a new AVI file through the compressor the user picks.
#include "Platform/VfW/VfW.h"

class CAviWriter
{
public:
    virtual ~CAviWriter();

    int                mFrames = 0;
    AVISTREAMINFO      mInfo = {};
    PAVIFILE           mpFile = nullptr;
    PAVISTREAM         mpStream = nullptr;
    PAVISTREAM         mpCompressed = nullptr;
    AVICOMPRESSOPTIONS mOptions = {};
    BITMAPINFOHEADER   mFormat = {};      // what every frame must be
    bool               mbLibrary = false;

    bool mfInit();
    bool mfOpen(const char* path, int framesPerSecond, const BITMAPINFO* format);
    // A packed DIB: header, palette, rows; one key frame at position 2 x mFrames.
    bool mfWriteFrame(const void* dib);
    void mfClose();
};

#pragma once
// The driver log (d3d8_Log): "Direct3D.log" with its open and close banners
// and the frame banners.
#include "RenderDll/DrawD3D8_dll/D3DDeviceList.h"
#include <cstdio>

class CD3DDriverLog
{
public:
    FILE*        mpFile = nullptr;
    const char*  mpPath = "Direct3D.log";
    D3DPrintFunc mfnPrint = nullptr;

    // d3d8_Log changed: on opens the log (appending, or anew past 64 KiB)
    // and writes the open banner; off writes the close banner and closes it.
    void mfSwitch(bool on);
    void mfBeginFrame();
    void mfEndFrame();
    // The close banner and the close, when open.
    void mfClose() { mfSwitch(false); }
    ~CD3DDriverLog() { mfClose(); }
};

#pragma once
// The driver's test build loaded into the test program: its hooks, its
// constructor, and the layer's log lines that begin with a text.
#include "DrawD3D8Hooks.h"
#include "Engine/App/RenderDriver.h"
#include <cstdint>
#include <string>
#include <vector>

const SDrawD3D8Hooks*        Hooks();
PackageRenderConstructorFunc Constructor();
std::vector<std::string>     Matching(const std::vector<std::string>& log, const std::string& prefix);
size_t                       Count(const std::vector<std::string>& log, const std::string& prefix);

// A frame without a world model, 90 degrees both ways.
SFrameDef NoWorldFrame(int x, int y, int w, int h);
// One triangle into the open batch.
void FillTriangle(SRenderBuf& rb);
// A read-back frame (four bytes a pixel, red first, top row first) as a PNG
// in $NORVA_SHOT_DIR when that is set.
void KeepShot(const uint32_t* pixels, int w, int h, const std::string& name);

struct SEffector;
struct STexLayer;
struct STexPic;

// An effector of plain passes (cull code 2), each one stage showing a
// texture under the given state word, as sky layers 256 units up at scale 1;
// the test owns it and frees what it made (the records hold plain pointers).
struct STestEffector
{
    SEffector*              mpEf;
    std::vector<STexLayer*> mLayers;

    STestEffector(int passes, STexPic* tex, uint32_t blend = 0x100);
    ~STestEffector();
};

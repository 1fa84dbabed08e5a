#pragma once
// Turns a level source into the lumps of a level pack: planes, an axial BSP
// with the outside and pockets filled, clusters and areas, faces, patches,
// submodels, visibility, lighting, the light grid and the entity text.
#include "LevelSource.h"
#include <map>
#include <string>
#include <vector>

struct SLevelOptions
{
    int  vis = 1;       // 0 none, 1 all visible, 2 portal flow
    int  light = 0;     // 0 none, 1 flat, 2 simple (lights and shadows)
    int  grid = 0;      // 0 none, 1 uniform, 2 lit by the level's lights
    bool lzss = false;
    bool v50 = false;
};

typedef std::map<std::string, std::vector<unsigned char>> SLevelLumpMap;

// Builds the lumps; false with "file:line: message" in error.
bool BuildLevel(const SLevelSource& src, const SLevelOptions& opt, SLevelLumpMap& lumps, std::string& error);

// The pack of the lumps (no empty entry is written).
std::vector<unsigned char> PackLevel(const SLevelLumpMap& lumps, bool lzss);

// Reads a level pack back into lumps; false with the reason.
bool UnpackLevel(const std::vector<unsigned char>& pack, SLevelLumpMap& lumps, std::string& error);

// Appends entity blocks to the entity text of a level pack, before the
// text's end mark; false with the reason when the pack does not read.
bool AddLevelEntities(std::vector<unsigned char>& pack, const std::string& blocks, std::string& error);

// Checks the lumps with the loader's own check and our invariants, and
// prints their counts into report. 0 when valid.
int CheckLevel(const SLevelLumpMap& lumps, const std::string& name, std::string& report);

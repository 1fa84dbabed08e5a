#pragma once
// The level source (.lvs): materials, boxes, patches, effects and entities,
// read line by line and filtered by game mode.
#include <string>
#include <utility>
#include <vector>

struct SLevelMaterial
{
    std::string name;
    std::string tex;            // empty: makes no surfaces
    int         contents = 1;
    int         surf = 0;
    bool        twosided = false;
    bool        detail = false;   // the generator's own: hides nothing from the visibility
    bool Draws() const { return !tex.empty() && !(surf & 0x80); }
};

// An axial box; faces in the order -x, +x, -y, +y, -z, +z.
struct SLevelBox
{
    int   lo[3], hi[3];
    int   mat;                  // contents come from it
    int   faceMat[6];
    float tscale[2] = { 1, 1 };
    float toff[2] = { 0, 0 };
    int   line = 0;
};

struct SLevelPatch
{
    int                  mat;
    int                  width, height;
    std::vector<float>   points;     // width x height x 3, row 0 first
    bool                 faceUp = false;   // a ramp: the generator orders it to face up
    int                  line = 0;
};

typedef std::vector<std::pair<std::string, std::string>> SLevelPairs;

struct SLevelEntity
{
    std::string            classname;
    SLevelPairs            pairs;    // in input order, without classname
    bool                   hasOrigin = false;
    int                    origin[3] = { 0, 0, 0 };
    bool                   brush = false;
    std::vector<SLevelBox> boxes;    // brush entities
    int                    line = 0;
};

// A world effect at a point and the record words its element reads: colour,
// light style, facing, the box it covers (offsets from the point; it is listed
// in every leaf the box meets) and the style a private style copies.
struct SLevelEffect
{
    int   mat;
    float origin[3];
    float color[3] = { 1, 1, 1 };
    int   style = 0;
    float normal[3] = { 0, 0, 1 };
    float bounds[6] = { -16, -16, -16, 16, 16, 16 };
    int   baseStyle = 0;
    int   line = 0;
};

struct SLevelSource
{
    std::string                 file;
    std::string                 message;
    SLevelPairs                 worldKeys;
    std::vector<SLevelMaterial> materials;
    std::vector<SLevelBox>      boxes;       // world brushes in input order
    std::vector<SLevelPatch>    patches;
    std::vector<SLevelEffect>   effects;
    std::vector<SLevelEntity>   entities;    // point and brush entities in input order
};

// Reads a source; false with "file:line: message" in error.
bool ReadLevelSource(const std::string& path, const std::string& mode, SLevelSource& out, std::string& error);
bool ParseLevelSource(const std::string& file, const std::string& text, const std::string& mode, SLevelSource& out,
                      std::string& error);

#pragma once
// Writers of the model files: skeletal models of box bones (".nmd"),
// animation sets in both forms (".nma", ".nms") and the
// animation list (".txt"). Positions are given in the renderer's axes
// (x forward, y left, z up) and turned into the files' axes here.
#include <cstdint>
#include <string>
#include <vector>

namespace nmodel
{
typedef std::vector<unsigned char> Bytes;

// A bone drawn as a box around its own origin.
struct SBoxBone
{
    std::string name;
    int         parent = -1;            // -1 for the root
    float       offset[3] = {};         // from the parent's origin
    float       mins[3] = { -1, -1, -1 }, maxs[3] = { 1, 1, 1 };
    std::vector<std::string> skins;     // the bone's effectors, by damage level
    bool        geometry = true;        // false: a tag bone without vertices
};

// Joints blend the vertices of a child bone's face toward its parent with
// the weight; shared corners are drawn at one averaged place.
struct SJointDesc
{
    int   child;
    float weight = 0.5f;
    bool  share = false;                // the child's bottom corners share the parent's top ones
};

struct SMotionDesc
{
    std::vector<SBoxBone>   bones;
    std::vector<SJointDesc> joints;
    std::string defaultEffector;
    float       scale = 0;              // 0 means 1
    int         boneRecord = 324;       // 292 or 324 (with the 168-byte header)
};
Bytes WriteNmd(const SMotionDesc& desc);

enum { PARAM_FLOAT = 0, PARAM_INT = 1, PARAM_STRING = 2 };

struct SParamDesc
{
    std::string name;
    int         type = PARAM_FLOAT;
    float       f = 0;
    int         i = 0;
    std::string s;
    std::string second;                 // empty: the name again
};

struct SKeyDesc
{
    int      frame;
    float    angles[3];                 // pitch, yaw, roll (degrees, renderer)
    float    trans[3];                  // renderer axes, before the model's scale
    uint32_t flags = 0;                 // effector number, 0x100 Spline, 0x200 Smooth, 0x800 Disable
};

struct STrackDesc
{
    std::string           bone;
    std::vector<SKeyDesc> keys;         // by rising frame
};

struct SActionDesc
{
    std::string              name;
    std::vector<SParamDesc>  params;
    std::vector<STrackDesc>  tracks;
};

struct SAliasDesc
{
    std::string name, bone;
};

struct SZoneDesc
{
    std::string              name;
    std::vector<std::string> bones;
    float                    takeDamage = 1;
    std::string              type;      // "Body", "Hand", "Leg", "Head"
};

struct SAnimDesc
{
    std::vector<SActionDesc> actions;
    std::vector<SAliasDesc>  aliases;
    std::vector<SZoneDesc>   zones;
};
std::string WriteNms(const SAnimDesc& desc);
Bytes       WriteNma(const SAnimDesc& desc);

// The list beside a model: its animation sets and its alias files.
std::string WriteList(const std::vector<std::string>& anims, const std::vector<std::string>& aliases);
} // namespace nmodel

#pragma once
// The sample models the game names, built from the manifest
// (tools/NorvaModel/models.txt): each line is a kind and a model path,
//   soldier <path>                 the player model with the shared animation set
//   player <path>                  another player: the soldier's bones and set
//   view <path> <action> <last>    a first-person weapon: one action, "BarrelEnd"
//   hands <path>                   a carried weapon with a "WeapFlash" zone
//   prop <path>                    a one-bone model (pickups, projectiles, decor)
#include "ModelWriter.h"
#include <string>
#include <vector>

namespace nmodel
{
struct SOutFile
{
    std::string path;    // relative to the models folder
    Bytes       bytes;
};

// What a model of the set holds, for the dump and the lint.
struct SModelEntry
{
    std::string kind, path;
    SMotionDesc motion;
    SAnimDesc   anim;       // actions (soldier, view), aliases and zones
};

// Reads the manifest; false with the reason in error.
bool ReadManifest(const std::string& text, std::vector<SModelEntry>& out, std::string& error);
// Every file of the set, in a fixed order: models, levels of detail,
// lists, animation sets and alias files.
std::vector<SOutFile> BuildModelSet(const std::vector<SModelEntry>& entries);
// The effector script of every skin the set names ("Models.nes").
std::string ModelEffectors(const std::vector<SModelEntry>& entries);
// Bones, aliases, zones and actions of one entry, as text.
std::string DumpEntry(const SModelEntry& e);

// The soldier's actions with the highest key frame the game plays of each.
struct SActionRange
{
    const char* name;
    int         last;
};
const std::vector<SActionRange>& PlayerActions();
} // namespace nmodel

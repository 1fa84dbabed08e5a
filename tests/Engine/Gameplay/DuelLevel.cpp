#include "DuelLevel.h"
#include <algorithm>
#include <cstdio>
#include "NorvaLevel/LevelBuild.h"
#include "NorvaLevel/LevelSource.h"

namespace {

// Two spots 384 apart facing each other over a lava pit 32 deep. Each side
// of the arena (the other is the same turned half round, so that the scripts
// work from either spot) has, south of the west spot, bullets, combat armour
// and the machine gun before a bot on a pedestal, and behind the spot the
// grenade launcher, grenades, rockets and the rocket launcher; a block at the
// far wall ends the way into the other player's lane.
const char* kDuelShell = R"(level "Duel"
mat wall  tex=base/wall
mat floor tex=base/floor
mat lava  tex=liquids/lava contents=lava
box -544 -544 -32 544 -64 0 wall top=floor
box -544 64 -32 544 544 0 wall top=floor
box -544 -64 -32 -64 64 0 wall top=floor
box 64 -64 -32 544 64 0 wall top=floor
box -64 -64 -64 64 64 -32 floor
box -64 -64 -32 64 64 0 lava
box -544 -544 256 544 544 288 wall
box -544 -544 0 -512 544 256 wall
box 512 -544 0 544 544 256 wall
box -512 -544 0 512 -512 256 wall
box -512 512 0 512 544 256 wall
point light 0 0 200 light=400
)";

struct SDuelBox
{
    int x0, y0, z0, x1, y1, z1;
    const char* mat;
};
const SDuelBox kSideBoxes[] = {
    { -216, -444, 0, -168, -396, 24, "floor" },   // the bot's pedestal
    { 446, -454, 0, 494, -406, 48, "wall" },      // the block in the far lane
};
struct SDuelPoint
{
    const char* classname;
    int x, y, z, angle;
};
const SDuelPoint kSidePoints[] = {
    { "testplayerstart", -192, 0, 0, 0 },
    { "bot", -192, -420, 24, 90 },
    { "ammo_bullets", -192, -96, 16, 0 },
    { "item_armor_combat", -192, -176, 16, 0 },
    { "weapon_machinegun", -192, -256, 16, 0 },
    { "weapon_grenadelauncher", -272, 0, 16, 0 },
    { "ammo_grenades", -336, 0, 16, 0 },
    { "ammo_rockets", -400, 0, 16, 0 },
    { "weapon_rocketlauncher", -464, 0, 16, 0 },
    { "item_health", -400, -250, 16, 0 },
};

} // namespace

std::string DuelSource()
{
    std::string text = kDuelShell;
    char line[160];
    for (int side = 0; side < 2; side++) {
        int k = side ? -1 : 1;
        for (const SDuelBox& b : kSideBoxes) {
            int x0 = k * b.x0, x1 = k * b.x1, y0 = k * b.y0, y1 = k * b.y1;
            snprintf(line, sizeof line, "box %d %d %d %d %d %d %s\n", std::min(x0, x1), std::min(y0, y1), b.z0,
                     std::max(x0, x1), std::max(y0, y1), b.z1, b.mat);
            text += line;
        }
        for (const SDuelPoint& p : kSidePoints) {
            snprintf(line, sizeof line, "point %s %d %d %d angle=%d\n", p.classname, k * p.x, k * p.y, p.z,
                     (p.angle + 180 * side) % 360);
            text += line;
        }
    }
    return text;
}


std::string DuelLevelFile(std::string& error)
{
    SLevelSource src;
    if (!ParseLevelSource("duel.lvs", DuelSource(), "", src, error))
        return "";
    SLevelLumpMap lumps;
    if (!BuildLevel(src, SLevelOptions(), lumps, error))
        return "";
    const auto bytes = PackLevel(lumps, false);
    return std::string(bytes.begin(), bytes.end());
}

/*
 * Turns a text manifest into a set of simple box-built models and the files that go with them.
 * ReadManifest parses each line into an SModelEntry and fills its bones, aliases, zones and
 * actions from fixed tables and small builders; the later stages only read those entries.
 * BuildModelSet hands the descriptions to the writers in ModelWriter and returns paths with bytes,
 * ModelEffectors gives each skin name a colour, and DumpEntry prints an entry as text. A soldier
 * line must come before any player line, because players carry no actions of their own and rely on
 * the soldier's animation set.
 */
#include "ModelSet.h"
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace nmodel
{
namespace
{
const float kFrameTime = 0.033f;

// Each list must hold x, y and z: std::copy takes as many values as it is given and checks
// nothing. Skins and the geometry flag keep the type's own defaults.
SBoxBone Box(const char* name, int parent, std::initializer_list<float> offset, std::initializer_list<float> mins,
             std::initializer_list<float> maxs)
{
    SBoxBone b;
    b.name = name;
    b.parent = parent;
    std::copy(offset.begin(), offset.end(), b.offset);
    std::copy(mins.begin(), mins.end(), b.mins);
    std::copy(maxs.begin(), maxs.end(), b.maxs);
    return b;
}

// Cuts at the last dot anywhere in the path, so it relies on the name having an extension;
// ReadManifest lets in only paths ending in .nmd. "guns/a.nmd" gives "guns/a".
std::string Base(const std::string& path)
{
    size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string FileName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Zones of the soldier: name, type, damage factor, bones.
struct SZoneRow
{
    const char* name;
    const char* type;
    float       factor;
    // Indices into the bone list of SoldierModel, so moving a bone there means renumbering here.
    std::vector<int> bones;
};
// The zones split bones 0 to 13 with no overlap, which gives each bone one set of three skins. The
// table is built on the first call and shared by SoldierModel, for skin names, and SoldierAliases,
// for damage zones.
const std::vector<SZoneRow>& SoldierZones()
{
    static const std::vector<SZoneRow> z = {
        { "Head", "Head", 2.0f, { 3, 4 } },           { "Chest", "Body", 1.0f, { 2 } },
        { "Stomach", "Body", 1.0f, { 0, 1 } },        { "RightHand", "Hand", 0.5f, { 5, 6, 7 } },
        { "LeftHand", "Hand", 0.5f, { 8, 9 } },       { "RightLeg", "Leg", 0.75f, { 10, 11 } },
        { "LeftLeg", "Leg", 0.75f, { 12, 13 } },
    };
    return z;
}

// Fourteen bones around the player's origin: the head reaches z 36, the
// feet z -27; the legs stand apart, so a line between them touches nothing.
SMotionDesc SoldierModel(const std::string& skinBase, float shrink)
{
    SMotionDesc m;
    m.defaultEffector = skinBase;
    // Only the widths of pelvis, spine, chest and head take the factor; heights, offsets and limbs
    // stay, so the same bone positions serve each level of detail. At 0.8 the chest narrows from
    // 16 to 12.8 units in y and keeps its height of 10.
    float s = shrink;
    m.bones = {
        Box("Pelvis", -1, { 0, 0, 0 }, { -5 * s, -7 * s, -3 }, { 5 * s, 7 * s, 3 }),
        Box("Spine", 0, { 0, 0, 3 }, { -5 * s, -7 * s, 0 }, { 5 * s, 7 * s, 10 }),
        Box("Chest", 1, { 0, 0, 10 }, { -5 * s, -8 * s, 0 }, { 5 * s, 8 * s, 10 }),
        Box("Neck", 2, { 0, 0, 10 }, { -2, -2, 0 }, { 2, 2, 3 }),
        Box("Head", 3, { 0, 0, 3 }, { -4 * s, -4 * s, 0 }, { 4 * s, 4 * s, 10 }),
        Box("RightArm", 2, { 0, -10, 9 }, { -2, -2, -10 }, { 2, 2, 0 }),
        Box("RightForearm", 5, { 0, 0, -10 }, { -2, -2, -9 }, { 2, 2, 0 }),
        Box("RightHand", 6, { 0, 0, -9 }, { -1.5f, -1.5f, -4 }, { 1.5f, 1.5f, 0 }),
        Box("LeftArm", 2, { 0, 10, 9 }, { -2, -2, -10 }, { 2, 2, 0 }),
        Box("LeftForearm", 8, { 0, 0, -10 }, { -2, -2, -9 }, { 2, 2, 0 }),
        Box("RightThigh", 0, { 0, -4, -3 }, { -3, -3, -12 }, { 3, 3, 0 }),
        Box("RightCalf", 10, { 0, 0, -12 }, { -2.5f, -2.5f, -12 }, { 2.5f, 2.5f, 0 }),
        Box("LeftThigh", 0, { 0, 4, -3 }, { -3, -3, -12 }, { 3, 3, 0 }),
        Box("LeftCalf", 12, { 0, 0, -12 }, { -2.5f, -2.5f, -12 }, { 2.5f, 2.5f, 0 }),
    };
    // Bone skins by damage level: the zone's name with 0, 1, 2.
    for (const SZoneRow& z : SoldierZones())
        for (int b : z.bones)
            for (int level = 0; level < 3; level++)
                m.bones[b].skins.push_back(skinBase + "/" + z.name + std::to_string(level));
    // Each row is a child bone and a weight; WriteNmd looks up the parent itself. Upper arms and
    // thighs (5, 8, 10, 12) get no joint with the trunk, and only the spine's row sets the share
    // flag.
    m.joints = { { 1, 0.5f, true }, { 2, 0.5f }, { 3, 0.5f }, { 4, 0.5f }, { 6, 0.5f },
                 { 9, 0.5f },       { 11, 0.5f }, { 13, 0.5f } };
    return m;
}

SKeyDesc Key(int frame, float pitch, float yaw, float roll, float x, float y, float z)
{
    SKeyDesc k;
    k.frame = frame;
    k.angles[0] = pitch;
    k.angles[1] = yaw;
    k.angles[2] = roll;
    k.trans[0] = x;
    k.trans[1] = y;
    k.trans[2] = z;
    return k;
}

// An action over frames 0..last whose keys move every bone: limbs swing,
// the root bobs; keys at the start, the middle and the end.
SActionDesc MovingAction(const std::string& name, int last, const SMotionDesc& model, int seed)
{
    SActionDesc a;
    a.name = name;
    SParamDesc ft;
    ft.name = "FrameTime";
    ft.type = PARAM_FLOAT;
    ft.f = kFrameTime;
    a.params.push_back(ft);
    int mid = last / 2;
    for (size_t b = 0; b < model.bones.size(); b++)
    {
        STrackDesc t;
        t.bone = model.bones[b].name;
        // Spreads bones and actions over whole numbers from -15 to 15 without random numbers, so
        // each run writes the same keys. Bone 5 with seed 0 gives 35 % 31 - 15 = -11; its middle
        // key then has pitch -11 and yaw -5.5, its last one pitch 5.5 and roll -2.75.
        float swing = (float)(((int)b * 7 + seed * 3) % 31 - 15);
        // Every bone translates to its rest offset plus the move; the root
        // stays on the origin and bobs.
        float bob = b == 0 ? 1.0f : 0.0f;
        t.keys.push_back(Key(0, 0, 0, 0, 0, 0, 0));
        // With a last frame of 1 the middle would be 0 and repeat the first key, so it is left
        // out; 5 gives keys at 0, 2 and 5.
        if (mid > 0 && mid < last)
            t.keys.push_back(Key(mid, swing, swing * 0.5f, 0, 0, 0, bob));
        if (last > 0)
            t.keys.push_back(Key(last, -swing * 0.5f, 0, swing * 0.25f, 0, 0, 0));
        a.tracks.push_back(t);
    }
    return a;
}

SAnimDesc SoldierAliases(const SMotionDesc& m)
{
    SAnimDesc d;
    // The second name of each pair must match a bone of SoldierModel letter for letter, since
    // aliases are tied to bones by name and nothing here looks them up.
    d.aliases = { { "Neck", "Neck" }, { "Waist", "Spine" }, { "RightHip", "RightThigh" },
                  { "LeftHip", "LeftThigh" }, { "Weapon", "RightHand" } };
    for (const SZoneRow& z : SoldierZones())
    {
        SZoneDesc zd;
        zd.name = z.name;
        zd.type = z.type;
        zd.takeDamage = z.factor;
        for (int b : z.bones)
            zd.bones.push_back(m.bones[b].name);
        d.zones.push_back(zd);
    }
    return d;
}

SMotionDesc PropModel(const std::string& path)
{
    SMotionDesc m;
    m.defaultEffector = "Models/" + Base(path);
    m.bones = { Box("Prop", -1, { 0, 0, 0 }, { -8, -8, -8 }, { 8, 8, 8 }) };
    // The test is on the exact file name, in any folder. A cube gets sides of 62 units, any other
    // prop 16.
    if (FileName(path) == "cube.nmd")
        m.bones[0] = Box("Prop", -1, { 0, 0, 0 }, { -31, -31, -31 }, { 31, 31, 31 });
    return m;
}
} // namespace

// The row order matters: ReadManifest uses the position as the seed of the motion, so a row put in
// the middle changes the keys of those after it. A last frame of 31 means frames 0 to 31.
const std::vector<SActionRange>& PlayerActions()
{
    static const std::vector<SActionRange> rows = {
        { "steparoundright3_legs", 31 }, { "steparoundleft3_legs", 31 }, { "running_legs", 30 },
        { "walkback_legs", 43 },         { "staying_legs", 41 },         { "jumping_legs", 35 },
        { "swim_3_baked_45grade", 31 },
        { "switching_pistol", 35 },      { "switching_machinegun", 61 }, { "switching_shotgun2", 35 },
        { "switching_glauncher", 66 },   { "switching_rifle", 71 },      { "switching_rlauncher", 40 },
        { "switching_blaster", 81 },     { "switching_sonic", 61 },
        { "staying_pistol", 40 },        { "staying_machinegun3", 41 },  { "staying_shotgun2", 10 },
        { "staying_glauncher", 41 },     { "staying_rifle", 11 },        { "staying_rlauncher", 40 },
        { "staying_blaster", 12 },       { "staying_sonic", 11 },
        { "running_pistol2", 30 },       { "running_machinegun", 30 },   { "running_shotgun2", 30 },
        { "running_glauncher", 30 },     { "running_rifle", 30 },        { "running_rlauncher", 30 },
        { "running_blaster", 30 },       { "running_sonic", 30 },
        { "firing_pistol", 6 },          { "firing_machinegun", 26 },    { "firing_shotgun2", 10 },
        { "firing_glauncher", 41 },      { "firing_rifle", 16 },         { "firing_rlauncher", 15 },
        { "firing_blaster", 5 },         { "firing_sonic", 21 },
        { "death_head_hit", 61 },        { "death_abdomen_hit", 61 },    { "back_death1", 41 },
        { "blow_jump_back", 41 },        { "blow_jump_front2", 41 },     { "twist_death4", 34 },
    };
    return rows;
}

// Entries go to the end of out, which is not cleared, and on an error the ones read before the bad
// line stay there. Words beyond those a kind needs are ignored.
bool ReadManifest(const std::string& text, std::vector<SModelEntry>& out, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int n = 0;
    const SModelEntry* soldier = nullptr;
    while (std::getline(in, line))
    {
        n++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        SModelEntry e;
        if (!(words >> e.kind))
            continue;
        // The length test comes before substr: with fewer than four characters, size() - 4 would
        // wrap round and substr would throw. It also refuses a bare ".nmd".
        if (!(words >> e.path) || e.path.size() < 5 || e.path.substr(e.path.size() - 4) != ".nmd")
        {
            error = "line " + std::to_string(n) + ": a kind and a .nmd path";
            return false;
        }
        if (e.kind == "soldier" || e.kind == "player")
        {
            e.motion = SoldierModel(Base(e.path), 1.0f);
            e.anim = SoldierAliases(e.motion);
            if (e.kind == "soldier")
            {
                int seed = 0;
                for (const SActionRange& r : PlayerActions())
                    e.anim.actions.push_back(MovingAction(r.name, r.last, e.motion, seed++));
            }
            else if (!soldier)
            {
                error = "line " + std::to_string(n) + ": a player before the soldier";
                return false;
            }
        }
        else if (e.kind == "view")
        {
            std::string action;
            int last = -1;
            // The last frame must leave room for a second key, and 32767 is the largest signed
            // 16-bit number. A missing word or a number that does not parse ends here as well.
            if (!(words >> action >> last) || last < 1 || last > 32767)
            {
                error = "line " + std::to_string(n) + ": view <path> <action> <last frame>";
                return false;
            }
            e.motion.defaultEffector = "Models/" + Base(e.path);
            // The gun sits right of the view and below it, its barrel
            // pointing ahead, clear of the crosshair.
            e.motion.bones = { Box("Gun", -1, { 10, -6, -7 }, { -2, -1, -1 }, { 6, 1, 1 }),
                               Box("Barrel", 0, { 6, 0, 0 }, { 0, -0.5f, -0.5f }, { 6, 0.5f, 0.5f }),
                               Box("BarrelEnd", 1, { 6, 0, 0 }, { -0.25f, -0.25f, -0.25f }, { 0.25f, 0.25f, 0.25f }) };
            // Seed 1 for each view, so guns swing alike whatever the action: bone 0 gets 3 - 15 =
            // -12.
            e.anim.actions.push_back(MovingAction(action, last, e.motion, 1));
            e.anim.aliases = { { "BarrelEnd", "BarrelEnd" } };
        }
        else if (e.kind == "hands")
        {
            e.motion.defaultEffector = "Models/" + Base(e.path);
            e.motion.bones = { Box("Grip", -1, { 0, 0, 0 }, { -2, -1, -1 }, { 8, 1, 1 }),
                               Box("WeapFlash", 0, { 9, 0, 0 }, { -1, -1, -1 }, { 1, 1, 1 }) };
            // One skin name shared by the carried weapons; ModelEffectors knows it by the word
            // flash and keeps it out of the weapon colours.
            e.motion.bones[1].skins = { "Models/flash" };
            e.anim.aliases = { { "WeapFlash", "WeapFlash" } };
            e.anim.zones = { { "Flash", { "WeapFlash" }, 1.0f, "Flash" } };
        }
        else if (e.kind == "prop")
            e.motion = PropModel(e.path);
        else
        {
            error = "line " + std::to_string(n) + ": unknown kind '" + e.kind + "'";
            return false;
        }
        out.push_back(e);
        // Only compared with null above. Later push_back calls may move the entries, so it must
        // not be read through.
        if (e.kind == "soldier")
            soldier = &out.back();
    }
    return true;
}

// The folder part of a path, with its slash; "" for none.
static std::string Folder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The first pass finds the soldier's set, the second writes files entry by entry, so the output
// follows the manifest's order. A prop gives just its model; the other kinds add a .txt list and
// an alias file, soldiers and players also two levels of detail, and the soldier the .nma.
std::vector<SOutFile> BuildModelSet(const std::vector<SModelEntry>& entries)
{
    std::vector<SOutFile> files;
    std::string soldierSet;
    for (const SModelEntry& e : entries)
        if (e.kind == "soldier")
            soldierSet = Base(e.path) + ".nma";
    for (const SModelEntry& e : entries)
    {
        std::string base = Base(e.path), name = FileName(base);
        files.push_back({ e.path, WriteNmd(e.motion) });
        if (e.kind == "soldier" || e.kind == "player")
        {
            // Two lower levels of detail: the same skeleton, slimmer.
            for (int lod = 1; lod <= 2; lod++)
            {
                // Level 1 is built at 0.8 of the width, level 2 at 0.6. The unchanged base gives
                // the same skin names as the full model.
                SMotionDesc m = SoldierModel(base, 1.0f - 0.2f * (float)lod);
                files.push_back({ base + "_" + std::to_string(lod) + ".nmd", WriteNmd(m) });
            }
            // Every player plays the soldier's set and has its own aliases.
            files.push_back({ base + ".txt", Bytes() });
            // List names are relative to the model's folder, which holds the
            // soldier's or lies above it.
            std::string set = soldierSet;
            // Three cases: the same folder gives the bare file name; a model at the top keeps the
            // full path, such as "men/a.nma"; any other folder clears the name, and the list then
            // has aliases only.
            if (Folder(e.path) == Folder(soldierSet))
                set = FileName(soldierSet);
            else if (!Folder(e.path).empty())
                set.clear();
            std::string list = WriteList(set.empty() ? std::vector<std::string>{} : std::vector<std::string>{ set },
                                         { name + "_alias.nms" });
            // files.back() is still the .txt entry pushed above; a push in between would send the
            // list to the wrong file.
            files.back().bytes.assign(list.begin(), list.end());
            SAnimDesc aliases;
            aliases.aliases = e.anim.aliases;
            aliases.zones = e.anim.zones;
            std::string text = WriteNms(aliases);
            files.push_back({ base + "_alias.nms", Bytes(text.begin(), text.end()) });
            if (e.kind == "soldier")
            {
                SAnimDesc set;
                set.actions = e.anim.actions;
                files.push_back({ base + ".nma", WriteNma(set) });
            }
        }
        else if (e.kind == "view" || e.kind == "hands")
        {
            std::string list = WriteList(e.anim.actions.empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{ name + ".nms" },
                                         { name + "_alias.nms" });
            files.push_back({ base + ".txt", Bytes(list.begin(), list.end()) });
            // Views have an action and get a script; carried weapons have none, so neither the
            // file nor its FileAnim line is written.
            if (!e.anim.actions.empty())
            {
                SAnimDesc set;
                set.actions = e.anim.actions;
                std::string text = WriteNms(set);
                files.push_back({ base + ".nms", Bytes(text.begin(), text.end()) });
            }
            SAnimDesc aliases;
            aliases.aliases = e.anim.aliases;
            aliases.zones = e.anim.zones;
            std::string text = WriteNms(aliases);
            files.push_back({ base + "_alias.nms", Bytes(text.begin(), text.end()) });
        }
    }
    return files;
}

std::string ModelEffectors(const std::vector<SModelEntry>& entries)
{
    // A sorted set, so a skin used by several bones or models comes out once and the script's
    // order does not depend on the manifest's.
    std::set<std::string> names;
    // First-person and carried weapons: a colour of their own each, so a
    // picture shows which one is drawn.
    std::map<std::string, int> weaponColour;
    int views = 0, hands = 0;
    for (const SModelEntry& e : entries)
    {
        if (e.kind == "view" || e.kind == "hands")
        {
            // Views count from 0 and hands from 16, so k also tells the two kinds apart below.
            // This holds for up to 16 views.
            const int k = e.kind == "view" ? views++ : 16 + hands++;
            weaponColour[e.motion.defaultEffector] = k;
            for (const SBoxBone& b : e.motion.bones)
                for (const std::string& n : b.skins)
                    if (n.find("flash") == std::string::npos)
                        weaponColour[n] = k;
        }
        names.insert(e.motion.defaultEffector);
        // Three extra names per player model. The last-character rule below gives those ending in
        // _1, _2 and _3 a brightness of 0.75, 0.5 and 1.
        if (e.kind == "soldier" || e.kind == "player")
            for (int k = 1; k <= 3; k++)
                names.insert(e.motion.defaultEffector + "_" + std::to_string(k));
        for (const SBoxBone& b : e.motion.bones)
            names.insert(b.skins.begin(), b.skins.end());
    }
    std::string s = "; Skins of the sample models: one constant colour each, by part and damage level.\n"
                    ".StartScript\nVersion = 1.0\n";
    for (const std::string& n : names)
    {
        // Heads skin-coloured, bodies blue, the rest grey; darker with damage.
        float c[3] = { 0.6f, 0.6f, 0.6f };
        if (n.find("/Head") != std::string::npos)
            c[0] = 0.9f, c[1] = 0.7f, c[2] = 0.5f;
        else if (n.find("/Chest") != std::string::npos || n.find("/Stomach") != std::string::npos)
            c[0] = 0.2f, c[1] = 0.4f, c[2] = 0.8f;
        else if (n.find("flash") != std::string::npos)
            c[0] = 1.0f, c[1] = 0.9f, c[2] = 0.3f;
        else if (weaponColour.count(n))
        {
            // Hues spread round the circle, views and hands apart.
            const int k = weaponColour[n];
            // Steps of a ninth of the circle, so nine weapons of a kind differ before hues repeat.
            // Hands are moved by 0.05, a bit less than half a step, to fall between views.
            const float h = (float)(k % 16) / 9.0f + (k >= 16 ? 0.05f : 0.0f);
            for (int i = 0; i < 3; i++)
            {
                const float x = h + (float)i / 3.0f;
                const float t = x - floorf(x);
                // The three channels sit a third of the circle apart; the bracket is 1 at t = 0,
                // falls to 0 at 0.5 and rises again. k = 0 gives red 0.95, green and blue about
                // 0.417. The 0.15 keeps each channel above black.
                c[i] = 0.15f + 0.8f * (t < 0.5f ? 1 - 2 * t : 2 * t - 1);
            }
        }
        char last = n.back();
        // Damage skins end in 0, 1 or 2. "Chest1" gives 0.2 0.4 0.8 times 0.75, written as 0.150
        // 0.300 0.600.
        float dim = last == '1' ? 0.75f : last == '2' ? 0.5f : 1.0f;
        char buf[256];
        snprintf(buf, sizeof(buf), "\n.Effector '%s'\n(\n  Layer { Map = $Whiteimage  rgbGen 'Fixed' = \"%.3f %.3f %.3f 1\" }\n)\n",
                 n.c_str(), c[0] * dim, c[1] * dim, c[2] * dim);
        s += buf;
    }
    return s;
}

std::string DumpEntry(const SModelEntry& e)
{
    std::string s = e.path + " (" + e.kind + ")\n";
    for (size_t i = 0; i < e.motion.bones.size(); i++)
    {
        const SBoxBone& b = e.motion.bones[i];
        s += "  bone " + std::to_string(i) + " " + b.name + " parent " + std::to_string(b.parent) + " skins " +
             std::to_string(b.skins.size()) + "\n";
    }
    for (const SAliasDesc& a : e.anim.aliases)
        s += "  alias " + a.name + " = " + a.bone + "\n";
    for (const SZoneDesc& z : e.anim.zones)
    {
        char buf[64];
        snprintf(buf, sizeof(buf), "%g", z.takeDamage);
        s += "  zone " + z.name + " " + z.type + " " + buf + ":";
        for (const std::string& b : z.bones)
            s += " " + b;
        s += "\n";
    }
    for (const SActionDesc& a : e.anim.actions)
    {
        // Entries do not store an action's length, so it is the highest frame among its keys; an
        // action without keys prints 0..0.
        int last = 0;
        for (const STrackDesc& t : a.tracks)
            for (const SKeyDesc& k : t.keys)
                last = k.frame > last ? k.frame : last;
        s += "  action " + a.name + " 0.." + std::to_string(last) + "\n";
    }
    return s;
}
} // namespace nmodel

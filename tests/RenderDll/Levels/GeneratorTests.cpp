// The level generator: same input, same bytes; leaks; errors with file and line.
#include "LevelGenerate.h"
#include "LevelTestSupport.h"
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// Builds levels from short text snippets and from sample sources, then checks the packed bytes,
// the check report, the entity text, the surface and leaf records and the error messages. Source
// text is first parsed into an SLevelSource, which BuildLevel turns into a map of named lumps;
// both steps report failure through one error string. BuildError wraps the pair and gives back an
// empty string on success, so a test can compare its result with the expected message directly.
// The record tests read lumps at fixed byte offsets, so they must change together with the record
// layouts.
std::string BuildError(const std::string& text, const char* mode = "")
{
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    if (ParseLevelSource("t.lvs", text, mode, src, error) && BuildLevel(src, SLevelOptions(), lumps, error))
        return "";
    return error;
}

const char* const kRoom = "mat wall tex=base/wall\nroom 0 0 0 256 256 128 wall\npoint info_player_start 128 128 8\n";

} // namespace

TEST(LevelGenerator, SameInputSameBytes)
{
    SLevelOptions o;
    o.grid = 1;
    o.light = 1;
    // Each side builds the level from scratch, so the comparison covers building as well as
    // packing.
    EXPECT_EQ(PackLevel(SampleLumps("arena", o, "dom"), false), PackLevel(SampleLumps("arena", o, "dom"), false));
    std::string report;
    // The report is streamed into the failure message, so a changed count shows the whole report.
    // The six solid leaves match the six wall brushes around one empty room.
    ASSERT_EQ(CheckLevel(SampleLumps("box", o), "box", report), 0) << report;
    EXPECT_NE(report.find("planes 24\n"), std::string::npos) << report;
    EXPECT_NE(report.find("leafs 7 (solid 6, empty 1, void 0)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("grid points 243\n"), std::string::npos) << report;
    EXPECT_NE(report.find("visibility bytes 13\n"), std::string::npos) << report;
    // The round trip through the pack gives the same lumps.
    SLevelLumpMap back;
    std::string error;
    // Packing here passes true where the comparison above passes false, so both values of the flag
    // are used.
    ASSERT_TRUE(UnpackLevel(PackLevel(SampleLumps("box", o), true), back, error)) << error;
    EXPECT_EQ(back, SampleLumps("box", o));
}

TEST(LevelGenerator, ModesKeepTheirObjects)
{
    SLevelOptions o;
    // Copies the entity lump into a string for searching. The map is a local variable because both
    // iterators must come from the same object.
    auto text = [&](const char* mode) {
        SLevelLumpMap l = SampleLumps("arena", o, mode);
        return std::string(l["SObjects"].begin(), l["SObjects"].end());
    };
    std::string dm = text("dm"), ctf = text("ctf"), dom = text("dom"), as = text("as");
    // The searches for absent names leave out the quotes, so they also catch the name inside a
    // longer string; those for present names mostly include them to match the whole value.
    EXPECT_EQ(dm.find("team_CTF_blueflag"), std::string::npos);
    EXPECT_EQ(dm.find("team_cpoint"), std::string::npos);
    EXPECT_NE(ctf.find("\"team_CTF_redflag\""), std::string::npos);
    EXPECT_EQ(ctf.find("item_assault"), std::string::npos);
    EXPECT_NE(dom.find("\"team_cpoint\""), std::string::npos);
    EXPECT_NE(as.find("\"item_assault\""), std::string::npos);
    EXPECT_NE(as.find("\"team_CTF_blueflag\""), std::string::npos);
    // Even in the mode with the fewest objectives, a brush entity must still point at a model of
    // its own, the first one after the world.
    EXPECT_NE(dm.find("\"model\" \"*1\""), std::string::npos);
}

TEST(LevelGenerator, NoArenaSpawnSpotStandsInATeleporter)
{
    // A player spawned in a teleporter's volume passes through it at once and
    // lands on whoever stands at the destination.
    for (const char* mode : { "dm", "ctf", "dom", "as" }) {
        SLevelSource src;
        std::string error;
        ASSERT_TRUE(ReadLevelSource(SamplePath("arena"), mode, src, error)) << error;
        // These pointers refer into src.entities, so src must stay unchanged while they are used.
        std::vector<const SLevelBox*> volumes;
        int spots = 0;
        for (const SLevelEntity& e : src.entities)
            if (e.classname == "misc_teleporter")
                for (const SLevelBox& b : e.boxes)
                    volumes.push_back(&b);
        // Without a volume to test against, the overlap loop would pass without checking anything.
        ASSERT_FALSE(volumes.empty()) << mode;
        for (const SLevelEntity& e : src.entities) {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // takes in every kind of player spawn.
            if (e.classname.rfind("info_player_", 0) != 0 || !e.hasOrigin)
                continue;
            spots++;
            // The player's box: 16 to each side, 64 up from its feet.
            const int lo[3] = { e.origin[0] - 16, e.origin[1] - 16, e.origin[2] };
            const int hi[3] = { e.origin[0] + 16, e.origin[1] + 16, e.origin[2] + 64 };
            for (const SLevelBox* b : volumes) {
                // Two boxes overlap only if they do so on all three axes. The comparisons are
                // strict, so touching is allowed: a spot at x 0 reaches to 16, and a volume
                // starting at x 16 gives 16 < 16, which is false.
                bool overlaps = true;
                for (int i = 0; i < 3; i++)
                    overlaps = overlaps && lo[i] < b->hi[i] && b->lo[i] < hi[i];
                EXPECT_FALSE(overlaps) << mode << ": " << e.classname << " of line " << e.line;
            }
        }
        // Guards against a pass in which few or no spawn spots were examined.
        EXPECT_GT(spots, 8) << mode;
    }
}

TEST(LevelGenerator, LeakNamesTheEntityAndTheWayOut)
{
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    ASSERT_TRUE(ReadLevelSource(SamplePath("box_leak"), "", src, error)) << error;
    EXPECT_FALSE(BuildLevel(src, SLevelOptions(), lumps, error));
    // The text is searched for anywhere in the message, so a directory in front of the file name
    // does not matter. The arrow checked next separates the points of the way out.
    EXPECT_NE(error.find("box_leak.lvs:11: leak: entity 'info_player_deathmatch' at (-128 0 8) reaches the outside: "),
              std::string::npos) << error;
    EXPECT_NE(error.find(" -> "), std::string::npos) << error;
}

TEST(LevelGenerator, BadInputStopsWithFileAndLine)
{
    // Each expected text is only the beginning of the message, since a leak goes on to list its
    // path. Limits are tried just past the edge: 256 characters against 255, and patch sizes 4
    // (even) and 67 (over 65). The last case has a floor and a ceiling but no side walls, so its
    // spawn point leaks.
    const struct { std::string text; const char* error; } cases[] = {
        { "frob 1 2\n", "t.lvs:1: unknown keyword 'frob'" },
        { "box 0 0 0 1 1 1 stone\n", "t.lvs:1: unknown material 'stone'" },
        { "mat a tex=x\nbox 0 0 0 0 1 1 a\n", "t.lvs:2: a box of zero size" },
        { std::string(kRoom) + "point light 1 1 1 only=race\n", "t.lvs:4: unknown mode 'race'" },
        { "mat a tex=x\npatch a 4 3\n", "t.lvs:2: patch grid 4 x 3 (odd sizes 3..65)" },
        { "mat a tex=x\npatch a 67 3\n", "t.lvs:2: patch grid 67 x 3 (odd sizes 3..65)" },
        { std::string(kRoom) + "point light 9 9 9 msg=a\"b\n", "t.lvs:4: value holds a double quote" },
        { std::string(kRoom) + "point light 9 9 9 msg={x\n", "t.lvs:4: value begins with a brace" },
        { std::string(kRoom) + "point light 9 9 9 msg=" + std::string(256, 'x') + "\n", "t.lvs:4: key or value over 255 characters" },
        { "mat a contents=goo\n", "t.lvs:1: unknown contents 'goo'" },
        { "mat a surf=0x10\n", "t.lvs:1: surface bit 0x10 is not allowed" },
        { "worldkey exec quit\n", "t.lvs:1: worldspawn key 'exec' is not allowed" },
        { std::string(kRoom) + "point light 1000 1000 10\n", "t.lvs:4: entity 'light' lies in solid" },
        { "mat wall tex=base/wall\nbox 0 0 0 256 256 16 wall\nbox 0 0 112 256 256 128 wall\npoint info_player_start 128 128 64\n",
          "t.lvs:4: leak: entity 'info_player_start'" },
    };
    for (const auto& c : cases)
    {
        std::string e = BuildError(c.text);
        // A successful build gives an empty string, which does not begin with any expected text,
        // so input wrongly accepted fails here too.
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.text << " gave " << e;
    }
    std::string pairs(kRoom);
    pairs += "point light 9 9 9";
    // All 130 keys differ and stand on one source line, so the pair limit is what stops the build
    // and not a repeated key.
    for (int i = 0; i < 130; i++)
        pairs += " k" + std::to_string(i) + "=v";
    EXPECT_EQ(BuildError(pairs + "\n"), "t.lvs:4: over 128 pairs in one block");
    // The plain room must build under a named mode as well, which shows that the errors above come
    // from the appended lines.
    EXPECT_EQ(BuildError(kRoom, "ctf"), "");
}

// The large level's generator: the same seed gives the same text (and so the
// same level), another seed another; the level has the size and the parts
// it is made for.
TEST(LevelGenerator, TheLargeLevelIsSeededAndHasItsSize)
{
    const std::string text = GenerateLevelSource(7);
    EXPECT_EQ(text, GenerateLevelSource(7));
    EXPECT_NE(text, GenerateLevelSource(8));
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    SLevelOptions o;
    o.vis = 2;
    ASSERT_TRUE(ParseLevelSource("metro.lvs", text, "dm", src, error) && BuildLevel(src, o, lumps, error)) << error;
    int faces = 0;
    // Walks the surface records one by one; the integer at byte 8 is the surface kind, and 1 is a
    // flat face. Each is counted as two triangles below, so 20000 triangles need at least 10000
    // faces.
    for (size_t at = 0; at < lumps["SSurfaces"].size(); at += REC_SURFACE)
        faces += LevelInt(&lumps["SSurfaces"][at + 8]) == 1;
    EXPECT_GE(2 * faces, 20000) << "triangles";
    // Counts occurrences in the source text. The search resumes one character after each hit, so
    // the newline that ends one match's line can begin the next match.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_GE(count("\npoint light "), 100u);
    // Rooms and corridors are counted by the comment lines the generator writes, so rewording
    // those comments breaks this check.
    EXPECT_GE(count("\n# room ") + count("\n# corridor "), 40u);
    // The spaces and newlines are part of the search: a leading newline ties a keyword to the
    // start of a line, a trailing one ties a material to its end, and the space after
    // misc_teleporter keeps out longer names that begin with it.
    for (const char* part : { "func_door", "func_plat", "trigger_jumppad", "misc_teleporter ", "trigger_hurt", "\nramp ",
                              " ladder\n", " water\n", " lava\n", "info_player_deathmatch", "weapon_", "item_" })
        EXPECT_GT(count(part), 0u) << part;
    // Three floors: spawn spots at three heights.
    std::set<std::string> heights;
    for (size_t at = text.find("point info_player_deathmatch "); at != std::string::npos;
         at = text.find("point info_player_deathmatch ", at + 1))
    {
        // 29 is the length of the searched text with its trailing space, so the stream starts at
        // the x coordinate. Forty characters leave room for three integers, of which only z is
        // kept.
        std::istringstream f(text.substr(at + 29, 40));
        int x, y, z;
        f >> x >> y >> z;
        heights.insert(std::to_string(z));
    }
    EXPECT_EQ(heights.size(), 3u);
}

namespace {

// Copies the four bytes out because a lump is a plain byte array with no promise of alignment.
// Nothing checks the range: the caller must keep at + 4 within the lump.
int LumpInt(const std::vector<unsigned char>& lump, size_t at)
{
    int v;
    memcpy(&v, lump.data() + at, 4);
    return v;
}
float LumpFloat(const std::vector<unsigned char>& lump, size_t at)
{
    float v;
    memcpy(&v, lump.data() + at, 4);
    return v;
}

} // namespace

// A world effect's keys land in the record words its elements read, and the
// surface is listed in every open leaf its box meets and in no other.
TEST(LevelGenerator, EffectKeysFillTheRecordAndItsBoxPicksTheLeaves)
{
    // The room's three lines are followed by a partial wall and two effects, one with every key
    // set and one with none. The wall stops at y 200 while the room goes on to 256, so the space
    // beyond it stays connected.
    const std::string text = std::string(kRoom) + "box 160 0 0 176 200 128 wall\n"
                             "effect wall 64 64 64 color=1 0.5 0.25 style=130 normal=\"0 1 0\" basestyle=3 "
                             "bounds=-8 -8 -8 120 8 8\n"
                             "effect wall 32 32 32\n";
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    ASSERT_TRUE(ParseLevelSource("t.lvs", text, "", src, error) && BuildLevel(src, SLevelOptions(), lumps, error))
        << error;
    const auto& sf = lumps["SSurfaces"];
    std::vector<int> effects;
    // Records are 136 bytes long and kind 4 at byte 8 marks a world effect. The checks below rely
    // on the two effects keeping their source order.
    for (size_t s = 0; s < sf.size() / 136; s++)
        if (LumpInt(sf, s * 136 + 8) == 4)
            effects.push_back((int)s);
    ASSERT_EQ(effects.size(), 2u);
    const size_t a = (size_t)effects[0] * 136, b = (size_t)effects[1] * 136;
    // Entry k - 12 belongs to word k: colour, style, origin, box minimum, box maximum, normal. The
    // box is the origin plus the relative bounds, so x runs from 64 - 8 = 56 to 64 + 120 = 184.
    // The -1 only fills the place of word 15, which is an integer and is checked apart.
    const float want[] = { 1, 0.5f, 0.25f, -1, 64, 64, 64, 56, 56, 56, 184, 72, 72, 0, 1, 0 };
    for (int k = 12; k <= 27; k++)
        if (k != 15)
            EXPECT_FLOAT_EQ(LumpFloat(sf, a + 4 * k), want[k - 12]) << "word " << k;
    EXPECT_EQ(LumpInt(sf, a + 4 * 15), 130);
    // Word 33 starts at byte 132, so the base style is the last word of the 136-byte record.
    EXPECT_EQ(LumpInt(sf, a + 4 * 33), 3);
    // The defaults: white, style 0, facing up, 16 each way, base style 0.
    const float defaults[] = { 1, 1, 1, -1, 32, 32, 32, 16, 16, 16, 48, 48, 48, 0, 0, 1 };
    for (int k = 12; k <= 27; k++)
        if (k != 15)
            EXPECT_FLOAT_EQ(LumpFloat(sf, b + 4 * k), defaults[k - 12]) << "word " << k;
    EXPECT_EQ(LumpInt(sf, b + 4 * 15), 0);
    EXPECT_EQ(LumpInt(sf, b + 4 * 33), 0);

    // Leaves: the first box reaches past the wall at x 160..176 into the
    // leaves beyond it; the second stays on the near side.
    const auto& leafs = lumps["SLeafs"];
    const auto& faces = lumps["SLeafFaces"];
    int farSide = 0;
    for (size_t l = 0; l < leafs.size() / 48; l++)
    {
        // In a 48-byte leaf record the cluster is at byte 0, the box minimum at 8, the maximum at
        // 20, and the first index and count of its surface list at 32 and 36.
        size_t r = l * 48;
        int lo[3], hi[3];
        for (int k = 0; k < 3; k++)
        {
            lo[k] = LumpInt(leafs, r + 8 + 4 * k);
            hi[k] = LumpInt(leafs, r + 20 + 4 * k);
        }
        // A negative cluster marks a leaf that is not open, and such a leaf must list neither
        // effect even where the boxes meet.
        bool open = LumpInt(leafs, r) >= 0;
        int first = LumpInt(leafs, r + 32), count = LumpInt(leafs, r + 36);
        for (int e = 0; e < 2; e++)
        {
            const size_t rec = e ? b : a;
            bool meets = open;
            // Words 19 to 21 and 22 to 24 are the effect's box. Only a real gap on some axis
            // separates it from the leaf, so boxes that merely touch count as meeting.
            for (int k = 0; k < 3; k++)
                if (LumpFloat(sf, rec + 4 * (19 + k)) > hi[k] || LumpFloat(sf, rec + 4 * (22 + k)) < lo[k])
                    meets = false;
            bool listed = false;
            for (int i = 0; i < count; i++)
                listed |= LumpInt(faces, 4 * (size_t)(first + i)) == effects[(size_t)e];
            // Compares in both directions: a missing entry fails and so does an extra one.
            EXPECT_EQ(listed, meets) << "effect " << e << " leaf " << l;
            if (!e && listed && lo[0] >= 176)
                farSide++;
        }
    }
    // The first effect's box ends at x 184, 8 units past the wall's far face at 176, so at least
    // one leaf there must list it. Without this check the loop could pass with no leaf beyond the
    // wall.
    EXPECT_GT(farSide, 0);

    // These are compared in full, not by their beginning. The bounds are relative to the effect's
    // point, so a minimum x of 1 leaves the point itself outside its box.
    const struct { const char* keys; const char* error; } bad[] = {
        { "colour=1 1 1", "t.lvs:4: unknown effect key 'colour'" },
        { "color=1 1", "t.lvs:4: effect key 'color' takes 3 number(s)" },
        { "style=x", "t.lvs:4: bad integer 'x'" },
        { "bounds=1 0 0 2 2 2", "t.lvs:4: effect bounds must hold its point" },
        { "1 2 3", "t.lvs:4: expected key=value, not '1'" },
    };
    for (const auto& c : bad)
        EXPECT_EQ(BuildError(std::string(kRoom) + "effect wall 64 64 64 " + c.keys + "\n"), c.error) << c.keys;
}

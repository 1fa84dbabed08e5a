// The level generator: same input, same bytes; leaks; errors with file and line.
#include "LevelGenerate.h"
#include "LevelTestSupport.h"
#include <set>
#include <sstream>
#include <string>

namespace {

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
    EXPECT_EQ(PackLevel(SampleLumps("arena", o, "dom"), false), PackLevel(SampleLumps("arena", o, "dom"), false));
    std::string report;
    ASSERT_EQ(CheckLevel(SampleLumps("box", o), "box", report), 0) << report;
    EXPECT_NE(report.find("planes 24\n"), std::string::npos) << report;
    EXPECT_NE(report.find("leafs 7 (solid 6, empty 1, void 0)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("grid points 243\n"), std::string::npos) << report;
    EXPECT_NE(report.find("visibility bytes 13\n"), std::string::npos) << report;
    // The round trip through the pack gives the same lumps.
    SLevelLumpMap back;
    std::string error;
    ASSERT_TRUE(UnpackLevel(PackLevel(SampleLumps("box", o), true), back, error)) << error;
    EXPECT_EQ(back, SampleLumps("box", o));
}

TEST(LevelGenerator, ModesKeepTheirObjects)
{
    SLevelOptions o;
    auto text = [&](const char* mode) {
        SLevelLumpMap l = SampleLumps("arena", o, mode);
        return std::string(l["SObjects"].begin(), l["SObjects"].end());
    };
    std::string dm = text("dm"), ctf = text("ctf"), dom = text("dom"), as = text("as");
    EXPECT_EQ(dm.find("team_CTF_blueflag"), std::string::npos);
    EXPECT_EQ(dm.find("team_cpoint"), std::string::npos);
    EXPECT_NE(ctf.find("\"team_CTF_redflag\""), std::string::npos);
    EXPECT_EQ(ctf.find("item_assault"), std::string::npos);
    EXPECT_NE(dom.find("\"team_cpoint\""), std::string::npos);
    EXPECT_NE(as.find("\"item_assault\""), std::string::npos);
    EXPECT_NE(as.find("\"team_CTF_blueflag\""), std::string::npos);
    EXPECT_NE(dm.find("\"model\" \"*1\""), std::string::npos);
}

TEST(LevelGenerator, LeakNamesTheEntityAndTheWayOut)
{
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    ASSERT_TRUE(ReadLevelSource(SamplePath("box_leak"), "", src, error)) << error;
    EXPECT_FALSE(BuildLevel(src, SLevelOptions(), lumps, error));
    EXPECT_NE(error.find("box_leak.lvs:11: leak: entity 'info_player_deathmatch' at (-128 0 8) reaches the outside: "),
              std::string::npos) << error;
    EXPECT_NE(error.find(" -> "), std::string::npos) << error;
}

TEST(LevelGenerator, BadInputStopsWithFileAndLine)
{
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
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.text << " gave " << e;
    }
    std::string pairs(kRoom);
    pairs += "point light 9 9 9";
    for (int i = 0; i < 130; i++)
        pairs += " k" + std::to_string(i) + "=v";
    EXPECT_EQ(BuildError(pairs + "\n"), "t.lvs:4: over 128 pairs in one block");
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
    for (size_t at = 0; at < lumps["SSurfaces"].size(); at += REC_SURFACE)
        faces += LevelInt(&lumps["SSurfaces"][at + 8]) == 1;
    EXPECT_GE(2 * faces, 20000) << "triangles";
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_GE(count("\npoint light "), 100u);
    EXPECT_GE(count("\n# room ") + count("\n# corridor "), 40u);
    for (const char* part : { "func_door", "func_plat", "trigger_jumppad", "misc_teleporter ", "trigger_hurt", "\nramp ",
                              " ladder\n", " water\n", " lava\n", "info_player_deathmatch", "weapon_", "item_" })
        EXPECT_GT(count(part), 0u) << part;
    // Three floors: spawn spots at three heights.
    std::set<std::string> heights;
    for (size_t at = text.find("point info_player_deathmatch "); at != std::string::npos;
         at = text.find("point info_player_deathmatch ", at + 1))
    {
        std::istringstream f(text.substr(at + 29, 40));
        int x, y, z;
        f >> x >> y >> z;
        heights.insert(std::to_string(z));
    }
    EXPECT_EQ(heights.size(), 3u);
}

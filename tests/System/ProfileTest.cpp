/*
 * Checks how Profiles.ini picks the settings file: its CurProfile entry names a profile, and
 * OpenProfileSettings sets gpProfile to that name with ".ini" or falls back to Norva.ini. The
 * tests write the files first, then open, read and save through gpProfile. The fixture removes
 * Profiles.ini before and after each test, while the settings files are removed by the tests that
 * write them.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "SystemTestUtil.h"
#include "Engine/App/EngineMain.h"
#include "Shared/Basic/IniFile.h"

namespace {
// One byte more than a file name may hold with ".ini".
const std::string kTooLong(252, 'p');

class Profile : public testing::Test
{
protected:
    void SetUp() override { mpOld = gpProfile; remove("Profiles.ini"); }
    void TearDown() override { delete gpProfile; gpProfile = mpOld; remove("Profiles.ini"); }
    CIniFile* mpOld = nullptr;
};
}

TEST_F(Profile, MissingProfilesFileMeansNorva)
{
    EXPECT_EQ(OpenProfileSettings(), nullptr);
    ASSERT_NE(gpProfile, nullptr);
    EXPECT_STREQ(gpProfile->mfGetPath(), "Norva.ini");
}

TEST_F(Profile, CurrentProfileNamesTheSettingsFile)
{
    struct { const char* profile; const char* file; bool bad; } cases[] = {
        { "Tom", "Tom.ini", false },
        { "A_profile_name_that_is_much_longer_than_eighty_characters_would_allow_in_any_old_buffer",
          "A_profile_name_that_is_much_longer_than_eighty_characters_would_allow_in_any_old_buffer.ini", false },
        { "../etc/passwd", "Norva.ini", true },
        { "evil\\name", "Norva.ini", true },
        { kTooLong.c_str(), "Norva.ini", true },
        { "", "Norva.ini", false },  // an empty value may read as the default
    };
    for (const auto& c : cases)
    {
        WriteFile("Profiles.ini", std::string("[CurProfile]\nProfile=") + c.profile + "\n");
        delete gpProfile;
        gpProfile = nullptr;
        const char* bad = OpenProfileSettings();
        ASSERT_NE(gpProfile, nullptr);
        EXPECT_STREQ(gpProfile->mfGetPath(), c.file) << c.profile;
        if (c.bad)
        {
            // A refused name is handed back to the caller as written, so "../etc/passwd" comes
            // back while Norva.ini is opened.
            EXPECT_STREQ(bad, c.profile);
        }
    }
}

TEST_F(Profile, SettingsOfTheProfileAreRead)
{
    WriteFile("Profiles.ini", "[CurProfile]\nProfile=Tom\n");
    WriteFile("Tom.ini", "[Engine]\nRenderDevice=DrawGL.auto\n");
    OpenProfileSettings();
    EXPECT_STREQ(gpProfile->mfGetString("Engine", "RenderDevice", ""), "DrawGL.auto");
    remove("Tom.ini");
}

TEST_F(Profile, LongProfileNameIsSavedUnderItsWholeName)
{
    // With ".ini" the name has 134 characters, more than the 127 tried below.
    std::string name(130, 'n');
    WriteFile("Profiles.ini", "[CurProfile]\nProfile=" + name + "\n");
    WriteFile(name + ".ini", "[Player]\nIntro_played=0\n");
    EXPECT_EQ(OpenProfileSettings(), nullptr);
    EXPECT_EQ(gpProfile->mfGetPath(), name + ".ini");
    gpProfile->mfSetString("Player", "Intro_played", "1");
    ASSERT_EQ(SaveProfileSettings(), 1);
    delete gpProfile;
    gpProfile = nullptr;

    // Read afresh from disk, after gpProfile is gone, so the value must have been saved.
    CIniFile again((name + ".ini").c_str(), ';');
    EXPECT_STREQ(again.mfGetString("Player", "Intro_played", ""), "1");
    // A save that cut the name would have left a file of 127 n's.
    FILE* cut = fopen((name + ".ini").substr(0, 127).c_str(), "rb");
    EXPECT_EQ(cut, nullptr);
    if (cut)
        fclose(cut);
    remove((name + ".ini").c_str());
}

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "SystemTestUtil.h"
#include "Engine/App/EngineMain.h"
#include "Shared/Basic/IniFile.h"

namespace {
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
    EXPECT_STREQ(gpProfile->mszPath, "Norva.ini");
}

TEST_F(Profile, CurrentProfileNamesTheSettingsFile)
{
    struct { const char* profile; const char* file; bool bad; } cases[] = {
        { "Tom", "Tom.ini", false },
        { "A_profile_name_that_is_much_longer_than_eighty_characters_would_allow_in_any_old_buffer",
          "A_profile_name_that_is_much_longer_than_eighty_characters_would_allow_in_any_old_buffer.ini", false },
        { "../etc/passwd", "Norva.ini", true },
        { "evil\\name", "Norva.ini", true },
        { "", "Norva.ini", false },  // an empty value may read as the default
    };
    for (const auto& c : cases)
    {
        WriteFile("Profiles.ini", std::string("[CurProfile]\nProfile=") + c.profile + "\n");
        delete gpProfile;
        gpProfile = nullptr;
        const char* bad = OpenProfileSettings();
        ASSERT_NE(gpProfile, nullptr);
        EXPECT_STREQ(gpProfile->mszPath, c.file) << c.profile;
        if (c.bad)
        {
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

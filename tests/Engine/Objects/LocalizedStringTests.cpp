/*
 * Checks how Strings.ini and Profiles.ini are loaded into gLocalizedStrings and gProfileUsers, and
 * what is reported on the way. A case writes its files into a temporary folder, may install a
 * profile that names the language, then loads and asks for texts by key. Both tables and gpProfile
 * are global, so the fixture empties and replaces them around each case.
 */
#include <gtest/gtest.h>
#include <string>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"

namespace {

// Runs each case in a temporary folder that holds the engine's ini files.
class LocalizedStrings : public testing::Test
{
protected:
    CTempDir    mDir{ "norva_strings_" };   // the working directory while the case runs
    CIniFile*   mpOldProfile = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(mDir.mfEnter());
        mpOldProfile = gpProfile;
        // With no profile the loader falls back to English, which is what cases that never call
        // Profile rely on.
        gpProfile = nullptr;
        gLocalizedStrings.mfClear();
        gProfileUsers.mfClear();
    }
    void TearDown() override
    {
        // Frees the profile made by the case, or nothing if it is null, before the earlier pointer
        // goes back.
        delete gpProfile;
        gpProfile = mpOldProfile;
        gLocalizedStrings.mfClear();
        gProfileUsers.mfClear();
    }
    static void Write(const char* name, const std::string& text) { WriteFile(name, text); }
    // Call it before loading and at most once in a case: gpProfile owns the new object, and a
    // second call would lose the first.
    void Profile(const char* text)
    {
        Write("Norva.ini", text);
        gpProfile = new CIniFile("Norva.ini", ';');
    }
    // The copy stays valid when a later load replaces the text.
    static std::string Text(const char* key) { return LocalizedText(CName(key, NAME_FIND)); }
};

// German has no Loc_Bye, which gives the tests a key that exists in one language only.
const char* kStrings =
    "[English]\n"
    "Loc_Hello=Hello\n"
    "Loc_Bye=Goodbye\n"
    "[German]\n"
    "Loc_Hello=Hallo\n";

} // namespace

TEST_F(LocalizedStrings, LanguageChosenByProfile)
{
    Write("Strings.ini", kStrings);
    Profile("[Engine]\nLanguage=German\n");
    LoadLocalizedStrings();
    // The file spells it Loc_Hello; keys are found whatever their case.
    EXPECT_EQ(Text("loc_hello"), "Hallo");
    // Not in this language: the key itself.
    CName bye("Loc_Bye", NAME_ADD);
    EXPECT_STREQ(LocalizedText(bye), "Loc_Bye");
}

TEST_F(LocalizedStrings, EnglishByDefault)
{
    Write("Strings.ini", kStrings);
    LoadLocalizedStrings();
    EXPECT_EQ(Text("Loc_Hello"), "Hello");
    EXPECT_EQ(Text("Loc_Bye"), "Goodbye");
}

TEST_F(LocalizedStrings, MissingFileOrSectionShowsKeys)
{
    {
        CCaptureSystem cap;
        LoadLocalizedStrings();
        EXPECT_EQ(cap.mfLevelled(), "");
    }
    Write("Strings.ini", kStrings);
    Profile("[Engine]\nLanguage=Klingon\n");
    LoadLocalizedStrings();
    // An unknown language loads nothing at all; the English section does not fill in.
    EXPECT_EQ(gLocalizedStrings.mnUse, 0);
    CName hello("Loc_Hello", NAME_ADD);
    EXPECT_STREQ(LocalizedText(hello), "Loc_Hello");
}

TEST_F(LocalizedStrings, SecondValueWinsWithReassociation)
{
    Write("Strings.ini", "[English]\nLoc_Twice=First\nLoc_Same=Text\nLoc_Same=TEXT\nLoc_Twice=Second\n");
    CCaptureSystem cap;
    LoadLocalizedStrings();
    EXPECT_EQ(Text("Loc_Twice"), "Second");
    EXPECT_TRUE(cap.mfSaid(3, "ReAssociate string 'Loc_Twice'\n"));
    // A text equal but for case changes nothing and says nothing.
    EXPECT_EQ(Text("Loc_Same"), "Text");
    // TEXT differs from Text only in case, so the first spelling stays.
    EXPECT_FALSE(cap.mfSaid("'Loc_Same'"));
}

TEST_F(LocalizedStrings, EmptyValueKeepsEarlierText)
{
    Write("Strings.ini", "[English]\nLoc_Empty=Kept\n");
    LoadLocalizedStrings();
    // The second load works on top of the first, without a clear between them, so Loc_Empty has an
    // earlier text to keep and Loc_None has none.
    Write("Strings.ini", "[English]\nLoc_Empty=\n\nLoc_None=\n\n");
    CCaptureSystem cap;
    LoadLocalizedStrings();
    EXPECT_EQ(Text("Loc_Empty"), "Kept");
    EXPECT_EQ(Text("Loc_None"), "Loc_None");
    EXPECT_TRUE(cap.mfSaid(4, "Can't find associate string with 'Loc_None'\n"));
}

TEST_F(LocalizedStrings, MalformedFileLoadsWhatItCanAndWarns)
{
    std::string longLine = "Loc_Long=" + std::string(3000, 'x') + "\n";
    Write("Strings.ini",
          "[English]\n"
          "Loc_Before=One\n"
          "this line has no equals sign\n" +
              longLine +
              "Loc_Zero =\nQQBC\n"  // base64 of "A", a zero byte, "B"
              "Loc_After=Two\n");
    CCaptureSystem cap;
    LoadLocalizedStrings();
    EXPECT_EQ(Text("Loc_Before"), "One");
    EXPECT_EQ(Text("Loc_After"), "Two");
    // The long line is cut to what one line holds.
    std::string l = Text("Loc_Long");
    // The bounds are loose on purpose: they show that the 3000 characters were cut without fixing
    // the exact line size.
    EXPECT_GT(l.size(), 900u);
    EXPECT_LT(l.size(), 3000u);
    EXPECT_EQ(Text("Loc_Zero"), "A");
    EXPECT_TRUE(cap.mfSaid(3, "Error in INI file"));
    EXPECT_TRUE(cap.mfSaid(3, "Strings.ini: value of 'Loc_Zero' cut at a zero byte\n"));
}

TEST_F(LocalizedStrings, ProfileUsers)
{
    Write("Profiles.ini", "[CurProfile]\nProfile=Norva\n[Users]\nUsr_Tom=Tom.ini\nUsr_Ann=\n\n");
    CCaptureSystem cap;
    LoadProfileUsers();
    EXPECT_STREQ(gProfileUsers.mfGet(CName("usr_tom", NAME_FIND).mnIndex), "Tom.ini");
    // An empty user value is stored as nothing and, unlike an empty localised string, is not
    // reported.
    EXPECT_EQ(gProfileUsers.mfGet(CName("Usr_Ann", NAME_FIND).mnIndex), nullptr);
    EXPECT_FALSE(cap.mfSaid("Can't find"));
    // Users are not localised strings.
    EXPECT_EQ(Text("Usr_Tom"), "Usr_Tom");
}

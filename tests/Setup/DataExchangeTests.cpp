// Validation of the pages' edit fields: parse failures, ranges, the four
// messages and the exchange order, against controls held in a table.
#include "Platform/MFC/DataExchange.h"
#include "Setup/SetupKeys.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

// Controls by id: texts and states.
class CFakeControls : public CDataExchangeControls
{
public:
    // Reading an unknown id creates an empty text or a zero state, so a page can ask for controls
    // that no test has set.
    std::map<int, std::string> mTexts;
    std::map<int, int> mStates;
    std::map<int, int> mLimits;

    // The pointer holds until that control's text is next changed.
    const char* GetItemText(int id) override { return mTexts[id].c_str(); }
    void SetItemText(int id, const char* text) override { mTexts[id] = text; }
    void LimitItemText(int id, int length) override { mLimits[id] = length; }
    int GetItemState(int id) override { return mStates[id]; }
    void SetItemState(int id, int state) override { mStates[id] = state; }
};

// An id of 0 with a null message means that the page accepts its input.
struct SFieldCase
{
    std::map<int, std::string> mTexts; // over the page's filled controls
    int mnId;
    const char* mpMessage;
};

// Plays each case as a page would: defaults into the controls, the case's texts typed over them,
// then everything taken back and checked. A failed fill stops the remaining cases too.
template <class Keys>
static void RunCases(const std::vector<SFieldCase>& cases, void (*read)(Keys&),
                     void (*exchange)(CDataExchange*, Keys&))
{
    for (auto& c : cases)
    {
        std::string trace;
        for (auto& t : c.mTexts)
            trace += std::to_string(t.first) + "=" + t.second + " ";
        SCOPED_TRACE(trace);
        Keys keys;
        read(keys);
        CFakeControls controls;
        // FALSE copies members to controls; TRUE, further down, copies controls to members and
        // validates.
        CDataExchange fill(&controls, FALSE);
        exchange(&fill, keys);
        ASSERT_FALSE(fill.Failed());
        // This has to follow the fill, which would otherwise overwrite the typed texts.
        for (auto& t : c.mTexts)
            controls.mTexts[t.first] = t.second;
        // A second exchange object starts with no failure recorded.
        CDataExchange dx(&controls, TRUE);
        exchange(&dx, keys);
        EXPECT_EQ(dx.mnFailId, c.mnId);
        EXPECT_STREQ(dx.mpFailMessage, c.mpMessage);
    }
}

// Pages as read from an empty settings file.
#include "Shared/Basic/IniFile.h"
static void ReadVideo(SVideoKeys& v) { CIniFile ini("", ';'); VideoReadKeys(ini, v); }
static void ReadRender(SRenderKeys& r) { CIniFile ini("", ';'); RenderReadKeys(ini, r); }
static void ReadSound(SSoundKeys& s) { CIniFile ini("", ';'); SoundReadKeys(ini, s); }

TEST(SetupExchange, VideoFields)
{
    // Only the first failure is reported. A text that does not parse gets the message without a
    // range, and so does 99999999999, which no 32-bit integer can hold; nan and inf are refused as
    // numbers. The last row shows that the limits themselves, such as 2048 and 3.0, are allowed.
    RunCases<SVideoKeys>({
        {{}, 0, nullptr},
        {{{1002, "100"}}, 1002, "Please enter an integer between 320 and 2048."},
        {{{1003, "100"}, {1002, "100"}}, 1003, "Please enter an integer between 200 and 2048."}, // height first
        {{{1008, "5"}}, 1008, "Please enter a number between 0.5 and 3."},
        {{{1008, "nan"}}, 1008, "Please enter a number."},
        {{{1008, "inf"}}, 1008, "Please enter a number."},
        {{{1011, "3"}}, 1011, "Please enter an integer between 4 and 100."},
        {{{1002, ""}}, 1002, "Please enter an integer."},
        {{{1002, "64x"}}, 1002, "Please enter an integer."},
        {{{1002, "99999999999"}}, 1002, "Please enter an integer."},
        {{{1008, "abc"}}, 1008, "Please enter a number."},
        {{{1002, "2048"}, {1008, "3.0"}, {1011, "4"}}, 0, nullptr},
    }, ReadVideo, VideoExchange);
}

TEST(SetupExchange, SoundFields)
{
    // Ids belong to a page: 1011 has the range 8 to 256 here but 4 to 100 on the video page.
    RunCases<SSoundKeys>({
        {{}, 0, nullptr},
        {{{1011, "4"}}, 1011, "Please enter an integer between 8 and 256."},
        {{{1032, "2"}}, 1032, "Please enter a number between 0 and 1."},
        {{{1033, "-0.5"}}, 1033, "Please enter a number between 0 and 1."},
        {{{1032, "nan"}}, 1032, "Please enter a number."},
        {{{1011, "4"}, {1032, "2"}}, 1011, "Please enter an integer between 8 and 256."}, // exchange order
        {{{1028, "x"}}, 1028, "Please enter an integer."},
    }, ReadSound, SoundExchange);
}

TEST(SetupExchange, RenderFieldsParseOnly)
{
    // A decimal comma does not parse. The last row passes values far outside any sensible range
    // and an empty text for 1054.
    RunCases<SRenderKeys>({
        {{}, 0, nullptr},
        {{{1011, "many"}}, 1011, "Please enter an integer."},
        {{{1024, "4,5"}}, 1024, "Please enter a number."},
        {{{1011, "99999"}, {1024, "-7.5"}, {1054, ""}}, 0, nullptr}, // no ranges on this page
    }, ReadRender, RenderExchange);
}

TEST(SetupExchange, FillShowsMembersAndTakesThemBack)
{
    SVideoKeys v;
    ReadVideo(v);
    v.mnFullScreen = 7; // outside 0..2: a cleared box
    CFakeControls controls;
    CDataExchange fill(&controls, FALSE);
    VideoExchange(&fill, v);
    EXPECT_EQ(controls.mTexts[1002], "640");
    EXPECT_EQ(controls.mTexts[1008], "1.2");
    EXPECT_EQ(controls.mStates[1000], 0);
    EXPECT_EQ(controls.mLimits[1006], 118); // the composed device fits 127
    // Set directly, past the length limit, so the exchange itself has to cut the text to 118.
    controls.mTexts[1006] = std::string(300, 'x');
    // The default, Auto, is subsystem 2, so the 1 below can only have come from this control.
    controls.mStates[1005] = 1;
    CDataExchange take(&controls, TRUE);
    VideoExchange(&take, v);
    EXPECT_EQ(std::string(v.msDriver).size(), 118u);
    EXPECT_EQ(v.mnSubsystem, 1);
}

TEST(SetupExchange, FloatRangeRefusesNaN)
{
    CFakeControls controls;
    CDataExchange dx(&controls, TRUE);
    // Range checks report against the control last exchanged. No field has been exchanged here, so
    // the id is set by hand.
    dx.m_idLastControl = 7;
    // Comparisons with NaN are false, so a check written as "below the minimum or above the
    // maximum" would let it pass.
    DDV_MinMaxFloat(&dx, __builtin_nanf(""), 0.5f, 3.0f);
    EXPECT_EQ(dx.mnFailId, 7);
}

// Validation of the checked edit fields: parse failures, ranges, the four
// messages and the exchange order.
#include "Platform/MFC/DataExchange.h"
#include "Setup/SetupKeys.h"
#include <gtest/gtest.h>
#include <string>

TEST(SetupExchange, VideoFields)
{
    struct { SVideoTexts mTexts; int mnId; const char* mpMessage; } cases[] = {
        {{"480", "640", "1.2", "100"}, 0, nullptr},
        {{"480", "100", "1.2", "100"}, 1002, "Please enter an integer between 320 and 2048."},
        {{"100", "100", "1.2", "100"}, 1003, "Please enter an integer between 200 and 2048."}, // height first
        {{"480", "640", "5", "100"}, 1008, "Please enter a number between 0.5 and 3."},
        {{"480", "640", "nan", "100"}, 1008, "Please enter a number."},
        {{"480", "640", "inf", "100"}, 1008, "Please enter a number."},
        {{"480", "640", "1.2", "3"}, 1011, "Please enter an integer between 4 and 100."},
        {{"480", "", "1.2", "100"}, 1002, "Please enter an integer."},
        {{"480", "64x", "1.2", "100"}, 1002, "Please enter an integer."},
        {{"480", "99999999999", "1.2", "100"}, 1002, "Please enter an integer."},
        {{"480", "640", "abc", "100"}, 1008, "Please enter a number."},
        {{"480", "2048", "3.0", "4"}, 0, nullptr},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mTexts.mpHeight) + " " + c.mTexts.mpWidth + " " + c.mTexts.mpGamma);
        SVideoKeys v;
        CDataExchange dx(1);
        VideoExchange(&dx, c.mTexts, v);
        EXPECT_EQ(dx.mnFailId, c.mnId);
        EXPECT_STREQ(dx.mpFailMessage, c.mpMessage);
    }
}

TEST(SetupExchange, SoundFields)
{
    struct { SSoundTexts mTexts; int mnId; const char* mpMessage; } cases[] = {
        {{"20", "0.25", "1"}, 0, nullptr},
        {{"4", "0.25", "1"}, 1011, "Please enter an integer between 8 and 256."},
        {{"20", "2", "1"}, 1032, "Please enter a number between 0 and 1."},
        {{"20", "0.25", "-0.5"}, 1033, "Please enter a number between 0 and 1."},
        {{"20", "nan", "1"}, 1032, "Please enter a number."},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mTexts.mpChannels) + " " + c.mTexts.mpOccFactor + " " + c.mTexts.mpOccEq);
        SSoundKeys s;
        CDataExchange dx(1);
        SoundExchange(&dx, c.mTexts, s);
        EXPECT_EQ(dx.mnFailId, c.mnId);
        EXPECT_STREQ(dx.mpFailMessage, c.mpMessage);
    }
}

TEST(SetupExchange, FloatRangeRefusesNaN)
{
    CDataExchange dx(1);
    DDV_MinMaxFloat(&dx, 7, __builtin_nanf(""), 0.5f, 3.0f);
    EXPECT_EQ(dx.mnFailId, 7);
}

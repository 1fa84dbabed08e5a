#pragma once
// The HUD on a recording render object: the fixture and its read-backs
// (glyph cells back to text, colours).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include "RecordingRender.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderEntity.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"

namespace hudtest {

inline double gnClock = 0;
inline double TestClock() { return gnClock; }

struct SColour { float r, g, b, a; };
inline const SColour kNormal   = { 205 / 255.0f, 50 / 255.0f, 0, 0.85f };
inline const SColour kHigh     = { 1.0f, 82 / 255.0f, 27 / 255.0f, 0.85f };
inline const SColour kLowHP    = { 1.0f, 12 / 255.0f, 0, 1.0f };
inline const SColour kLow      = { 1.0f, 12 / 255.0f, 0, 0.85f };
inline const SColour kNotOwned = { 50 / 255.0f, 13 / 255.0f, 0, 0.2f };
inline const SColour kGreen    = { 0, 1, 0, 1 };
inline const SColour kBlue     = { 0, 0, 1, 1 };
inline const SColour kRed      = { 1, 0, 0, 1 };
inline const SColour kWhite    = { 1, 1, 1, 1 };

inline bool Same(const SRGBA& a, const SColour& b)
{
    return std::fabs(a.r - b.r) < 1e-4 && std::fabs(a.g - b.g) < 1e-4 && std::fabs(a.b - b.b) < 1e-4 &&
           std::fabs(a.a - b.a) < 1e-4;
}

// The character of a digit cell of the sheet, 0 for any other cell.
inline char Glyph(const SScreenRect& s)
{
    if (s.y == 30 && s.w == 19)
    {
        if (s.x == 172) return '0';
        if (s.x == 194) return '-';
        if ((s.x - 1) % 19 == 0 && s.x <= 153) return (char)('1' + (s.x - 1) / 19);
    }
    if (s.y == 46 && s.w == 14)
    {
        if (s.x == 127) return '0';
        if (s.x == 141) return '-';
        if ((s.x - 1) % 14 == 0 && s.x <= 113) return (char)('1' + (s.x - 1) / 14);
    }
    return 0;
}

// Digits drawn on one screen row, in order, with the first one's x and colour.
struct SPrinted
{
    std::string mText;
    int         x = -1;
    SRGBA       mColour = {};
};

// The recording render object with the strip charts' point lists and the
// effectors drawn in 2D noted as well: x = count, y = first point's y.
class CHudRender : public CRecordingRender
{
public:
    void mfNotePoints(const char* name, const float* p, int n, const SRGBA* c)
    {
        SRenderCall r;
        r.mName = name;
        r.x = n;
        r.y = n > 0 ? (int)p[1] : 0;
        r.w = n > 0 ? (int)p[0] : 0;
        r.mColor = *c;
        mCalls.push_back(r);
    }
    void mfDrawPoints(const float* p, int n, const SRGBA* c, int) override { mfNotePoints("mfDrawPoints", p, n, c); }
    void mfDrawLineStrip(const float* p, int n, const SRGBA* c, int) override
    {
        mfNotePoints("mfDrawLineStrip", p, n, c);
    }
    int mfDrawEf(SEffector*, int x, int y, int w, int h, const SRGBA* c) override
    {
        mfNoteEf("mfDrawEf", "", x, y, w, h, c);
        return 1;
    }
    int mfDrawEfForName(const char* name, int x, int y, int w, int h, const SRGBA* c) override
    {
        mfNoteEf("mfDrawEfForName", name, x, y, w, h, c);
        return 1;
    }
    // The views rendered, with their first entity.
    std::vector<SFrameDef>     mViews;
    std::vector<SRenderEntity> mViewEntities;
    void mfRenderFrame(SFrameDef* f) override
    {
        mViews.push_back(*f);
        mViewEntities.push_back(f->mnNumEntities > 0 ? *f->mpEntities[0] : SRenderEntity{});
    }
    void mfNoteEf(const char* slot, const char* name, int x, int y, int w, int h, const SRGBA* c)
    {
        SRenderCall r;
        r.mName = slot;
        r.mText = name;
        r.x = x, r.y = y, r.w = w, r.h = h;
        r.mColor = *c;
        mCalls.push_back(r);
    }
};

class HudTest : public ::testing::Test
{
protected:
    std::unique_ptr<CHudRender> mRender;
    CRender3D* mpSaved = nullptr;
    double (*mpSavedClock)() = nullptr;
    int W = 1024, H = 768;

    static void Need(const char* name, const char* value)
    {
        if (!FindVariable(name))
        {
            auto* v = new CVariable{ name, value, 0 };
            v->mfRegister();
        }
        SetVariable(name, value);
    }

    void SetUp() override
    {
        mRender = std::make_unique<CHudRender>();
        mRender->mnWidth = W;
        mRender->mnHeight = H;
        mpSaved = gpRender;
        gpRender = mRender.get();
        mpSavedClock = gpfnHudClock;
        gpfnHudClock = TestClock;
        gnClock += 100;     // the blink phase keeps its last toggle time across tests
        gnInterfaceMode = IM_GAME;
        for (CVariable* v : { &cl_CrosshaireType, &cl_CrosshaireSize, &scr_drawfps, &v_DrawGun, &cl_IdentityTarget })
            if (!v->mfIsRegistered())
                v->mfRegister();
        for (const char* n : { "TimeLimit", "FragLimit", "CaptureLimit", "PointsOfVictory", "sv_ScoreBlue",
                               "sv_ScoreRed" })
            Need(n, "0");
        Need("w_rifle_delay", "2.12");
        SetVariable("cl_CrosshaireType", "1");
        SetVariable("cl_CrosshaireSize", "0");
        SetVariable("scr_drawfps", "0");
        SetVariable("v_DrawGun", "1");
        gcCLG.mPS = {};
        gcCLG.mTime = 5;
        gcCLG.mSnap = nullptr;
        gcCLG.mClientNum = 0;
        gClientLink.mnGameType = 1;
        gClientLink.mnGameMode = 1;
        gClientLink.mpIntermission = nullptr;
        gClientLink.mnIntermissionFlags = 0;
        gClient.mRecording = gClient.mPlaying = gClient.mTimeDemo = 0;
        gClient.mClParse.mnScoreEntries = 0;
        memset(gClient.mClParse.mScores, 0, sizeof gClient.mClParse.mScores);
        memset(gClient.mClParse.mabScoreReceived, 0, sizeof gClient.mClParse.mabScoreReceived);
        gClient.mSignon = 0;
        gClient.mFrameTime = 0;
        gClient.mMessage.mnCurSize = 0;
        gClientLink.mnMaxClients = 8;
        gClientLink.mnBotCount = 0;
        if (!gCmd.mText.mpData)
            gCmd.mfInit();
        if (!gConsole.mfIsInitialized())
            gConsole.mfInit();
        gCmd.mText.mnCurSize = 0;
        gcCLG.mnFireWeapon = 0;
        gcCLG.mFireTime = 0;
        gInterface = CInterface();
        gInterface.mfInit();
        mRender->mCalls.clear();
    }
    void TearDown() override
    {
        gnInterfaceMode = IM_GAME;
        gClient.mSignon = 0;
        gCmd.mText.mnCurSize = 0;
        gpRender = mpSaved;
        gpfnHudClock = mpSavedClock;
    }

    void Frame()
    {
        mRender->mCalls.clear();
        gInterface.mfDraw();
    }
    // Draws frames, half a second apart on the processor clock, until the
    // blink phase is the one asked for (it toggles once per frame then).
    void FrameWithBlink(bool on)
    {
        for (int i = 0; i < 2; i++)
        {
            gnClock += 0.5;
            Frame();
            bool lit = false;
            // The low health glyph is drawn only while the phase is set.
            for (auto& c : mRender->mfCalls("mfDrawPartialPicForNum"))
                lit |= c.y == H - 95 && Same(c.mColor, kLowHP);
            if (lit == on)
                return;
        }
        FAIL() << "the blink phase did not toggle";
    }
    // The command lines the HUD entered through the console since the last call.
    std::vector<std::string> Entered()
    {
        std::vector<std::string> out;
        std::string all((const char*)gCmd.mText.mpData, (size_t)gCmd.mText.mnCurSize);
        gCmd.mText.mnCurSize = 0;
        size_t at = 0;
        for (size_t nl; (nl = all.find(" \n", at)) != std::string::npos; at = nl + 2)
            out.push_back(all.substr(at, nl - at));
        return out;
    }
    // The client command texts queued for the server since the last call.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> out;
        const SSizeBuf& m = gClient.mMessage;
        for (int i = 0; i < m.mnCurSize;)
        {
            if (m.mpData[i] != 5)
                break;
            std::string text((const char*)m.mpData + i + 1);
            out.push_back(text);
            i += 2 + (int)text.size();
        }
        gClient.mMessage.mnCurSize = 0;
        return out;
    }
    // Texts drawn this frame.
    std::vector<SRenderCall> Texts() const { return mRender->mfCalls("mfDrawText"); }
    bool Drawn(const std::string& text) const
    {
        for (auto& t : mRender->mfTexts())
            if (t == text)
                return true;
        return false;
    }
    // A key pressed and released as the keyboard posts it: a shifted letter
    // comes down as its capital with the shift bit and goes up as itself.
    void Key(int key, int shift = 0)
    {
        const bool capital = shift && key >= 'a' && key <= 'z';
        gInterface.mfKeyDown(capital ? key - 'a' + 'A' : key, shift);
        gInterface.mfKeyUp(key);
    }
    SPrinted At(int y) const
    {
        SPrinted p;
        for (auto& c : mRender->mfCalls("mfDrawPartialPicForNum"))
        {
            char g = Glyph(c.mSrc);
            if (c.y != y || !g || c.mText != "Interface/iface")
                continue;
            if (p.x < 0)
            {
                p.x = c.x;
                p.mColour = c.mColor;
            }
            p.mText += g;
        }
        return p;
    }
    std::vector<SRenderCall> PicCalls(const char* pic) const
    {
        std::vector<SRenderCall> out;
        for (auto& c : mRender->mfCalls("mfDrawPartialPicForNum"))
            if (c.mText == pic)
                out.push_back(c);
        return out;
    }
};

} // namespace hudtest

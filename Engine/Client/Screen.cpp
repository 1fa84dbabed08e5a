// Screen composition: layers in a fixed order, the loading screen and the
// centre print.
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/App/Cmd.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

// The one screen object; its frame flag, loading lines and centre print persist between calls, so
// a text given once is drawn by later frames.
CScreen gScreen;
int gnInterfaceMode = IM_GAME;
int gnTextX = 0, gnTextY = 0;

// Defaults are given as text; the code below reads mValue where a number matters and mnValue where
// the variable is an on/off switch.
CVariable fov                   = { "fov", "90", VF_SAVEGAME };
CVariable viewsize              = { "viewsize", "100", VF_SAVEGAME };
CVariable scr_showpause         = { "scr_showpause", "1", VF_SAVEGAME };
CVariable scr_centertime        = { "scr_centertime", "10", 0 };
CVariable scr_printspeed        = { "scr_printspeed", "8", 0 };
CVariable scr_drawinterface     = { "scr_drawinterface", "1", VF_SAVEGAME };
CVariable scr_printrenderstatus = { "scr_printrenderstatus", "0", 0 };
CVariable scr_drawfps           = { "scr_drawfps", "0", VF_SAVEGAME };
CVariable scr_GraphVelocity     = { "scr_GraphVelocity", "0", 0 };
CVariable scr_GraphFrameTime    = { "scr_GraphFrameTime", "0", 0 };
CVariable scr_GraphNet          = { "scr_GraphNet", "0", 0 };
CVariable scr_GraphNetScale     = { "scr_GraphNetScale", "1000", 0 };

namespace {

double Clock()
{
    using namespace std::chrono;
    // A steady clock never runs backwards, so the difference of two readings cannot be negative
    // when the system time is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Times one step into the per-frame log when it is open.
struct SStepTimer
{
    // Used as the printf format of the log line, so it must hold exactly one %f, which receives
    // the seconds.
    const char* mpText;
    double      mStart;
    explicit SStepTimer(const char* text) : mpText(text), mStart(gHostState.mpGameLog ? Clock() : 0) {}
    void mfDone()
    {
        // There is no destructor to log the step: one that is left by an exception before mfDone
        // writes nothing.
        if (gHostState.mpGameLog)
            GameLogPrintf(mpText, Clock() - mStart);
    }
};

// The null test must come first, because updates can be asked for before a render object exists.
bool RenderOpen() { return gpRender && gpRender->mfIsOpen(); }

// Steps of 10 with no bound applied here: 100 becomes 110, then 120.
void SizeUp() { viewsize.mfSetValue(viewsize.mValue + 10); }
void SizeDown() { viewsize.mfSetValue(viewsize.mValue - 10); }

int ConsoleEnabled() { return GetVariableValue("con_Enable") != 0; }

} // namespace

void CScreen::mfInit()
{
    CVariable* const vars[] = { &fov, &viewsize, &scr_showpause, &scr_centertime, &scr_printspeed,
                                &scr_drawinterface, &scr_printrenderstatus, &scr_drawfps, &scr_GraphVelocity,
                                &scr_GraphFrameTime, &scr_GraphNet, &scr_GraphNetScale };
    // The registration test, like the command tests below, lets mfInit run again without adding
    // anything twice.
    for (CVariable* v : vars)
        if (!v->mfIsRegistered())
            v->mfRegister();
    if (!gCmd.mfCommandExists("sizeup"))
        gCmd.mfAddCommand("sizeup", SizeUp);
    if (!gCmd.mfCommandExists("sizedown"))
        gCmd.mfAddCommand("sizedown", SizeDown);
    mbInitialised = 1;
    mbInFrame = 0;
}

// Answers 1 only when the renderer is locked, and the caller must then reach mfEndFrame; after 0
// there is nothing to end.
int CScreen::mfBeginFrame(float offset)
{
    // Frames do not nest: a loading line given while another frame is being drawn gets 0 here and
    // is only stored.
    if (mbInFrame)
        return 0;
    // Set before the lock, so that a frame asked for from inside mfLock is refused as well.
    mbInFrame = 1;
    // The application's running time: seconds since its start, which a float
    // holds to well under a millisecond for days. The system clock counts
    // from wherever the processor's counter started (days or weeks on a
    // host that has run a while), where a float of seconds steps by an
    // eighth of a second or more, and every animation would step with it.
    if (!gpRender->mfLock(0, offset, gHostState.mflCurTime, gcCLG.mTime))
    {
        // Without this a single failed lock would make every later frame look nested and be
        // refused.
        mbInFrame = 0;
        return 0;
    }
    gConsole.mfBeginFrame();
    return 1;
}

void CScreen::mfEndFrame()
{
    // The reverse of mfBeginFrame: the console finishes while the renderer is still locked.
    gConsole.mfEndFrame();
    gpRender->mfUnLock();
    mbInFrame = 0;
}

// The layers after the view: HUD (by the caller), console, menu, pause or centre print.
void CScreen::mfLayers(int flags, bool)
{
    if (flags & SCR_CONSOLE)
    {
        // mnStep marks how far the update has come; when something throws, mfUpdate writes the
        // last value into the error history.
        mnStep = 428;
        SStepTimer t("  Draw console time: %f sec\n");
        gConsole.mfDraw();
        t.mfDone();
    }
    if (flags & SCR_MENU)
    {
        mnStep = 435;
        SStepTimer t("  Draw menu time: %f sec\n");
        gMenu.mfDraw();
        t.mfDone();
    }
    mnStep = 439;
    // Only one of the two is drawn. The centre print counts down inside its own draw method, so
    // its time stands still during a pause.
    if (gClientLink.mbPaused)
        mfDrawPause();
    else
        mfDrawCenterPrint();
}

void CScreen::mfUpdate(int flags)
{
    // A valid game draws its screens through the stereo passes; a movie
    // draws its own.
    if (mbLoading || !RenderOpen() || (gcCLG.mFrameValid && !(flags & (SCR_VIEW | SCR_MOVIE))))
        return;
    try
    {
        mnStep = 387;
        {
            SStepTimer t("  PreRender time: %f sec\n");
            int begun = mfBeginFrame(0);
            // Logged before the result is tested, so a refused frame still shows its cost.
            t.mfDone();
            if (!begun)
                return;
        }
        if ((flags & SCR_MOVIE) && gpAviPlay)
        {
            mnStep = 396;
            // Zero from the movie update means the interface mode is chosen again from the client
            // state.
            if (!gpAviPlay->mfMovieUpdate())
            {
                mnStep = 398;
                mfUpdateMenuState();
            }
        }
        // The view is drawn only if the scene was prepared for this very host frame; an older
        // scene is left out, as is the view under a free-standing console.
        if ((flags & SCR_VIEW) && gScene.mnFrameNumber == gHostState.mnFrameNumber && !gConsole.mbFreeStanding)
        {
            mnStep = 405;
            SStepTimer t("  Render view time: %f sec\n");
            gpRender->mfRenderFrame(&gScene);
            t.mfDone();
            mnStep = 406;
            // Capturing comes after the view but ahead of this frame's HUD, console and menu.
            if (gpAviWriter)
                mfCaptureFrame();
        }
        if ((flags & SCR_HUD) && gWorld.mcpModel && gClient.mSignon == 4 && gClient.mState != 1)
        {
            mnStep = 417;
            if (scr_drawinterface.mnValue)
            {
                SStepTimer t("  Draw interface time: %f sec\n");
                gInterface.mfDraw();
                t.mfDone();
            }
            mnStep = 421;
            if (scr_printrenderstatus.mnValue)
                gpRender->mfPrintRenderStatus(0);
        }
        mfLayers(flags, false);
        mnStep = 446;
        SStepTimer t("  PostRender time: %f sec\n");
        mfEndFrame();
        t.mfDone();
    }
    catch (...)
    {
        // The throw skipped mfEndFrame, so the flag is dropped here; left set, it would make
        // mfBeginFrame refuse all further frames.
        mbInFrame = 0;
        gpSystem->mfPushHistory("%s at line %i", "CScreen::mfUpdate", mnStep);
        throw;
    }
}

void CScreen::mfUpdateStereoFrame(int flags, float offset)
{
    // During loading, a pass without SCR_VIEW leaves the loading screen up; the first pass with it
    // ends the loading state.
    if (!RenderOpen() || (mbLoading && !(flags & SCR_VIEW)))
        return;
    mbLoading = 0;
    try
    {
        mnStep = 387;
        {
            SStepTimer t("  PreRender time: %f sec\n");
            int begun = mfBeginFrame(offset);
            t.mfDone();
            if (!begun)
                return;
        }
        if ((flags & SCR_VIEW) && gcCLG.mFrameValid)
        {
            mnStep = 405;
            SStepTimer t("  Render view time: %f sec\n");
            gpRender->mfRenderFrame(&gScene);
            t.mfDone();
            mnStep = 406;
            if (gpAviWriter)
                mfCaptureFrame();
            else if (gcCLG.mnPrecacheStep < 3)
            {
                // Spread over three frames so that the message is on screen before the slow work:
                // step 0 sets the text, which mfLayers draws in the same frame, step 1 loads the
                // textures, step 2 clears the text. At 3 it is over. The steps wait while an AVI
                // writer is open.
                if (gcCLG.mnPrecacheStep == 0)
                    mfCenterPrint("Precache data...");
                else if (gcCLG.mnPrecacheStep == 1)
                    gpRender->mfPrecacheTextures();
                else
                    mfCenterPrint("");
                gcCLG.mnPrecacheStep++;
            }
        }
        if ((flags & SCR_HUD) && gcCLG.mFrameValid)
        {
            mnStep = 417;
            if (scr_drawinterface.mnValue)
            {
                SStepTimer t("  Draw interface time: %f sec\n");
                gInterface.mfDraw();
                t.mfDone();
            }
            mnStep = 421;
            if (scr_printrenderstatus.mnValue)
                gpRender->mfPrintRenderStatus(0);
        }
        mfLayers(flags, true);
        mnStep = 446;
        SStepTimer t("  PostRender time: %f sec\n");
        mfEndFrame();
        t.mfDone();
    }
    catch (...)
    {
        // As in mfUpdate, the frame flag must not outlive a frame that threw.
        mbInFrame = 0;
        gpSystem->mfPushHistory("%s", "CScreen::mfUpdateStereoFrame");
        throw;
    }
}

void CScreen::mfDrawPause()
{
    if (!scr_showpause.mnValue)
        return;
    gnTextX = 0;
    gnTextY = 20;
    gpRender->mfSetFont(1);
    gpRender->mfDrawText("PAUSE", 13, 0, 1);
}

void CScreen::mfDrawCenterPrint()
{
    // Runs down even when the text is hidden by the tests below, so a message can expire unseen
    // under the menu. With 10 seconds and frames of 0.05 s it lasts about 200 calls.
    mCenterTimeLeft -= (float)gHostState.mdFrameTime;
    if (mCenterTimeLeft <= 0 || gcCLG.mPS.ePM == 5 || gnInterfaceMode != IM_GAME)
        return;
    gnTextX = 0;
    gnTextY = 0;
    gpRender->mfSetFont(mnCenterFont);
    gpRender->mfDrawText(mszCenterString, 13, 0, 1);
}

void CScreen::mfCenterPrint(const char* text)
{
    mfCenterPrintTime(text, scr_centertime.mValue);
}

void CScreen::mfCenterPrintTime(const char* text, float seconds)
{
    // A null text becomes an empty one, and anything past 2047 characters is cut.
    snprintf(mszCenterString, sizeof mszCenterString, "%s", text ? text : "");
    // The font in use at the call is remembered, since the pause text and the loading lines select
    // their own before this is drawn.
    mnCenterFont = gpRender ? gpRender->mfGetFont() : 0;
    mCenterTimeLeft = seconds;
}

void CScreen::mfDrawLoadingScreen(const char* text, int line, int font, int align, int pos)
{
    // Comes before mbLoading is set, so with the console enabled normal updates go on.
    if (ConsoleEnabled())
        return;
    // From here mfUpdate draws nothing until mfEndLoadingScreen or a stereo pass with SCR_VIEW.
    // This holds for a clearing call too.
    mbLoading = 1;
    if (!text)
    {
        // Clearing the texts is enough: a line with an empty text is skipped below, so its old
        // font and position are not read.
        memset(mszLoading, 0, sizeof mszLoading);
        return;
    }
    if (line < 0 || line >= 16)
        return;
    // Stored before any drawing is tried, so a line whose frame is refused appears with the next
    // one that succeeds.
    snprintf(mszLoading[line], sizeof mszLoading[line], "%s", text);
    manLoadingFont[line] = font;
    manLoadingAlign[line] = align;
    manLoadingPos[line] = pos;

    const int w = gpRender ? gpRender->mnWidth : 0, h = gpRender ? gpRender->mnHeight : 0;
    // With a world loaded the backdrop is the 3D view from the client's last origin and angles, so
    // the scene is filled by hand.
    if (gWorld.mcpModel)
    {
        gScene.mnFrameNumber = gHostState.mnFrameNumber;
        gScene.mnX = gScene.mnY = 0;
        gScene.mnWidth = w;
        gScene.mnHeight = h;
        gScene.mFovX = 90;
        // The vertical angle that matches 90 degrees across. The tangent of 45 degrees is 1,
        // leaving 2 * atan(h / w): 640 by 480 gives about 73.7 degrees. A zero width would divide
        // by zero, hence the fallback.
        gScene.mFovY = w > 0 ? 2 * atanf((float)h / ((float)w / tanf(0.785398163f))) * 180 / 3.14159265f : 90;
        memcpy(gScene.mOrigin, gcCLG.mViewOrigin, sizeof gScene.mOrigin);
        memcpy(gScene.mAngles, gcCLG.mViewAngles, sizeof gScene.mAngles);
        float right[3];
        // The axes come with a right vector while the scene keeps a left one, so it is negated
        // below.
        AnglesToAxes(gcCLG.mViewAngles, gScene.mForward, right, gScene.mUp);
        for (int i = 0; i < 3; i++)
            gScene.mLeft[i] = -right[i];
        gScene.mFrameTime = (float)gHostState.mdFrameTime;
        gScene.mFrameTimeAfterServer = (float)gHostState.mdFrameTimeAfterServer;
        gScene.mnFlags = 0;
        gcCLG.mfHandScene();
    }
    if (!RenderOpen() || !mfBeginFrame(0))
        return;
    if (gWorld.mcpModel)
    {
        gcCLG.mTime += 1;
        // This puts the scene one past the host frame number, so the equality test in mfUpdate
        // fails for it during the same host frame.
        gScene.mnFrameNumber += 1;
        gScene.mTime += 1;
        gpRender->mfRenderFrame(&gScene);
    }
    else
        gpRender->mfDrawPicForNum(gpRender->mfLoadPic("Interface/logo", 0), 0, 0, w, h, 0);
    // Each call draws a whole new frame, so all the kept lines are drawn again, not just the new
    // one.
    for (int i = 0; i < 16; i++)
    {
        if (!mszLoading[i][0])
            continue;
        gpRender->mfSetFont(manLoadingFont[i]);
        // The position grows with every loading line a local game gives.
        const int y = NetTruncToInt((float)manLoadingPos[i] * h * 0.01f);
        int x = 0;
        // Centring needs the measured width: 200 pixels on a 640 wide screen start at 320 - 100 =
        // 220. Other alignments keep x at 0.
        if (manLoadingAlign[i] < 0)
        {
            int widest = 0, height = 0;
            gpRender->mfLayoutTextEx(mszLoading[i], manLoadingFont[i], &widest, &height);
            x = w / 2 - widest / 2;
        }
        // Room for the 12 characters of colour prefix, 127 of text and the terminator. The shadow
        // goes first, two pixels down and right, so that the text covers it.
        char shadow[160];
        snprintf(shadow, sizeof shadow, "\\b0/0/0/185|%s", mszLoading[i]);
        gnTextX = x + 2;
        gnTextY = y + 2;
        gpRender->mfDrawText(shadow, 1, 0, 1);
        // Drawing the shadow moved the cursor, so both coordinates are set again.
        gnTextX = x;
        gnTextY = y;
        gpRender->mfDrawText(mszLoading[i], 1, 0, 1);
    }
    mfEndFrame();
}

void CScreen::mfUpdateMenuState()
{
    // The order decides: state 0 gives the console whatever the signon says, and a finished signon
    // gives the game. In between, an enabled console takes over unless the menu is already up;
    // otherwise the menu is opened.
    if (gClient.mState == 0)
        gnInterfaceMode = IM_CONSOLE;
    else if (gClient.mSignon == 4)
        gnInterfaceMode = IM_GAME;
    else if (ConsoleEnabled() && gnInterfaceMode != IM_MENU)
        gnInterfaceMode = IM_CONSOLE;
    else
        gMenu.mfOpen(1);
}

// The window's client area, as it shows now, into the AVI writer.
void CScreen::mfCaptureFrame()
{
    // Both callers test gpAviWriter first, so it is not null here.
    AviCaptureWindow(gpAviWriter);
}

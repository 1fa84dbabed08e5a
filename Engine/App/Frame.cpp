// One frame of the application: the gate, the stages in order, their
// timings into "Game.log" and the video-mode change.
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "Engine/Sound/CDAudio.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/TextUtil.h"
#include "System/CpuDetect.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputJoystick.h"
#include "System/Win32/InputMouse.h"
#include <ctime>

// ---------------------------------------------------------------- gate

// The shortest time between two frames that the gate lets through now: the
// minimum interval while FilterTime is on (not in a time demo), a demo
// recording's forced rate, else maxFPS. 0 when none applies.
double CRealNorvaApp::mfFrameInterval() const
{
    // The longer of two intervals wins. With FilterTime on and no dedicated server, maxFPS 50
    // gives 0.02 against 0.01, so 0.02 holds; maxFPS 200 gives 0.005, so 0.01 holds.
    double interval = 0;
    if (!gClient.mTimeDemo && cv_FilterTime.mValue != 0)
        interval = gnDedicated ? 0.02 : 0.01;
    // A forced demo rate replaces maxFPS and is not combined with it.
    double cap = 0;
    if (gnDemoFPS)
        cap = 1.0 / gnDemoFPS;
    else if (cv_maxFPS.mValue != 0)
        cap = 1.0 / cv_maxFPS.mValue;
    return cap > interval ? cap : interval;
}

// Returns 1 when a frame may run. Refused time is not lost, because mdRealTime grows on each call:
// with a limit of 0.01 and calls of 0.004, two are refused and the third passes with d = 0.012.
int CRealNorvaApp::mfFrameGate(double elapsed)
{
    mdRealTime += elapsed;
    double d = mdRealTime - mdLastFrameTime;
    // Each limit lets a frame through at d equal to it.
    if (d < mfFrameInterval())
        return 0;
    bool uncapped = !gnDemoFPS && cv_maxFPS.mValue == 0;

    mdFrameStep = d;
    mdLastFrameTime = mdRealTime;
    // After a stall of 3 seconds the frame still steps by 0.2. mdLastFrameTime has already moved
    // to the present, so the rest is dropped and not caught up in later frames.
    if (mdFrameStep > 0.2)
        mdFrameStep = 0.2;
    // With no rate cap and FilterTime off, d can be close to 0; the stages then still get a step
    // of 0.01.
    if (uncapped && mdFrameStep < 0.01)
        mdFrameStep = 0.01;
    return 1;
}

// Seconds until the gate opens when pending more seconds have passed since
// the last call; 0 when it would open now. The main loop waits this long.
double CRealNorvaApp::mfFrameDueIn(double pending)
{
    // Uses the gate's own interval and clock without changing them: limit 0.01 with 0.004 gone by
    // gives 0.006.
    double due = mfFrameInterval() - (mdRealTime + pending - mdLastFrameTime);
    return due > 0 ? due : 0;
}

// ---------------------------------------------------------------- game log

static void GameLogBanner(const char* what)
{
    char date[16], tim[16];
    DateAndTime(date, tim);
    GameLogPrintf("\n==========================================\n");
    GameLogPrintf("Game Log file %s: %s (%s)\n", what, date, tim);
    GameLogPrintf("==========================================\n");
}

void CRealNorvaApp::mfUpdateGameLog()
{
    if (cv_Log.mnFlags & VF_MODIFIED)
    {
        // Cleared before the file is tried, so a failed open is not repeated each frame but waits
        // until the flag is raised again.
        cv_Log.mnFlags &= ~VF_MODIFIED;
        if (cv_Log.mValue != 0 && !gHostState.mpGameLog)
        {
            mfPrintf(5, "Game log file '%s'\n", "Game.log");
            gHostState.mpGameLog = OpenLogFile("Game.log");
            if (gHostState.mpGameLog)
                GameLogBanner("open");
        }
        else if (cv_Log.mValue == 0 && gHostState.mpGameLog)
        {
            // The banner needs the file still open. Clearing the pointer after fclose matters too,
            // since Stamp and the tests above take a non-null pointer for an open log.
            GameLogBanner("close");
            fclose(gHostState.mpGameLog);
            gHostState.mpGameLog = nullptr;
        }
    }
    GameLogPrintf("\n\n **** Start %d frame, Time: %f sec ****\n", gHostState.mnFrameNumber,
                  (double)gHostState.mflCurTime);
}

// ---------------------------------------------------------------- precision

// Only the precision-control field of the x87 control word changes; the
// engine's own arithmetic is SSE here and does not see it.
static void SetFpuPrecision(int setting)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    // Setting 0 selects a 24-bit mantissa, 1 selects 53 bits, and any other value the full 64
    // bits.
    unsigned short pc = setting == 0 ? 0x0000 : setting == 1 ? 0x0200 : 0x0300;
    // The two precision bits are emptied before the new ones go in; rounding mode and exception
    // masks lie outside 0x0300 and are kept.
    cw = (unsigned short)((cw & ~0x0300) | pc);
    __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
}

// ---------------------------------------------------------------- frame

// The stamp of a stage while the game log is open, else 0.
static double Stamp()
{
    // With the log closed both ends of a measurement are 0, so the differences are 0 and the clock
    // is not read.
    return gHostState.mpGameLog ? ClockSeconds() : 0.0;
}

// Runs the stages in a fixed order: input, events, commands, video mode, net, server, then client
// and CD audio. A change made by a command is therefore in place before the server and the client
// run in the same frame.
void CRealNorvaApp::mfNextFrame(double elapsed)
{
    TRACE_TRY
    if (!mfFrameGate(elapsed))
        return;
    // The gate's results are copied to the host state before mfUpdateGameLog, whose frame header
    // prints the number and time from there.
    gHostState.mdFrameTime = mdFrameStep;
    gHostState.mflCurTime = (float)mdRealTime;
    gHostState.mnFrameNumber = mnFrameCount;
    mfUpdateGameLog();
    double start = Stamp();

    SetFpuPrecision(cv_fpu_precision.mnValue);
    if (mpMouse)
        mpMouse->mfFrame();
    if (mpJoystick)
        mpJoystick->mfRead();
    if (cv_ShowTrace.mValue != 0)
    {
        // Zeroed before the server and client stages, so the totals printed at the end cover this
        // frame alone.
        gWorld.mnTraces = gWorld.mnTracesB = gWorld.mnTracesRE = 0;
        gWorld.mnChecks = gWorld.mnChecksB = gWorld.mnChecksRE = 0;
    }
    gEvent.mfSend();

    double t = Stamp();
    gCmd.mfExecute();
    GameLogPrintf("Execute commands time: %f sec\n", Stamp() - t);

    // Comes after the commands, so a mode set by one of them is applied before this frame's client
    // stage draws on the new settings.
    mfCheckVideoMode();

    t = Stamp();
    gNet.mfFrame();
    GameLogPrintf("Net poll time: %f sec\n", Stamp() - t);

    t = Stamp();
    if (gServer.mbActive)
        gServer.mfFrame();
    GameLogPrintf("Server frame time: %f sec\n", Stamp() - t);

    if (mpMouse)
        mpMouse->mfEndFrame();
    // Adds the limited step, so game time falls behind mdRealTime after a stall. It moves on
    // between the server and client stages.
    mdGameTime += mdFrameStep;
    gHostState.mdFrameTimeAfterServer = mdFrameStep;

    if (!gnDedicated)
    {
        t = Stamp();
        gClient.mfFrame();
        GameLogPrintf("Client frame time: %f sec\n", Stamp() - t);
    }
    gCDAudio.mfUpdate();

    if (cv_ShowActivate.mValue != 0)
        mfPrintf(5, "Active: %d, Minimized: %d, Pause: %d\n", gbWindowActive, gbWindowMinimized, gClientLink.mbPaused);
    if (cv_ShowTrace.mValue != 0)
        mfPrintf(5, "Tr: %d (B: %d, RE: %d); Chk: %d (B: %d, RE: %d)\n", gWorld.mnTraces, gWorld.mnTracesB,
                 gWorld.mnTracesRE, gWorld.mnChecks, gWorld.mnChecksB, gWorld.mnChecksRE);
    GameLogPrintf("Full Frame time: %f sec\n", Stamp() - start);
    mnFrameCount++;
    TRACE_CATCH("CRealNorvaApp::mfNextFrame")
}

// ---------------------------------------------------------------- video mode

// Whether the variable carries the modified flag; the flag is cleared.
static int TakeModified(CVariable& v)
{
    int m = (v.mnFlags & VF_MODIFIED) != 0;
    v.mnFlags &= ~VF_MODIFIED;
    return m;
}

static void SetInt(CVariable& v, int value)
{
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    v.mfSet(text);
}

void CRealNorvaApp::mfCheckVideoMode()
{
    // Key and Alt state are cleared after the switch, so one press does not toggle again in the
    // next frame.
    if (gnLastKey == 10 && gbAltDown)
    {
        vid_FullScreen.mfSet(vid_FullScreen.mnValue ? "0" : "1");
        gnLastKey = 0;
        gbAltDown = 0;
    }
    // Four separate calls, so that each flag is cleared. Joined by || they would stop at the first
    // one set, and a flag left over would cause a second mode change a frame later.
    int full = TakeModified(vid_FullScreen);
    int width = TakeModified(vid_Width);
    int height = TakeModified(vid_Height);
    int depth = TakeModified(vid_ColorDepth);
    if (!full && !width && !height && !depth)
        return;

    int w = vid_Width.mnValue, h = vid_Height.mnValue, bits = vid_ColorDepth.mnValue;
    int fullScreen = vid_FullScreen.mnValue;
    // A changed depth is moved to a supported one: 8 becomes 15, 20 becomes 16, 40 becomes 32,
    // while 24 stays.
    if (!depth)
    {
        if (w < 512)
        {
            w = 512;
            h = 384;
        }
    }
    else if (bits <= 14)
        bits = 15;
    else if (bits == 15 || bits == 16 || bits == 24 || bits == 32)
        ;
    else if (bits <= 32)
        bits = 16;
    else
        bits = 32;
    // Full screen takes the listed mode at or below the width and ignores the height given:
    // 1100x700 becomes 1024x768. Widths under 640 get 512x384.
    if (fullScreen)
    {
        if (w < 640)       { w = 512;  h = 384; }
        else if (w < 800)  { w = 640;  h = 480; }
        else if (w < 1024) { w = 800;  h = 600; }
        else if (w < 1280) { w = 1024; h = 768; }
        else if (w >= 1600) { w = 1600; h = 1200; }
        else               { w = 1280; h = 1024; }
    }
    SetInt(vid_Width, w);
    SetInt(vid_Height, h);
    SetInt(vid_ColorDepth, bits);

    if (gpRender)
        gpRender->mfClose(1);
    // The input devices are deleted here and opened again only after the renderer is back. The
    // null pointers matter because mfNextFrame tests them before use.
    if (mpMouse)
    {
        mpMouse->mfClose();
        delete mpMouse;
        mpMouse = nullptr;
    }
    if (mpJoystick)
    {
        mpJoystick->mfClose();
        delete mpJoystick;
        mpJoystick = nullptr;
    }
    // A first failure falls back to a 640x480 window at 16 bits; only a second one is fatal.
    if (gpRender && !gpRender->mfOpen("Norva-2"))
    {
        SetInt(vid_Width, 640);
        SetInt(vid_Height, 480);
        SetInt(vid_FullScreen, 0);
        SetInt(vid_ColorDepth, 16);
        if (!gpRender->mfOpen("Norva-2"))
            mfFatal("Can't init render driver '%s'", gszRenderDevice);
    }
    gConsole.mfLoadLogo();
    gInterface.mfLoadMedia();
    gMenu.mfResize();
    mfOpenInputDevices();

    // The adjusted values written above may raise the flags again. Clearing them last keeps the
    // next frame from restarting the renderer.
    CVariable* video[] = { &vid_FullScreen, &vid_Width, &vid_Height, &vid_ColorDepth };
    for (CVariable* v : video)
        v->mnFlags &= ~VF_MODIFIED;
}

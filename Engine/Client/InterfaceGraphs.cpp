// The HUD's debug graphs: the player's speed on the local server and the
// client, the frame time, and the bytes the local server sends each client.
#include "Engine/App/RenderDriver.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/InterfaceDraw.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerClient.h"
#include "RenderDll/Common/Render3D.h"
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Turns measured values into one byte per screen column and draws them as graphs that wrap at the
// screen's width. A value is converted to a byte, Store writes it at the shared column gnGraphPos,
// Chart hands the array to CInterface::mfDrawGraph, and Advance moves the column on. The bytes are
// inverted: 255 lies on the bottom line, 0 on the top one. LoadGraphMedia has to load the frame's
// picture before DrawGraphs runs.
typedef std::vector<unsigned char> Samples;

int     gnGraphPic = 0;
int     gnGraphPos = 0;
int     gnGraphWraps = 0;
Samples gServerVel, gClientVel, gFrameTime;
int     gnVelWidth = 0, gbVelServer = 0, gnFrameWidth = 0, gnNetWidth = 0;
Samples gNet[4][2];

// Reads and clears the flag in one step, so one change of a variable restarts its graph once.
bool TakeModified(CVariable& v)
{
    if (!(v.mnFlags & VF_MODIFIED))
        return false;
    v.mnFlags &= ~VF_MODIFIED;
    return true;
}

void Fill(Samples& s, int W)
{
    // 255 stands for zero, so a fresh graph is a flat line at the bottom. A width of zero or less
    // gives an empty array.
    s.assign((size_t)(W > 0 ? W : 0), 255);
}

void Store(Samples& s, int value)
{
    // The shared column can lie outside this array, as when it is empty; the sample is then
    // dropped.
    if (gnGraphPos >= 0 && gnGraphPos < (int)s.size())
        s[(size_t)gnGraphPos] = (unsigned char)value;
}

void Advance(int W)
{
    if (++gnGraphPos >= W)
    {
        gnGraphPos = 0;
        gnGraphWraps++;
    }
}

const char* SlotName(const SServerClient* cl)
{
    return cl->mpPlayer ? cl->mpPlayer->mName : "";
}

bool LocalServer()
{
    return gServer.mbActive && gServer.mpClients && gServer.mnMaxClients > 0;
}

// The local server's player state of this client, null without one.
const PlayerState* ServerPlayer()
{
    // Client numbers start at 1 and slots at 0, so client number 0 finds no player.
    const int slot = gcCLG.mClientNum - 1;
    if (!LocalServer() || slot < 0 || slot >= gServer.mnMaxClients)
        return nullptr;
    return gServer.mpClients[slot].mpPlayer;
}

// Half the speed, taken from 255: a speed of 320 gives 160 and the byte 95. From 510 upwards the
// result stays 0, the top of the graph.
int SpeedByte(const float* v)
{
    const int s = NetTruncToInt(sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 0.5f);
    return s < 255 ? 255 - s : 0;
}

// The share of the scale, clamped and inverted: 250 bytes at scale 1000 give 63.75, cut to 63, and
// so the byte 192. The scale must not be zero.
int BytesByte(int bytes, float scale)
{
    float x = bytes / scale * 255;
    if (x < 0) x = 0;
    if (x > 255) x = 255;
    return 255 - (int)x;
}

void Chart(CInterface& hud, int W, int H, const Samples& s, int top, int style, const char* label, const SRGBA& c)
{
    if (s.empty())
        return;
    hud.mfDrawGraph(W, H, s.data(), top, 0.5f, (int)s.size(), style, label, &c);
}

void Velocity(CInterface& hud, int W, int H)
{
    const int local = LocalServer();
    // A changed variable, a new width, or a local server that came or went restarts both graphs.
    // Without a local server its array stays empty and Chart skips it.
    if (TakeModified(scr_GraphVelocity) || gnVelWidth != W || gbVelServer != local)
    {
        gServerVel.clear();
        gClientVel.clear();
        gnGraphPos = 0;
        if (local)
            Fill(gServerVel, W);
        Fill(gClientVel, W);
        gnVelWidth = W;
        gbVelServer = local;
    }
    if (const PlayerState* sp = ServerPlayer())
        Store(gServerVel, SpeedByte(sp->velocity));
    Store(gClientVel, SpeedByte(gcCLG.mPS.velocity));
    const int style = scr_GraphVelocity.mnValue;
    Chart(hud, W, H, gServerVel, H - 132, style, "Server Velocity", hud::kRed);
    Chart(hud, W, H, gClientVel, H - 270, style, "Client Velocity", hud::kRed);
    Advance(W);
}

void FrameTime(CInterface& hud, int W, int H)
{
    if (TakeModified(scr_GraphFrameTime) || gnFrameWidth != W)
    {
        Fill(gFrameTime, W);
        gnFrameWidth = W;
    }
    // Maps 10 to 110 milliseconds onto the height: a frame of 0.05 seconds gives 0.04 * 10 * 255 =
    // 102 and the byte 153.
    float x = ((float)gClient.mFrameTime - 0.01f) * 10 * 255;
    if (x < 0) x = 0;
    if (x > 255) x = 255;
    Store(gFrameTime, (int)(255 - x));
    Chart(hud, W, H, gFrameTime, H - 402, scr_GraphFrameTime.mnValue, "Frame Time", hud::kGreen);
    // With the speed graph on, Velocity has already moved the shared column this frame. A second
    // step would leave every other column unwritten.
    if (!scr_GraphVelocity.mnValue)
        Advance(W);
}

void Net(CInterface& hud, int W, int H)
{
    if (TakeModified(scr_GraphNet) || gnNetWidth != W)
    {
        SetVariable("scr_GraphFrameTime", "0");
        SetVariable("scr_GraphVelocity", "0");
        gnGraphPos = 0;
        for (auto& pair : gNet)
            for (Samples& s : pair)
                Fill(s, W);
        gnNetWidth = W;
    }
    const float scale = scr_GraphNetScale.mValue > 0 ? scr_GraphNetScale.mValue : 1000;
    const int mode = scr_GraphNet.mnValue;
    int top = H - 132, k = 0;
    char label[300];
    // Up to four active clients are stacked upwards from the bottom. k counts the clients shown,
    // not the slots, so a graph's history passes to another client when an earlier one leaves.
    for (int i = 0; i < gServer.mnMaxClients && k < 4; i++)
    {
        const SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse || !cl->mbActive)
            continue;
        if (mode == 1)
        {
            Store(gNet[k][0], BytesByte(cl->mnLastReliableSize, scale));
            Store(gNet[k][1], BytesByte(cl->mnLastDatagramSize, scale));
            snprintf(label, sizeof label, "%s (Client: %s)", "Reliable/Unreliable Msg", SlotName(cl));
            Chart(hud, W, H, gNet[k][0], top, 2, label, hud::kGreen);
            Chart(hud, W, H, gNet[k][1], top, 2, "", hud::kRed);
        }
        else if (mode == 2)
        {
            Store(gNet[k][1], BytesByte(cl->mnObjectsSize, scale));
            snprintf(label, sizeof label, "%s (Client: %s)", "Objects Msg", SlotName(cl));
            Chart(hud, W, H, gNet[k][1], top, 2, label, hud::kRed);
        }
        top -= 132;
        k++;
    }
    Advance(W);
}

} // namespace

void CInterface::mfDrawGraph(int W, int H, const unsigned char* samples, int top, float scale, int count, int style,
                             const char* label, const SRGBA* colour)
{
    (void)W;
    (void)H;
    // The static points array holds 1024 points, so a wider graph is cut to its first 1024
    // columns.
    if (count > 1024)
        count = 1024;
    if (count < 0)
        count = 0;
    const int h = (int)(scale * 256);
    const SScreenRect lines[4] = { { 0, top, count, 2 }, { 0, top + h, count, 2 }, { 0, top, 2, h },
                                   { count - 2, top, 2, h } };
    for (const SScreenRect& r : lines)
    {
        SScreenRect dst = r, src = { 0, 0, 64, 64 };
        gpRender->mfDrawPartialPicForNum(gnGraphPic, &dst, &src, &hud::kBlue, 2);
    }
    static float points[1024 * 3];
    for (int i = 0; i < count; i++)
    {
        points[i * 3] = (float)i;
        points[i * 3 + 1] = top + scale * samples[i];
        points[i * 3 + 2] = 0;
    }
    // Columns before the write position belong to the current pass and get the colour, the rest
    // its inverse. Advance has not run yet, so the newest sample is the first of the inverted run.
    int split = gnGraphPos < count ? gnGraphPos : count;
    const SRGBA inverted = { 1 - colour->r, 1 - colour->g, 1 - colour->b, 1 };
    if (style == 1 || style == 2)
    {
        auto draw = style == 1 ? &CRender3D::mfDrawPoints : &CRender3D::mfDrawLineStrip;
        if (split > 0)
            (gpRender->*draw)(points, split, colour, 0);
        if (count - split > 0)
            (gpRender->*draw)(points + split * 3, count - split, &inverted, 0);
    }
    hud::DrawText(0, 4, top + 20, 3, label);
}

void hud::LoadGraphMedia()
{
    gnGraphPic = gpRender->mfLoadPic("T00/white", 2);
}

void hud::DrawGraphs(CInterface& hud, int W, int H)
{
    if (scr_GraphNet.mnValue && LocalServer())
        Net(hud, W, H);
    if (scr_GraphVelocity.mnValue)
        Velocity(hud, W, H);
    if (scr_GraphFrameTime.mnValue)
        FrameTime(hud, W, H);
}

// The application's chat and weapon commands: say, say_team, tell, the
// weapon choice and the zoom.
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/ChatStore.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// CHAT_LINE counts characters without the closing zero, while TELL_LINE is the whole buffer with
// it.
enum { CHAT_LINE = 254, TELL_LINE = 80 };

// A text that begins with a double quote loses it and its last character;
// blanks after the closing quote (the console's line ends in one) go first.
static void Unquote(char* text)
{
    // The trailing blanks go first so that the last character really is the closing quote: "hi" in
    // quotes with a blank behind it ends as hi. A lone quote becomes an empty text. Text without
    // an opening quote keeps its blanks.
    size_t len = strlen(text);
    if (len && text[0] == '"')
        while (len > 1 && text[len - 1] == ' ')
            text[--len] = 0;
    if (len && text[0] == '"')
    {
        memmove(text, text + 1, len);   // with the zero
        len--;
        if (len)
            text[len - 1] = 0;
    }
}

// Gives -1 when the slot has no object.
static int TeamOf(const SServerClient* cl)
{
    int num = gServer.mfSlotOf(cl) + 1;
    CSObject* p = num > 0 && num < MAX_OBJECTS ? gServer.mpObjects[num] : nullptr;
    return p ? p->mTeam : -1;
}

static int TeamPlay()
{
    return gnGameType >= 3 || cv_TeamPlay.mnValue;
}

static void Chat(int team)
{
    // ForwardedHere is not used because a local line is forwarded only in client state 2.
    // Otherwise it falls through and is spoken by the server itself under its host name.
    if (gCmd.mnSource == CMD_SOURCE_LOCAL && gClient.mState == 2)
    {
        gCmd.mfForwardToServer();
        return;
    }
    if (!gServer.mbActive || gCmd.mfArgc() < 2)
        return;
    SServerClient* sender = CommandSender();
    // A client's line without a valid slot stops here; going on with a null sender would print it
    // as the server's own words.
    if (gCmd.mnSource == CMD_SOURCE_CLIENT && !sender)
        return;

    char text[1024];
    CleanClientText(text, sizeof text, gCmd.mfArgs());
    Unquote(text);

    char line[CHAT_LINE + 1];
    int n = sender ? snprintf(line, sizeof line, "\x01%s: ", ClientName(sender))
                   : snprintf(line, sizeof line, "\x01<%s> ", net_hostname.mpString ? net_hostname.mpString : "");
    // snprintf returns the length it wanted, not what it wrote, so a long name could push n past
    // the buffer. At most 253 characters come before the line feed. For the name Bob the prefix
    // takes 6, which leaves 247 for the text.
    if (n < 0 || n > CHAT_LINE - 1)
        n = CHAT_LINE - 1;
    // The whole line with its line feed stays within 254 characters.
    int room = CHAT_LINE - 1 - n;
    int len = (int)strlen(text);
    if (len > room)
        len = room;
    memcpy(line + n, text, (size_t)len);
    line[n + len] = '\n';
    line[n + len + 1] = 0;

    // Outside team play say_team is heard by everyone, and so is a line of the server itself,
    // which has no team.
    int onlyTeam = team && TeamPlay() && sender;
    int senderTeam = sender ? TeamOf(sender) : -1;
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse || !cl->mbActive)
            continue;
        if (onlyTeam && TeamOf(cl) != senderTeam)
            continue;
        gServer.mfClientPrintf(cl, 0, 5, "%s", line);
    }
    // Has to come before the orders are posted: mnStored - 1 is then the number of this very line.
    gChatStore.mfStore(line);
    // The bots' half: combat orders, with the chat's own team rule.
    int num = sender ? gServer.mfSlotOf(sender) + 1 : 0;
    CSObject* speaker = num > 0 && num < MAX_OBJECTS ? gServer.mpObjects[num] : nullptr;
    // The team limit does not depend on which command was used: in team play, bots take a player's
    // orders only from their own team, even through a plain say.
    PostChatOrders(line, speaker, TeamPlay() && sender, gChatStore.mnStored - 1);
}

void Cmd_Say()
{
    Chat(0);
}

void Cmd_SayTeam()
{
    Chat(1);
}

void Cmd_Tell()
{
    if (ForwardedHere())
        return;
    SServerClient* sender = CommandSender();
    if (!sender || gCmd.mfArgc() < 3)
        return;
    // The text after the name.
    const char* rest = ParseToken(gCmd.mfArgs());
    if (!rest)
        return;
    while (*rest && (unsigned char)*rest <= 32)
        rest++;
    char text[1024];
    CleanClientText(text, sizeof text, rest);
    Unquote(text);

    char line[TELL_LINE];
    int n = snprintf(line, sizeof line, "%s: ", ClientName(sender));
    // At most 78 characters are kept, so that the line feed and the zero fill the 80 bytes.
    if (n < 0 || n > TELL_LINE - 2)
        n = TELL_LINE - 2;
    int room = TELL_LINE - 2 - n;
    int len = (int)strlen(text);
    if (len > room)
        len = room;
    memcpy(line + n, text, (size_t)len);
    line[n + len] = '\n';
    line[n + len + 1] = 0;

    const char* who = gCmd.mfArgv(1);
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        // Names are compared without regard to case, and the first slot that matches is the only
        // one to get the line. When nobody matches, nothing is printed.
        if (cl->mbInUse && cl->mbActive && !strcasecmp(ClientName(cl), who))
        {
            gServer.mfClientPrintf(cl, 0, 5, "%s", line);
            return;
        }
    }
}

// ---------------------------------------------------------------- weapons

static int WeaponCount()
{
    // Returning 0 when a hook is missing lets the callers use the ownership and change hooks
    // without testing them again. Counts of 256 and more also give 0.
    SGameCommandLink& g = gGameCommandLink;
    if (!g.mpfnWeaponCount || !g.mpfnOwnsWeapon || !g.mpfnChangeWeapon)
        return 0;
    int n = g.mpfnWeaponCount();
    return n > 0 && n < 256 ? n : 0;
}

void Cmd_Weapon()
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    int count = WeaponCount();
    if (!p || gCmd.mfArgc() != 2 || !count)
        return;
    errno = 0;
    char* end = nullptr;
    long w = strtol(gCmd.mfArgv(1), &end, 10);
    // The whole argument must be a number within the count: "3x", an empty argument and -1 are all
    // refused.
    if (errno || !end || *end || end == gCmd.mfArgv(1) || w < 0 || w >= count)
        return;
    if (gGameCommandLink.mpfnOwnsWeapon(p, (int)w))
        gGameCommandLink.mpfnChangeWeapon(p, (int)w);
}

static void StepWeapon(int dir)
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    int count = WeaponCount();
    SGameCommandLink& g = gGameCommandLink;
    if (!p || !count || !g.mpfnCurrentWeapon)
        return;
    int cur = g.mpfnCurrentWeapon(p);
    // Without a valid current weapon the search starts from number 0.
    if (cur < 0 || cur >= count)
        cur = 0;
    // Visits each other weapon once and stops short of coming back to the current one, so nothing
    // changes when no other is usable.
    for (int i = 1; i < count; i++)
    {
        // The remainder of a negative number is negative in C++, so the count is added before a
        // second one. With 8 weapons, stepping back from 0 gives -1, then 7.
        int w = ((cur + dir * i) % count + count) % count;
        // Without an ammo hook ownership alone decides.
        int ammo = g.mpfnAmmoForWeapon ? g.mpfnAmmoForWeapon(p, w) : 9999;
        if (g.mpfnOwnsWeapon(p, w) && ammo > 0)
        {
            g.mpfnChangeWeapon(p, w);
            return;
        }
    }
}

void Cmd_WeapPrev()
{
    StepWeapon(-1);
}

void Cmd_WeapNext()
{
    StepWeapon(1);
}

static void Zoom(float fov)
{
    // Works in two halves: here the local view starts its change at once, without waiting for the
    // server, and when the server runs the forwarded line the player's own fov is set below. 0
    // ends the zoom.
    if (gCmd.mnSource == CMD_SOURCE_LOCAL)
    {
        // The view eases toward the new field of view from now on.
        gcCLG.mbZooming = fov != 0;
        gcCLG.mZoomChangeTime = gcCLG.mTime;
        gCmd.mfForwardToServer();
        return;
    }
    if (CSObject* p = SenderPlayer())
        p->ps->fov = fov;
}

void Cmd_ZoomOn()
{
    Zoom(22);
}

void Cmd_ZoomOff()
{
    Zoom(0);
}

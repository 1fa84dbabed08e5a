// The HUD's own keyboard users: the chat line and the join, bot-order and
// taunt menus. Their results go to the console as command lines; every
// text from elsewhere (typed, a teammate's name, a localised text) is
// quoted or cleaned so that it stays one argument of one command.
#include "Engine/App/Console.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/InterfaceDraw.h"
#include "Engine/Client/Screen.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns key releases into console lines through the chat line and three menus. A request flag on
// the HUD object opens one of them; it grabs the keys, draws itself frame by frame and releases
// the keys when it closes, and a choice goes to the console through Enter. DrawKeyMenus runs them
// in a fixed order, and the taunt menu waits while the command menu is wanted. Chat, join and
// command keep their progress in the variables here, the taunt menu on the HUD object.
// LoadMenuMedia belongs before the first command menu, since until then the orders hold name-table
// keys.
enum { CHAT_MAX = 100 };

// 0 while the line is closed, 1 while it is being typed.
int  gnChatState = 0;
char gszChatLine[1024] = {};
int  gnChatLen = 0;
int  gnChatBlink = 0;
int  gbChatSkipFirst = 1;
int  gbJoinShown = 0;
// 0 when closed, 1 while choosing who gets the order, 2 while choosing the order.
int  gnCommandStep = 0;
// An index into the scoreboard, not a client number; -1 stands for everyone.
int  gnCommandTarget = -1;
char gszCommandTargetName[256] = {};

// One order: the game type it belongs to, the code sent with it, and its text, which starts as a
// name-table key and is replaced by the localised text.
struct SCommand
{
    int  type;
    int  code;
    char text[64];
};
SCommand gaCommands[] = {
    { 3, 1, "CTF_COM_DefendFlag" },   { 3, 2, "CTF_COM_GetFlag" },       { 3, 3, "CTF_COM_ReturnFlag" },
    { 3, 5, "CTF_COM_DefendCarrier" }, { 5, 11, "DOM_COM_DefendPoint" }, { 5, 12, "DOM_COM_FreeHunt" },
    { 5, 13, "DOM_COM_AttackPoints" }, { 5, 14, "DOM_COM_CoverMyButt" }, { 6, 22, "ASS_COM_GuardBase" },
    { 6, 23, "ASS_COM_GetFlag" },      { 6, 24, "ASS_COM_FreeHunt" },
};
bool gbCommandsLocalised = false;

void Enter(const std::string& line)
{
    gConsole.mfExecuteInput(line.c_str());
}

// A text as one quoted argument: its own quotes are dropped.
std::string Quoted(const char* text)
{
    // For example, a"b becomes "ab" with the outer quotes added here.
    std::string out = "\"";
    for (const char* p = text; *p; p++)
        if (*p != '"')
            out += *p;
    out += '"';
    return out;
}

// A text spliced into a command line bare: separators, quotes and control
// bytes become blanks.
std::string Clean(const char* text)
{
    std::string out = text;
    for (char& c : out)
        if (c == ';' || c == '"' || (unsigned char)c < 32)
            c = ' ';
    return out;
}

void Line(int x, int y, int flags, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Line(int x, int y, int flags, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hud::DrawText(1, x, y, flags, text);
}

void Chat(CInterface& hud)
{
    // Counts frames from 20 down to 1. The cursor shows below 10, so it is lit for 9 frames of 20.
    if (--gnChatBlink < 1)
        gnChatBlink = 20;
    if (gnChatState == 0)
    {
        if (hud.mbChatWanted)
        {
            gnChatState = 1;
            gnChatLen = 0;
            gszChatLine[0] = 0;
            hud.mbChatWanted = 0;
            hud.mfGrabKeys();
            gbChatSkipFirst = 1;
        }
        return;
    }
    // Asked again while typing: the line goes on.
    hud.mbChatWanted = 0;
    // Every release of the frame in queue order: two of the same key are two letters.
    const int released = hud::ReleasedCount();
    // The releases are taken before any is handled, and before the menus that run after Chat ask
    // for theirs.
    for (int i = 0; i < released; i++)
        hud.mfTakeKey(hud::Released(i));
    for (int i = 0; i < released; i++)
    {
        const int key = hud::Released(i);
        if (gbChatSkipFirst)
        {
            gbChatSkipFirst = 0;
            // The release of the key that opened the line, pressed before the grab.
            if (!hud::PressedSinceGrab(key))
                continue;
        }
        // Enter closes the line even when it is empty, but sends just a non-empty one. Team or
        // public is decided by mbChatTeam at this moment, and releases queued after Enter are not
        // typed.
        if (key == 10)
        {
            if (gnChatLen)
                Enter(std::string(hud.mbChatTeam ? "say_team " : "say ") + Quoted(gszChatLine));
            gnChatState = 0;
            hud.mfReleaseKeys();
            return;
        }
        const int c = hud::KeyChar(key);
        if (c == 8)
        {
            if (gnChatLen)
                gszChatLine[--gnChatLen] = 0;
        }
        else if (c && gnChatLen < CHAT_MAX)
        {
            // The terminator is written with each letter, so the buffer is a valid string at every
            // step. At CHAT_MAX letters further ones are ignored, while backspace still works.
            gszChatLine[gnChatLen++] = (char)c;
            gszChatLine[gnChatLen] = 0;
        }
        hud.mLastKey = 0;
    }
    char text[1200];
    snprintf(text, sizeof text, "%s%s%s", hud::Text("Say"), gszChatLine, gnChatBlink < 10 ? "_" : "");
    hud::DrawText(1, 200, 200, 1, text);
}

void Join(CInterface& hud)
{
    // The request is cleared on opening and gbJoinShown carries the menu from there, so the keys
    // are grabbed once and not in each frame.
    if (!gbJoinShown)
    {
        if (!hud.mbJoinWanted)
            return;
        gbJoinShown = 1;
        hud.mbJoinWanted = 0;
        hud.mfGrabKeys();
    }
    const char* command = nullptr;
    bool close = false;
    if (hud.mfTakeKey('1'))
        command = "color 1", close = true;
    else if (hud.mfTakeKey('2'))
        command = "color 2", close = true;
    else if (hud.mfTakeKey(10) || hud.mfTakeKey('3'))
        close = true;
    if (command)
        Enter(command);
    if (close)
    {
        gbJoinShown = 0;
        hud.mfReleaseKeys();
        return;
    }
    Line(0, 200, 9, "%s", hud::Text("JM_PleaseSelect"));
    Line(0, 216, 9, "%s \\b0/0/255/255|%s", hud::Text("JM_Join1"), hud::Text("JM_Blue"));
    Line(0, 232, 9, "%s \\b255/0/0/255|%s", hud::Text("JM_Join2"), hud::Text("JM_Red"));
    Line(0, 248, 9, "%s", hud::Text("JM_NeverMind"));
}

// Null while this client has no entry in the table; Command then leaves the request standing and
// tries again next frame.
const SScoreEntry* OwnEntry()
{
    for (int i = 0; i < hud::ScoreEntries(); i++)
        if (gClient.mClParse.mScores[i].clientNum == gcCLG.mClientNum)
            return &gClient.mClParse.mScores[i];
    return nullptr;
}

int PortraitOf(CInterface& hud, int clientNum)
{
    const CCObject* o = gcCLG.mfHeldObject(clientNum);
    if (!o || !gpppModels || !*gpppModels || !gpNumModels)
        return -1;
    const int h = o->mCurrent.ModIndex;
    if (h <= 0 || h >= *gpNumModels || !(*gpppModels)[h])
        return -1;
    return hud.mfPortraitForModel((*gpppModels)[h]->mName);
}

void ChooseTarget(CInterface& hud, const SScoreEntry& own, int W)
{
    Line(0, 100, 9, "%s", hud::Text("COM_Select_Bot"));
    const int x = W / 2 - 100;
    int y = 110;
    Line(x, y, 1, "1 : %s", hud::Text("COM_MENU_Everyone"));
    int number = 2;
    // Key 1 is everyone, so teammates get 2 to 9 and at most eight are listed. The number counts
    // listed teammates, not table rows, because empty entries, the player and other teams are
    // skipped.
    for (int i = 0; i < hud::ScoreEntries() && number <= 9; i++)
    {
        const SScoreEntry& e = gClient.mClParse.mScores[i];
        if (!e.name[0] || e.clientNum == gcCLG.mClientNum || e.team != own.team)
            continue;
        y += 12;
        const int pic = PortraitOf(hud, e.clientNum);
        if (pic != -1)
            gpRender->mfDrawPicForNum(pic, x - 36, y - 4, 32, 32, 1);
        Line(x, y, 1, "%i : %s", number, e.name);
        if (hud.mfTakeKey('0' + number))
        {
            // Row and name are both kept, since ChooseOrder needs them in a later frame: Command
            // runs one step per frame.
            gnCommandTarget = i;
            snprintf(gszCommandTargetName, sizeof gszCommandTargetName, "%s", e.name);
            gnCommandStep = 2;
        }
        number++;
    }
    if (hud.mfTakeKey('1'))
    {
        gnCommandTarget = -1;
        snprintf(gszCommandTargetName, sizeof gszCommandTargetName, "%s", hud::Text("COM_Everyone"));
        gnCommandStep = 2;
    }
    y += 12;
    Line(x, y, 1, "0 : %s", hud::Text("COM_Cancel"));
    if (hud.mfTakeKey('0'))
        hud.mfCloseCommandMenu();
}

void ChooseOrder(CInterface& hud, int type, int W)
{
    Line(0, 100, 9, "%s", hud::Text("COM_Select_Command"));
    const int x = W / 2 - 100;
    int y = 100, number = 1;
    for (const SCommand& c : gaCommands)
    {
        // Numbers count the orders of this game type and differ from the codes: in type 3, key 4
        // picks the fourth order, whose code is 5.
        if (c.type != type)
            continue;
        y += 10;
        Line(x, y, 1, "%i : %s", number, c.text);
        if (number <= 9 && hud.mfTakeKey('0' + number))
        {
            // Everyone, or a row that is no longer in the table, is sent as client 0.
            const int target = gnCommandTarget >= 0 && gnCommandTarget < hud::ScoreEntries()
                                   ? gClient.mClParse.mScores[gnCommandTarget].clientNum
                                   : 0;
            const std::string name = Clean(gszCommandTargetName), order = Clean(c.text);
            hud.mfCloseCommandMenu();
            char line[700];
            // The readable text comes first, then the byte 0xfe and four numbers: 38, the order's
            // code, the sender and the target. Order code 5 from client 4 to client 7 ends in 38 5
            // 4 7.
            snprintf(line, sizeof line, "say_team %s, %s \xfe %i %i %i %i \n", name.c_str(), order.c_str(), 38, c.code,
                     gcCLG.mClientNum, target);
            Enter(line);
            return;
        }
        number++;
    }
    y += 12;
    Line(x, y, 1, "0 : %s", hud::Text("COM_Cancel"));
    if (hud.mfTakeKey('0'))
        hud.mfCloseCommandMenu();
}

void Command(CInterface& hud, int W)
{
    if (hud.mbJoinWanted || hud.mbChatWanted || !hud.mbCommandWanted)
        return;
    const int type = hud::GameType();
    // The table has no orders for these two types, so the request is dropped before the keys are
    // grabbed.
    if (type == 2 || type == 4)
    {
        hud.mbCommandWanted = 0;
        return;
    }
    const SScoreEntry* own = OwnEntry();
    if (!own)
        return;
    if (type == 6 && own->team == 1)
    {
        hud.mbCommandWanted = 0;
        return;
    }
    // Done once per opening; mbCommandOpen keeps later frames from grabbing again or falling back
    // to step 1.
    if (!hud.mbCommandOpen)
    {
        hud.mfGrabKeys();
        hud.mbCommandOpen = 1;
        gnCommandStep = 1;
    }
    if (gnCommandStep == 1)
        ChooseTarget(hud, *own, W);
    else if (gnCommandStep == 2)
        ChooseOrder(hud, type, W);
}

void Taunt(CInterface& hud)
{
    if (hud.mbJoinWanted || hud.mbChatWanted || hud.mbCommandWanted || !hud.mbTauntWanted)
        return;
    if (!hud.mbTauntShown)
    {
        hud.mfGrabKeys();
        hud.mbTauntShown = 1;
    }
    int y = 100;
    for (int i = 1; i <= 5; i++)
    {
        char key[16];
        snprintf(key, sizeof key, "TAU_STR%i", i);
        const char* text = hud::Text(key);
        y += 10;
        Line(0, y, 9, "%i : %s", i, text);
        if (hud.mfTakeKey('0' + i))
        {
            // Shared with the command menu for its release of the keys. It leaves the taunt flags
            // alone, so they are cleared here, before the line is run.
            hud.mfCloseCommandMenu();
            hud.mbTauntShown = 0;
            hud.mbTauntWanted = 0;
            Enter(std::string("say ") + Quoted(text));
            return;
        }
    }
}

} // namespace

void hud::LoadMenuMedia()
{
    // The texts overwrite their own keys, so a second pass would look up the localised texts as if
    // they were keys.
    if (gbCommandsLocalised)
        return;
    for (SCommand& c : gaCommands)
        snprintf(c.text, sizeof c.text, "%s", hud::Text(c.text));
    gbCommandsLocalised = true;
}

void hud::ResetKeyMenus()
{
    // Resets just the state kept here; the HUD object's request flags and its key grab are not
    // touched.
    gnChatState = 0;
    gnChatLen = 0;
    gszChatLine[0] = 0;
    gbChatSkipFirst = 1;
    gbJoinShown = 0;
    gnCommandStep = 0;
    gnCommandTarget = -1;
}

void hud::DrawKeyMenus(CInterface& hud, int W, int H)
{
    (void)H;
    // Chosen before the menus run, although Line also passes font 1 with its texts.
    gpRender->mfSetFont(1);
    Chat(hud);
    Join(hud);
    Command(hud, W);
    Taunt(hud);
}

// Ends the command menu from any step, after an order or a cancel, and also serves the taunt menu.
// The chosen target stays as it was; ChooseTarget sets it anew before step 2 is reached again.
void CInterface::mfCloseCommandMenu()
{
    mfReleaseKeys();
    mbCommandWanted = 0;
    mbCommandOpen = 0;
    gnCommandStep = 0;
}

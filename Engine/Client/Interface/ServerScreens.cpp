// The level list and the bot roster, the new server and add-bots screens
// with the start sequence, and the multiplayer join and host screens.
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/NetHostLink.h"
#include "Engine/Server/Server.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/PerfCounter.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Builds the new server, add-bots, join and host windows and turns their controls into engine
// variables and console command lines. The builders store the controls in gPlay, and the handlers
// read them back from there, allowing for null where a window lacks one. Selected rows lead back
// to data by index, so a list and its vector have to be cleared and filled together. Names,
// addresses and counts pass CommandWordOk before they enter a command line. The roster has to be
// loaded before the add-bots window is built, because that window copies the names into its list.
SBotEntry gaBotRoster[ROSTER_MAX];
int       gnBotRoster;
// File names without extension, in the order of the level list's rows, which show titles instead.
std::vector<std::string> gLevelNames;
// Bots chosen for the game being set up; StartServerSequence turns them into commands after the
// level line.
std::vector<SAddedBot> gAddedBots;
int gbTeamGame;
// 0 shows blue and 1 red; the team number passed on is one higher, because 0 there stands for no
// team.
int gnTeamChoice;
// Index of the selected skill, 0 for easy up to 3 for impossible.
int gnBotSkill;
int gnListMode = 1;
// List row to index in gNet.maHosts or gNet.mpMasterRows. The two differ as soon as a host is left
// out of the list.
std::vector<int> gLocalRowHost, gMasterRowHost;

static const char* const kSkillNames[4] = { "EASY", "MEDIUM", "HARD", "Impossible" };

// ---------------------------------------------------------------- levels

int LevelFitsFilter(int filter, int counted, int controlPoint, int assault)
{
    // The filter numbers come from kGameTypes. Filters 3 and 4 ignore the count, and a level with
    // a count of 2 and no other mark fits no filter.
    switch (filter)
    {
    case 1: return counted == 1 && !controlPoint;
    case 2: return counted >= 3;
    case 3: return assault != 0;
    case 4: return controlPoint != 0;
    default: return 0;
    }
}

static std::string InMapsFolder(const char* name)
{
    // A separator is added only where one is needed: "maps" and "a.nlv" give "maps/a.nlv", while
    // an empty folder leaves the bare name.
    std::string p = gszMapsPath;
    if (!p.empty() && p.back() != '/' && p.back() != '\\')
        p += '/';
    return p + name;
}

void ShowMapPicture(CImage* image, const char* map)
{
    if (!image)
        return;
    const char* name = map && *map ? map : "NoMap";
    if (gpRender)
    {
        // The renderer is asked whether the picture exists, so a map without one falls back to
        // "NoMap". With no renderer the name is taken unchecked.
        SEffector* ef = gpRender->mfEfForName(name, -1, 6, 0);
        if (!ef || (ef->mnFlags & EF_NOTFOUND))
            name = "NoMap";
    }
    SWndPicture p;
    memset(&p, 0, sizeof p);
    p.mfSet(name, 0, 0, 90, 90, 1, 1, 1, 1);
    image->mfSetPicture(p);
}

void ShowSelectedLevelPicture()
{
    CListBox* list = gPlay.mpNSMapsLB;
    if (!list || list->mfRowCount() <= 0)
        return;
    int i = list->mnSelected;
    // ScanLevels stores a name for each row it adds, so with rows present entry 0 exists as a
    // fallback.
    if (i < 0 || i >= (int)gLevelNames.size())
        i = 0;
    ShowMapPicture(gPlay.mpNSPicM, gLevelNames[i].c_str());
}

static void LevelSelected(CMessageReceiver*) { ShowSelectedLevelPicture(); }

void ScanLevels(int filter)
{
    // Names and rows are emptied together; a stale row would otherwise pick the wrong name, or
    // none.
    gLevelNames.clear();
    gLevelNames.shrink_to_fit();
    if (gPlay.mpNSMapsLB)
        gPlay.mpNSMapsLB->mfClear();
    std::string pattern = InMapsFolder("*.nlv");
    for (char& c : pattern)
        if (c == '/')
            c = '\\';
    _finddata_t fd;
    intptr_t find = _findfirst(pattern.c_str(), &fd);
    // Nothing matched: names and list stay empty, and the picture keeps what it showed before.
    if (find == -1)
        return;
    do
    {
        if ((fd.attrib & _A_SUBDIR) || fd.name[0] == '.' || fd.size <= 0)
            continue;
        // Guards the length subtraction below, which would wrap round for a name shorter than four
        // characters.
        size_t len = strlen(fd.name);
        if (len < 4)
            continue;
        SLevelInfo info;
        // The file's own level information decides whether it is listed; a file that cannot be
        // read is passed over silently.
        if (ReadLevelInfo(InMapsFolder(fd.name).c_str(), &info) != LEVELINFO_OK)
            continue;
        if (!LevelFitsFilter(filter, info.mnCounted, info.mbControlPoint, info.mbAssault))
            continue;
        // Drops the extension, so "arena.nlv" is kept as "arena", the form the start commands and
        // the map picture use.
        std::string name(fd.name, len - 4);
        gLevelNames.push_back(name);
        std::string row = info.mTitle.empty() ? "\\b255/255/0/255| {No name}" : info.mTitle;
        if (gPlay.mpNSMapsLB)
            gPlay.mpNSMapsLB->mfAddItem(row.c_str());
    } while (_findnext(find, &fd) == 0);
    _findclose(find);
    // Selecting the first row gives StartServerSequence a valid level even if the player never
    // clicks the list.
    if (gPlay.mpNSMapsLB && gPlay.mpNSMapsLB->mfRowCount() > 0)
        gPlay.mpNSMapsLB->mfSelect(0);
    ShowSelectedLevelPicture();
}

// ---------------------------------------------------------------- roster

static void CopyField(char* out, size_t size, const char* text, int entry, const char* key)
{
    size_t len = strlen(text);
    // Text that does not fit is cut and reported: the 20-byte picture field keeps 19 characters
    // and the terminator.
    if (len >= size)
    {
        gpSystem->mfPrintf(3, "bots.ini: Bot%i %s is longer than %i characters: cut\n", entry, key,
                           (int)size - 1);
        len = size - 1;
    }
    memcpy(out, text, len);
    out[len] = 0;
}

void LoadBotRoster()
{
    // Wiped first, so a shorter file leaves no entries from an earlier load.
    memset(gaBotRoster, 0, sizeof gaBotRoster);
    gnBotRoster = 0;
    CIniFile ini("bots.ini", ';');
    int count = ini.mfGetInt("Bots", "TotalBots", 0);
    if (count < 0)
        count = 0;
    // Sections beyond the table are ignored: TotalBots=14 still loads only Bot0 to Bot9.
    for (int i = 0; i < count && i < ROSTER_MAX; i++)
    {
        char section[16];
        snprintf(section, sizeof section, "Bot%i", i);
        SBotEntry& e = gaBotRoster[i];
        CopyField(e.mszName, sizeof e.mszName, ini.mfGetString(section, "Name", "None"), i, "Name");
        CopyField(e.mszRunName, sizeof e.mszRunName, ini.mfGetString(section, "RunName", "None"), i, "RunName");
        CopyField(e.mszPicture, sizeof e.mszPicture, ini.mfGetString(section, "Picture", "None"), i, "Picture");
        static const char* const keys[3] = { "Easy", "Medium", "Hard" };
        for (int k = 0; k < 3; k++)
            CopyField(e.mszSkill[k], sizeof e.mszSkill[k], ini.mfGetString(section, keys[k], ""), i, keys[k]);
        // The count grows with the filled entries, so it cannot exceed ROSTER_MAX and serves as
        // the bound for roster indexes elsewhere.
        gnBotRoster = i + 1;
    }
}

static void BuildBotList() { LoadBotRoster(); }

// ---------------------------------------------------------------- new server

struct SGameTypeRow
{
    // Key of the menu text shown for this row.
    const char* mpName;
    // The profile and type go as they stand into sv_RuleProfile and sv_GameType.
    const char* mpProfile;
    const char* mpType;
    // Passed to ScanLevels to choose the levels on offer.
    int mnFilter;
    // Whether bots get a team, whether the capture limit is shown, and whether the points limit is
    // shown and applied.
    int mbTeams, mbCapture, mbPoints;
};
// The order is also the order of the option row, which is filled from this table. Item 4 is
// therefore "CTFA": profile Arcade, type CTF, filter 2, teams and a capture limit.
static const SGameTypeRow kGameTypes[10] = {
    { "DA", "Arcade", "DM", 1, 0, 0, 0 },          { "DT", "Tactical", "DM", 1, 0, 0, 0 },
    { "TDA", "Arcade", "Team", 1, 1, 0, 0 },       { "TDT", "Tactical", "Team", 1, 1, 0, 0 },
    { "CTFA", "Arcade", "CTF", 2, 1, 1, 0 },       { "CTFT", "Tactical", "CTF", 2, 1, 1, 0 },
    { "ASSA", "Arcade", "Assault", 3, 1, 0, 1 },   { "ASST", "Tactical", "Assault", 3, 1, 0, 1 },
    { "DOMA", "Arcade", "Domination", 4, 1, 0, 1 },{ "DOMT", "Tactical", "Domination", 4, 1, 0, 1 },
};

static int GameTypeIndex()
{
    int i = gPlay.mpMSGTRB ? gPlay.mpMSGTRB->mnSelected : 0;
    // A missing control or an index outside the table counts as the first game type.
    return i >= 0 && i < 10 ? i : 0;
}

void ClearAddedBots()
{
    gAddedBots.clear();
    if (gPlay.mpNSBLB)
        gPlay.mpNSBLB->mfClear();
}

void GameTypeChanged(CMessageReceiver*)
{
    const SGameTypeRow& t = kGameTypes[GameTypeIndex()];
    // Chosen bots are dropped because their stored team belongs to the old type: one added without
    // teams holds team 0.
    ClearAddedBots();
    gbTeamGame = t.mbTeams;
    ScanLevels(t.mnFilter);
    ShowControl(gPlay.mpNSCL, t.mbCapture);
    ShowControl(gPlay.mpNSCE, t.mbCapture);
    ShowControl(gPlay.mpNSPL, t.mbPoints);
    ShowControl(gPlay.mpNSPE, t.mbPoints);
}

// A missing control or text that does not start with a number reads as 0.
static int EditInt(CEditLine* e) { return e ? atoi(e->mszText) : 0; }
static const char* EditText(CEditLine* e) { return e ? e->mszText : ""; }
static bool Ticked(CCheckBox* c) { return c && c->mbTicked; }

// The skill text of a roster entry; an impossible bot makes every bot of
// the game deal more damage.
static const char* SkillText(const SBotEntry& e, int skill)
{
    if (skill >= 3)
        SetVariableValue("bot_damage_factor", 1.5f);
    // There are three texts for four skills, so impossible uses the hard text and differs from it
    // by the damage factor.
    return e.mszSkill[skill < 0 ? 0 : skill > 2 ? 2 : skill];
}

static void AppendBotCommand(const SBotEntry& e, int skill, int team)
{
    const char* text = SkillText(e, skill);
    // Both texts come from bots.ini; one that cannot stand in a command line drops this bot and
    // leaves the others alone.
    if (!CommandWordOk(e.mszRunName, "bot name") || !CommandWordOk(text, "skill text"))
        return;
    // Large enough for the longest entry: a run name has at most 49 characters and a skill text at
    // most 99.
    char line[300];
    // Team 0 leaves out the t= part, which is how a bot is added to a game without teams.
    if (team)
        snprintf(line, sizeof line, "bot %s s=%s t=%i\n", e.mszRunName, text, team);
    else
        snprintf(line, sizeof line, "bot %s s=%s\n", e.mszRunName, text);
    gCmd.mfAddText(line);
}

void StartServerSequence()
{
    int level = gPlay.mpNSMapsLB ? gPlay.mpNSMapsLB->mnSelected : -1;
    if (level < 0 || level >= (int)gLevelNames.size())
        return;     // no level listed: nothing to start
    // The file name goes into the command, not the title shown in the list.
    const std::string& map = gLevelNames[level];
    if (!CommandWordOk(map.c_str(), "level name"))
        return;
    // The limits and rules are set before the level line is added, so they are in place when that
    // line is carried out.
    SetVariableValue("timelimit", (float)EditInt(gPlay.mpNSTE));
    SetVariableValue("fraglimit", (float)EditInt(gPlay.mpNSFE));
    SetVariableValue("capturelimit", (float)EditInt(gPlay.mpNSCE));
    const SGameTypeRow& t = kGameTypes[GameTypeIndex()];
    // Other game types leave the variable as it was, since their edit line is hidden.
    if (t.mbPoints)
        SetVariableValue("pointsofvictory", (float)EditInt(gPlay.mpNSPE));
    SetVariable("hostname", EditText(gPlay.mpNSHE));
    char line[400];
    // A refused count only leaves out this line; the start goes on with the present player limit.
    if (CommandWordOk(EditText(gPlay.mpNSME), "player count"))
    {
        snprintf(line, sizeof line, "maxplayers %s\n", EditText(gPlay.mpNSME));
        gCmd.mfAddText(line);
    }
    const char* publish = Ticked(gPlay.mpNSPS) ? "1" : "0";
    SetVariable("net_publishmystatus", publish);
    SetIniString("Network", "PublishMyStatus", publish);
    SetVariable("sv_RuleProfile", t.mpProfile);
    SetVariable("sv_GameType", t.mpType);
    SetVariable("sv_RuleTask", "None");
    SetVariable("sv_RuleTaskNum", "0");
    // Called once the profile, type and task variables above have their new values.
    gServer.mfSetGameType();
    LightGunPreparation();
    const char* demo = EditText(gPlay.mpNSDemoFileEdit);
    // Recording replaces the plain start: demo "d1" on "arena" gives "record d1 arena". Without a
    // usable demo name the level still starts, unrecorded.
    if (Ticked(gPlay.mpNSWriteDemoCB) && CommandWordOk(demo, "demo name"))
        snprintf(line, sizeof line, "record %s %s \n", demo, map.c_str());
    else
        snprintf(line, sizeof line, "lev %s \n", map.c_str());
    gCmd.mfAddText(line);
    // Back to normal before the bots are added, because SkillText raises it to 1.5 for an
    // impossible one. Without this, the factor of an earlier game would remain.
    SetVariableValue("bot_damage_factor", 1.0f);
    // Added after the level line, so the bot commands follow the start in the command text.
    // Entries outside the present roster are skipped.
    for (const SAddedBot& b : gAddedBots)
        if (b.mnRoster >= 0 && b.mnRoster < gnBotRoster)
            AppendBotCommand(gaBotRoster[b.mnRoster], b.mnSkill, gbTeamGame ? b.mnTeam : 0);
}

static void StartPressed(CMessageReceiver*) { StartServerSequence(); }

static void ToggleDemoEdit(CMessageReceiver*, int ticked, CEditLine* edit) { ShowControl(edit, ticked != 0); }
static void NSDemoToggled(CMessageReceiver* s, int ticked) { ToggleDemoEdit(s, ticked, gPlay.mpNSDemoFileEdit); }
static void MGDemoToggled(CMessageReceiver* s, int ticked) { ToggleDemoEdit(s, ticked, gPlay.mpMGDemoFileEdit); }

template <class T> static T* Add(CWindow* w, T* control)
{
    // A null window or control is let through, so the builders can chain Make and Add and test the
    // result only where they use it.
    if (w && control)
        w->mfAddChild(control);
    return control;
}

static void SetEditFromVariable(CEditLine* e, const char* variable, const char* whenZero)
{
    if (!e)
        return;
    // The value is cut to an integer first, so 0.5 also counts as zero: a fraglimit of 0 shows
    // "20". A null default shows the variable's text even when it is zero.
    if (whenZero && (int)GetVariableValue(variable) == 0)
        e->mfSetText(whenZero);
    else
        e->mfSetText(GetVariableString(variable));
}

// ---------------------------------------------------------------- add bots

static void ShowSelectedBot(int i)
{
    // An index outside the roster, such as the -1 passed when there is no list, leaves the
    // previous picture and name.
    if (i < 0 || i >= gnBotRoster)
        return;
    const SBotEntry& e = gaBotRoster[i];
    if (gPlay.mpABBP)
    {
        SWndPicture p;
        memset(&p, 0, sizeof p);
        p.mfSet(e.mszPicture, 0, 0, 128, 128, 1, 1, 1, 1);
        gPlay.mpABBP->mfSetPicture(p);
    }
    if (gPlay.mpABBDesc)
        gPlay.mpABBDesc->mfSetText(e.mszName);
}

static void BotSelected(CMessageReceiver*)
{
    ShowSelectedBot(gPlay.mpABBList ? gPlay.mpABBList->mnSelected : -1);
}

static void ShowTeamChoice()
{
    if (!gPlay.mpABTCP)
        return;
    SWndPicture p;
    memset(&p, 0, sizeof p);
    // The swatch matches the row colours in AddToNewGame: red for choice 1, blue for 0.
    if (gnTeamChoice)
        p.mfSet("White", 0, 0, 100, 100, 1, 0, 0, 1);
    else
        p.mfSet("White", 0, 0, 100, 100, 0, 0, 1, 1);
    gPlay.mpABTCP->mfSetPicture(p);
}

static void ToggleTeam(CMessageReceiver*)
{
    gnTeamChoice = !gnTeamChoice;
    ShowTeamChoice();
}

static void SkillChanged(CMessageReceiver*)
{
    if (gPlay.mpABBS)
        gnBotSkill = gPlay.mpABBS->mnSelected;
}

static int SelectedRoster()
{
    int i = gPlay.mpABBList ? gPlay.mpABBList->mnSelected : -1;
    return i >= 0 && i < gnBotRoster ? i : -1;
}

static void AddToNewGame(CMessageReceiver*)
{
    int limit = EditInt(gPlay.mpNSME);
    int roster = SelectedRoster();
    // One place is kept free of bots: a player count of 8 takes 7. An empty count reads as 0 and
    // takes none, and ADDED_BOTS_MAX caps large counts.
    if (roster < 0 || (int)gAddedBots.size() >= limit - 1 || (int)gAddedBots.size() >= ADDED_BOTS_MAX)
        return;
    // Clamped because it indexes the four skill names below.
    int skill = gnBotSkill < 0 ? 0 : gnBotSkill > 3 ? 3 : gnBotSkill;
    // Stored as a command team number: blue is 1, red is 2, and 0 means no teams.
    gAddedBots.push_back({ roster, skill, gbTeamGame ? gnTeamChoice + 1 : 0 });
    CMultiColumnList* list = gPlay.mpNSBLB;
    if (!list)
        return;
    list->mfAddRow({ gaBotRoster[roster].mszName, MenuText(kSkillNames[skill]), nullptr });
    // Black without teams, otherwise the team's red or blue, so the list shows which side each bot
    // joins.
    if (!gbTeamGame)
        list->mfSetRowColours({ 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1 });
    else if (gnTeamChoice)
        list->mfSetRowColours({ 0.8f, 0, 0, 1, 1, 0, 0, 1, 1, 0.2f, 0, 1, 0.8f, 0, 0, 1, 1, 0, 0, 1, 1, 0.2f, 0, 1, -1 });
    else
        list->mfSetRowColours({ 0, 0, 0.8f, 1, 0, 0, 1, 1, 0, 0.2f, 1, 1, 0, 0, 0.8f, 1, 0, 0, 1, 1, 0, 0.2f, 1, 1, -1 });
}

static bool RunningTeamGame()
{
    int type = gClientLink.mnGameType;
    // In the numbering of GameTypeText these are CTFA, TDA, DOMA and ASSA; lower types have no
    // teams.
    return type >= 3 && type <= 6;
}

static void AddToRunningGame(CMessageReceiver*)
{
    int roster = SelectedRoster();
    if (roster < 0)
        return;
    // Reset first, so the bot added now decides the factor for the running game; SkillText raises
    // it again for skill 3.
    SetVariableValue("bot_damage_factor", 1.0f);
    AppendBotCommand(gaBotRoster[roster], gnBotSkill, RunningTeamGame() ? gnTeamChoice + 1 : 0);
}

static void AddBotsOk(CMessageReceiver* self)
{
    // One OK button serves both uses of the window. The function that opens it sets this action to
    // fill either the new game's list or the running game.
    if (gPlay.mpfnAddAction)
        gPlay.mpfnAddAction(self);
}

static void LayOutAddBots(bool teams)
{
    CFramedWindow* w = gPlay.mpABwnd;
    if (!w)
        return;
    ShowControl(gPlay.mpABTL, teams);
    ShowControl(gPlay.mpABTCP, teams);
    // The minimums are lowered first so that they do not exceed the size asked for next.
    w->mnMinWidth = std::min(w->mnMinWidth, 320);
    w->mnMinHeight = std::min(w->mnMinHeight, 250);
    w->mfSetSize(teams ? 440 : 320, 250);
    // Both callers set the choice to 0 beforehand, so this flips it to 1 and the window opens with
    // red selected.
    if (teams)
        ToggleTeam(nullptr);
    else
        ShowTeamChoice();
    // Placed from the window's new size, since it is narrower without teams: at 440 by 250, OK
    // goes to 299, 199 and Cancel to 369, 199.
    if (gPlay.mpABOK)
        gPlay.mpABOK->mfSetPos(w->mnWidth - 141, w->mnHeight - 51);
    if (gPlay.mpABCancel)
        gPlay.mpABCancel->mfSetPos(w->mnWidth - 71, w->mnHeight - 51);
}

void PrepareAddBotsForNewGame()
{
    // The action and team are set before the layout, which toggles the team and draws the swatch
    // from it.
    gPlay.mpfnAddAction = AddToNewGame;
    gnTeamChoice = 0;
    LayOutAddBots(gbTeamGame != 0);
    BotSelected(nullptr);
    if (gPlay.mpABwnd)
        gMenu.mMain.mfOpenModal(gPlay.mpABwnd, false);
}

void PrepareAddBotsForRunningGame()
{
    gPlay.mpfnAddAction = AddToRunningGame;
    gnTeamChoice = 0;
    ShowSelectedBot(0);
    LayOutAddBots(RunningTeamGame());
    if (gPlay.mpABwnd)
        gMenu.mMain.mfOpenModal(gPlay.mpABwnd, false);
}

static void AddBotPressed(CMessageReceiver*) { PrepareAddBotsForNewGame(); }

static void BuildNSWnd()
{
    CFramedWindow* w = gPlay.mpNSWnd = MakeWindow("NSWnd");
    Add(w, MakeLabel("NSTL"));
    gPlay.mpNSTE = Add(w, MakeEdit("NSTE"));
    SetEditFromVariable(gPlay.mpNSTE, "timelimit", nullptr);
    Add(w, MakeLabel("NSFL"));
    gPlay.mpNSFE = Add(w, MakeEdit("NSFE"));
    // A limit of zero is offered as 20 here; the variable itself changes only when the server is
    // started.
    SetEditFromVariable(gPlay.mpNSFE, "fraglimit", "20");
    gPlay.mpNSCL = Add(w, MakeLabel("NSCL"));
    // The capture and points controls start hidden because the first game type uses neither;
    // GameTypeChanged shows them when needed.
    ShowControl(gPlay.mpNSCL, false);
    gPlay.mpNSCE = Add(w, MakeEdit("NSCE"));
    SetEditFromVariable(gPlay.mpNSCE, "Capturelimit", "5");
    ShowControl(gPlay.mpNSCE, false);
    gPlay.mpNSPL = Add(w, MakeLabel("NSPL"));
    ShowControl(gPlay.mpNSPL, false);
    gPlay.mpNSPE = Add(w, MakeEdit("NSPE"));
    SetEditFromVariable(gPlay.mpNSPE, "pointsofvictory", "100");
    ShowControl(gPlay.mpNSPE, false);
    Add(w, MakeLabel("NSML"));
    gPlay.mpNSME = Add(w, MakeEdit("NSME"));
    if (gPlay.mpNSME)
    {
        char text[16];
        // AddToNewGame reads this text too, so editing the count also changes how many bots can be
        // added.
        snprintf(text, sizeof text, "%i", gServer.mnMaxClients);
        gPlay.mpNSME->mfSetText(text);
    }
    Add(w, MakeLabel("NSHL"));
    gPlay.mpNSHE = Add(w, MakeEdit("NSHE"));
    SetEditFromVariable(gPlay.mpNSHE, "hostname", nullptr);
    gPlay.mpNSPS = Add(w, MakeCheckBox("NSPS"));
    if (gPlay.mpNSPS)
        gPlay.mpNSPS->mbTicked = GetVariableValue("net_publishmystatus") != 0;
    gPlay.mpNSWriteDemoCB = Add(w, MakeCheckBox("NSWriteDemoCB"));
    if (gPlay.mpNSWriteDemoCB)
        gPlay.mpNSWriteDemoCB->mpfnOnToggle = NSDemoToggled;
    gPlay.mpNSDemoFileEdit = Add(w, MakeEdit("NSDemoFileEdit"));
    ShowControl(gPlay.mpNSDemoFileEdit, false);
    gPlay.mpNSSM = Add(w, MakeButton("NSSM"));
    if (gPlay.mpNSSM)
        gPlay.mpNSSM->mpfnOnClick = StartPressed;
    Add(w, MakeLabel("NSBN1L"));
    Add(w, MakeLabel("NSBSL"));
    CPushButton* am = Add(w, MakeButton("NSAM"));
    if (am)
        am->mpfnOnClick = AddBotPressed;
    gPlay.mpNSBLB = Add(w, MakeTable("NSBLB"));
    if (gPlay.mpNSBLB)
        gPlay.mpNSBLB->mfSetColumns({ 0, 110, -1 });
    gPlay.mpNSMapsLB = Add(w, MakeList("NSMapsLB"));
    if (gPlay.mpNSMapsLB)
        gPlay.mpNSMapsLB->mpfnOnMouseDown = LevelSelected;
    Add(w, MakeLabel("NSMnL"));
    Add(w, MakeLabel("MSListMap"));
    Add(w, MakeLabel("MSGType"));
    gPlay.mpMSGTRB = Add(w, MakeOptionRow("MSGTRB"));
    if (gPlay.mpMSGTRB)
    {
        for (const SGameTypeRow& t : kGameTypes)
            gPlay.mpMSGTRB->mfAddItem(MenuText(t.mpName));
        gPlay.mpMSGTRB->mpfnOnSelect = GameTypeChanged;
    }
    gPlay.mpNSPicM = Add(w, MakeImage("NSPicM"));
    AddStandardButton(w, STD_QUIT);
    // Filter 1 belongs to the first game type. The scan comes last because it fills the level list
    // and sets the map picture created above.
    ScanLevels(1);
}

static void BuildABwnd()
{
    CFramedWindow* w = gPlay.mpABwnd = MakeWindow("ABwnd");
    Add(w, MakeLabel("ABBL"));
    gPlay.mpABBList = Add(w, MakeList("ABBList"));
    if (gPlay.mpABBList)
    {
        // Row i is roster entry i, which the handlers rely on. The names are copied now, so the
        // roster must already be loaded.
        for (int i = 0; i < gnBotRoster; i++)
            gPlay.mpABBList->mfAddItem(gaBotRoster[i].mszName);
        if (gnBotRoster)
            gPlay.mpABBList->mfSelect(0);
        gPlay.mpABBList->mpfnOnMouseDown = BotSelected;
    }
    gPlay.mpABBP = Add(w, MakeImage("ABBP"));
    gPlay.mpABOK = AddStandardButton(w, STD_OK, "ok");
    if (gPlay.mpABOK)
        gPlay.mpABOK->mpfnOnClick = AddBotsOk;
    gPlay.mpABBDesc = Add(w, MakeLabel("ABBDesc"));
    if (gPlay.mpABBDesc)
        gPlay.mpABBDesc->mbOneLine = 1;
    gPlay.mpABCancel = AddStandardButton(w, STD_CANCEL);
    gPlay.mpABTL = Add(w, MakeLabel("ABTL"));
    gPlay.mpABTCP = Add(w, MakeImage("ABTCP"));
    if (gPlay.mpABTCP)
    {
        // Clicked: it takes the room of its picture.
        gPlay.mpABTCP->mfSetSize(100, 100);
        gPlay.mpABTCP->mpfnOnMouseDown = ToggleTeam;
    }
    gPlay.mpABBS = Add(w, MakeOptionRow("ABBS"));
    if (gPlay.mpABBS)
    {
        // The order gives the skill number, 0 to 3, that SkillChanged stores and SkillText reads.
        static const char* const names[4] = { "EASY", "MEDIUM", "Hard", "Impossible" };
        for (const char* n : names)
            gPlay.mpABBS->mfAddItem(MenuText(n));
        gPlay.mpABBS->mpfnOnSelect = SkillChanged;
    }
    Add(w, MakeLabel("ABBSL"));
    // Matches the first row selected above, so picture and name agree with the list from the
    // start.
    ShowSelectedBot(0);
    ShowTeamChoice();
}

// ---------------------------------------------------------------- join

const char* GameTypeText(int type, int mode)
{
    static const char* const texts[7][2] = { { "UNA", "UNT" }, { "SA", "ST" }, { "DA", "DT" }, { "CTFA", "CTFT" },
                                             { "TDA", "TDT" }, { "DOMA", "DOMT" }, { "ASSA", "ASST" } };
    // Null for an unknown type, which ShowHost takes as a reason to leave its label alone. For a
    // known one the mode picks the column: type 4 with mode 1 gives the text of "TDT".
    if (type < 0 || type > 6)
        return nullptr;
    return MenuText(texts[type][mode ? 1 : 0]);
}

static void ClearServerShown()
{
    ShowMapPicture(gPlay.mpMGJM, "NoMap");
    if (gPlay.mpMGJGT)
        gPlay.mpMGJGT->mfSetText("");
    // Nothing is selected any more, so both join buttons go; ShowHost brings back the one that
    // fits the next selection.
    ShowControl(gPlay.mpMGJBLocal, false);
    ShowControl(gPlay.mpMGJBMaster, false);
}

static void AddHostRow(CMultiColumnList* list, const SServerRow& r, bool ping)
{
    char players[32], pings[16];
    snprintf(players, sizeof players, "%2u/%2u", (unsigned)r.mnPlayers, (unsigned)r.mnMaxPlayers);
    // The ping is the fourth cell, index 3, which MasterUpdate rewrites later.
    snprintf(pings, sizeof pings, "%2u", (unsigned)r.mnPing);
    // The answer's texts are shown as they stand, never as markup formats.
    if (ping)
        list->mfAddRow({ r.mszName, r.mszMap, players, pings, nullptr });
    else
        list->mfAddRow({ r.mszName, r.mszMap, players, nullptr });
}

void RunLocalSearch()
{
    // Held for the whole search and cleared at the end; there is no return in between that would
    // leave it set.
    gNetHost.mbQuietSearch = 1;
    gNet.mfSearchServers();
    // The search lists its answers after 0.7 seconds; the menu waits for
    // it without drawing, bounded should the network clock stand still.
    double start = gpfnWndClock();
    while (gNet.mbSearching)
    {
        // The wait has to run the network frame itself, as the menu does not get back to its own
        // loop until the search ends.
        gNet.mfFrame();
        if (!gNet.mbSearching)
            break;
        if (gpfnWndClock() - start > 10.0)
        {
            // After ten seconds the search is given up, and the hosts already gathered are still
            // listed below.
            gNet.mbSearching = 0;
            break;
        }
        Sleep(5);
    }
    ClearServerShown();
    gLocalRowHost.clear();
    if (gPlay.mpMGHL)
        gPlay.mpMGHL->mfClear();
    for (int i = 0; i < gNet.mnHosts && i < NET_MAXLANHOSTS; i++)
    {
        const SServerRow& r = gNet.maHosts[i];
        // Entries with no player limit are not shown. If host 1 of 0, 1 and 2 is skipped, the row
        // map becomes 0, 2, and row 1 leads to host 2.
        if (!r.mnMaxPlayers)
            continue;
        if (gPlay.mpMGHL)
            AddHostRow(gPlay.mpMGHL, r, false);
        gLocalRowHost.push_back(i);
    }
    gNetHost.mbQuietSearch = 0;
}

void MultiplayerLocalMode()
{
    gnListMode = 1;
    ShowControl(gPlay.mpMGHL, true);
    ShowControl(gPlay.mpMGIHL, false);
    if (gPlay.mpMGGS)
        gPlay.mpMGGS->mfSetText(MenuText("LS"));
    // Blocks until the search ends or times out, then fills the list made visible above.
    RunLocalSearch();
    ShowControl(gPlay.mpMGJBLocal, false);
    ShowControl(gPlay.mpMGJBMaster, false);
}

static void RestartMasterQuery()
{
    gNet.mfQueryMasterServer();
    // The count of rows taken over returns to zero with the list, so MasterUpdate lists the new
    // answers from the start. The time stamp makes it wait a second first.
    gPlay.mnRowsShown = 0;
    gPlay.mdMasterUpdate = gpfnWndClock();
    gMasterRowHost.clear();
    if (gPlay.mpMGIHL)
        gPlay.mpMGIHL->mfClear();
}

void MultiplayerMasterMode()
{
    gnListMode = 2;
    ShowControl(gPlay.mpMGHL, false);
    ShowControl(gPlay.mpMGIHL, true);
    if (gPlay.mpMGGS)
        gPlay.mpMGGS->mfSetText(MenuText("IS"));
    ClearServerShown();
    RestartMasterQuery();
}

void MasterUpdate(CMessageReceiver*)
{
    // Runs on each draw of the master list, so the clock limits the work to about once a second,
    // and local mode skips it.
    if (gnListMode != 2 || gpfnWndClock() - gPlay.mdMasterUpdate <= 1.0)
        return;
    int rows = gNet.mpMasterRows ? gNet.mnMasterRows : 0;
    // Continues after the rows already taken over, so answers that arrive over time are appended
    // and the selection's row numbers stay valid.
    for (int i = gPlay.mnRowsShown; i < rows; i++)
    {
        const SServerRow& r = gNet.mpMasterRows[i];
        if (!r.mnMaxPlayers)
            continue;
        if (gPlay.mpMGIHL)
            AddHostRow(gPlay.mpMGIHL, r, true);
        gMasterRowHost.push_back(i);
    }
    gPlay.mnRowsShown = rows;
    gPlay.mdMasterUpdate = gpfnWndClock();
    // Each list row refreshes the ping of the master row it shows.
    for (size_t j = 0; j < gMasterRowHost.size() && gPlay.mpMGIHL; j++)
    {
        char pings[16];
        snprintf(pings, sizeof pings, "%2u", (unsigned)gNet.mpMasterRows[gMasterRowHost[j]].mnPing);
        gPlay.mpMGIHL->mfSetCell((int)j, 3, pings);
    }
}

// The host a list's selected row shows, or null.
static const SServerRow* SelectedHost(CMultiColumnList* list, const std::vector<int>& map, bool master)
{
    if (!list || list->mfRowCount() <= 0)
        return nullptr;
    int i = list->mnSelected;
    if (i < 0 || i >= (int)map.size())
        return nullptr;
    // The host index is checked against the present count, because the network data may have
    // changed since the row was listed. The result points into that data and should be used at
    // once, not kept.
    int h = map[i];
    if (master)
        return gNet.mpMasterRows && h < gNet.mnMasterRows ? &gNet.mpMasterRows[h] : nullptr;
    return h < gNet.mnHosts ? &gNet.maHosts[h] : nullptr;
}

static void ShowHost(const SServerRow* r, CPushButton* join)
{
    if (!r)
        return;
    ShowMapPicture(gPlay.mpMGJM, r->mszMap);
    const char* text = GameTypeText(r->mnGameType, r->mnGameMode);
    if (text && gPlay.mpMGJGT)
        gPlay.mpMGJGT->mfSetText(text);
    ShowControl(join, true);
}

static void LocalSelected(CMessageReceiver*)
{
    ShowHost(SelectedHost(gPlay.mpMGHL, gLocalRowHost, false), gPlay.mpMGJBLocal);
}

static void MasterSelected(CMessageReceiver*)
{
    ShowHost(SelectedHost(gPlay.mpMGIHL, gMasterRowHost, true), gPlay.mpMGJBMaster);
}

static void JoinAddress(const char* address)
{
    // Checked before anything else, so a refused address queues no command and opens no window.
    if (!CommandWordOk(address, "server address"))
        return;
    LightGunPreparation();
    char line[400];
    const char* demo = gPlay.mpMGDemoFileEdit ? gPlay.mpMGDemoFileEdit->mszText : "";
    // Recording replaces the plain connect; an unusable demo name falls back to joining without a
    // demo.
    if (Ticked(gPlay.mpMGWriteDemoCB) && CommandWordOk(demo, "demo name"))
        snprintf(line, sizeof line, "recordclient %s \"%s\"\n", demo, address);
    else
        snprintf(line, sizeof line, "connect \"%s\"\n", address);
    gCmd.mfAddText(line);
    OpenConnectingWindow();
}

void JoinLocalHost(CMessageReceiver*)
{
    const SServerRow* r = SelectedHost(gPlay.mpMGHL, gLocalRowHost, false);
    if (!r)
        return;
    char address[64];
    // Copied so that cutting off the port does not alter the listed row: "host:1234" is joined as
    // "host". JoinMasterRow keeps the port.
    snprintf(address, sizeof address, "%s", r->mszAddress);
    if (char* colon = strchr(address, ':'))
        *colon = 0;
    JoinAddress(address);
}

void JoinMasterRow(CMessageReceiver*)
{
    const SServerRow* r = SelectedHost(gPlay.mpMGIHL, gMasterRowHost, true);
    if (r)
        JoinAddress(r->mszAddress);
}

void ConnectToTypedHost(CMessageReceiver*)
{
    const char* host = gPlay.mpSHHE ? gPlay.mpSHHE->mszText : "";
    const char* port = gPlay.mpSHPE ? gPlay.mpSHPE->mszText : "";
    // Both fields are needed, as no default port is filled in; "myhost" and "2000" become
    // "myhost:2000".
    if (!*host || !*port)
        return;
    char address[600];
    snprintf(address, sizeof address, "%s:%s", host, port);
    JoinAddress(address);
}

static void StopMasterData(CMessageReceiver*) { gCmd.mfAddText("stopmasterdata\n"); }
static void LocalPressed(CMessageReceiver*) { MultiplayerLocalMode(); }
static void MasterPressed(CMessageReceiver*) { MultiplayerMasterMode(); }
static void RefreshPressed(CMessageReceiver*)
{
    // Refreshes whichever list is shown: the master query returns at once and fills up over time,
    // the local search waits for its answers.
    if (gnListMode == 2)
        RestartMasterQuery();
    else
        RunLocalSearch();
}
static void HostScreenPressed(CMessageReceiver*)
{
    if (gPlay.mpSHWnd)
        gMenu.mMain.mfOpenModal(gPlay.mpSHWnd, false);
}
static void NewServerPressed(CMessageReceiver*)
{
    // Opening the screen starts with no bots, even if some were chosen during an earlier visit.
    ClearAddedBots();
    ShowSelectedLevelPicture();
    if (gPlay.mpNSWnd)
        gMenu.mMain.mfOpen(gPlay.mpNSWnd, false);
}

static void BuildMGWnd()
{
    CFramedWindow* w = gPlay.mpMGWnd = MakeWindow("MGWnd");
    // Closing the window queues "stopmasterdata", as the list that shows the master rows goes with
    // it.
    if (w)
        w->mpfnOnClose = StopMasterData;
    for (const char* s : { "MGMPL", "MGLPL", "MGH", "MGP", "MGM", "MGPing" })
        Add(w, MakeLabel(s));
    gPlay.mpMGGS = Add(w, MakeLabel("MGGS"));
    if (gPlay.mpMGGS)
    {
        gPlay.mpMGGS->mbOneLine = 1;
        gPlay.mpMGGS->mnFont = 1;
    }
    gPlay.mpMGJM = Add(w, MakeImage("MGJM"));
    gPlay.mpMGHL = Add(w, MakeTable("MGHL"));
    gPlay.mpMGIHL = Add(w, MakeTable("MGIHL"));
    // Both tables share one column layout because AddHostRow fills them both; the local one simply
    // leaves the ping column empty.
    for (CMultiColumnList* l : { gPlay.mpMGHL, gPlay.mpMGIHL })
        if (l)
            l->mfSetColumns({ 0, 180, 260, 330, 400, -1 });
    if (gPlay.mpMGHL)
        gPlay.mpMGHL->mpfnOnMouseDown = LocalSelected;
    if (gPlay.mpMGIHL)
    {
        gPlay.mpMGIHL->mpfnOnMouseDown = MasterSelected;
        // Drawing drives the update, so new master rows are picked up only while this list is
        // being drawn.
        gPlay.mpMGIHL->mpfnOnDraw = MasterUpdate;
    }
    CPushButton* b;
    if ((b = Add(w, MakeButton("MGLG"))))
        b->mpfnOnMouseDown = LocalPressed;
    if ((b = Add(w, MakeButton("MGIG"))))
        b->mpfnOnMouseDown = MasterPressed;
    if ((b = Add(w, MakeButton("MGRB"))))
        b->mpfnOnClick = RefreshPressed;
    if ((b = Add(w, MakeButton("MGSB"))))
        b->mpfnOnClick = HostScreenPressed;
    if ((gPlay.mpMGNB = Add(w, MakeButton("MGNB"))))
        gPlay.mpMGNB->mpfnOnClick = NewServerPressed;
    gPlay.mpMGJGT = Add(w, MakeLabel("MGJGT"));
    if (gPlay.mpMGJGT)
        gPlay.mpMGJGT->mbOneLine = 1;
    AddStandardButton(w, STD_QUIT);
    gPlay.mpMGWriteDemoCB = Add(w, MakeCheckBox("MGWriteDemoCB"));
    if (gPlay.mpMGWriteDemoCB)
        gPlay.mpMGWriteDemoCB->mpfnOnToggle = MGDemoToggled;
    gPlay.mpMGDemoFileEdit = Add(w, MakeEdit("MGDemoFileEdit"));
    ShowControl(gPlay.mpMGDemoFileEdit, false);
    // Two buttons made from the same "MGJB" definition, one per list, each with its own join
    // handler. ShowHost reveals the one belonging to the clicked list.
    if ((gPlay.mpMGJBLocal = Add(w, MakeButton("MGJB"))))
        gPlay.mpMGJBLocal->mpfnOnClick = JoinLocalHost;
    ShowControl(gPlay.mpMGJBLocal, false);
    if ((gPlay.mpMGJBMaster = Add(w, MakeButton("MGJB"))))
        gPlay.mpMGJBMaster->mpfnOnClick = JoinMasterRow;
    ShowControl(gPlay.mpMGJBMaster, false);
}

static void BuildSHWnd()
{
    CFramedWindow* w = gPlay.mpSHWnd = MakeWindow("SHWnd");
    Add(w, MakeLabel("SHHL"));
    gPlay.mpSHHE = Add(w, MakeEdit("SHHE"));
    Add(w, MakeLabel("SHPL"));
    gPlay.mpSHPE = Add(w, MakeEdit("SHPE"));
    CPushButton* b = Add(w, MakeButton("SHSM"));
    if (b)
        b->mpfnOnClick = ConnectToTypedHost;
    AddStandardButton(w, STD_QUIT);
}

void InstallServerScreens()
{
    // This only stores the builders. The bot list entry has to run before the add-bots one, which
    // reads the loaded roster.
    gMenuBuilders[MB_BOTLIST] = BuildBotList;
    gMenuBuilders[MB_MGWND] = BuildMGWnd;
    gMenuBuilders[MB_SHWND] = BuildSHWnd;
    gMenuBuilders[MB_NSWND] = BuildNSWnd;
    gMenuBuilders[MB_ABWND] = BuildABwnd;
}

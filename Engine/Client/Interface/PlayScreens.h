#pragma once
// The screens of play: the pattern every screen shares (standard buttons,
// centring, the light-gun step, the connecting window, the message box),
// the level list and the bot roster, the new server, add-bots, join, host,
// demo, in-game, main, settings, about, welcome, mission-result and single
// game screens, and the references their actions read.
#include "Engine/Client/Interface/Window.h"
#include <string>
#include <vector>

class CFramedWindow;
class CPushButton;
class CCheckBox;
class CEditLine;
class CListBox;
class CMultiColumnList;
class COptionRow;
class CLabel;
class CImage;
struct SServerRow;

// Puts every screen builder into the menu manager's table.
void InstallMenuScreens();

// ---- the pattern
enum { STD_QUIT, STD_OK, STD_CANCEL };
// A standard button of a window (caption name given, or the kind's own),
// added to it; result 3.
CPushButton* AddStandardButton(CWindow* window, int kind, const char* captionName = nullptr);
// Moves the window to the middle of the desktop.
void CentreWindow(CWindow* window);
// The three commands that precede a start or a join with a light gun.
void LightGunPreparation();
// Centres the connecting window and opens it modal.
void OpenConnectingWindow();
// Shows or hides a control (null skipped).
void ShowControl(CMessageReceiver* control, bool show);
// 1 when a text taken from data may go into a command line (no ';', '"'
// or line break); else a warning naming what and 0.
int  CommandWordOk(const char* text, const char* what);

// ---- message box
struct SMessageBoxRequest
{
    int         mnWidth, mnHeight;
    const char* mpTitle;
    const char* mpText;
    WndFunc     mpfnOnOk;
    uint8_t     mbModal;
    uint8_t     mbWithCancel;
    SRGBA       mColor;
    uint8_t     mbEscapeCloses;
};
int  MenuMessageBox(const SMessageBoxRequest& request);
void CloseMessageBox();
void QuitQuestion();
extern CFramedWindow* gpMessageBox;

// ---- level list and bot roster
enum { ROSTER_MAX = 10 };
struct SBotEntry
{
    char mszName[50];
    char mszRunName[50];
    char mszPicture[20];
    char mszSkill[3][100];      // easy, medium, hard
};
extern SBotEntry gaBotRoster[ROSTER_MAX];
extern int       gnBotRoster;
extern std::vector<std::string> gLevelNames;
void LoadBotRoster();
void ScanLevels(int filter);
void ShowSelectedLevelPicture();
// The picture of a level or server map: its own name, else "NoMap".
void ShowMapPicture(CImage* image, const char* map);
// 1 when a level of these marks is kept under the filter.
int  LevelFitsFilter(int filter, int counted, int controlPoint, int assault);

// ---- new server and add bots
enum { ADDED_BOTS_MAX = 20 };
struct SAddedBot
{
    int mnRoster, mnSkill, mnTeam;
};
extern std::vector<SAddedBot> gAddedBots;
extern int gbTeamGame;
extern int gnTeamChoice;
extern int gnBotSkill;
void ClearAddedBots();
void PrepareAddBotsForNewGame();
void PrepareAddBotsForRunningGame();
void StartServerSequence();
void GameTypeChanged(CMessageReceiver*);

// ---- join
extern int gnListMode;          // 1 local network, 2 master server
extern std::vector<int> gLocalRowHost, gMasterRowHost;
const char* GameTypeText(int type, int mode);
void MultiplayerLocalMode();
void MultiplayerMasterMode();
void RunLocalSearch();
void MasterUpdate(CMessageReceiver*);
void JoinLocalHost(CMessageReceiver*);
void JoinMasterRow(CMessageReceiver*);
void ConnectToTypedHost(CMessageReceiver*);

// ---- demos
extern std::vector<std::string> gDemoNames;
void FillDemoList();

// ---- credits
extern std::vector<std::string> gCredits;   // name, J1, J2 per entry
struct SCreditsState
{
    int    mnIndex, mnDirection, mnStep;
    double mdLastStep;
};
extern SCreditsState gCreditsState;
void CreditsAnimation(CMessageReceiver*);

// ---- single game: the mission shown is gSingleGame.mnCurrent, the missions
// unlocked gSingleGame.mnFurthest; the rule set's last task index:
extern int gnLastTask;
void FillSingleGame();
void StartMission(CMessageReceiver*);

// ---- what the settings screens give the hub (null: the button only opens
// the window when one is built)
struct SSettingsHooks
{
    void (*mpfnControls)();
    void (*mpfnSound)();
    void (*mpfnVideo)();
    void (*mpfnGameOptions)();
    void (*mpfnPlayerSetup)();
    void (*mpfnNetwork)();
    void (*mpfnCalibration)();
};
extern SSettingsHooks gSettingsHooks;

// ---- screen references
struct SPlayScreens
{
    CFramedWindow* mpMainWnd;
    CFramedWindow* mpSetWnd;
    CFramedWindow* mpAboutWnd;
    CLabel*        mpABF;
    CLabel*        mpABW1;
    CLabel*        mpABW2;
    CLabel*        mpClock;
    CLabel*        mpLanguage;
    CCheckBox*     mpWWCB;
    // new server
    CFramedWindow* mpNSWnd;
    CEditLine *mpNSTE, *mpNSFE, *mpNSCE, *mpNSPE, *mpNSME, *mpNSHE, *mpNSDemoFileEdit;
    CLabel    *mpNSCL, *mpNSPL;
    CCheckBox *mpNSPS, *mpNSWriteDemoCB;
    CMultiColumnList* mpNSBLB;
    CListBox*      mpNSMapsLB;
    COptionRow*    mpMSGTRB;
    CImage*        mpNSPicM;
    CPushButton*   mpNSSM;
    // add bots
    CFramedWindow* mpABwnd;
    CListBox*      mpABBList;
    CImage*        mpABBP;
    CLabel*        mpABBDesc;
    CLabel*        mpABTL;
    CImage*        mpABTCP;
    COptionRow*    mpABBS;
    CPushButton*   mpABOK;
    CPushButton*   mpABCancel;
    WndFunc        mpfnAddAction;
    // join
    CFramedWindow* mpMGWnd;
    CLabel*        mpMGGS;
    CImage*        mpMGJM;
    CMultiColumnList* mpMGHL;
    CMultiColumnList* mpMGIHL;
    CLabel*        mpMGJGT;
    CCheckBox*     mpMGWriteDemoCB;
    CEditLine*     mpMGDemoFileEdit;
    CPushButton*   mpMGJBLocal;
    CPushButton*   mpMGJBMaster;
    CPushButton*   mpMGNB;
    int            mnRowsShown;
    double         mdMasterUpdate;
    CFramedWindow* mpSHWnd;
    CEditLine*     mpSHHE;
    CEditLine*     mpSHPE;
    // demos
    CFramedWindow* mpDMWnd;
    CListBox*      mpDMDL;
    CPushButton*   mpDMPD;
    CPushButton*   mpDMRD;
    CCheckBox*     mpDMTD;
    // in-game
    CPushButton*   mpIGRB;
    CPushButton*   mpIGRL;
    CPushButton*   mpIGRC;
    // single game
    COptionRow*    mpGLRB;
    CImage*        mpMP;
    CLabel*        mpMN;
    CLabel*        mpMMiss;
    CPushButton*   mpPM;
    CPushButton*   mpNM;
    CPushButton*   mpSGSB;
};
extern SPlayScreens gPlay;
// Frees the screen data and clears the references (the windows belong to
// the dispatchers or to their owners).
void ClearPlayScreens();

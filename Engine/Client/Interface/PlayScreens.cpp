// The screen pattern (standard buttons, centring, the light-gun step, the
// connecting window, the message box) and the main menu with its desktop,
// the settings hub, the about, welcome, mission-result and message windows,
// the in-game menu, the demo screen and the single game screen.
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuConsole.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "Platform/Win32/Files.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// Builds the main menu, its desktop and the windows around it, and answers their buttons. Each
// builder makes a window from named sections, keeps the window and the controls needed later in
// gPlay or in the shared gp references, and hooks plain functions to the controls. The handlers
// mostly act by adding console text to gCmd or by opening a window through gMenu.mMain; the demo
// and single game screens are filled again before they open. InstallMenuScreens has to run before
// the builders, since it resets the state they fill and enters them in the table.
SPlayScreens gPlay;
// The one message box that may be open, null when there is none. The window's close and destroy
// hooks empty it, so it does not outlive the box.
CFramedWindow* gpMessageBox;
SSettingsHooks gSettingsHooks;
// File names with extension, in step with the rows of the demo list: row i belongs to
// gDemoNames[i]. Change both together.
std::vector<std::string> gDemoNames;
// A flat list with three strings for each credit (Name, J1, J2): credit 2 is held at 6, 7 and 8.
std::vector<std::string> gCredits;
SCreditsState gCreditsState;
// Index of the last task, not the number of tasks. It keeps its value when a refresh finds no
// current task.
int gnLastTask;

void InstallServerScreens();

// Hands the control back so that making, attaching and storing it fit into one expression. A null
// control passes through, so callers can test the result for a missing section.
template <class T> static T* Add(CWindow* w, T* control)
{
    if (w && control)
        w->mfAddChild(control);
    return control;
}

// ---------------------------------------------------------------- pattern

void ShowControl(CMessageReceiver* control, bool show)
{
    // Null is accepted because a control may never have been built; the fill functions need not
    // check each one.
    if (!control)
        return;
    if (show)
        control->mfShow();
    else
        control->mfHide();
}

// Places the button from the window's right and bottom edges, so the window must have its final
// size before the call. With a width of 400 and gnStdQO at 100, a quit button starts at x = 300.
CPushButton* AddStandardButton(CWindow* window, int kind, const char* captionName)
{
    if (!window)
        return nullptr;
    int w, x;
    const char* name;
    switch (kind)
    {
    case STD_QUIT: w = gnStdQS, x = window->mnWidth - gnStdQO, name = "Quit"; break;
    case STD_OK: w = gnStdOS, x = window->mnWidth - gnStdOO, name = "Ok"; break;
    default: w = gnStdCS, x = window->mnWidth - gnStdCO, name = "Cancel"; break;
    }
    // captionName is a key for MenuText, not the finished caption; null picks the default key of
    // the kind.
    CPushButton* b = new CPushButton(x, window->mnHeight - 51, w, 21, MenuText(captionName ? captionName : name),
                                     WND_NOTIFY_CLOSE, 1);
    // A negative result means the window did not take the button, so it still belongs to this
    // function and is freed here.
    if (window->mfAddChild(b) < 0)
    {
        delete b;
        return nullptr;
    }
    return b;
}

// Centres on the desktop, or on the video mode's size while no desktop exists. A 400 by 300 window
// on a 640 by 480 desktop goes to (120, 90); a window larger than the desktop gets a negative
// position.
void CentreWindow(CWindow* window)
{
    if (!window)
        return;
    CWindow* d = (CWindow*)gpDesktop;
    int dw = d ? d->mnWidth : (int)vid_Width.mValue, dh = d ? d->mnHeight : (int)vid_Height.mValue;
    window->mfSetPos((dw - window->mnWidth) / 2, (dh - window->mnHeight) / 2);
}

// Does nothing unless the mouse driver reports the light-gun kind. StartMission calls it before
// adding its "lev" line, so these settings stand ahead of the map change in the command text.
void LightGunPreparation()
{
    if (!gpSystem || !gpSystem->mpMouse || gpSystem->mpMouse->mfGetKind() != MOUSE_GUN)
        return;
    gCmd.mfAddText("v_drawgun 0\n");
    gCmd.mfAddText("cl_CrosshaireType 0\n");
    gCmd.mfAddText("cl_Identitytarget 0\n");
}

void OpenConnectingWindow()
{
    if (!gpConWnd)
        return;
    // Centred at each opening rather than once in BuildConWnd, as the desktop's size may have
    // changed since then.
    CentreWindow(gpConWnd);
    gMenu.mMain.mfOpenModal(gpConWnd, false);
}

// Tells whether a name can be pasted into a line of command text. A ';', a quote or a line break
// could end the command or split it differently, so such a name is refused with a message. Null is
// refused silently.
int CommandWordOk(const char* text, const char* what)
{
    if (!text)
        return 0;
    if (!strpbrk(text, ";\"\n\r"))
        return 1;
    if (gpSystem)
        gpSystem->mfPrintf(3, "The %s '%.64s' holds ';', '\"' or a line break: left out\n", what, text);
    return 0;
}

// ---------------------------------------------------------------- message box

static void MessageBoxClosed(CMessageReceiver* w)
{
    // Only the current box is forgotten. The comparison uses addresses alone, so it also works for
    // a window that is just being destroyed.
    if ((CMessageReceiver*)gpMessageBox == w)
        gpMessageBox = nullptr;
}

// Covers a box that is destroyed without having been closed first; gpMessageBox would otherwise
// point at freed memory.
static void MessageBoxDestroyed(CMessageReceiver* w) { MessageBoxClosed(w); }

void CloseMessageBox()
{
    CFramedWindow* box = gpMessageBox;
    if (!box)
        return;
    // Emptied before mfClose, so code that runs during the closing already sees no open box and
    // MessageBoxClosed finds nothing left to do.
    gpMessageBox = nullptr;
    box->mfClose();
}

static void CloseBoxAction(CMessageReceiver*) { CloseMessageBox(); }

// Opens a box from the request and returns 1, or returns 0 when a box is already open or the new
// one cannot be opened. A second request is dropped, not queued. Null title and text count as
// empty.
int MenuMessageBox(const SMessageBoxRequest& r)
{
    if (gpMessageBox)
        return 0;
    // The text is measured further down with the renderer's current font, so font 3, which the
    // label draws with, has to be selected first.
    if (gpRender)
        gpRender->mfSetFont(3);
    int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
    CFramedWindow* box = new CFramedWindow(W / 2 - r.mnWidth / 2, H / 2 - r.mnHeight / 2, r.mnWidth, r.mnHeight,
                                           r.mpTitle ? r.mpTitle : "", false);
    // The box takes the size asked for, below the windows' usual minimum too.
    box->mnMinWidth = box->mnMinHeight = 0;
    box->mfSetSize(r.mnWidth, r.mnHeight);
    // From here on the requested size is also the smallest one. The limits had to be zero during
    // mfSetSize, or a small box would have been enlarged.
    box->mnMinWidth = r.mnWidth;
    box->mnMinHeight = r.mnHeight;
    box->mbAutoClose = r.mbEscapeCloses;
    box->mpfnOnClose = MessageBoxClosed;
    box->mpfnOnDestroy = MessageBoxDestroyed;
    const char* text = r.mpText ? r.mpText : "";
    int tw = CWindowDispatcher::mfTextWidth(text), th = CWindowDispatcher::mfCharHeight(text);
    // Centred, then lifted by 20 to clear the button row. In a 440 by 90 box a text 200 wide and
    // 16 high lands at x = 220 - 100 = 120 and y = 45 - 8 - 20 = 17, while the buttons start at y
    // = 90 - 51 = 39.
    CLabel* label = new CLabel(r.mnWidth / 2 - tw / 2, r.mnHeight / 2 - th / 2 - 20, text, r.mColor, true);
    label->mnFont = 3;
    box->mfAddChild(label);
    CPushButton* ok;
    // A lone Ok takes the place and width of the Cancel button; with both present it moves to its
    // own offset so that the two stand side by side.
    if (!r.mbWithCancel)
        ok = new CPushButton(r.mnWidth - gnStdCO, r.mnHeight - 51, gnStdCS, 0, MenuText("Ok"), WND_NOTIFY_CLOSE, 1);
    else
        ok = new CPushButton(r.mnWidth - gnStdOO, r.mnHeight - 51, gnStdOS, 0, MenuText("Ok"), WND_NOTIFY_CLOSE, 1);
    ok->mpfnOnClick = r.mpfnOnOk;
    box->mfAddChild(ok);
    if (r.mbWithCancel)
    {
        CPushButton* cancel = new CPushButton(r.mnWidth - gnStdCO, r.mnHeight - 51, gnStdCS, 21, MenuText("Cancel"),
                                              WND_NOTIFY_CLOSE, 1);
        cancel->mpfnOnClick = CloseBoxAction;
        box->mfAddChild(cancel);
    }
    // Set before opening, so the close and destroy hooks recognise the box from the start.
    gpMessageBox = box;
    // The two calls report differently: the modal one gives a truth value, the plain one a number
    // that is negative on failure.
    bool opened = r.mbModal ? gMenu.mMain.mfOpenModal(box, true) : gMenu.mMain.mfOpen(box, true) >= 0;
    if (!opened)
    {
        // Cleared before the delete, so the destroy hook finds no match. A box that was not opened
        // still belongs to this function.
        gpMessageBox = nullptr;
        delete box;
        return 0;
    }
    return 1;
}

static void QuitAction(CMessageReceiver*)
{
    gCmd.mfAddText("quit\n");
    CloseMessageBox();
}

void QuitQuestion()
{
    // The values are matched by position, so they must follow the field order of
    // SMessageBoxRequest. All the flags are on: a Cancel button, modal, and closed by Escape.
    SMessageBoxRequest r = { 440, 90, MenuText("QuitC"), MenuText("QuitMes"), QuitAction, 1, 1, { 1, 0, 0, 1 }, 1 };
    MenuMessageBox(r);
}

static void QuitPressed(CMessageReceiver*) { QuitQuestion(); }

// ---------------------------------------------------------------- connecting window

static void ConnectCancel(CMessageReceiver*) { gCmd.mfAddText("disconnect\n"); }

static void BuildConWnd()
{
    CFramedWindow* w = MakeWindow("ConWnd");
    gpConWnd = w;
    const char* title = MenuText("CPW");
    CLabel* label = new CLabel(0, 20, title, { 0, 0, 0, 1 }, true);
    label->mnFont = 3;
    w->mfAddChild(label);
    // The label was made at x = 0 because its width is known only after font 3 is selected and the
    // title is measured; the next step moves it to the middle.
    if (gpRender)
        gpRender->mfSetFont(3);
    label->mfSetPos((w->mnWidth - CWindowDispatcher::mfTextWidth(title)) / 2, 20);
    CPushButton* b = new CPushButton(w->mnWidth - gnStdCO, w->mnHeight - 51, gnStdCS, 21, MenuText("OTM"),
                                     WND_NOTIFY_CLOSE, 1);
    b->mpfnOnClick = ConnectCancel;
    w->mfAddChild(b);
}

// ---------------------------------------------------------------- main menu

static void ClockDraw(CMessageReceiver* self)
{
    // Runs as the clock label's draw hook, so the text is renewed with each drawing and needs no
    // timer.
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[16];
    snprintf(text, sizeof text, "%02i:%02i:%02i", t.tm_hour, t.tm_min, t.tm_sec);
    CLabel* label = (CLabel*)self;
    label->mfSetText(text);
    // A wide font carries the seconds past the desktop's right edge from the
    // clock's place: it then moves left just enough to show them, and the
    // language name keeps its distance to its left.
    if (gpDesktop && gpRender)
    {
        gpRender->mfSetFont(label->mnFont);
        const int right = gpDesktop->mnWidth - 4;
        const int width = CWindowDispatcher::mfTextWidth(text);
        // On a desktop 640 wide the clock is built at x = 580 and the limit is 636. A text 70 wide
        // would end at 650, so the clock moves to 566, and the language name then goes from 540 to
        // 526. A width of zero, when nothing could be measured, moves nothing.
        if (width > 0 && label->mnX + width > right)
            label->mfSetPos(right - width, label->mnY);
        CLabel* lang = gPlay.mpLanguage;
        if (lang && lang->mnX > label->mnX - 40)
            lang->mfSetPos(label->mnX - 40, lang->mnY);
    }
}

static void LanguageDraw(CMessageReceiver* self)
{
    // Asked for again at each drawing, so a change of language shows without rebuilding the
    // desktop. A null or empty name is shown as "EN".
    const char* name = gMenu.mMain.mfLanguageName();
    ((CLabel*)self)->mfSetText(name && *name ? name : "EN");
}

static void Open(CWindow* w, bool modal = false)
{
    // A window that was never built is skipped, so a button leading to it simply does nothing.
    if (!w)
        return;
    if (modal)
        gMenu.mMain.mfOpenModal(w, false);
    else
        gMenu.mMain.mfOpen(w, false);
}

static void SinglePressed(CMessageReceiver*)
{
    // The screen starts at the mission saved in the profile, or at 0 without one. FillSingleGame
    // reads mnCurrent, so it is set first, and the window opens with its contents ready.
    gSingleGame.mnCurrent = gpProfile ? gpProfile->mfGetInt("Player", "Mission", 0) : 0;
    FillSingleGame();
    Open(gpSGWnd);
}

static void MultiPressed(CMessageReceiver*)
{
    MultiplayerLocalMode();
    Open(gPlay.mpMGWnd);
}

static void SettingsPressed(CMessageReceiver*) { Open(gPlay.mpSetWnd); }

static void AboutPressed(CMessageReceiver*)
{
    gCreditsState.mnIndex = 0;
    Open(gPlay.mpAboutWnd);
}

static void DemosPressed(CMessageReceiver*)
{
    FillDemoList();
    Open(gPlay.mpDMWnd);
}

static void IntroPressed(CMessageReceiver*) { gCmd.mfExecuteString("playintro", 1); }

// A button of the main menu, or none when its section's Text is "None".
static void AddMainButton(CWindow* w, const char* section, WndFunc click, bool noneRemoves)
{
    CPushButton* b = MakeButton(section);
    if (!b)
        return;
    // Only the demo and intro buttons ask for this check; the other buttons keep whatever caption
    // they have. The button has not been given to the window yet, so it is deleted here.
    if (noneRemoves && !strcmp(b->mszCaption, "None"))
    {
        delete b;
        return;
    }
    b->mpfnOnClick = click;
    if (w->mfAddChild(b) < 0)
        delete b;
}

// Creates the desktop that CentreWindow and ClockDraw measure against. Builders placed earlier in
// the table run before gpDesktop is set here. The desktop is opened ahead of the main window.
static void BuildMainWnd()
{
    CDesktop* desk = new CDesktop();
    gpDesktop = desk;
    CWindow* d = desk;
    CFramedWindow* w = gPlay.mpMainWnd = MakeWindow("MainWnd");
    w->mfSetStyle(1);
    CLabel* clock = new CLabel(d->mnWidth - 60, d->mnHeight - 20, "", { 1, 1, 1, 1 }, true);
    clock->mnFont = 3;
    clock->mpfnOnDraw = ClockDraw;
    gPlay.mpClock = clock;
    d->mfAddChild(clock);
    // Starts 40 to the left of the clock, the same distance ClockDraw keeps when it has to move
    // the clock.
    CLabel* lang = new CLabel(d->mnWidth - 100, d->mnHeight - 20, "", { 1, 1, 1, 1 }, true);
    lang->mnFont = 3;
    lang->mpfnOnDraw = LanguageDraw;
    gPlay.mpLanguage = lang;
    d->mfAddChild(lang);
    gMenu.mMain.mfOpen(d, false);
    d->mfSetName("DWB");
    gMenu.mMain.mfOpen(w, false);
    AddMainButton(w, "MBSingle", SinglePressed, false);
    AddMainButton(w, "MBMulti", MultiPressed, false);
    AddMainButton(w, "MBSET", SettingsPressed, false);
    AddMainButton(w, "MBUsers", AboutPressed, false);
    AddMainButton(w, "MBDemos", DemosPressed, true);
    AddMainButton(w, "MBIntro", IntroPressed, true);
    AddMainButton(w, "MBQuit", QuitPressed, false);
}

// ---------------------------------------------------------------- settings hub

static void Hook(void (*fn)(), CWindow* fallback)
{
    // The hook is read at the click, so it may be filled in after the window is built. The
    // handlers below all pass a null fallback, which makes a button without a hook do nothing.
    if (fn)
        fn();
    else
        Open(fallback);
}

static void SetControls(CMessageReceiver*) { Hook(gSettingsHooks.mpfnControls, nullptr); }
static void SetSound(CMessageReceiver*) { Hook(gSettingsHooks.mpfnSound, nullptr); }
static void SetVideo(CMessageReceiver*) { Hook(gSettingsHooks.mpfnVideo, nullptr); }
static void SetGameOptions(CMessageReceiver*) { Hook(gSettingsHooks.mpfnGameOptions, nullptr); }
static void SetPlayer(CMessageReceiver*) { Hook(gSettingsHooks.mpfnPlayerSetup, nullptr); }
static void SetNetwork(CMessageReceiver*) { Hook(gSettingsHooks.mpfnNetwork, nullptr); }
static void SetCalibration(CMessageReceiver*) { Hook(gSettingsHooks.mpfnCalibration, nullptr); }

static void BuildSetWnd()
{
    CFramedWindow* w = gPlay.mpSetWnd = MakeWindow("SetWnd");
    struct SRow { const char* mpSection; WndFunc mpfn; };
    static const SRow rows[] = { { "SBCont", SetControls },      { "SBSound", SetSound },
                                 { "SBDisp", SetVideo },         { "SBGameOpt", SetGameOptions },
                                 { "SBPlSet", SetPlayer },       { "NetworkSetup", SetNetwork } };
    // A section that yields no button drops its row: Add passes the null through and no handler is
    // set.
    for (const SRow& r : rows)
        if (CPushButton* b = Add(w, MakeButton(r.mpSection)))
            b->mpfnOnClick = r.mpfn;
    CPushButton* cal = MakeButton("CGSB");
    if (gpSystem && gpSystem->mpMouse && gpSystem->mpMouse->mfGetKind() == MOUSE_GUN)
    {
        cal->mpfnOnClick = SetCalibration;
        w->mfAddChild(cal);
        // The window grows before the Ok button is added, because that button is placed from the
        // bottom edge. A height of 300 with a 21 high calibration button becomes 321, and Ok goes
        // to y = 270 instead of 249.
        w->mfSetSize(w->mnWidth, w->mnHeight + cal->mnHeight);
    }
    else
        delete cal;
    AddStandardButton(w, STD_OK, "Ok");
}

// ---------------------------------------------------------------- about

static void CentreLabel(CLabel* label, const char* text)
{
    if (!label || !gPlay.mpAboutWnd)
        return;
    label->mfSetText(text);
    // The width depends on the current font, so the label's own font is selected before measuring.
    // A text 150 wide in a window 400 wide goes to x = 125; y is left alone.
    if (gpRender)
        gpRender->mfSetFont(label->mnFont);
    int tw = CWindowDispatcher::mfTextWidth(text);
    label->mfSetPos((gPlay.mpAboutWnd->mnWidth - tw) / 2, label->mnY);
}

static void ShowCredit(int index)
{
    int n = (int)gCredits.size() / 3;
    // An index outside the list leaves the labels as they are, so BuildAboutWnd can ask for credit
    // 0 even when none were loaded.
    if (index < 0 || index >= n)
        return;
    CentreLabel(gPlay.mpABF, gCredits[index * 3].c_str());
    CentreLabel(gPlay.mpABW1, gCredits[index * 3 + 1].c_str());
    CentreLabel(gPlay.mpABW2, gCredits[index * 3 + 2].c_str());
}

// Fades the credits in and out. It is driven by the draw hook of one label, so it advances only
// while that label is drawn, by at most one step per call and with more than 0.1 seconds between
// steps.
void CreditsAnimation(CMessageReceiver*)
{
    SCreditsState& s = gCreditsState;
    int n = (int)gCredits.size() / 3;
    if (!n)
        return;
    double now = gpfnWndClock();
    // Zero marks an animation that has not started: the first call only notes the time and returns
    // at the check below.
    if (s.mdLastStep == 0)
        s.mdLastStep = now;
    if (now - s.mdLastStep <= 0.1)
        return;
    // Direction 0 fades in, direction 1 fades out. Step 5 gives an alpha of 0.25 on the way in and
    // 15 * 0.05 = 0.75 on the way out.
    float a = s.mnDirection == 0 ? s.mnStep * 0.05f : (20 - s.mnStep) * 0.05f;
    for (CLabel* l : { gPlay.mpABF, gPlay.mpABW1, gPlay.mpABW2 })
        if (l)
            l->mfSetColour({ 0, 0, 0, a });
    // Steps 0 to 20 are all shown, so a fade takes 21 steps and reaches both alpha 0 and alpha 1.
    if (++s.mnStep > 20)
    {
        s.mnStep = 0;
        if (s.mnDirection == 0)
            s.mnDirection = 1;
        else
        {
            // The text changes only at the end of a fade-out, when the labels are fully
            // transparent. After the last credit the index returns to 0; a single credit keeps
            // coming back.
            s.mnIndex = s.mnIndex + 1 >= n ? 0 : s.mnIndex + 1;
            s.mnDirection = 0;
            ShowCredit(s.mnIndex);
        }
    }
    s.mdLastStep = now;
}

static void LoadCredits()
{
    gCredits.clear();
    CIniFile ini("credits.ini", ';');
    int n = ini.mfGetInt("Total", "Nums", 0);
    // Limits how many entries a wrong count in the file can add. A zero or negative count leaves
    // the list empty, which CreditsAnimation checks for.
    if (n > 1024)
    {
        gpSystem->mfPrintf(3, "credits.ini: %i entries, only the first 1024 are shown\n", n);
        n = 1024;
    }
    for (int j = 0; j < n; j++)
    {
        char section[16];
        snprintf(section, sizeof section, "%i", j);
        // Missing keys get a default text, so each entry adds exactly three strings and the
        // grouping by three stays intact.
        gCredits.push_back(ini.mfGetString(section, "Name", "John Doe"));
        gCredits.push_back(ini.mfGetString(section, "J1", "Something"));
        gCredits.push_back(ini.mfGetString(section, "J2", "Sometimes"));
    }
}

static void BuildAboutWnd()
{
    LoadCredits();
    gCreditsState = SCreditsState();
    CFramedWindow* w = gPlay.mpAboutWnd = MakeWindow("AboutWnd");
    gPlay.mpABF = Add(w, MakeLabel("ABF"));
    gPlay.mpABW1 = Add(w, MakeLabel("ABW1"));
    gPlay.mpABW2 = Add(w, MakeLabel("ABW2"));
    // The labels start empty with alpha 0, which matches step 0 of the first fade-in.
    for (CLabel* l : { gPlay.mpABF, gPlay.mpABW1, gPlay.mpABW2 })
    {
        l->mbOneLine = 1;
        l->mfSetText("");
        l->mfSetColour({ 0, 0, 0, 0 });
    }
    gPlay.mpABF->mnFont = 3;
    // One label drives the fade for all three, as CreditsAnimation sets the colour of each of them
    // itself.
    gPlay.mpABF->mpfnOnDraw = CreditsAnimation;
    ShowCredit(0);
    AddStandardButton(w, STD_QUIT);
}

// ---------------------------------------------------------------- welcome

static void WelcomeToggled(CMessageReceiver*, int ticked)
{
    // A value the profile already holds is not written again: a start
    // leaves the file as it is.
    const char* v = nullptr;
    int n = 0;
    // The key's presence is tested separately because mfGetInt falls back to 1: a missing key
    // would otherwise look like a stored 1 and never be written.
    if (gpProfile && gpProfile->mfFindKey("Player", "WelcomeWin", &v, &n) &&
        gpProfile->mfGetInt("Player", "WelcomeWin", 1) == (ticked ? 1 : 0))
        return;
    SetIniInt("Player", "WelcomeWin", ticked ? 1 : 0);
    SaveProfileSettings();
}

static void BuildWelWindow()
{
    CFramedWindow* w = MakeWindow("WelWindow");
    gpWelWindow = w;
    Add(w, MakeLabel("WelWel"));
    for (const char* s : { "WelText1", "WelText2" })
        if (CLabel* l = Add(w, MakeLabel(s)))
            l->mbJustify = 1;
    CCheckBox* cb = gPlay.mpWWCB = Add(w, MakeCheckBox("WWCB"));
    if (cb)
    {
        cb->mpfnOnToggle = WelcomeToggled;
        int on = gpProfile ? gpProfile->mfGetInt("Player", "WelcomeWin", 1) : 1;
        cb->mbTicked = on ? 1 : 0;
        // The field is set directly, so the handler is called by hand. On a first start without
        // the key this writes WelcomeWin as 1; with 1 already stored the handler returns without
        // saving.
        if (on)
            WelcomeToggled(cb, 1);
    }
    AddStandardButton(w, STD_OK, "OK");
}

// ---------------------------------------------------------------- mission result, message window

static void BuildMRWindow()
{
    // The label and the picture get no result here; their references let the menu manager reach
    // them when a mission ends.
    CFramedWindow* w = MakeWindow("MRWindow");
    gpMRWindow = w;
    gpMRLabel = Add(w, MakeLabel("MRMRL"));
    gpMRPicture = Add(w, MakeImage("MRMRP"));
    AddStandardButton(w, STD_OK, "OK");
}

static void BuildPMess()
{
    // Starts left of and above the screen, so its top and left edges are out of view. It reaches
    // to 1998 by 1978, which bounds the video modes it covers completely.
    CWindow* w = new CFramedWindow(-2, -22, 2000, 2000, "", false);
    gpPMess = w;
    for (const char* n : { "PMess", "PMess1", "PMess2", "PMess3", "PMess4" })
    {
        CLabel* l = new CLabel(100, 100, MenuText(n), { 1, 1, 1, 1 }, true);
        l->mnFont = 3;
        w->mfAddChild(l);
    }
}

// ---------------------------------------------------------------- in-game menu

static void BackPressed(CMessageReceiver*)
{
    // In client state 2 a change of interface mode is enough to return to the game. In other
    // states there is no game to go back to, so the main menu is opened and this window closed.
    if (gClient.mState == 2)
    {
        gnInterfaceMode = IM_GAME;
        return;
    }
    gMenu.mfOpen(MENU_MAIN);
    if (gpIGWnd)
        gpIGWnd->mfClose();
}

static void LeavePressed(CMessageReceiver*)
{
    // The disconnect goes in as command text, the main menu replaces this window, and the
    // application's memory is cleared last.
    gCmd.mfAddText("disconnect\n");
    gMenu.mfOpen(MENU_MAIN);
    if (gpIGWnd)
        gpIGWnd->mfClose();
    if (gpApp)
        gpApp->mfClearMemory(0);
}

static void AddBotInGame(CMessageReceiver*) { PrepareAddBotsForRunningGame(); }
static void RemoveBots(CMessageReceiver*) { gCmd.mfAddText("removebot\n"); }
static void JoinRed(CMessageReceiver*)
{
    // Number 2 is red and 1 is blue; StartMission also uses 1 for the single player.
    gCmd.mfAddText("color 2\n");
    gnInterfaceMode = IM_GAME;
}
static void JoinBlue(CMessageReceiver*)
{
    gCmd.mfAddText("color 1\n");
    gnInterfaceMode = IM_GAME;
}

static void BuildIGWnd()
{
    CFramedWindow* w = MakeWindow("IGWnd");
    gpIGWnd = w;
    w->mfSetStyle(9);
    struct SRow { const char* mpSection; WndFunc mpfn; CMessageReceiver** mpRef; };
    CMessageReceiver* back = nullptr;
    CMessageReceiver* leave = nullptr;
    CMessageReceiver* settings = nullptr;
    // Ties each section to its handler and to the reference that receives the button. Unlike the
    // table in BuildSetWnd it cannot be static, since it holds addresses of this call's locals. A
    // missing button leaves its reference unchanged.
    const SRow rows[] = { { "IGRB", BackPressed, &back },          { "IGRL", LeavePressed, &leave },
                          { "IGRAB", AddBotInGame, &gpIGRAB },     { "IGRDB", RemoveBots, &gpIGRDB },
                          { "IGRQ", QuitPressed, &gpIGRQ },        { "IGRC", SettingsPressed, &settings },
                          { "IGJR", JoinRed, &gpIGJR },            { "IGJB", JoinBlue, &gpIGJB } };
    for (const SRow& r : rows)
        if (CPushButton* b = Add(w, MakeButton(r.mpSection)))
        {
            b->mpfnOnClick = r.mpfn;
            *r.mpRef = b;
        }
    gPlay.mpIGRB = (CPushButton*)back;
    gPlay.mpIGRL = (CPushButton*)leave;
    gPlay.mpIGRC = (CPushButton*)settings;
}

// ---------------------------------------------------------------- demos

static std::string InDemosFolder(const char* name)
{
    std::string p = gszDemosPath;
    // Adds a separator only where one is needed: "demos" and "demos/" both give "demos/name", and
    // an empty folder gives the bare name.
    if (!p.empty() && p.back() != '/' && p.back() != '\\')
        p += '/';
    return p + name;
}

// Reads the demo folder afresh and rebuilds the list rows and gDemoNames together. It runs before
// the screen opens and after a deletion.
void FillDemoList()
{
    if (gPlay.mpDMDL)
        gPlay.mpDMDL->mfClear();
    gDemoNames.clear();
    std::string pattern = InDemosFolder("*.ndm");
    for (char& c : pattern)
        if (c == '/')
            c = '\\';
    _finddata_t fd;
    intptr_t find = _findfirst(pattern.c_str(), &fd);
    // -1 means that nothing matched or the search failed; both leave an empty list, and there is
    // no handle to close.
    if (find != -1)
    {
        do
        {
            // In a do-while loop, continue jumps to the condition, so _findnext still runs and the
            // search moves on.
            if ((fd.attrib & _A_SUBDIR) || fd.name[0] == '.')
                continue;
            char base[MAX_PATH];
            StripExtension(fd.name, base);
            char row[600];
            // The size is cut down to whole kilobytes: 1536 bytes show as 1K, and anything below
            // 1024 as 0K.
            snprintf(row, sizeof row, "\\c0/0/0|%s \\t200\\c0/0/7|%iK", base, (int)(fd.size / 1024));
            if (gPlay.mpDMDL)
                gPlay.mpDMDL->mfAddItem(row);
            gDemoNames.push_back(fd.name);
        } while (_findnext(find, &fd) == 0);
        _findclose(find);
    }
    // Without a row there is nothing to play or delete, so both buttons are hidden.
    bool any = gPlay.mpDMDL && gPlay.mpDMDL->mfRowCount() > 0;
    ShowControl(gPlay.mpDMPD, any);
    ShowControl(gPlay.mpDMRD, any);
}

// Gives an index that is valid in gDemoNames, or -1 when there is no list, no row or no usable
// selection. Callers must test for -1 before indexing.
static int SelectedDemo()
{
    if (!gPlay.mpDMDL || gPlay.mpDMDL->mfRowCount() <= 0)
        return -1;
    int i = gPlay.mpDMDL->mnSelected;
    return i >= 0 && i < (int)gDemoNames.size() ? i : -1;
}

static void PlayDemo(CMessageReceiver*)
{
    int i = SelectedDemo();
    // The name comes from the disk and becomes part of a command, so it goes through CommandWordOk
    // first.
    if (i < 0 || !CommandWordOk(gDemoNames[i].c_str(), "demo name"))
        return;
    char line[400];
    snprintf(line, sizeof line, "%s %s\n", gPlay.mpDMTD && gPlay.mpDMTD->mbTicked ? "timedemo" : "play",
             gDemoNames[i].c_str());
    gCmd.mfAddText(line);
}

static void DeleteDemo(CMessageReceiver*)
{
    int i = SelectedDemo();
    if (i < 0)
        return;
    char path[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s/%s", gszDemosPath, gDemoNames[i].c_str());
    DeleteFileA(path);
    // The folder is read again whether or not the file was removed, so rows and names show what is
    // really there.
    FillDemoList();
}

static void BuildDMWnd()
{
    CFramedWindow* w = gPlay.mpDMWnd = MakeWindow("DMWnd");
    Add(w, MakeLabel("DMDLab"));
    gPlay.mpDMDL = Add(w, MakeList("DMDL"));
    if ((gPlay.mpDMPD = Add(w, MakeButton("DMPD"))))
        gPlay.mpDMPD->mpfnOnClick = PlayDemo;
    if ((gPlay.mpDMRD = Add(w, MakeButton("DMRD"))))
        gPlay.mpDMRD->mpfnOnClick = DeleteDemo;
    gPlay.mpDMTD = Add(w, MakeCheckBox("DMTD"));
    AddStandardButton(w, STD_QUIT);
}

// ---------------------------------------------------------------- single game

static CRuleTask* CurrentTask()
{
    // Null when the server has no rules or the rules have no task; callers have to check.
    return gServer.mpRules ? gServer.mpRules->mpTask : nullptr;
}

// Sets the variables that describe the mission, lets the server apply them with mfSetGameType, and
// only then reads the resulting task. Call it after each change of mnCurrent; reading the task
// earlier would show the previous mission.
void FillSingleGame()
{
    SetVariable("sv_GameType", "Single");
    SetVariable("sv_RuleTask", "None");
    SetVariableValue("sv_ruletasknum", (float)gSingleGame.mnCurrent);
    gServer.mfSetGameType();
    gSingleGame.mnFurthest = gpProfile ? gpProfile->mfGetInt("Player", "Mission", 0) : 0;
    int level = gpProfile ? gpProfile->mfGetInt("Player", "MissionLevel", 0) : 0;
    // A saved level outside the row's items is ignored and the present selection stays.
    if (gPlay.mpGLRB && level >= 0 && level < gPlay.mpGLRB->mnItems)
        gPlay.mpGLRB->mnSelected = level;
    if (CRuleTask* t = CurrentTask())
    {
        if (gPlay.mpMN)
            gPlay.mpMN->mfSetText(t->mName);
        if (gPlay.mpMMiss && t->mpDescription)
            gPlay.mpMMiss->mfSetText(t->mpDescription);
        ShowMapPicture(gPlay.mpMP, t->mMap);
        gnLastTask = (int)gServer.mpRules->mTasks.size() - 1;
    }
    ShowControl(gPlay.mpPM, gSingleGame.mnCurrent > 0);
    // Next is hidden at the furthest mission reached and at the campaign's last one. With five
    // tasks gnLastTask is 4: if the furthest mission is 2, the button is gone at mission 2; if it
    // is 4, at mission 4.
    ShowControl(gPlay.mpNM, !(gSingleGame.mnCurrent >= gSingleGame.mnFurthest || gSingleGame.mnCurrent == gnLastTask));
    gSingleGame.mnCount = gnLastTask + 1;
}

static void PreviousMission(CMessageReceiver*)
{
    // Stops at mission 0, even if the handler is called while the button is hidden.
    gSingleGame.mnCurrent = std::max(gSingleGame.mnCurrent - 1, 0);
    FillSingleGame();
}

static void NextMission(CMessageReceiver*)
{
    // Never goes past the furthest mission reached, so a mission not yet unlocked cannot be chosen
    // here.
    gSingleGame.mnCurrent = std::min(gSingleGame.mnCurrent + 1, gSingleGame.mnFurthest);
    FillSingleGame();
}

// Starts the mission on show. The task number is not set here: it is the one FillSingleGame left
// in sv_ruletasknum. Rules and profile are settled first, then the map, colour and bot commands
// are added in that order, so that colour and bots follow the map change.
void StartMission(CMessageReceiver*)
{
    SetVariable("sv_GameType", "Single");
    SetVariable("sv_RuleTask", "None");
    SetVariable("net_publishmystatus", "0");
    gServer.mfSetGameType();
    CRuleTask* t = CurrentTask();
    if (!t)
        return;
    if (!t->mProfiles.empty())
    {
        int skill = (int)GetVariableValue("Skill");
        if (skill < 0)
            skill = 0;
        // Holds the skill within the task's profiles: with three profiles a skill of 5 takes index
        // 2, and a negative one takes 0.
        int i = std::min(skill, (int)t->mProfiles.size() - 1);
        SetVariable("sv_RuleProfile", t->mProfiles[i]->mName);
    }
    gServer.mfSetGameMode();
    LightGunPreparation();
    // Without a usable map name the function ends before the map, colour and bot lines, so no bots
    // are added to whatever is running.
    if (!CommandWordOk(t->mMap, "task map"))
        return;
    char line[300];
    snprintf(line, sizeof line, "lev %s \n", t->mMap);
    gCmd.mfAddText(line);
    // Set back to 1 for each start, otherwise the 1.5 of an earlier game on the highest level
    // would remain.
    SetVariableValue("bot_damage_factor", 1.0f);
    gCmd.mfAddText("color 1\n");
    int level = gPlay.mpGLRB ? gPlay.mpGLRB->mnSelected : 0;
    if (level >= 3)
        SetVariableValue("bot_damage_factor", 1.5f);
    // There are four levels but the index stops at 2. Level 3 therefore uses the bots of level 2
    // and differs by the damage factor of 1.5; a negative level uses list 0.
    const std::vector<char*>& bots = t->mBots[level < 0 ? 0 : level > 2 ? 2 : level];
    for (const char* name : bots)
    {
        // A missing or refused name drops only that bot; the others are still added.
        if (!name || !CommandWordOk(name, "task bot"))
            continue;
        snprintf(line, sizeof line, "bot %s\n", name);
        gCmd.mfAddText(line);
    }
}

static int SelectedMissionLevel() { return gPlay.mpGLRB ? gPlay.mpGLRB->mnSelected : 0; }

static void BuildSGWnd()
{
    CFramedWindow* w = MakeWindow("SGWnd");
    gpSGWnd = w;
    Add(w, MakeLabel("MM"));
    Add(w, MakeLabel("GL"));
    gPlay.mpGLRB = Add(w, MakeOptionRow("GLRB"));
    // The order is the level's number, 0 to 3, which StartMission and the profile's MissionLevel
    // rely on. Reordering the names would change what a saved level means.
    for (const char* n : { "EASY", "MEDIUM", "HARD", "Impossible" })
        gPlay.mpGLRB->mfAddItem(MenuText(n));
    gPlay.mpMP = Add(w, MakeImage("MP"));
    gPlay.mpMN = Add(w, MakeLabel("MN"));
    if (gPlay.mpMN)
        gPlay.mpMN->mbOneLine = 1;
    gPlay.mpMMiss = Add(w, MakeLabel("MMiss"));
    if ((gPlay.mpPM = Add(w, MakeButton("PM"))))
        gPlay.mpPM->mpfnOnClick = PreviousMission;
    if ((gPlay.mpNM = Add(w, MakeButton("NM"))))
        gPlay.mpNM->mpfnOnClick = NextMission;
    AddStandardButton(w, STD_QUIT);
    if ((gPlay.mpSGSB = Add(w, MakeButton("SGSB"))))
        gPlay.mpSGSB->mpfnOnClick = StartMission;
    gSingleGame.mnCurrent = 0;
    // These two pointers let the code that handles a mission's end read the chosen level and
    // refresh the screen without knowing its controls.
    gSingleGame.mpfnSelectedLevel = SelectedMissionLevel;
    gSingleGame.mpfnRefresh = FillSingleGame;
}

// ---------------------------------------------------------------- install

void ClearPlayScreens()
{
    // Only forgets the pointers; no window is deleted here, so whoever holds the windows must free
    // them.
    gPlay = SPlayScreens();
    gpMessageBox = nullptr;
    gSettingsHooks = SSettingsHooks();
    gDemoNames.clear();
    gCredits.clear();
    gCreditsState = SCreditsState();
    gnLastTask = 0;
    // The lists and choices of the multiplayer screens are reset along with the rest, so an
    // installation starts from the same state each time. Note that gnListMode starts at 1, not 0.
    gLevelNames.clear();
    gAddedBots.clear();
    gLocalRowHost.clear();
    gMasterRowHost.clear();
    gbTeamGame = gnTeamChoice = gnBotSkill = 0;
    gnListMode = 1;
    ClearSettingsScreens();
}

// Resets the state and fills the builder table; nothing is built yet. The builders run later in
// the order of the MB_ values, not in the order of these assignments.
void InstallMenuScreens()
{
    // Has to come first: it also empties the settings hooks and clears the settings screens, so a
    // later call could undo what the installers below put in place.
    ClearPlayScreens();
    InstallMenuConsole();
    gMenuBuilders[MB_IGWND] = BuildIGWnd;
    gMenuBuilders[MB_MAINWND] = BuildMainWnd;
    gMenuBuilders[MB_SETWND] = BuildSetWnd;
    gMenuBuilders[MB_SGWND] = BuildSGWnd;
    gMenuBuilders[MB_CONWND] = BuildConWnd;
    gMenuBuilders[MB_MRWINDOW] = BuildMRWindow;
    gMenuBuilders[MB_PMESS] = BuildPMess;
    gMenuBuilders[MB_ABOUTWND] = BuildAboutWnd;
    gMenuBuilders[MB_WELWINDOW] = BuildWelWindow;
    gMenuBuilders[MB_DMWND] = BuildDMWnd;
    InstallServerScreens();
    InstallSettingsScreens();
}
